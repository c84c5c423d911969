#include "editor/cairo/CairoSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

#include "editor/PixelBlend.h"
#include "editor/cairo/PrivateFonts.h"

namespace zavo::nimbeleditor::cairo {

namespace {

constexpr double kCanvasWidth = 1120.0;
constexpr double kCanvasHeight = 776.0;
// Bounds of the drawing cache: a layer larger than this is drawn directly, and a cache that
// fills up (only a paint that keeps changing its fills would) starts again.
constexpr double kLargestLayerPixels = 4096.0 * 4096.0;
constexpr std::size_t kMostLayers = 512;
constexpr std::size_t kMostTexts = 1024;
// Lines stroked as one path at the most. Cairo rasterises a path through a mask as large as
// the path's extent, so long batches (a whole knob's knurl, the whole scope) spend more on
// clearing that mask than they save in calls: 16 measured fastest at both editor sizes.
constexpr std::size_t kMostBatchedLines = 16;

enum LayerOperation : int { kGradientRect = 1, kTextureRect, kGradientEllipse, kStretchedImage, kRoundedFill, kOutline };
// Tiles of an outline's or a plain fill's layer: square, then trimmed to the pixels with ink.
constexpr int kTileSide = 64;
// An outline's tiles are cut from bands of its layer of at most this many pixels (4 MB).
constexpr std::size_t kMostBandPixels = 1u << 20;

double degrees(double d) { return d * std::numbers::pi / 180.0; }

bool finite(float v) { return std::isfinite(v); }
bool finite(RectF r) { return finite(r.x) && finite(r.y) && finite(r.width) && finite(r.height); }
bool finite(PointF p) { return finite(p.x) && finite(p.y); }

double channel(Argb colour, int shift) { return double((colour >> shift) & 0xFFu) / 255.0; }

void setColour(cairo_t* cr, Argb colour) {
  cairo_set_source_rgba(cr, channel(colour, 16), channel(colour, 8), channel(colour, 0), channel(colour, 24));
}

void setPen(cairo_t* cr, float width, cairo_line_cap_t cap) {
  cairo_set_line_width(cr, double(width));
  cairo_set_line_cap(cr, cap);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_dash(cr, nullptr, 0, 0.0);
}

void addColourStop(cairo_pattern_t* pattern, double offset, Argb colour) {
  cairo_pattern_add_color_stop_rgba(pattern, offset, channel(colour, 16), channel(colour, 8), channel(colour, 0),
                                    channel(colour, 24));
}

// A linear gradient between two points, repeating beyond them.
void setTiledGradient(cairo_t* cr, PointF from, Argb a, PointF to, Argb b) {
  cairo_pattern_t* pattern = cairo_pattern_create_linear(from.x, from.y, to.x, to.y);
  addColourStop(pattern, 0.0, a);
  addColourStop(pattern, 1.0, b);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo_set_source(cr, pattern);
  cairo_pattern_destroy(pattern);
}

// Four quarter arcs in the corners' squares of side 2r, joined by the straight sides; the
// radius is not limited, so large radii make the arcs cross (filled even-odd).
void roundedRectPath(cairo_t* cr, RectF rect, float radius) {
  cairo_new_path(cr);
  if (radius <= 0.0f) {
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    return;
  }
  const double r = radius, x = rect.x, y = rect.y, w = rect.width, h = rect.height;
  cairo_arc(cr, x + r, y + r, r, degrees(180), degrees(270));
  cairo_arc(cr, x + w - r, y + r, r, degrees(270), degrees(360));
  cairo_arc(cr, x + w - r, y + h - r, r, degrees(0), degrees(90));
  cairo_arc(cr, x + r, y + h - r, r, degrees(90), degrees(180));
  cairo_close_path(cr);
}

void fillRoundedRect(cairo_t* cr, RectF rect, float radius) {
  roundedRectPath(cr, rect, radius);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr);
}

void ellipsePath(cairo_t* cr, RectF bounds) {
  cairo_new_path(cr);
  if (bounds.width == 0.0f || bounds.height == 0.0f) return;  // nothing to draw, and no singular scale
  cairo_save(cr);
  cairo_translate(cr, bounds.x + bounds.width / 2.0, bounds.y + bounds.height / 2.0);
  cairo_scale(cr, bounds.width / 2.0, bounds.height / 2.0);
  cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * std::numbers::pi);
  cairo_restore(cr);
}

