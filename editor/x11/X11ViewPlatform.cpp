#include "editor/x11/X11ViewPlatform.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "editor/Layout.h"
#include "editor/cairo/ModuleResources.h"
#include "editor/cairo/PrivateFonts.h"
#include "editor/resources/LogoImages.h"
#include "editor/x11/PopupMenuWindow.h"
#include "editor/x11/XErrorTrap.h"

namespace zavo::nimbeleditor {

std::unique_ptr<ViewPlatform> createNativeViewPlatform(ViewEvents& events) {
  return std::make_unique<x11::X11ViewPlatform>(events);
}

namespace x11 {

// --- Run-loop handlers ------------------------------------------------------------------------
// Small reference-counted objects the host's run loop calls. The platform drops its link
// before it lets them go, so a host that keeps one longer calls into nothing.

template <class Interface>
class RunLoopHandler : public Interface {
public:
  explicit RunLoopHandler(X11ViewPlatform* owner) : owner_(owner) {}
  virtual ~RunLoopHandler() = default;
  RunLoopHandler(const RunLoopHandler&) = delete;
  RunLoopHandler& operator=(const RunLoopHandler&) = delete;

  vst3::tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) override {
    if (obj == nullptr) return vst3::kInvalidArgument;
    if (vst3::sameId(iid, Interface::kIid) || vst3::sameId(iid, vst3::FUnknown::kIid)) {
      addRef();
      *obj = static_cast<Interface*>(this);
      return vst3::kResultOk;
    }
    *obj = nullptr;
    return vst3::kNoInterface;
  }
  vst3::uint32 VST3_API addRef() override { return references_.fetch_add(1) + 1; }
  vst3::uint32 VST3_API release() override {
    const vst3::uint32 remaining = references_.fetch_sub(1) - 1;
    if (remaining == 0) delete this;
    return remaining;
  }
  void disown() { owner_ = nullptr; }

protected:
  X11ViewPlatform* owner_;

private:
  std::atomic<vst3::uint32> references_{1};
};

class ConnectionHandler final : public RunLoopHandler<vst3::Linux::IEventHandler> {
public:
  using RunLoopHandler::RunLoopHandler;
  void VST3_API onFDIsSet(vst3::Linux::FileDescriptor) override {
    addRef();  // the platform may let go of this handler inside the call
    if (owner_ != nullptr) owner_->onConnectionReadable();
    release();
  }
};

class FrameTimerHandler final : public RunLoopHandler<vst3::Linux::ITimerHandler> {
public:
  using RunLoopHandler::RunLoopHandler;
  void VST3_API onTimer() override {
    addRef();
    if (owner_ != nullptr) owner_->onTimerFired();
    release();
  }
};

namespace {

// The picture's pixels are Cairo ARGB32 words; the window must take them as they are.
bool takesArgbWords(const Visual* visual, int depth) {
  return visual != nullptr && visual->c_class == TrueColor && (depth == 24 || depth == 32) &&
         visual->red_mask == 0xFF0000 && visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF;
}

template <class Handler>
void dropHandler(Handler*& handler) {
  if (handler == nullptr) return;
  handler->disown();
  handler->release();
  handler = nullptr;
}

}  // namespace

// --- Platform -------------------------------------------------------------------------------

// A view is being made, which a host does to show it: the module's logos, fonts and
// textures start loading now, while the host and the view get ready, and the painter takes
// the fonts only when it first draws.
X11ViewPlatform::X11ViewPlatform(ViewEvents& events)
    : events_(events), painter_(&cairo::PrivateFonts::ofThisModule, sharedDrawingCache()) {
  cairo::prepareInBackground();
}

X11ViewPlatform::~X11ViewPlatform() { destroyWindow(); }

bool X11ViewPlatform::supportsPlatformType(const char* type) const {
  return type != nullptr && std::strcmp(type, vst3::kPlatformTypeX11EmbedWindowID) == 0;
}

void X11ViewPlatform::setHostFrame(vst3::IPlugFrame* frame) { frame_ = frame; }

// Started when the view was made already; harmless again.
void X11ViewPlatform::prepareResources() { cairo::prepareInBackground(); }

bool X11ViewPlatform::loadLogos(EditorImage& productLogo, EditorImage& makerLogo) {
  productLogo = cairo::moduleProductLogo();
  makerLogo = cairo::moduleMakerLogo();
  return productLogo.valid() && makerLogo.valid();
}

// What the editor's paints keep (layers, tiles, texts, native images) serves every view of
// the module, so a second view opens without rastering them again. Kept while the module
// is loaded, within the cache's own bounds.
cairo::CairoDrawingCache& X11ViewPlatform::sharedDrawingCache() {
  static cairo::CairoDrawingCache cache;
  return cache;
}

std::uint64_t X11ViewPlatform::tickMs() const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u;
}

