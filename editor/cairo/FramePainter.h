#pragma once
// The window's picture on Cairo, kept between paints and redrawn where it changed only
// (FrameRedraw decides where): the pictures are Cairo images in memory, drawn through
// CairoSurface.

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "editor/FrameRedraw.h"
#include "editor/PaintList.h"
#include "editor/cairo/CairoSurface.h"

namespace zavo::nimbeleditor::cairo {

class PrivateFonts;

class FramePainter final : private FramePictures {
public:
  FramePainter(PrivateFonts& fonts, CairoDrawingCache& images) : fonts_(&fonts), images_(images) {}
  // The fonts are asked for when the first picture is drawn: fonts still loading on another
  // thread are waited for only then.
  FramePainter(PrivateFonts& (*fonts)(), CairoDrawingCache& images) : findFonts_(fonts), images_(images) {}
  ~FramePainter();
  FramePainter(const FramePainter&) = delete;
  FramePainter& operator=(const FramePainter&) = delete;

  using PaintFunction = FrameRedraw::PaintFunction;

  // Paints a frame of width x height pixels: `paint` draws the whole editor in canvas units.
  // Returns the window pixels that changed since the previous frame (all of them after a
  // size change or forget()); empty when nothing changed or no picture could be made.
  std::vector<PixelRect> paint(int width, int height, const PaintFunction& paint);
  // The next paint redraws everything.
  void forget() { redraw_.forget(); }

  // The kept picture: Cairo ARGB32 words (premultiplied; the editor is opaque), rowWords()
  // words from row to row. Null before the first successful paint.
  const std::uint32_t* pixels() const;
  std::uint32_t* mutablePixels();
  int width() const { return surfaces_[kWindow] != nullptr ? width_ : 0; }
  int height() const { return surfaces_[kWindow] != nullptr ? height_ : 0; }
  int rowWords() const;

  // How many of the paints so far redrew the whole picture, and how many times a level
  // picture was drawn whole (for tests and measurements).
  int completePaints() const { return redraw_.completePaints(); }
  int levelsDrawn() const { return redraw_.levelsDrawn(); }
  std::vector<std::size_t> levelOperations() const { return redraw_.levelOperations(); }
  // The clip a changed rectangle is redrawn under on Cairo (see FrameRedraw::clipFor).
  PixelRect clipFor(const PixelRect& rect, const PaintList& list, std::size_t first, int width, int height) const;

private:
  // --- FramePictures ---
  bool resize(int width, int height) override;
  bool make(Picture picture) override;
  void drop(Picture picture) override;
  void clear(Picture picture, const PixelRect& rect) override;
  void copy(Picture from, Picture to, const PixelRect& rect) override;
  void draw(Picture picture, const PixelRect& clip, const PaintList& list, std::span<const RectF> areas,
            std::size_t first, std::size_t end) override;
  bool drawsTheSameUnderAnyClip(const PaintOperation& op) const override;

  void dropPictures();

  PrivateFonts* fonts_ = nullptr;
  PrivateFonts& (*findFonts_)() = nullptr;  // gives fonts_ when it is null
  CairoDrawingCache& images_;
  FrameRedraw redraw_;
  cairo_surface_t* surfaces_[kPictures] = {};  // by Picture; [kWindow] is the window's picture
  int width_ = 0, height_ = 0;
  bool freshWindow_ = false;  // the window picture is new: all transparent, nothing drawn yet
};

}  // namespace zavo::nimbeleditor::cairo