// Straight ARGB to Cairo's premultiplied ARGB32.
cairo_surface_t* premultipliedCopy(const EditorImage& image, LayerMemory& memory) {
  cairo_surface_t* surface = memory.newImage(image.width, image.height);
  if (surface == nullptr) return nullptr;
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
    const Argb* source = image.pixels.data() + std::size_t(y) * std::size_t(image.width);
    for (int x = 0; x < image.width; ++x) {
      const Argb p = source[x];
      const std::uint32_t a = p >> 24;
      // (c * a + 127) / 255 without a division: exact for every c and a of 0..255.
      const auto scaled = [a](std::uint32_t c) {
        const std::uint32_t t = c * a + 128u;
        return (t + (t >> 8)) >> 8;
      };
      row[x] = (a << 24) | (scaled((p >> 16) & 0xFFu) << 16) | (scaled((p >> 8) & 0xFFu) << 8) | scaled(p & 0xFFu);
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

// A new image of width x height premultiplied pixels, all `pixel`.
cairo_surface_t* filledSurface(std::uint32_t pixel, int width, int height, LayerMemory& memory) {
  cairo_surface_t* surface = memory.newImage(width, height);
  if (surface == nullptr) return nullptr;
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
    std::fill(row, row + width, pixel);
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

// A new image holding a copy of the rectangle of `from` at (x, y).
cairo_surface_t* copiedSurface(cairo_surface_t* from, int x, int y, int width, int height, LayerMemory& memory) {
  cairo_surface_t* surface = memory.newImage(width, height);
  if (surface == nullptr) return nullptr;
  cairo_surface_flush(surface);
  const int fromStride = cairo_image_surface_get_stride(from), toStride = cairo_image_surface_get_stride(surface);
  const unsigned char* source = cairo_image_surface_get_data(from);
  unsigned char* target = cairo_image_surface_get_data(surface);
  for (int row = 0; row < height; ++row)
    std::memcpy(target + std::ptrdiff_t(row) * toStride, source + std::ptrdiff_t(y + row) * fromStride + std::ptrdiff_t(x) * 4,
                std::size_t(width) * 4);
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace

// --- Drawing cache --------------------------------------------------------------------------

const CairoDrawingCache::Layer* CairoDrawingCache::findText(const TextKey& key) const {
  const auto found = texts.find(key);
  return found == texts.end() ? nullptr : &found->second;
}

// Readouts that keep changing make new texts all the time: a full cache starts again,
// without the other layers.
void CairoDrawingCache::storeText(TextKey key, Layer layer) {
  if (texts.size() >= kMostTexts) {
    for (auto& [oldKey, old] : texts) cairo_surface_destroy(old.surface);
    texts.clear();
  }
  texts.emplace(std::move(key), layer);
}

const std::vector<CairoDrawingCache::Tile>* CairoDrawingCache::findTiles(const LayerKey& key) const {
  const auto found = tiled.find(key);
  return found == tiled.end() ? nullptr : &found->second;
}

void CairoDrawingCache::forgetTiles() {
  for (auto& [key, tiles] : tiled)
    for (Tile& tile : tiles) cairo_surface_destroy(tile.surface);
  tiled.clear();
  for (auto& [key, surface] : uniformTiles) cairo_surface_destroy(surface);
  uniformTiles.clear();
}

// Pieces of one colour share one surface per colour and size.
void CairoDrawingCache::storeTiles(const LayerKey& key, std::vector<Piece> pieces) {
  if (tiled.size() >= kMostLayers) forgetTiles();
  std::vector<Tile>& tiles = tiled[key];
  for (Piece& piece : pieces) {
    if (piece.uniform) {
      cairo_surface_t*& shared = uniformTiles[{piece.value, piece.tile.width, piece.tile.height}];
      if (shared == nullptr) shared = filledSurface(piece.value, piece.tile.width, piece.tile.height, memory_);
      if (shared == nullptr) continue;
      piece.tile.surface = cairo_surface_reference(shared);
    }
    if (piece.tile.surface != nullptr) tiles.push_back(piece.tile);
  }
}

CairoDrawingCache::~CairoDrawingCache() {
  forgetTiles();
  for (auto& [key, layer] : texts) cairo_surface_destroy(layer.surface);
  for (auto& [key, surface] : surfaces) cairo_surface_destroy(surface);
  for (auto& [key, layer] : layers) cairo_surface_destroy(layer.surface);
  for (auto& [key, layer] : combined) cairo_surface_destroy(layer.surface);
}

cairo_surface_t* CairoDrawingCache::surfaceFor(const EditorImage& image) {
  if (!image.valid()) return nullptr;
  const ImageKey key = image.identity != 0
                           ? ImageKey{std::uintptr_t(image.identity), 0, image.width, image.height}
                           : ImageKey{reinterpret_cast<std::uintptr_t>(&image),
                                      reinterpret_cast<std::uintptr_t>(image.pixels.data()), image.width, image.height};
  if (const auto found = surfaces.find(key); found != surfaces.end()) return found->second;
  cairo_surface_t* surface = premultipliedCopy(image, memory_);
  if (surface != nullptr) surfaces.emplace(key, surface);
  return surface;
}

const CairoDrawingCache::Layer* CairoDrawingCache::findLayer(const LayerKey& key) const {
  const auto found = layers.find(key);
  return found == layers.end() ? nullptr : &found->second;
}

void CairoDrawingCache::storeLayer(const LayerKey& key, Layer layer) {
  if (layers.size() >= kMostLayers) {
    for (auto& [oldKey, old] : layers) cairo_surface_destroy(old.surface);
    layers.clear();
  }
  layers.emplace(key, layer);
}

const CairoDrawingCache::Layer* CairoDrawingCache::findCombined(const LayerKey& under, const LayerKey& over) const {
  const auto found = combined.find({under, over});
  return found == combined.end() ? nullptr : &found->second;
}

void CairoDrawingCache::storeCombined(const LayerKey& under, const LayerKey& over, Layer layer) {
  if (combined.size() >= kMostLayers) {
    for (auto& [oldKey, old] : combined) cairo_surface_destroy(old.surface);
    combined.clear();
  }
  combined.emplace(std::pair{under, over}, layer);
}

// --- Surface --------------------------------------------------------------------------------

CairoSurface::CairoSurface(cairo_surface_t* target, int widthPixels, int heightPixels, PrivateFonts& fonts,
                           CairoDrawingCache& cache)
    : target_(target),
      scaleX_(double(widthPixels) / kCanvasWidth),
      scaleY_(double(heightPixels) / kCanvasHeight),
      fonts_(fonts),
      cache_(cache),
      lines_(kMostBatchedLines) {
  if (scaleX_ > 0.0 && scaleY_ > 0.0 && std::isfinite(scaleX_) && std::isfinite(scaleY_))
    pixelReach_ = float(std::hypot(1.0 / scaleX_, 1.0 / scaleY_));
  lines_.setPixelReach(pixelReach_);
  const bool wordPixels = cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE &&
                          (cairo_image_surface_get_format(target) == CAIRO_FORMAT_ARGB32 ||
                           cairo_image_surface_get_format(target) == CAIRO_FORMAT_RGB24);
  if (wordPixels && cairo_surface_status(target) == CAIRO_STATUS_SUCCESS) {
    pixels_ = cairo_image_surface_get_data(target);
    pixelsStride_ = cairo_image_surface_get_stride(target);
    pixelsWidth_ = cairo_image_surface_get_width(target);
    pixelsHeight_ = cairo_image_surface_get_height(target);
  }
  startContext();
}

CairoSurface::~CairoSurface() {
  flushPending();
  cairo_surface_flush(target_);
  cairo_destroy(cr_);
}

cairo_status_t CairoSurface::lastStatus() {
  flushPending();
  return lastStatus_;
}

bool CairoSurface::drawsTheSameUnderAnyClip(const PaintOperation& op) {
  using Kind = PaintOperation::Kind;
  switch (op.kind) {
    case Kind::FillGradientRect:
    case Kind::FillTextureRect:
    case Kind::FillGradientEllipse:
    case Kind::Image:
    case Kind::StrokeRect:
    case Kind::Text: return true;
    // A rectangle of radius 0 is a box, which Cairo cuts exactly at a whole-pixel clip.
    case Kind::FillRect: return true;
    case Kind::Line: return !op.flag && (op.from.x == op.to.x || op.from.y == op.to.y);
    default: return false;
  }
}

void CairoSurface::clipToPixels(std::span<const PixelRect> rects) {
  flushPending();  // what was drawn before is not clipped by the new rectangles
  clipped_ = true;
  clip_.assign(rects.begin(), rects.end());
  const cairo_status_t kept = lastStatus_;
  startContext();
  lastStatus_ = kept;
}

void CairoSurface::startContext() {
  if (cr_ != nullptr) cairo_destroy(cr_);
  cr_ = cairo_create(target_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GOOD);
  // The clip is in window pixels, so it goes on before the canvas scale; a context made
  // anew after a failure keeps it.
  if (clipped_) {
    for (const PixelRect& r : clip_) cairo_rectangle(cr_, r.x, r.y, r.width, r.height);
    cairo_clip(cr_);
  }
  // A zero-sized view would make the transformation singular; it then draws nothing.
  if (scaleX_ > 0.0 && scaleY_ > 0.0 && std::isfinite(scaleX_) && std::isfinite(scaleY_)) {
    cairo_scale(cr_, scaleX_, scaleY_);
  } else {
    lastStatus_ = CAIRO_STATUS_INVALID_MATRIX;
    cairo_rectangle(cr_, 0, 0, 0, 0);  // an empty clip: nothing is drawn at all
    cairo_clip(cr_);
  }
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) lastStatus_ = cairo_status(cr_);
}

void CairoSurface::checkStatus() {
  const cairo_status_t status = cairo_status(cr_);
  if (status == CAIRO_STATUS_SUCCESS) return;
  lastStatus_ = status;
  // Cairo keeps a context in its error state for good: go on with a new one.
  const cairo_status_t kept = lastStatus_;
  startContext();
  lastStatus_ = kept;
}

// Rasters a fill on its own into device pixels: the fill's pixels, with one pixel to spare
// for antialiasing, inside the target. A null surface when nothing of it is visible, when it
// is too large to keep (then it is drawn directly), or when Cairo fails. A short-lived layer
// (a text: a readout's values come and go) takes memory of its own, not room in the cache's
// shared blocks, which its going would leave unused while any neighbour lives.
template <class Draw>
CairoDrawingCache::Layer CairoSurface::renderLayer(RectF bounds, Draw draw, bool shortLived) {
  const std::optional<PixelRect> box = layerBox(bounds);
  if (!box) return {};  // nothing of it is visible (or not a number)
  if (double(box->width) * double(box->height) > kLargestLayerPixels) {
    endDirectDrawing();
    draw(cr_);
    checkStatus();
    return {};
  }
  cairo_surface_t* pixels = shortLived ? newImage(box->width, box->height)
                                       : cache_.layerMemory().newImage(box->width, box->height);
  return CairoDrawingCache::Layer{rasterAt(*box, pixels, draw), box->x, box->y};
}

// The device pixels a fill within `bounds` may touch, with one pixel to spare for
// antialiasing, inside the target; nothing when none of it is visible.
std::optional<PixelRect> CairoSurface::layerBox(RectF bounds) const {
  const double width = kCanvasWidth * scaleX_, height = kCanvasHeight * scaleY_;
  const double left = std::max(0.0, std::floor(bounds.x * scaleX_) - 1.0);
  const double top = std::max(0.0, std::floor(bounds.y * scaleY_) - 1.0);
  const double right = std::min(width, std::ceil((bounds.x + bounds.width) * scaleX_) + 1.0);
  const double bottom = std::min(height, std::ceil((bounds.y + bounds.height) * scaleY_) + 1.0);
  if (!(right > left && bottom > top)) return std::nullopt;
  return PixelRect{int(left), int(top), int(right - left), int(bottom - top)};
}

template <class Draw>
void CairoSurface::drawThroughLayer(const CairoDrawingCache::LayerKey& key, RectF bounds, Draw draw) {
  const CairoDrawingCache::Layer* layer = cache_.findLayer(key);
  if (layer == nullptr) {
    flushLayer();  // storing may start the cache again, which would free the waiting layer
    CairoDrawingCache::Layer made = renderLayer(bounds, draw);
    if (made.surface == nullptr) return;
    cache_.storeLayer(key, made);
    layer = cache_.findLayer(key);
    if (layer == nullptr) return;
  }
  const auto samePixels = [](const CairoDrawingCache::Layer& a, const CairoDrawingCache::Layer& b) {
    return a.x == b.x && a.y == b.y &&
           cairo_image_surface_get_width(a.surface) == cairo_image_surface_get_width(b.surface) &&
           cairo_image_surface_get_height(a.surface) == cairo_image_surface_get_height(b.surface);
  };
  // Not in a clipped paint: a clipped repaint leaves out the operations outside its clip, so
  // two layers that had an operation between them in the complete paint can meet there, and
  // one combined layer rounds a little differently from two composited in turn.
  if (!clipped_ && pendingLayer_.surface != nullptr && !pendingLayerCombined_ && samePixels(pendingLayer_, *layer)) {
    const CairoDrawingCache::Layer* both = cache_.findCombined(pendingLayerKey_, key);
    if (both == nullptr) {
      const int width = cairo_image_surface_get_width(layer->surface);
      const int height = cairo_image_surface_get_height(layer->surface);
      CairoDrawingCache::Layer made{cache_.layerMemory().newImage(width, height), layer->x, layer->y};
      cairo_t* combine = made.surface != nullptr ? cairo_create(made.surface) : nullptr;
      if (combine == nullptr) {
        flushLayer();
        pendingLayer_ = *layer;
        pendingLayerKey_ = key;
        pendingLayerCombined_ = false;
        return;
      }
      cairo_set_source_surface(combine, pendingLayer_.surface, 0, 0);
      cairo_paint(combine);
      cairo_set_source_surface(combine, layer->surface, 0, 0);
      cairo_paint(combine);
      const cairo_status_t status = cairo_status(combine);
      cairo_destroy(combine);
      if (status == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(made.surface);
        cache_.storeCombined(pendingLayerKey_, key, made);
        both = cache_.findCombined(pendingLayerKey_, key);
      } else {
        cairo_surface_destroy(made.surface);
      }
    }
    if (both != nullptr) {
      pendingLayer_ = *both;
      pendingLayerCombined_ = true;
      return;
    }
  }
  flushLayer();
  pendingLayer_ = *layer;
  pendingLayerKey_ = key;
  pendingLayerCombined_ = false;
}

// An outline or a plain fill, kept as the tiles of its layer that hold any ink: a clip then
// costs only the tiles it meets, and (drawn unscaled at whole-pixel offsets) no clip can
// change how the shape is rastered.
template <class Draw>
void CairoSurface::drawThroughTiles(const CairoDrawingCache::LayerKey& key, RectF bounds, RectF interior,
                                    bool interiorFilled, Draw draw) {
  flushPending();
  const std::vector<CairoDrawingCache::Tile>* tiles = cache_.findTiles(key);
  if (tiles == nullptr) {
    if (!rasterTiles(key, bounds, interior, interiorFilled, draw)) return;
    tiles = cache_.findTiles(key);
    if (tiles == nullptr) return;
  }
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  for (const CairoDrawingCache::Tile& tile : *tiles) {
    if (clipped_ && std::none_of(clip_.begin(), clip_.end(), [&](const PixelRect& r) {
          return tile.x < r.x + r.width && r.x < tile.x + tile.width && tile.y < r.y + r.height && r.y < tile.y + tile.height;
        }))
      continue;
    cairo_set_source_surface(cr_, tile.surface, tile.x, tile.y);
    cairo_rectangle(cr_, tile.x, tile.y, tile.width, tile.height);
    cairo_fill(cr_);
  }
  cairo_restore(cr_);
  checkStatus();
}

// Rasters the shape's tiles, only those its ink can reach: an outline's ink lies along its
// edge, a fill's inside is one colour (taken from the first inside tile rastered), so
// opening the editor costs what is on screen, not the shapes' whole areas. Each tile is
// trimmed to its ink; neighbouring tiles of one colour become one piece. False when the shape
// is drawn directly instead (too large to keep, or nothing of it visible).
template <class Draw>
bool CairoSurface::rasterTiles(const CairoDrawingCache::LayerKey& key, RectF bounds, RectF interior,
                               bool interiorFilled, Draw draw) {
  const std::optional<PixelRect> box = layerBox(bounds);
  if (!box) return false;  // nothing of it is visible (or not a number)
  if (double(box->width) * double(box->height) > kLargestLayerPixels) {
    endDirectDrawing();
    draw(cr_);
    checkStatus();
    return false;
  }
  const int left = box->x, top = box->y, right = box->x + box->width, bottom = box->y + box->height;
  // The whole device pixels inside the interior, a pixel in from its edge for antialiasing.
  const int innerLeft = int(std::ceil(interior.x * scaleX_)) + 1, innerTop = int(std::ceil(interior.y * scaleY_)) + 1;
  const int innerRight = int(std::floor((interior.x + interior.width) * scaleX_)) - 1;
  const int innerBottom = int(std::floor((interior.y + interior.height) * scaleY_)) - 1;
  const auto isInside = [&](const PixelRect& tile) {
    return tile.x >= innerLeft && tile.y >= innerTop && tile.x + tile.width <= innerRight &&
           tile.y + tile.height <= innerBottom;
  };
  std::optional<std::uint32_t> insideValue;
  std::vector<CairoDrawingCache::Piece> pieces;
  // The inside of a large fill: neighbours of one colour in a row become one piece.
  const auto addUniform = [&](const CairoDrawingCache::Tile& piece, std::uint32_t value) {
    CairoDrawingCache::Piece* last = pieces.empty() ? nullptr : &pieces.back();
    if (last != nullptr && last->uniform && last->value == value && last->tile.y == piece.y &&
        last->tile.height == piece.height && last->tile.x + last->tile.width == piece.x)
      last->tile.width += piece.width;
    else
      pieces.push_back({piece, true, value});
  };
  // One tile's pixels, rastered into `from` with the tile's top left at (fromX, fromY).
  const auto takeTile = [&](cairo_surface_t* from, int fromX, int fromY, const PixelRect& tile, bool inside) {
    const int stride = cairo_image_surface_get_stride(from);
    const unsigned char* data = cairo_image_surface_get_data(from);
    const auto pixel = [&](int x, int y) -> const std::uint32_t& {
      return reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(fromY + y) * stride)[fromX + x];
    };
    int inkLeft = tile.width, inkRight = 0, inkTop = tile.height, inkBottom = 0;
    bool uniform = true;
    const std::uint32_t first = pixel(0, 0);
    // Row by row, in loops simple enough to run over many pixels at once: most rows of an
    // edge tile are empty or of one colour.
    for (int y = 0; y < tile.height; ++y) {
      const std::uint32_t* row = &pixel(0, y);
      std::uint32_t ink = 0, differs = 0;
      for (int x = 0; x < tile.width; ++x) {
        ink |= row[x];
        differs |= row[x] ^ first;
      }
      uniform = uniform && differs == 0;
      if (ink == 0) continue;
      int x = 0;
      while (row[x] == 0) ++x;
      int end = tile.width;
      while (row[end - 1] == 0) --end;
      inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, end);
      inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y + 1);
    }
    if (inside && uniform) insideValue = first;
    if (inkLeft >= inkRight) return;
    const CairoDrawingCache::Tile piece{nullptr, tile.x + inkLeft, tile.y + inkTop, inkRight - inkLeft,
                                        inkBottom - inkTop};
    if (uniform) {
      addUniform(piece, first);
      return;
    }
    cairo_surface_t* copy =
        copiedSurface(from, fromX + inkLeft, fromY + inkTop, piece.width, piece.height, cache_.layerMemory());
    if (copy != nullptr) pieces.push_back({{copy, piece.x, piece.y, piece.width, piece.height}, false, 0});
  };
  if (!interiorFilled) {
    // An outline is stroked once per band of tile rows, not once per tile: its tiles are
    // cut from the band.
    const int bandHeight = bandRows(box->width);
    for (int bandTop = top; bandTop < bottom; bandTop += bandHeight) {
      const PixelRect band{left, bandTop, box->width, std::min(bandHeight, bottom - bandTop)};
      std::vector<PixelRect>& edge = bandTiles_;
      edge.clear();
      for (int y0 = band.y; y0 < band.y + band.height; y0 += kTileSide)
        for (int x0 = left; x0 < right; x0 += kTileSide) {
          const PixelRect tile{x0, y0, std::min(kTileSide, right - x0), std::min(kTileSide, band.y + band.height - y0)};
          if (!isInside(tile)) edge.push_back(tile);  // no ink inside an outline
        }
      if (edge.empty()) continue;
      cairo_surface_t* rastered = rasterAt(band, scratchBand(band, edge), draw);
      if (rastered == nullptr) continue;
      for (const PixelRect& tile : edge) takeTile(rastered, tile.x - left, tile.y - band.y, tile, false);
      cairo_surface_destroy(rastered);
    }
    cache_.storeTiles(key, std::move(pieces));
    return true;
  }
  for (int y0 = top; y0 < bottom; y0 += kTileSide)
    for (int x0 = left; x0 < right; x0 += kTileSide) {
      const PixelRect tile{x0, y0, std::min(kTileSide, right - x0), std::min(kTileSide, bottom - y0)};
      const bool inside = isInside(tile);
      if (inside && insideValue) {
        addUniform({nullptr, tile.x, tile.y, tile.width, tile.height}, *insideValue);
        continue;
      }
      cairo_surface_t* rastered = rasterAt(tile, scratchTile(tile), draw);
      if (rastered == nullptr) continue;
      takeTile(rastered, 0, 0, tile, inside);
      cairo_surface_destroy(rastered);
    }
  cache_.storeTiles(key, std::move(pieces));
  return true;
}