WindowCreation X11ViewPlatform::createWindow(void* parent, int pixelWidth, int pixelHeight) {
  if (window_ != 0) return WindowCreation::Failed;
  const auto parentWindow = Window(reinterpret_cast<std::uintptr_t>(parent));
  if (parentWindow == 0) return WindowCreation::InvalidParent;
  if (pixelWidth <= 0 || pixelHeight <= 0) return WindowCreation::Failed;

  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) return WindowCreation::Failed;
  XErrorTrap::adopt(display_);

  // The parent's attributes both prove that it exists and give the visual to share.
  XWindowAttributes parentAttributes{};
  const Status known = XGetWindowAttributes(display_, parentWindow, &parentAttributes);
  if (XErrorTrap::syncAndTakeError(display_) != 0 || known == 0) {
    releaseConnection();
    return WindowCreation::InvalidParent;
  }
  visual_ = parentAttributes.visual;
  depth_ = parentAttributes.depth;
  if (!takesArgbWords(visual_, depth_)) {
    releaseConnection();
    return WindowCreation::Failed;
  }

  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;  // no erase: every pixel comes from the picture
  attributes.border_pixel = 0;
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                          StructureNotifyMask | FocusChangeMask;
  attributes.colormap = parentAttributes.colormap;
  window_ = XCreateWindow(display_, parentWindow, 0, 0, unsigned(pixelWidth), unsigned(pixelHeight), 0, depth_,
                          InputOutput, visual_, CWBackPixmap | CWBorderPixel | CWEventMask | CWColormap,
                          &attributes);
  gc_ = XCreateGC(display_, window_, 0, nullptr);
  // XEmbed: protocol version 0, mapped.
  const Atom xembedInfo = XInternAtom(display_, "_XEMBED_INFO", False);
  const long info[2] = {0, 1};
  XChangeProperty(display_, window_, xembedInfo, xembedInfo, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(info), 2);
  XMapWindow(display_, window_);
  // Hosts look at the child right after attached: it must exist on the server by then.
  if (XErrorTrap::syncAndTakeError(display_) != 0) {
    XFreeGC(display_, gc_);
    gc_ = nullptr;
    XDestroyWindow(display_, window_);
    window_ = 0;
    releaseConnection();
    return WindowCreation::Failed;
  }
  parent_ = parentWindow;
  parentWidth_ = parentAttributes.width;
  parentHeight_ = parentAttributes.height;
  width_ = pixelWidth;
  height_ = pixelHeight;
  painter_.forget();

  // The host's run loop services the connection; without one the editor paints once.
  if (frame_ != nullptr) {
    void* found = nullptr;
    if (frame_->queryInterface(vst3::Linux::IRunLoop::kIid.bytes, &found) == vst3::kResultOk && found != nullptr)
      runLoop_ = static_cast<vst3::Linux::IRunLoop*>(found);
  }
  if (runLoop_ != nullptr) {
    connectionHandler_ = new ConnectionHandler(this);
    connectionRegistered_ =
        runLoop_->registerEventHandler(connectionHandler_, ConnectionNumber(display_)) == vst3::kResultOk;
  }
  invalid_ = true;
  requestWakeUp();  // the first paint comes through the run loop
  return WindowCreation::Created;
}

void X11ViewPlatform::unregisterHandlers() {
  if (runLoop_ != nullptr) {
    if (timerRegistered_) runLoop_->unregisterTimer(timerHandler_);
    if (connectionRegistered_) runLoop_->unregisterEventHandler(connectionHandler_);
  }
  timerRegistered_ = connectionRegistered_ = false;
  dropHandler(timerHandler_);
  dropHandler(connectionHandler_);
  if (runLoop_ != nullptr) runLoop_->release();
  runLoop_ = nullptr;
}

