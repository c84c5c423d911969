#pragma once
// The window's picture on Windows, kept between paints and redrawn where it changed only
// (FrameRedraw decides where): the pictures are bitmaps compatible with the screen, each
// selected into a memory device context of its own, drawn with GDI+ (and by the surface
// itself) and copied (to each other and to the window) with GDI's block copy.

#include <windows.h>

#include <cstdint>
#include <vector>

#include "editor/FrameRedraw.h"
#include "editor/win32/GdiplusObjects.h"

namespace zavo::nimbeleditor::win32 {

class GdiplusFramePainter final : private FramePictures {
public:
  explicit GdiplusFramePainter(GdiplusObjects& objects) : objects_(objects) {}
  ~GdiplusFramePainter() { release(); }
  GdiplusFramePainter(const GdiplusFramePainter&) = delete;
  GdiplusFramePainter& operator=(const GdiplusFramePainter&) = delete;

  // Paints a frame of width x height pixels: `paint` draws the whole editor in canvas units.
  FrameRedraw::Outcome paint(int width, int height, const FrameRedraw::PaintFunction& paint);
  // The next paint redraws everything.
  void forget() { redraw_.forget(); }
  // Frees the pictures and their device contexts; the next paint makes them again.
  void release();

  // Copies `rect` of the kept picture to `target`, its top-left corner at (rect.x + offsetX,
  // rect.y + offsetY). False when there is no picture of the last frame.
  bool copyTo(HDC target, const PixelRect& rect, int offsetX, int offsetY);
  bool holdsFrame() const { return redraw_.holdsFrame() && pictures_[0].bitmap != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The kept picture's pixels (0x00RRGGBB words, width() per row); empty without a frame.
  std::vector<std::uint32_t> pixels() const;

  int completePaints() const { return redraw_.completePaints(); }
  int levelsDrawn() const { return redraw_.levelsDrawn(); }
  std::vector<std::size_t> levelOperations() const { return redraw_.levelOperations(); }
  // How many GDI objects (bitmaps, device contexts) exist now.
  int gdiObjectsAlive() const;
  // Makes every picture fail from now on, as when the system is out of memory.
  void failPicturesForTest(bool fail) { failPictures_ = fail; }

private:
  struct KeptBitmap {
    HDC device = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ deviceDefault = nullptr;  // the bitmap the device came with
  };

  // --- FramePictures ---
  bool resize(int width, int height) override;
  bool make(Picture picture) override;
  void drop(Picture picture) override;
  void clear(Picture picture, const PixelRect& rect) override;
  void copy(Picture from, Picture to, const PixelRect& rect) override;
  void draw(Picture picture, const PixelRect& clip, const PaintList& list, std::span<const RectF> areas,
            std::size_t first, std::size_t end) override;
  bool drawsTheSameUnderAnyClip(const PaintOperation& op) const override;

  KeptBitmap makePicture() const;
  static void dropPicture(KeptBitmap& picture);
  void dropPictures();
  KeptBitmap& pictureOf(Picture picture) { return pictures_[int(picture)]; }

  GdiplusObjects& objects_;
  FrameRedraw redraw_;
  KeptBitmap pictures_[kPictures];  // by Picture
  int width_ = 0, height_ = 0;
  bool failPictures_ = false;
};

}  // namespace zavo::nimbeleditor::win32