// The part of a shape inside `tile`, rastered on its own at its device position: the shape
// drawn shifted so that the tile's top left pixel is (0, 0).
template <class Draw>
cairo_surface_t* CairoSurface::rasterAt(const PixelRect& tile, cairo_surface_t* surface, Draw draw) {
  if (surface == nullptr) return nullptr;
  cairo_t* context = cairo_create(surface);
  cairo_set_antialias(context, CAIRO_ANTIALIAS_GOOD);
  cairo_translate(context, -double(tile.x), -double(tile.y));
  cairo_scale(context, scaleX_, scaleY_);
  draw(context);
  const cairo_status_t status = cairo_status(context);
  cairo_destroy(context);
  if (status != CAIRO_STATUS_SUCCESS) {
    lastStatus_ = status;
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  return surface;
}

// A tile's raster is only looked at and copied from: all of them share one piece of memory,
// cleared for each, rather than each asking the heap for new pixels.
cairo_surface_t* CairoSurface::scratchTile(const PixelRect& tile) {
  if (tile.width > kTileSide || tile.height > kTileSide) return newImage(tile.width, tile.height);
  tileScratch_.assign(std::size_t(kTileSide) * kTileSide, 0);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(tileScratch_.data()), CAIRO_FORMAT_ARGB32, tile.width, tile.height,
      kTileSide * int(sizeof(std::uint32_t)));
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return surface;
  cairo_surface_destroy(surface);
  return nullptr;
}

