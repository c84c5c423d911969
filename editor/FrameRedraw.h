#pragma once
// The picture of a window kept between paints and redrawn where it changed only, on any
// drawing platform. Each frame the editor paints into a PaintList; the operations that
// differ from the previous frame's mark the areas to redraw, and only the operations
// touching those areas are drawn again, clipped to them. Inside the redrawn areas the
// pixels are exactly those of a complete paint; outside them the kept pixels already are.
//
// A part that keeps changing (a live scope, a meter, a readout) lies over parts that do
// not (the panels under it). The window keeps a few pictures of the frame drawn only up to
// some operation ("levels", at most kMostLevels), chosen where the changing parts begin: a
// changed area starts from the deepest level whose operations it shares with the frame
// before, and draws the later operations only. Levels deeper than that are brought up to
// date in the area on the way, at the cost of copying its pixels.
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
// picture, and when asked for, a scratch picture and the level pictures.
class FramePictures {
public:
  using Picture = int;
  static constexpr Picture kWindow = 0;
  static constexpr Picture kScratch = 1;
  static constexpr int kMostLevels = 3;
  static constexpr Picture level(int index) { return 2 + index; }
  static constexpr int kPictures = 2 + kMostLevels;

  // Makes the window picture width x height pixels (keeping it when it already is) and
  // drops every other picture when the size changes. False when no picture can be made.
  virtual bool resize(int width, int height) = 0;
  // Makes a picture other than the window's if it does not exist yet; false when it cannot.
  virtual bool make(Picture picture) = 0;
  // Frees a picture other than the window's (it is not needed any longer).
  virtual void drop(Picture picture) = 0;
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

  // For tests and measurements: how many of the paints so far redrew the whole picture, how
  // many times a level picture was drawn whole, and how many operations each level holds.
  int completePaints() const { return completePaints_; }
  int levelsDrawn() const { return levelsDrawn_; }
  std::vector<std::size_t> levelOperations() const;

  // The clip a changed rectangle is redrawn under: its rows, and all columns of every
  // operation of [first, end) that meets it and that `pictures` does not draw the same under
  // any clip.
  static PixelRect clipFor(const PixelRect& rect, const PaintList& list, std::size_t first, int width, int height,
                           const FramePictures& pictures, std::size_t end = SIZE_MAX);

private:
  using Picture = FramePictures::Picture;
  struct ChangedRect {
    PixelRect rect;
    std::size_t firstOperation = 0;
  };
  struct Level {
    std::size_t operations = 0;  // the picture holds operations [0, operations)
    int slot = 0;                 // FramePictures::level(slot)
  };

  void paintComplete(FramePictures& pictures);
  void redrawRect(FramePictures& pictures, PixelRect rect, std::size_t firstChanged);
  void dropStaleLevels(FramePictures& pictures);
  void chooseLevels(FramePictures& pictures, const std::vector<ChangedRect>& changed);
  std::vector<std::size_t> wantedLevels() const;
  void drawLevel(FramePictures& pictures, std::size_t operations);
  void dropLevel(FramePictures& pictures, std::size_t index);
  static std::vector<ChangedRect> changedRects(const std::vector<ChangedArea>& areas, int width, int height);

  int width_ = 0, height_ = 0;
  bool valid_ = false;  // the window picture holds the picture of `previous_`
  PaintList previous_, next_;
  int completePaints_ = 0;
  int levelsDrawn_ = 0;
  std::vector<Level> levels_;  // by increasing operations

  // The changed rectangles of the recent frames (with where each began to change), gathered
  // for kFramesBeforeLevels frames before the levels are chosen again.
  static constexpr int kFramesBeforeLevels = 8;
  static constexpr int kFramesBeforeFirstLevels = 2;
  int framesGathered_ = 0;
  std::vector<ChangedRect> gatheredRects_;
};

}  // namespace zavo::nimbeleditor