void X11ViewPlatform::releaseConnection() {
  if (display_ == nullptr) return;
  XErrorTrap::syncAndTakeError(display_);
  XErrorTrap::release(display_);
  XCloseDisplay(display_);
  display_ = nullptr;
}

void X11ViewPlatform::destroyWindow() {
  unregisterHandlers();
  closePopup(std::nullopt);
  captured_ = false;
  if (display_ != nullptr) {
    XUngrabPointer(display_, CurrentTime);
    if (image_ != nullptr) {
      image_->data = nullptr;  // the painter's pixels
      XDestroyImage(image_);
      image_ = nullptr;
    }
    sharedImage_.release();
    if (gc_ != nullptr) XFreeGC(display_, gc_);
    // The window may be gone already (the host destroyed its parent): the error that
    // makes is ours and harmless.
    if (window_ != 0) XDestroyWindow(display_, window_);
  }
  gc_ = nullptr;
  window_ = 0;
  parent_ = 0;
  width_ = height_ = 0;
  releaseConnection();
  painter_.forget();
  invalid_ = false;
  frameSent_ = false;
}

void X11ViewPlatform::windowGone() {
  // The server destroyed our window with the host's parent: free what is ours, then tell
  // the view, which forgets the window.
  window_ = 0;
  destroyWindow();
  events_.onWindowDestroyed();
}

// The frame of the new size goes out with the resize (inside a run-loop callback, when it
// ends, before anything is flushed): the server never shows the earlier frame in the larger
// window, not even for the time a wake-up through the host's run loop takes.
void X11ViewPlatform::resizeWindow(int pixelWidth, int pixelHeight) {
  if (window_ == 0 || pixelWidth <= 0 || pixelHeight <= 0) return;
  if (pixelWidth == width_ && pixelHeight == height_) return;
  XResizeWindow(display_, window_, unsigned(pixelWidth), unsigned(pixelHeight));
  width_ = pixelWidth;
  height_ = pixelHeight;
  painter_.forget();  // a frame painted for the new canvas before the resize was cut to the old size
  invalid_ = true;
  if (dispatchDepth_ == 0) paintIfInvalid();
}

bool X11ViewPlatform::parentSize(int& pixelWidth, int& pixelHeight) const {
  if (window_ == 0 || parentWidth_ <= 0 || parentHeight_ <= 0) return false;
  pixelWidth = parentWidth_;
  pixelHeight = parentHeight_;
  return true;
}

PixelRect X11ViewPlatform::canvas() const {
  return canvas_.empty() ? PixelRect{0, 0, width_, height_} : canvas_;
}

void X11ViewPlatform::placeCanvas(const PixelRect& canvas) {
  if (canvas == canvas_) return;
  // A view places its canvas as soon as its window exists, mostly where it is already (the
  // whole window): the first frame then stays as it is.
  const bool moved = canvas != this->canvas();
  canvas_ = canvas;
  if (window_ == 0 || !moved) return;
  painter_.forget();  // the whole canvas goes to its new place
  fillMargins({0, 0, width_, height_});
  invalidate();
}

void X11ViewPlatform::invalidate() {
  if (window_ == 0) return;
  invalid_ = true;
  if (dispatchDepth_ > 0) return;  // painted when the callback ends
  if (runLoop_ == nullptr)
    paintNow();  // nobody would call us back: paint at once
  else
    requestWakeUp();
}

void X11ViewPlatform::wakeIfEventsQueued() {
  // Round trips outside a callback may have read events into Xlib's queue, where they no
  // longer make the descriptor readable.
  if (display_ != nullptr && dispatchDepth_ == 0 && runLoop_ != nullptr && XEventsQueued(display_, QueuedAlready) > 0)
    requestWakeUp();
}

