#pragma once
// The drawing surface on Cairo, with Pango for text: the plug-in's editor on Linux and
// off-screen pictures on any build machine. One surface serves one paint; the fonts and
// the drawing cache outlive it (PrivateFonts, CairoDrawingCache).

#include <cairo.h>
#include <pango/pangocairo.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "editor/DrawingSurface.h"
#include "editor/LineBatch.h"
#include "editor/PaintList.h"
#include "editor/cairo/PictureMemory.h"

namespace zavo::nimbeleditor::cairo {

class PrivateFonts;

// What a repaint can reuse from the one before: the native (premultiplied) copies of the
// images, and the pixels of the fills that cost the most to raster and come out the same
// every time at one scale (textures, gradients, stretched images), kept as small
// device-space layers. A layer is rastered on its own, never through a paint's clip, so a
// clipped repaint takes exactly the pixels a complete paint does. An image is known by its address, its pixel buffer and its size,
// so an image made anew at a reused address is copied anew.
class CairoDrawingCache {
public:
  CairoDrawingCache() = default;
  CairoDrawingCache(const CairoDrawingCache&) = delete;
  CairoDrawingCache& operator=(const CairoDrawingCache&) = delete;
  ~CairoDrawingCache();

  // Null for an invalid image or when Cairo cannot make the copy.
  cairo_surface_t* surfaceFor(const EditorImage& image);

  // One fill rastered into device pixels: drawn at (x, y) with an identity transformation.
  struct Layer {
    cairo_surface_t* surface = nullptr;
    int x = 0, y = 0;
  };
  // Everything a cached fill depends on: the operation, its image, its numbers and the scale.
  struct LayerKey {
    int operation = 0;
    const void* image = nullptr;
    std::array<double, 12> numbers{};
    friend auto operator<=>(const LayerKey&, const LayerKey&) = default;
  };
  const Layer* findLayer(const LayerKey& key) const;
  void storeLayer(const LayerKey& key, Layer layer);
  // Two layers over the same pixels, composited into one (the first under the second).
  const Layer* findCombined(const LayerKey& under, const LayerKey& over) const;
  void storeCombined(const LayerKey& under, const LayerKey& over, Layer layer);

  // A text's layer, known by the text and everything of its place and style.
  struct TextKey {
    std::string text;
    std::array<double, 11> numbers{};
    friend auto operator<=>(const TextKey&, const TextKey&) = default;
  };
  const Layer* findText(const TextKey& key) const;
  void storeText(TextKey key, Layer layer);

  // A piece of a layer in device pixels.
  struct Tile {
    cairo_surface_t* surface = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
  };
  const std::vector<Tile>* findTiles(const LayerKey& key) const;
  // Keeps the pieces of a shape: each piece's surface is taken over, except that a piece of
  // one colour throughout (`uniform`, premultiplied) is given without a surface and shares
  // one with every piece of its colour and size.
  struct Piece {
    Tile tile;
    bool uniform = false;
    std::uint32_t value = 0;
  };
  void storeTiles(const LayerKey& key, std::vector<Piece> pieces);

  // Where the pictures the cache keeps get their pixels.
  LayerMemory& layerMemory() { return memory_; }

private:
  LayerMemory memory_;  // the pixels of the pictures kept below
  // An image's identity, or its address and pixel buffer; and its size.
  using ImageKey = std::tuple<std::uintptr_t, std::uintptr_t, int, int>;
  std::map<ImageKey, cairo_surface_t*> surfaces;
  std::map<LayerKey, Layer> layers;
  std::map<std::pair<LayerKey, LayerKey>, Layer> combined;
  std::map<LayerKey, std::vector<Tile>> tiled;
  std::map<TextKey, Layer> texts;
  std::map<std::tuple<std::uint32_t, int, int>, cairo_surface_t*> uniformTiles;  // by pixel and size
  void forgetTiles();
};

class CairoSurface final : public DrawingSurface {
public:
  // Draws on `target` (any Cairo surface) scaled from the 1120 x 776 canvas to
  // widthPixels x heightPixels, x and y independently. `fonts` may hold no usable face:
  // texts are then skipped.
  CairoSurface(cairo_surface_t* target, int widthPixels, int heightPixels, PrivateFonts& fonts,
               CairoDrawingCache& cache);
  ~CairoSurface() override;
  CairoSurface(const CairoSurface&) = delete;
  CairoSurface& operator=(const CairoSurface&) = delete;

  void fillRect(RectF rect, Argb colour, float radius) override;
  void strokeRect(RectF rect, Argb colour, float penWidth, float radius) override;
  void fillGradientRect(RectF rect, Argb top, Argb bottom, float radius) override;
  void fillTextureRect(RectF rect, const EditorImage& image, float radius) override;
  void line(PointF from, PointF to, Argb colour, float width, bool roundCaps = false) override;
  void polyline(std::span<const PointF> points, Argb colour, float width, bool dashed) override;
  void fillEllipse(RectF bounds, Argb colour) override;
  void strokeEllipse(RectF bounds, Argb colour, float penWidth) override;
  void fillGradientEllipse(RectF bounds, PointF from, Argb a, PointF to, Argb b) override;
  void arc(RectF bounds, float startDegrees, float sweepDegrees, Argb colour, float width, bool roundCaps) override;
  void image(const EditorImage& image, RectF rect) override;
  void text(RectF rect, std::string_view text, const TextStyle& style) override;