// Tile rows of a band over a box `width` pixels wide: as many as the band's scratch holds
// (at least one), so that most outlines are stroked once.
int CairoSurface::bandRows(int width) {
  const int rows = int(kMostBandPixels / std::max(width, 1)) / kTileSide * kTileSide;
  return std::max(rows, kTileSide);
}

// A band's raster over bandScratch_, which grows to the largest band of the paint (bounded
// by kMostBandPixels, or one row of tiles of the widest layer) and serves every band after
// it. Only the tiles that are read are cleared: the pixels elsewhere (an outline's inside)
// may keep an earlier band's ink, which no pixel of these tiles depends on.
cairo_surface_t* CairoSurface::scratchBand(const PixelRect& band, std::span<const PixelRect> tiles) {
  const std::size_t needed = std::size_t(band.width) * std::size_t(band.height);
  if (bandScratch_.size() < needed) bandScratch_.resize(needed);
  for (const PixelRect& tile : tiles)
    for (int row = tile.y - band.y; row < tile.y - band.y + tile.height; ++row)
      std::fill_n(bandScratch_.data() + std::size_t(row) * std::size_t(band.width) + std::size_t(tile.x - band.x),
                  tile.width, 0u);
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bandScratch_.data()), CAIRO_FORMAT_ARGB32,
                                          band.width, band.height, band.width * int(sizeof(std::uint32_t)));
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return surface;
  cairo_surface_destroy(surface);
  return nullptr;
}