void X11ViewPlatform::requestWakeUp() {
  // An expose event of our own makes the connection readable, and the run loop calls us.
  XEvent wake{};
  wake.xexpose.type = Expose;
  wake.xexpose.display = display_;
  wake.xexpose.window = window_;
  wake.xexpose.width = 1;
  wake.xexpose.height = 1;
  XSendEvent(display_, window_, False, ExposureMask, &wake);
  XFlush(display_);
  // Flushing also reads what has arrived: when that took our wake-up call (or anything else)
  // into Xlib's queue, the descriptor will not become readable for it, so the work is done now.
  if (runLoop_ != nullptr && dispatchDepth_ == 0 && !draining_ && XEventsQueued(display_, QueuedAlready) > 0) {
    draining_ = true;
    onConnectionReadable();
    draining_ = false;
  }
}

void X11ViewPlatform::captureMouse() {
  if (window_ == 0) return;
  captured_ = XGrabPointer(display_, window_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                           GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
  wakeIfEventsQueued();
}

void X11ViewPlatform::releaseMouse() {
  if (display_ != nullptr && captured_) {
    XUngrabPointer(display_, CurrentTime);
    XFlush(display_);
  }
  captured_ = false;
}

void X11ViewPlatform::takeKeyboardFocus() {
  if (window_ == 0) return;
  XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
  XFlush(display_);
}

bool X11ViewPlatform::startFrameTimer(int periodMs) {
  if (runLoop_ == nullptr || periodMs <= 0) return false;
  if (timerRegistered_) return true;
  if (timerHandler_ == nullptr) timerHandler_ = new FrameTimerHandler(this);
  timerRegistered_ = runLoop_->registerTimer(timerHandler_, vst3::Linux::TimerInterval(periodMs)) == vst3::kResultOk;
  return timerRegistered_;
}

void X11ViewPlatform::stopFrameTimer() {
  if (runLoop_ != nullptr && timerRegistered_) runLoop_->unregisterTimer(timerHandler_);
  timerRegistered_ = false;
}

// --- Popup menus ------------------------------------------------------------------------------

Window X11ViewPlatform::popupWindow() const { return popup_ != nullptr ? popup_->window() : 0; }

void X11ViewPlatform::showPopupMenu(PopupMenuRequest request, PopupMenuContinuation continuation) {
  closePopup(-1);  // a menu still open is dismissed first
  // Without a run loop no choice could ever come back.
  if (window_ == 0 || runLoop_ == nullptr || !connectionRegistered_ || request.items.empty()) {
    if (continuation) continuation(-1);
    return;
  }
  int rootX = 0, rootY = 0;
  Window child = 0;
  XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), request.pixelX, request.pixelY, &rootX, &rootY,
                        &child);
  const double scale = double(canvas().width) / 1120.0;
  auto popup = std::make_unique<PopupMenuWindow>(display_, visual_, depth_, std::move(request), rootX, rootY, scale,
                                                 cairo::PrivateFonts::ofThisModule(), sharedDrawingCache());
  if (!popup->isOpen()) {
    if (continuation) continuation(-1);
    return;
  }
  // The press that opened the menu leaves our pointer grab to the menu.
  captured_ = false;
  popup_ = std::move(popup);
  popupContinuation_ = std::move(continuation);
  wakeIfEventsQueued();
}

void X11ViewPlatform::closePopup(std::optional<int> outcome) {
  if (popup_ == nullptr) return;
  popup_.reset();
  PopupMenuContinuation continuation = std::move(popupContinuation_);
  popupContinuation_ = nullptr;
  if (outcome && continuation) continuation(*outcome);
}

// --- Events ---------------------------------------------------------------------------------

void X11ViewPlatform::onConnectionReadable() {
  ++dispatchDepth_;
  dispatchPending();
  --dispatchDepth_;
  paintIfInvalid();
}

void X11ViewPlatform::onTimerFired() {
  ++dispatchDepth_;
  if (window_ != 0) events_.onFrameTick();
  // Sends what the tick asked of the server; flushing also reads what has arrived. Events
  // Xlib read that way, or while waiting for replies, do not make the descriptor readable
  // again, so they are handled now; those still in the socket are read when the run loop
  // says so.
  if (display_ != nullptr) XFlush(display_);
  dispatchQueued();
  --dispatchDepth_;
  paintIfInvalid();
}

void X11ViewPlatform::dispatchPending() {
  while (display_ != nullptr && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    handle(event);
  }
}

