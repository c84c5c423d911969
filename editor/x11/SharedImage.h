#pragma once
// The window's picture on its way to the X server through shared memory (MIT-SHM): the
// server copies the changed rectangles straight from our memory instead of receiving
// their pixels through the connection's socket, which would cost more than drawing them.
// Unavailable (and then the caller sends the pixels as usual) when the server cannot
// share memory with us: a display on another machine, or one in another container.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <span>

#include "editor/PaintList.h"

namespace zavo::nimbeleditor::x11 {

class SharedImage {
public:
  SharedImage() = default;
  ~SharedImage() { release(); }
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;

  // Copies the rectangles of `pixels` (32-bit words, rowWords apart, width x height) into
  // the shared image and has the server put them into `drawable`, shifted by (offsetX,
  // offsetY); waits until the server has read them, so that the memory may be written
  // again. False, with nothing sent, when shared memory cannot be used; it is then not tried
  // again on this connection.
  bool put(Display* display, Visual* visual, int depth, Drawable drawable, GC gc, const std::uint32_t* pixels,
           int rowWords, int width, int height, std::span<const PixelRect> rects, int offsetX = 0, int offsetY = 0);

  // Detaches from the server and frees the memory; before the connection closes.
  void release();

  // Whether the last frames went through shared memory (for tests and measurements).
  bool inUse() const { return attached_; }

private:
  bool ensure(Display* display, Visual* visual, int depth, int width, int height);

  Display* display_ = nullptr;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  bool attached_ = false;
  bool refused_ = false;  // the server cannot share memory with us
};

}  // namespace zavo::nimbeleditor::x11
