#include "editor/x11/PopupMenuWindow.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "editor/Layout.h"
#include "editor/Widgets.h"
#include "editor/cairo/CairoSurface.h"
#include "editor/x11/XErrorTrap.h"

namespace zavo::nimbeleditor::x11 {

namespace {

// Menu geometry in canvas units (scaled with the editor).
constexpr float kItemHeight = 26.0f;
constexpr float kPadding = 4.0f;
constexpr float kTextSize = 12.0f;
constexpr float kMinWidth = 150.0f;
constexpr float kCharWidth = 7.5f;  // generous average advance at kTextSize

float menuWidthUnits(const std::vector<std::string>& items) {
  std::size_t longest = 0;
  for (const std::string& item : items) longest = std::max(longest, item.size());
  return std::max(kMinWidth, float(longest) * kCharWidth + 32.0f);
}

}  // namespace

PopupMenuWindow::PopupMenuWindow(Display* display, Visual* visual, int depth, PopupMenuRequest request, int rootX,
                                 int rootY, double scale, cairo::PrivateFonts& fonts, cairo::CairoDrawingCache& images)
    : display_(display),
      visual_(visual),
      depth_(depth),
      request_(std::move(request)),
      scale_(scale > 0.0 && std::isfinite(scale) ? scale : 1.0),
      fonts_(fonts),
      images_(images) {
  if (request_.items.empty()) return;
  width_ = std::max(1, int(std::lround(menuWidthUnits(request_.items) * scale_)));
  height_ = std::max(1, int(std::lround((float(request_.items.size()) * kItemHeight + 2 * kPadding) * scale_)));

  // Kept on the screen: flipped above or left of the anchor when it would leave it.
  const Screen* screen = DefaultScreenOfDisplay(display_);
  if (rootX + width_ > screen->width) rootX = std::max(0, screen->width - width_);
  if (rootY + height_ > screen->height) rootY = std::max(0, rootY - height_);

  const Window root = RootWindow(display_, DefaultScreen(display_));
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                          StructureNotifyMask;
  attributes.border_pixel = 0;
  attributes.background_pixmap = None;
  // A freed colormap leaves the window with none (None), which screen capture tools and
  // compositors reject with BadColor: it is freed only after the window is gone.
  colormap_ = XCreateColormap(display_, root, visual_, AllocNone);
  attributes.colormap = colormap_;
  window_ = XCreateWindow(display_, root, rootX, rootY, unsigned(width_), unsigned(height_), 0, depth_,
                          InputOutput, visual_, CWOverrideRedirect | CWEventMask | CWBorderPixel | CWBackPixmap |
                          CWColormap, &attributes);
  gc_ = XCreateGC(display_, window_, 0, nullptr);
  XMapRaised(display_, window_);
  if (XErrorTrap::syncAndTakeError(display_) != 0) {
    XFreeGC(display_, gc_);
    XDestroyWindow(display_, window_);
    freeColormap();
    XErrorTrap::syncAndTakeError(display_);
    window_ = 0;
    gc_ = nullptr;
    return;
  }
  grabInput();
  draw();
}

PopupMenuWindow::~PopupMenuWindow() {
  if (window_ == 0) return;
  if (grabbedPointer_) XUngrabPointer(display_, CurrentTime);
  if (grabbedKeyboard_) XUngrabKeyboard(display_, CurrentTime);
  XFreeGC(display_, gc_);
  XDestroyWindow(display_, window_);
  freeColormap();
  XFlush(display_);
}

void PopupMenuWindow::freeColormap() {
  if (colormap_ != 0) XFreeColormap(display_, colormap_);
  colormap_ = 0;
}

void PopupMenuWindow::grabInput() {
  // Every pointer event, inside the menu or not, comes to the menu's window in its own
  // coordinates: a press outside dismisses the menu.
  grabbedPointer_ = XGrabPointer(display_, window_, False,
                                 ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                                 GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
  grabbedKeyboard_ =
      XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
}

int PopupMenuWindow::itemAt(int x, int y) const {
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return -1;
  const double units = double(y) / scale_ - kPadding;
  if (units < 0) return -1;
  const int item = int(units / kItemHeight);
  return item < int(request_.items.size()) ? item : -1;
}

void PopupMenuWindow::draw() {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    {
      // The surface maps the 1120 x 776 canvas onto 1120 x 776 times the scale, so one unit
      // is as large as in the editor; the menu's image is only its top-left corner.
      cairo::CairoSurface surface(image, int(std::lround(kCanvasWidth * scale_)),
                                  int(std::lround(kCanvasHeight * scale_)), fonts_, images_);
      const float w = float(width_ / scale_), h = float(height_ / scale_);
      surface.fillRect(RectF{0, 0, w, h}, 0xFF101310, 0);
      surface.strokeRect(RectF{0.5f, 0.5f, w - 1, h - 1}, 0xFF85867D, 1.0f, 0);
      for (int i = 0; i < int(request_.items.size()); ++i) {
        const RectF rect{kPadding, kPadding + float(i) * kItemHeight, w - 2 * kPadding, kItemHeight - 2};
        drawButton(surface, rect, request_.items[std::size_t(i)], i == request_.checkedItem, true, kTextSize);
        if (i == hovered_) surface.strokeRect(rect, palette::accent, 1.5f, 3);
      }
    }
    XImage* ximage = XCreateImage(display_, visual_, unsigned(depth_), ZPixmap, 0,
                                  reinterpret_cast<char*>(cairo_image_surface_get_data(image)), unsigned(width_),
                                  unsigned(height_), 32, cairo_image_surface_get_stride(image));
    if (ximage != nullptr) {
      XPutImage(display_, window_, gc_, ximage, 0, 0, 0, 0, unsigned(width_), unsigned(height_));
      ximage->data = nullptr;  // Cairo's buffer
      XDestroyImage(ximage);
    }
    XFlush(display_);
  }
  cairo_surface_destroy(image);
}

int PopupMenuWindow::handle(const XEvent& event) {
  switch (event.type) {
    case Expose:
      if (event.xexpose.count == 0) draw();
      return kStillOpen;
    case MotionNotify: {
      const int item = itemAt(event.xmotion.x, event.xmotion.y);
      if (item >= 0) pointerEntered_ = true;
      if (item != hovered_) {
        hovered_ = item;
        draw();
      }
      return kStillOpen;
    }
    case ButtonPress: {
      if (event.xbutton.button > 3) return kStillOpen;  // wheel notches leave it open
      const bool inside = event.xbutton.x >= 0 && event.xbutton.x < width_ && event.xbutton.y >= 0 &&
                          event.xbutton.y < height_;
      if (!inside) return -1;
      const int item = itemAt(event.xbutton.x, event.xbutton.y);
      return item >= 0 ? item : kStillOpen;
    }
    case ButtonRelease: {
      // The release of the press that opened the menu chooses only after a drag into it.
      const int item = itemAt(event.xbutton.x, event.xbutton.y);
      return pointerEntered_ && item >= 0 ? item : kStillOpen;
    }
    case KeyPress: {
      XKeyEvent key = event.xkey;
      const KeySym symbol = XLookupKeysym(&key, 0);
      if (symbol == XK_Escape) return -1;
      if ((symbol == XK_Return || symbol == XK_KP_Enter) && hovered_ >= 0) return hovered_;
      if (symbol == XK_Down || symbol == XK_Up) {
        const int n = int(request_.items.size());
        hovered_ = symbol == XK_Down ? (hovered_ + 1) % n : (hovered_ <= 0 ? n - 1 : hovered_ - 1);
        draw();
      }
      return kStillOpen;
    }
    case DestroyNotify:
      if (event.xdestroywindow.window == window_) {
        window_ = 0;  // gone already: nothing left to free but the GC and the colormap
        XFreeGC(display_, gc_);
        freeColormap();
        return -1;
      }
      return kStillOpen;
    default:
      return kStillOpen;
  }
}

}  // namespace zavo::nimbeleditor::x11