void X11ViewPlatform::dispatchQueued() {
  while (display_ != nullptr && XEventsQueued(display_, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    handle(event);
  }
}

void X11ViewPlatform::handle(XEvent& event) {
  if (popup_ != nullptr && event.xany.window == popup_->window()) {
    const int outcome = popup_->handle(event);
    if (outcome != PopupMenuWindow::kStillOpen) closePopup(outcome);
    return;
  }
  if (window_ == 0 || event.xany.window != window_) return;
  switch (event.type) {
    case Expose:
      if (event.xexpose.send_event) break;  // our own wake-up call
      copyToWindow({event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height});
      break;
    case ButtonPress:
      shiftDown_ = (event.xbutton.state & ShiftMask) != 0;
      handleButtonPress(event.xbutton);
      break;
    case ButtonRelease:
      shiftDown_ = (event.xbutton.state & ShiftMask) != 0;
      if (event.xbutton.button == Button1) events_.onButtonUp();
      break;
    case MotionNotify: {
      // Only the newest of the queued moves matters.
      while (XCheckTypedWindowEvent(display_, window_, MotionNotify, &event)) {
      }
      shiftDown_ = (event.xmotion.state & ShiftMask) != 0;
      events_.onPointerMovePixels(event.xmotion.x, event.xmotion.y);
      break;
    }
    case KeyPress:
      shiftDown_ = (event.xkey.state & ShiftMask) != 0;
      handleKeyPress(event.xkey);
      break;
    case ReparentNotify:
      if (event.xreparent.window == window_) parent_ = event.xreparent.parent;
      break;
    case FocusOut:
      // Another client took the pointer and keyboard with a grab of its own.
      if (captured_ && event.xfocus.mode == NotifyGrab) {
        captured_ = false;
        events_.onCaptureLost();
      }
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == window_) windowGone();
      break;
    default:
      break;
  }
}

namespace {

// The view's code for a key: its own codes for Delete (also the keypad's) and Escape, and
// kKeyOther for every other key, whose keysym could be 46 or 27 ('.' is 0x2E).
int viewKeyCode(KeySym symbol) {
  if (symbol == XK_Delete || symbol == XK_KP_Delete) return kKeyDelete;
  if (symbol == XK_Escape) return kKeyEscape;
  return kKeyOther;
}

}  // namespace

void X11ViewPlatform::handleKeyPress(XKeyEvent& key) {
  // The keysym as the modifiers make it: with Num Lock on, the keypad's '.' is no Delete.
  KeySym symbol = NoSymbol;
  char text[8];
  XLookupString(&key, text, int(sizeof text), &symbol, nullptr);
  if (events_.onWindowKeyDown(viewKeyCode(symbol))) return;
  if (window_ == 0 || parent_ == 0) return;  // the key closed the editor meanwhile
  // A key the editor does not use goes where it would go without our window: to the
  // nearest ancestor that listens for keys (the host's window).
  XEvent forwarded{};
  forwarded.xkey = key;
  forwarded.xkey.window = parent_;
  forwarded.xkey.subwindow = window_;  // our window sits at (0, 0): the position stays
  XSendEvent(display_, parent_, True, KeyPressMask, &forwarded);
}

void X11ViewPlatform::handleButtonPress(const XButtonEvent& button) {
  if (button.button == Button4 || button.button == Button5) {
    events_.onWheelPixels(button.button == Button4 ? kWheelNotch : -kWheelNotch, button.x, button.y);
    return;
  }
  if (button.button != Button1 && button.button != Button3) return;
  const int which = int(button.button);
  const std::uint64_t time = std::uint64_t(button.time);
  const bool quickRepeat = which == lastPressButton_ && !lastPressWasDouble_ && time >= lastPressMs_ &&
                           time - lastPressMs_ <= kDoubleClickMs &&
                           std::abs(button.x - lastPressX_) <= kDoubleClickPixels &&
                           std::abs(button.y - lastPressY_) <= kDoubleClickPixels;
  lastPressButton_ = which;
  lastPressMs_ = time;
  lastPressX_ = button.x;
  lastPressY_ = button.y;
  lastPressWasDouble_ = quickRepeat;
  // The second press of a quick right pair is no click for the editor.
  if (which == Button3 && quickRepeat) return;
  events_.onButtonDownPixels(button.x, button.y, which == Button3, quickRepeat);
}

// --- Painting -------------------------------------------------------------------------------

