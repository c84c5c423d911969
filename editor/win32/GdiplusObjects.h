#pragma once
// The GDI+ objects a window's paints share: font families, fonts, string formats, solid
// brushes, pens and texture brushes, each made on first use and kept until release(), and
// the native bitmaps of the images. Making them anew for every operation costs more than
// drawing with them (a face lookup goes through the system's font tables every time).
//
// Every GDI+ object a surface makes, kept here or made for one operation (paths, gradient
// brushes), is counted when made and when deleted, so that tests can see that nothing is
// left behind. Needs GDI+ running while it holds objects.

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "editor/DrawingSurface.h"
#include "editor/PixelBlend.h"
#include "editor/win32/GdiplusImages.h"

namespace zavo::nimbeleditor::win32 {

// The editor's two faces: "Segoe UI" for the texts, "Consolas" for the readouts.
struct GdiplusFaceNames {
  std::wstring sans = L"Segoe UI";
  std::wstring mono = L"Consolas";
};

// A box (a plain rectangle, a horizontal or vertical butt-capped line) or a polyline waiting
// for a surface to raster it.
struct PixelWork {
  PixelRect touched;  // inside the clip and the picture
  Argb colour = 0;
  DeviceBox box;
  std::size_t firstPoint = 0, points = 0;  // a polyline's points in the room's points
  double width = 0;
};

// Where a surface gathers its pixel work. A live scope's frame gathers some 1,500 boxes, and
// memory that large comes fresh from the system on every allocation (on Windows' heap and
// Wine's alike): the room is handed from surface to surface instead.
struct PixelWorkRoom {
  std::vector<PixelWork> work;
  std::vector<DevicePoint> points;
};

class GdiplusObjects {
public:
  GdiplusObjects() = default;
  GdiplusObjects(const GdiplusObjects&) = delete;
  GdiplusObjects& operator=(const GdiplusObjects&) = delete;
  ~GdiplusObjects() { release(); }

  // The family for texts in the sans or the monospaced face. When the face is not installed:
  // GDI+'s generic sans-serif or monospace family, and failing that the first family the
  // installed collection has, so a text is always drawn in some face. Null only when the
  // system has no face at all.
  Gdiplus::GpFontFamily* family(bool monospaced);
  Gdiplus::GpFont* font(bool monospaced, float size, bool bold);
  // Vertically centred, one line, cut with an ellipsis, aligned as asked.
  Gdiplus::GpStringFormat* format(TextAlign align);
  Gdiplus::GpSolidFill* solidBrush(Argb colour);
  // Width in world units; round caps at both ends, or flat; dashed or solid.
  Gdiplus::GpPen* pen(Argb colour, float width, bool roundCaps, bool dashed);
  // The image tiled from the world origin.
  Gdiplus::GpTexture* texture(const EditorImage& image);
  // A 32-bit top-down bitmap of at least width x height pixels, selected into a memory
  // device context, whose pixels the caller may write (after GdiFlush): where the surface
  // rasters lines itself. Null device when none can be made.
  struct PixelScratch {
    HDC device = nullptr;
    std::uint32_t* pixels = nullptr;
    int rowWords = 0;
  };
  PixelScratch pixelScratch(int width, int height);
  // Where the surfaces raster their polylines (its weights are kept from paint to paint).
  PolylineRaster& polylineRaster() { return polylineRaster_; }
  // The room a surface takes while it lives (empty while another surface holds it).
  PixelWorkRoom& pixelWorkRoom() { return pixelWorkRoom_; }

  // A fill rastered once into premultiplied ARGB pixels at whole device pixels (x, y), and
  // composited from then on: the small gradient fills that change in every frame (meter
  // segments, buttons) cost a GDI+ call each otherwise.
  struct Layer {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
  };
  using LayerKey = std::array<double, 10>;
  const Layer* findLayer(const LayerKey& key) const;
  const Layer* storeLayer(const LayerKey& key, Layer layer);
  // Texts are layers too, by their characters, style, box and scale: a text costs GDI+ far
  // more than its pixels, and most texts of a frame are the same as before (the labels over
  // a moving scope, the readouts' recurring values).
  using TextLayerKey = std::string;
  const Layer* findLayer(const TextLayerKey& key) const;
  const Layer* storeLayer(const TextLayerKey& key, Layer layer);
  std::size_t textLayerCount() const { return textLayers_.size(); }
  std::size_t textLayerPixels() const { return textLayerPixels_; }
  static constexpr std::size_t kMostTextLayerPixels = std::size_t(4) << 20;  // 16 MB
  GdiplusImageCache& images() { return images_; }

  // Deletes every kept object, image bitmap and the pixel scratch. Repeatable.
  void release();
  // GDI objects (bitmaps, device contexts) kept now.
  int gdiObjectsAlive() const { return (scratch_.device != nullptr ? 1 : 0) + (scratchBitmap_ != nullptr ? 1 : 0); }

  // The face names asked for first (tests ask for faces that do not exist); forgets the
  // families and fonts made so far.
  void setFaceNames(GdiplusFaceNames names);

  // Counting, for objects made outside (the surface's paths and gradient brushes) too.
  void countMade() { ++made_; }
  void countDeleted() { ++deleted_; }
  std::size_t objectsMade() const { return made_; }
  std::size_t objectsDeleted() const { return deleted_; }
  std::size_t objectsAlive() const { return made_ - deleted_; }
  // The status of the last failed GDI+ call made here (Ok while none failed).
  Gdiplus::GpStatus lastStatus() const { return lastStatus_; }

private:
  void note(Gdiplus::GpStatus status) {
    if (status != Gdiplus::Ok) lastStatus_ = status;
  }
  template <class Object>
  Object* counted(Object* object) {
    if (object != nullptr) ++made_;
    return object;
  }
  Gdiplus::GpFontFamily* findFamily(const std::wstring& name, bool monospaced);
  void forgetFonts();
  void forgetTextLayers();
  void forgetFamilies();
  void forgetBrushesAndPens();

  // Kept objects stop growing here; a paint then starts afresh with the next object.
  static constexpr std::size_t kMostKeptPerKind = 256;
  static constexpr std::size_t kMostLayers = 1024;

  GdiplusFaceNames faceNames_;
  Gdiplus::GpFontFamily* families_[2] = {nullptr, nullptr};  // [monospaced]
  bool familySearched_[2] = {false, false};
  std::map<std::tuple<bool, std::uint32_t, bool>, Gdiplus::GpFont*> fonts_;  // by the bits of the size
  Gdiplus::GpStringFormat* formats_[3] = {nullptr, nullptr, nullptr};  // by TextAlign
  std::map<Argb, Gdiplus::GpSolidFill*> solidBrushes_;
  std::map<std::tuple<Argb, std::uint32_t, bool, bool>, Gdiplus::GpPen*> pens_;  // by the bits of the width
  std::map<const Gdiplus::GpBitmap*, Gdiplus::GpTexture*> textures_;
  GdiplusImageCache images_;
  std::map<LayerKey, Layer> layers_;
  std::map<TextLayerKey, Layer> textLayers_;
  std::size_t textLayerPixels_ = 0;
  PixelScratch scratch_;
  PolylineRaster polylineRaster_;
  PixelWorkRoom pixelWorkRoom_;
  HBITMAP scratchBitmap_ = nullptr;
  HGDIOBJ scratchDefault_ = nullptr;
  int scratchWidth_ = 0, scratchHeight_ = 0;
  void releaseScratch();
  std::size_t made_ = 0, deleted_ = 0;
  Gdiplus::GpStatus lastStatus_ = Gdiplus::Ok;
};

}  // namespace zavo::nimbeleditor::win32