void CairoSurface::drawLayer(const CairoDrawingCache::Layer& layer) {
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  cairo_set_source_surface(cr_, layer.surface, layer.x, layer.y);
  cairo_rectangle(cr_, layer.x, layer.y, cairo_image_surface_get_width(layer.surface),
                  cairo_image_surface_get_height(layer.surface));
  cairo_fill(cr_);
  cairo_restore(cr_);
  checkStatus();
}

void CairoSurface::flushLayer() {
  if (pendingLayer_.surface == nullptr) return;
  endDirectDrawing();
  const CairoDrawingCache::Layer layer = pendingLayer_;
  pendingLayer_ = {};
  drawLayer(layer);
}

void CairoSurface::fillRect(RectF rect, Argb colour, float radius) {
  flushPending();
  if (!finite(rect) || !finite(radius)) return;
  if (radius <= 0.0f || pixels_ == nullptr) {
    setColour(cr_, colour);
    fillRoundedRect(cr_, rect, radius);
    checkStatus();
    return;
  }
  const CairoDrawingCache::LayerKey key{
      kRoundedFill, nullptr, {rect.x, rect.y, rect.width, rect.height, radius, double(colour), scaleX_, scaleY_}};
  // Inside the corners' reach the fill is one colour.
  const RectF inside{rect.x + radius, rect.y + radius, rect.width - 2 * radius, rect.height - 2 * radius};
  drawThroughTiles(key, rect, inside, true, [&](cairo_t* cr) {
    setColour(cr, colour);
    fillRoundedRect(cr, rect, radius);
  });
}