void X11ViewPlatform::paintIfInvalid() {
  if (invalid_) paintNow();
  if (display_ != nullptr) XFlush(display_);
}

void X11ViewPlatform::paintNow() {
  invalid_ = false;
  if (window_ == 0) return;
  const PixelRect place = canvas();
  const std::vector<PixelRect> changed = painter_.paint(place.width, place.height, [&](DrawingSurface& surface) {
    events_.onPaint(surface, place.width, place.height);
  });
  if (window_ == 0) return;  // the paint cannot close the window, but be safe
  if (changed.empty()) return;
  // The window's first frame goes through the connection: making the shared memory and the
  // server's first reading of it cost more than sending the pixels once, and would keep the
  // user waiting for the editor. The frames after it, mostly small rectangles, share it.
  const bool shared = frameSent_ && sharedImage_.put(display_, visual_, depth_, window_, gc_, painter_.pixels(),
                                                     painter_.rowWords(), painter_.width(), painter_.height(),
                                                     changed, place.x, place.y);
  frameSent_ = true;
  if (!shared)
    for (const PixelRect& rect : changed) copyToWindow({rect.x + place.x, rect.y + place.y, rect.width, rect.height});
  XFlush(display_);
  wakeIfEventsQueued();  // waiting for the server may have read events
}

void X11ViewPlatform::fillMargins(const PixelRect& rect) {
  if (window_ == 0 || gc_ == nullptr) return;
  const PixelRect place = canvas();
  const PixelRect margins[4] = {
      {0, 0, width_, place.y},
      {0, place.y + place.height, width_, height_ - place.y - place.height},
      {0, place.y, place.x, place.height},
      {place.x + place.width, place.y, width_ - place.x - place.width, place.height},
  };
  XSetForeground(display_, gc_, palette::canvasFill & 0xFFFFFFu);
  for (const PixelRect& margin : margins) {
    const int left = std::max(margin.x, rect.x), top = std::max(margin.y, rect.y);
    const int right = std::min(margin.x + margin.width, rect.x + rect.width);
    const int bottom = std::min(margin.y + margin.height, rect.y + rect.height);
    if (right > left && bottom > top)
      XFillRectangle(display_, window_, gc_, left, top, unsigned(right - left), unsigned(bottom - top));
  }
}

void X11ViewPlatform::copyToWindow(const PixelRect& windowRect) {
  fillMargins(windowRect);
  if (window_ == 0 || painter_.pixels() == nullptr) {
    invalid_ = true;
    return;
  }
  const PixelRect place = canvas();
  if (painter_.width() != place.width || painter_.height() != place.height) {
    // A picture of an earlier size: the canvas colour until the frame of this size is painted.
    XSetForeground(display_, gc_, palette::canvasFill & 0xFFFFFFu);
    XFillRectangle(display_, window_, gc_, windowRect.x, windowRect.y, unsigned(std::max(windowRect.width, 0)),
                   unsigned(std::max(windowRect.height, 0)));
    invalid_ = true;
    return;
  }
  const PixelRect rect{windowRect.x - place.x, windowRect.y - place.y, windowRect.width, windowRect.height};
  if (image_ == nullptr || image_->width != painter_.width() || image_->height != painter_.height() ||
      image_->data != reinterpret_cast<char*>(painter_.mutablePixels())) {
    if (image_ != nullptr) {
      image_->data = nullptr;
      XDestroyImage(image_);
    }
    image_ = XCreateImage(display_, visual_, unsigned(depth_), ZPixmap, 0,
                          reinterpret_cast<char*>(painter_.mutablePixels()), unsigned(painter_.width()),
                          unsigned(painter_.height()), 32, painter_.rowWords() * 4);
    if (image_ == nullptr) return;
  }
  const int x = std::max(rect.x, 0), y = std::max(rect.y, 0);
  const int right = std::min(rect.x + rect.width, painter_.width());
  const int bottom = std::min(rect.y + rect.height, painter_.height());
  if (right <= x || bottom <= y) return;
  XPutImage(display_, window_, gc_, image_, x, y, x + place.x, y + place.y, unsigned(right - x),
            unsigned(bottom - y));
}

}  // namespace x11
}  // namespace zavo::nimbeleditor
