#include "editor/x11/SharedImage.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include <X11/Xutil.h>

#include "editor/x11/XErrorTrap.h"

namespace zavo::nimbeleditor::x11 {

void SharedImage::release() {
  if (display_ != nullptr && attached_) {
    XShmDetach(display_, &segment_);
    XErrorTrap::syncAndTakeError(display_);
  }
  attached_ = false;
  if (image_ != nullptr) {
    image_->data = nullptr;  // the shared memory, detached below
    XDestroyImage(image_);
    image_ = nullptr;
  }
  if (segment_.shmaddr != nullptr && segment_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment_.shmaddr);
  segment_ = {};
  display_ = nullptr;
  refused_ = false;
}

bool SharedImage::ensure(Display* display, Visual* visual, int depth, int width, int height) {
  if (display != display_) {
    release();
    display_ = display;
  }
  if (refused_) return false;
  if (image_ != nullptr && image_->width == width && image_->height == height) return true;
  release();
  display_ = display;
  if (!XShmQueryExtension(display)) {
    refused_ = true;
    return false;
  }
  image_ = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &segment_, unsigned(width),
                           unsigned(height));
  if (image_ == nullptr || image_->bits_per_pixel != 32) {
    release();
    display_ = display;
    refused_ = true;
    return false;
  }
  // Readable and writable by this user only; marked for removal as soon as both sides are
  // attached, so that it goes away with the last of them whatever happens.
  segment_.shmid = shmget(IPC_PRIVATE, std::size_t(image_->bytes_per_line) * std::size_t(height), IPC_CREAT | 0600);
  if (segment_.shmid >= 0) segment_.shmaddr = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
  if (segment_.shmid < 0 || segment_.shmaddr == reinterpret_cast<char*>(-1)) {
    if (segment_.shmid >= 0) shmctl(segment_.shmid, IPC_RMID, nullptr);
    segment_.shmaddr = nullptr;
    release();
    display_ = display;
    refused_ = true;
    return false;
  }
  image_->data = segment_.shmaddr;
#ifdef MADV_POPULATE_WRITE
  // The pages in one go rather than a fault each on the first copy (older kernels refuse it).
  madvise(segment_.shmaddr, std::size_t(image_->bytes_per_line) * std::size_t(height), MADV_POPULATE_WRITE);
#endif
  segment_.readOnly = True;
  XErrorTrap::syncAndTakeError(display);  // earlier errors are not the attach's
  const bool attachSent = XShmAttach(display, &segment_) != 0;
  attached_ = attachSent && XErrorTrap::syncAndTakeError(display) == 0;
  shmctl(segment_.shmid, IPC_RMID, nullptr);
  if (!attached_) {
    release();
    display_ = display;
    refused_ = true;
    return false;
  }
  return true;
}

bool SharedImage::put(Display* display, Visual* visual, int depth, Drawable drawable, GC gc,
                      const std::uint32_t* pixels, int rowWords, int width, int height,
                      std::span<const PixelRect> rects, int offsetX, int offsetY) {
  if (pixels == nullptr || !ensure(display, visual, depth, width, height)) return false;
  const int imageWords = image_->bytes_per_line / 4;
  auto* shared = reinterpret_cast<std::uint32_t*>(image_->data);
  for (const PixelRect& rect : rects) {
    const int x = std::max(rect.x, 0), y = std::max(rect.y, 0);
    const int right = std::min(rect.x + rect.width, width), bottom = std::min(rect.y + rect.height, height);
    if (right <= x || bottom <= y) continue;
    for (int row = y; row < bottom; ++row)
      std::memcpy(shared + std::ptrdiff_t(row) * imageWords + x, pixels + std::ptrdiff_t(row) * rowWords + x,
                  std::size_t(right - x) * 4);
    XShmPutImage(display, drawable, gc, image_, x, y, x + offsetX, y + offsetY, unsigned(right - x),
                 unsigned(bottom - y), False);
  }
  // The server reads the memory when it gets to the requests; the next frame writes it.
  XSync(display, False);
  return true;
}

}  // namespace zavo::nimbeleditor::x11