void CairoSurface::strokeRect(RectF rect, Argb colour, float penWidth, float radius) {
  flushPending();
  if (!finite(rect) || !finite(radius) || !finite(penWidth)) return;
  const auto stroke = [&](cairo_t* cr) {
    roundedRectPath(cr, rect, radius);
    setColour(cr, colour);
    setPen(cr, penWidth, CAIRO_LINE_CAP_BUTT);
    cairo_stroke(cr);
  };
  if (pixels_ == nullptr) {
    stroke(cr_);
    checkStatus();
    return;
  }
  const CairoDrawingCache::LayerKey key{
      kOutline, nullptr, {rect.x, rect.y, rect.width, rect.height, radius, double(colour), penWidth, scaleX_, scaleY_}};
  // The pen reaches half its width beyond the rectangle, and miters at the corners further.
  const float reach = std::fabs(penWidth) * 2.0f + 1.0f;
  // Inside the pen's and the corners' reach there is no ink.
  const float in = reach + std::max(radius, 0.0f);
  const RectF inside{rect.x + in, rect.y + in, rect.width - 2 * in, rect.height - 2 * in};
  drawThroughTiles(key, RectF{rect.x - reach, rect.y - reach, rect.width + 2 * reach, rect.height + 2 * reach}, inside,
                   false, stroke);
}

void CairoSurface::fillGradientRect(RectF rect, Argb top, Argb bottom, float radius) {
  flushLines();
  if (!finite(rect) || !finite(radius)) return;
  const CairoDrawingCache::LayerKey key{
      kGradientRect, nullptr, {rect.x, rect.y, rect.width, rect.height, radius, double(top), double(bottom), scaleX_, scaleY_}};
  drawThroughLayer(key, rect, [&](cairo_t* cr) {
    setTiledGradient(cr, {rect.x, rect.y}, top, {rect.x, rect.y + rect.height}, bottom);
    fillRoundedRect(cr, rect, radius);
  });
}