  // From now on only the given window pixels change (none at all for an empty list). With
  // one rectangle of whole rows the pixels inside it come out exactly as without the clip,
  // provided the unclipped paint was clipped to the whole window too (layers are not
  // combined under a clip, as a repaint leaves out operations between them): lines waiting
  // in groups are stroked under the clip they were drawn under, and the costly fills come
  // from layers drawn unscaled at whole-pixel offsets, which no clip can round differently.
  // A rectangle cutting rows short keeps those pixels too for every operation that lies
  // within its columns or is drawn the same under any clip (see drawsTheSameUnderAnyClip).
  void clipToPixels(std::span<const PixelRect> rects);

  // Whether an operation comes out the same under any clip on an image target: fills, texts
  // and outlines drawn from cached layers at whole-pixel offsets, plain boxes, and
  // butt-capped axis-aligned lines rastered here. Everything else goes through Cairo's rasteriser, whose antialiased edges round a
  // little differently where a clip's left or right side cuts through the shape.
  static bool drawsTheSameUnderAnyClip(const PaintOperation& op);

  // Finishes what is drawn so far and returns the last status of a failed Cairo operation
  // (CAIRO_STATUS_SUCCESS while none failed). A failure never stops the paint: the next
  // operation draws on a fresh context.
  cairo_status_t lastStatus();

private:
  // A fresh context: antialiasing, the clip and the canvas scale.
  void startContext();
  // Records a failed status and replaces a context Cairo has put in its error state.
  void checkStatus();
  // Lines wait in groups (LineBatch) and are stroked together, one path per group, when
  // another operation comes (or the paint ends): the pixels match one stroke per line, at a
  // fraction of the cost (knob ticks and knurls), and do not depend on which other lines a
  // clipped repaint draws.
  void flushLines();
  // Draws a butt-capped horizontal or vertical line straight into the target's pixels;
  // false when the target is not an image in memory.
  bool drawAxisAlignedLine(PointF from, PointF to, Argb colour, float width);
  // Draws a fill through its cached device-space layer, rastering it on first use. The
  // layer waits until the next operation: a second layer over exactly the same pixels (a
  // panel's grain over its gradient face) is then drawn together with it, as one layer
  // composited once and cached, which halves the work over the largest areas.
  template <class Draw>
  void drawThroughLayer(const CairoDrawingCache::LayerKey& key, RectF bounds, Draw draw);
  // `interior`: where the shape's device pixels are all empty (an outline's inside, no
  // colour given) or all of one colour (a fill's inside).
  template <class Draw>
  void drawThroughTiles(const CairoDrawingCache::LayerKey& key, RectF bounds, RectF interior, bool interiorFilled,
                        Draw draw);
  template <class Draw>
  bool rasterTiles(const CairoDrawingCache::LayerKey& key, RectF bounds, RectF interior, bool interiorFilled,
                   Draw draw);
  // Draws into `surface` (transparent, the tile's size), which it hands back, or destroys
  // and gives null when Cairo fails.
  template <class Draw>
  cairo_surface_t* rasterAt(const PixelRect& tile, cairo_surface_t* surface, Draw draw);
  // A transparent image of the tile's size over tileScratch_ (valid until the next call).
  cairo_surface_t* scratchTile(const PixelRect& tile);
  static int bandRows(int width);
  // A transparent image of the band's size over bandScratch_ where `tiles` lie (valid until
  // the next call).
  cairo_surface_t* scratchBand(const PixelRect& band, std::span<const PixelRect> tiles);
  std::optional<PixelRect> layerBox(RectF bounds) const;
  void textThroughLayer(RectF rect, std::string_view text, const TextStyle& style);
  static void showLayout(cairo_t* cr, PangoLayout* layout, RectF rect, Argb colour);
  static double layoutTop(PangoLayout* layout, RectF rect);
  template <class Draw>
  CairoDrawingCache::Layer renderLayer(RectF bounds, Draw draw, bool shortLived = false);
  void drawLayer(const CairoDrawingCache::Layer& layer);
  void flushLayer();
  // Everything waiting (lines or a layer) is drawn before the next operation.
  void flushPending() {
    flushLines();
    flushLayer();
    endDirectDrawing();
  }
  // Lines rastered here write the target's pixels between Cairo's operations: Cairo is told
  // before the first (flush) and after the last (the pixels changed) of a run of them.
  void beginDirectDrawing();
  void endDirectDrawing();

  cairo_surface_t* target_;
  double scaleX_, scaleY_;
  PrivateFonts& fonts_;
  CairoDrawingCache& cache_;
  cairo_t* cr_ = nullptr;
  cairo_status_t lastStatus_ = CAIRO_STATUS_SUCCESS;
  LineBatch lines_;
  // How far apart (canvas units) two strokes must be to share no pixel: a pixel's diagonal.
  float pixelReach_ = 0;
  bool clipped_ = false;
  std::vector<PixelRect> clip_;
  // The target's 32-bit pixels when it is an image in memory (null otherwise).
  unsigned char* pixels_ = nullptr;
  int pixelsStride_ = 0, pixelsWidth_ = 0, pixelsHeight_ = 0;
  bool drawingDirectly_ = false;
  PixelRect directlyDrawn_;  // what the run of direct drawing changed
  // The layer waiting to be drawn (surface null: none), its key, and whether it is already a
  // combination of two.
  CairoDrawingCache::Layer pendingLayer_;
  CairoDrawingCache::LayerKey pendingLayerKey_;
  bool pendingLayerCombined_ = false;
  std::vector<std::uint32_t> tileScratch_;
  std::vector<std::uint32_t> bandScratch_;
  std::vector<PixelRect> bandTiles_;  // the tiles of the band being cut
};

}  // namespace zavo::nimbeleditor::cairo
