#pragma once
// The picture of a window kept between paints and redrawn where it changed only, on any
// drawing platform. Each frame the editor paints into a PaintList; the operations that
// differ from the previous frame's mark the areas to redraw, and only the operations
// touching those areas are drawn again, clipped to them. Inside the redrawn areas the
// pixels are exactly those of a complete paint; outside them the kept pixels already are.
//
// The operations at the beginning of the frames that seldom change (the panels and
// everything drawn before the first part that keeps changing, such as a live scope) are kept
// as a base picture, redrawn in place where one of them changes: a redrawn rectangle starts
// from the base's pixels and draws the later operations only.
//
// What to redraw is decided here, once for every platform; a platform only keeps the
// pictures, rasterises operations into them and copies pixels (FramePictures).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "editor/DrawingSurface.h"
#include "editor/PaintList.h"

namespace zavo::nimbeleditor {

// The pictures a platform keeps for one window, all of the window's size: the window's own
// picture, and when asked for, the base picture and a scratch picture.
class FramePictures {
public:
  enum class Picture : int { Window = 0, Base = 1, Scratch = 2 };

  // Makes the window picture width x height pixels (keeping it when it already is) and
  // drops the base and scratch pictures when the size changes. False when no picture can
  // be made.
  virtual bool resize(int width, int height) = 0;
  // Makes the base or scratch picture if it does not exist yet; false when it cannot.
  virtual bool make(Picture picture) = 0;
  // Sets the rectangle's pixels to transparent black, as on a new picture.
  virtual void clear(Picture picture, const PixelRect& rect) = 0;
  virtual void copy(Picture from, Picture to, const PixelRect& rect) = 0;
  // Draws the operations [first, end) of `list` that meet one of `areas` (all of them when
  // `areas` is empty), scaled from the canvas to the picture, with nothing drawn outside
  // `clip`.
  virtual void draw(Picture picture, const PixelRect& clip, const PaintList& list, std::span<const RectF> areas,
                    std::size_t first, std::size_t end) = 0;
  // Whether the operation puts the same pixels inside a rectangle under any clip that holds
  // the rectangle's rows. Where not, the rectangle is drawn under a clip as wide as every
  // such shape in it, on the scratch picture, and only the rectangle is copied.
  virtual bool drawsTheSameUnderAnyClip(const PaintOperation& op) const = 0;

protected:
  ~FramePictures() = default;
};

class FrameRedraw {
public:
  using PaintFunction = std::function<void(DrawingSurface& surface)>;

  struct Outcome {
    // The window picture holds the frame (false: no picture could be made, nothing drawn).
    bool drawn = false;
    // The window pixels that changed since the previous frame (all of them after a size
    // change or forget()); empty when nothing changed.
    std::vector<PixelRect> changed;
  };

  // Paints a frame of width x height pixels into `pictures`: `paint` draws the whole editor
  // in canvas units.
  Outcome paint(FramePictures& pictures, int width, int height, const PaintFunction& paint);
  // The next paint redraws everything (the pictures' pixels can no longer be trusted).
  void forget();

  int width() const { return width_; }
  int height() const { return height_; }
  // Whether the window picture holds the last frame painted.
  bool holdsFrame() const { return valid_; }

  // How many of the paints so far redrew the whole picture, and how many times the base
  // picture was drawn (for tests and measurements).
  int completePaints() const { return completePaints_; }
  int basesDrawn() const { return basesDrawn_; }
  // How many leading operations the base picture holds (0: none).
  std::size_t baseOperations() const { return baseValid_ ? baseCount_ : 0; }

  // The clip a changed rectangle is redrawn under: its rows, and all columns of every
  // operation from `first` on that meets it and that `pictures` does not draw the same
  // under any clip.
  static PixelRect clipFor(const PixelRect& rect, const PaintList& list, std::size_t first, int width, int height,
                           const FramePictures& pictures, std::size_t end = SIZE_MAX);

private:
  using Picture = FramePictures::Picture;
  void paintComplete(FramePictures& pictures);
  void redrawRect(FramePictures& pictures, PixelRect rect, Picture picture, bool fromBase, std::size_t first,
                  std::size_t end);
  void updateBase(FramePictures& pictures);
  static std::vector<PixelRect> changedRects(const std::vector<RectF>& areas, int width, int height);

  int width_ = 0, height_ = 0;
  bool valid_ = false;  // the window picture holds the picture of `previous_`
  PaintList previous_, next_;
  int completePaints_ = 0;
  int basesDrawn_ = 0;

  // The picture of the first baseCount_ operations of the recent frames (all frames since it
  // was made began with them).
  std::size_t baseCount_ = 0;
  bool baseValid_ = false;
  // Frames in a row (since the base was last drawn or grown) and the earliest operation at
  // or after the base's end that any two of them did not share.
  static constexpr int kFramesBeforeBase = 8;
  int settledFrames_ = 0;
  std::size_t settledShared_ = 0;
};

}  // namespace zavo::nimbeleditor