// The pattern lives in canvas units from the canvas origin, so the tiles line up across
// panels and grow with the window.
void CairoSurface::fillTextureRect(RectF rect, const EditorImage& image, float radius) {
  flushLines();
  if (!finite(rect) || !finite(radius)) return;
  cairo_surface_t* tile = cache_.surfaceFor(image);
  if (tile == nullptr) return;
  const CairoDrawingCache::LayerKey key{
      kTextureRect, tile, {rect.x, rect.y, rect.width, rect.height, radius, scaleX_, scaleY_}};
  drawThroughLayer(key, rect, [&](cairo_t* cr) {
    cairo_set_source_surface(cr, tile, 0.0, 0.0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
    fillRoundedRect(cr, rect, radius);
  });
}

// A butt-capped line along an axis covers a plain rectangle. Rastered here, straight into
// the pixels of an image target, it costs a small part of a stroke through Cairo, which
// matters for the hundreds of bars of a live scope.
bool CairoSurface::drawAxisAlignedLine(PointF from, PointF to, Argb colour, float width) {
  if (pixels_ == nullptr || pixelReach_ <= 0.0f) return false;
  flushLines();
  flushLayer();
  const std::optional<DeviceBox> box = axisAlignedLineBox(from, to, width, scaleX_, scaleY_, pixelsWidth_, pixelsHeight_);
  if (!box) return true;
  const PixelRect touched = box->touched();
  const PixelRect whole{0, 0, pixelsWidth_, pixelsHeight_};
  const std::span<const PixelRect> clip = clipped_ ? std::span<const PixelRect>(clip_) : std::span(&whole, 1);
  for (PixelRect limit : clip) {
    limit = intersection(intersection(limit, whole), touched);
    if (limit.empty()) continue;
    beginDirectDrawing();
    blendBox(reinterpret_cast<std::uint32_t*>(pixels_), pixelsStride_ / 4, limit, *box, colour);
    const PixelRect& d = directlyDrawn_;
    const int unionLeft = d.empty() ? limit.x : std::min(d.x, limit.x);
    const int unionTop = d.empty() ? limit.y : std::min(d.y, limit.y);
    const int unionRight = std::max(d.empty() ? 0 : d.x + d.width, limit.x + limit.width);
    const int unionBottom = std::max(d.empty() ? 0 : d.y + d.height, limit.y + limit.height);
    directlyDrawn_ = {unionLeft, unionTop, unionRight - unionLeft, unionBottom - unionTop};
  }
  return true;
}

void CairoSurface::beginDirectDrawing() {
  if (drawingDirectly_) return;
  cairo_surface_flush(target_);
  drawingDirectly_ = true;
  directlyDrawn_ = {};
}

void CairoSurface::endDirectDrawing() {
  if (!drawingDirectly_) return;
  drawingDirectly_ = false;
  if (!directlyDrawn_.empty())
    cairo_surface_mark_dirty_rectangle(target_, directlyDrawn_.x, directlyDrawn_.y, directlyDrawn_.width,
                                       directlyDrawn_.height);
}

void CairoSurface::flushLines() {
  if (lines_.empty()) return;
  endDirectDrawing();
  for (const LineBatch::Group& group : lines_.groups()) {
    cairo_new_path(cr_);
    for (const LineBatch::Segment& s : group.lines) {
      cairo_move_to(cr_, s.from.x, s.from.y);
      cairo_line_to(cr_, s.to.x, s.to.y);
    }
    setColour(cr_, group.colour);
    setPen(cr_, group.width, group.roundCaps ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_stroke(cr_);
    checkStatus();
  }
  lines_.clear();
}

void CairoSurface::line(PointF from, PointF to, Argb colour, float width, bool roundCaps) {
  if (!finite(from) || !finite(to) || !finite(width)) return;
  if (!roundCaps && (from.x == to.x || from.y == to.y) && drawAxisAlignedLine(from, to, colour, width)) return;
  flushLayer();
  if (!lines_.add(from, to, colour, width, roundCaps)) {
    flushLines();
    lines_.add(from, to, colour, width, roundCaps);
  }
}

void CairoSurface::polyline(std::span<const PointF> points, Argb colour, float width, bool dashed) {
  flushPending();
  if (points.size() < 2 || !finite(width)) return;
  cairo_new_path(cr_);
  bool started = false;
  for (const PointF& p : points) {
    if (!finite(p)) continue;  // a stray point is left out; the line joins its neighbours
    if (started)
      cairo_line_to(cr_, p.x, p.y);
    else
      cairo_move_to(cr_, p.x, p.y);
    started = true;
  }
  setColour(cr_, colour);
  setPen(cr_, width, CAIRO_LINE_CAP_BUTT);
  if (dashed && width > 0.0f) {
    // The standard dash: three pen widths on, one off.
    const double pattern[] = {3.0 * width, 1.0 * width};
    cairo_set_dash(cr_, pattern, 2, 0.0);
  }
  cairo_stroke(cr_);
  checkStatus();
}

void CairoSurface::fillEllipse(RectF bounds, Argb colour) {
  flushPending();
  if (!finite(bounds)) return;
  ellipsePath(cr_, bounds);
  setColour(cr_, colour);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr_);
  checkStatus();
}

void CairoSurface::strokeEllipse(RectF bounds, Argb colour, float penWidth) {
  flushPending();
  if (!finite(bounds) || !finite(penWidth)) return;
  ellipsePath(cr_, bounds);
  setColour(cr_, colour);
  setPen(cr_, penWidth, CAIRO_LINE_CAP_BUTT);
  cairo_stroke(cr_);
  checkStatus();
}

void CairoSurface::fillGradientEllipse(RectF bounds, PointF from, Argb a, PointF to, Argb b) {
  flushLines();
  if (!finite(bounds) || !finite(from) || !finite(to)) return;
  const CairoDrawingCache::LayerKey key{kGradientEllipse, nullptr,
                                        {bounds.x, bounds.y, bounds.width, bounds.height, from.x, from.y, to.x, to.y,
                                         double(a), double(b), scaleX_, scaleY_}};
  drawThroughLayer(key, bounds, [&](cairo_t* cr) {
    ellipsePath(cr, bounds);
    setTiledGradient(cr, from, a, to, b);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  });
}

void CairoSurface::arc(RectF bounds, float startDegrees, float sweepDegrees, Argb colour, float width,
                       bool roundCaps) {
  flushPending();
  if (!finite(bounds) || !finite(startDegrees) || !finite(sweepDegrees) || !finite(width)) return;
  if (bounds.width == 0.0f || bounds.height == 0.0f) return;
  const double sweep = std::clamp(double(sweepDegrees), -360.0, 360.0);
  cairo_new_path(cr_);
  cairo_save(cr_);
  cairo_translate(cr_, bounds.x + bounds.width / 2.0, bounds.y + bounds.height / 2.0);
  cairo_scale(cr_, bounds.width / 2.0, bounds.height / 2.0);
  const double start = degrees(startDegrees);
  if (sweep >= 0.0)
    cairo_arc(cr_, 0.0, 0.0, 1.0, start, start + degrees(sweep));
  else
    cairo_arc_negative(cr_, 0.0, 0.0, 1.0, start, start + degrees(sweep));
  cairo_restore(cr_);
  setColour(cr_, colour);
  setPen(cr_, width, roundCaps ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_stroke(cr_);
  checkStatus();
}

void CairoSurface::image(const EditorImage& image, RectF rect) {
  flushLines();
  if (!finite(rect) || rect.width <= 0.0f || rect.height <= 0.0f) return;
  cairo_surface_t* native = cache_.surfaceFor(image);
  if (native == nullptr) return;
  const CairoDrawingCache::LayerKey key{
      kStretchedImage, native, {rect.x, rect.y, rect.width, rect.height, scaleX_, scaleY_}};
  drawThroughLayer(key, rect, [&](cairo_t* cr) {
    cairo_save(cr);
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_clip(cr);
    cairo_translate(cr, rect.x, rect.y);
    cairo_scale(cr, rect.width / double(image.width), rect.height / double(image.height));
    cairo_set_source_surface(cr, native, 0.0, 0.0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
  });
}

void CairoSurface::text(RectF rect, std::string_view text, const TextStyle& style) {
  flushPending();
  if (text.empty() || !finite(rect)) return;
  if (pixels_ != nullptr) {
    textThroughLayer(rect, text, style);
    return;
  }
  PangoLayout* layout = fonts_.layout(cr_, text, style, rect.width);
  if (layout == nullptr) return;
  showLayout(cr_, layout, rect, style.colour);
  checkStatus();
}

// The layout drawn at its place: left on the rectangle, centred on it vertically.
void CairoSurface::showLayout(cairo_t* cr, PangoLayout* layout, RectF rect, Argb colour) {
  cairo_move_to(cr, rect.x, layoutTop(layout, rect));
  setColour(cr, colour);
  pango_cairo_show_layout(cr, layout);
  cairo_new_path(cr);
}

double CairoSurface::layoutTop(PangoLayout* layout, RectF rect) {
  int width = 0, height = 0;
  pango_layout_get_size(layout, &width, &height);
  return rect.y + (rect.height - double(height) / PANGO_SCALE) / 2.0;
}

// A text is rastered once into a layer of its own at the same fraction of a pixel, and
// composited at a whole-pixel offset after that: a repaint then costs one composite instead
// of a glyph each, and comes out the same under any clip.
void CairoSurface::textThroughLayer(RectF rect, std::string_view text, const TextStyle& style) {
  CairoDrawingCache::TextKey key{std::string(text),
                                 {rect.x, rect.y, rect.width, rect.height, style.size, double(style.colour),
                                  double(style.bold), double(style.align), double(style.monospaced), scaleX_, scaleY_}};
  const CairoDrawingCache::Layer* layer = cache_.findText(key);
  if (layer == nullptr) {
    PangoLayout* layout = fonts_.layout(cr_, text, style, rect.width);
    if (layout == nullptr) return;
    PangoRectangle ink{}, logical{};
    pango_layout_get_extents(layout, &ink, &logical);
    const double top = layoutTop(layout, rect);
    // The ink in device pixels, with two to spare for antialiasing and hinting.
    const double inkLeft = rect.x + double(ink.x) / PANGO_SCALE, inkTop = top + double(ink.y) / PANGO_SCALE;
    const RectF inkBox{float(inkLeft), float(inkTop), float(double(ink.width) / PANGO_SCALE),
                       float(double(ink.height) / PANGO_SCALE)};
    if (ink.width <= 0 || ink.height <= 0) return;  // only spaces
    CairoDrawingCache::Layer made = renderLayer(RectF{inkBox.x - 1.0f, inkBox.y - 1.0f, inkBox.width + 2.0f, inkBox.height + 2.0f},
                                                [&](cairo_t* cr) {
                                                  PangoLayout* own = fonts_.layout(cr, text, style, rect.width);
                                                  if (own != nullptr) showLayout(cr, own, rect, style.colour);
                                                },
                                                true);
    if (made.surface == nullptr) return;
    cache_.storeText(key, made);
    layer = cache_.findText(key);
    if (layer == nullptr) return;
  }
  drawLayer(*layer);
}
}  // namespace zavo::nimbeleditor::cairo
