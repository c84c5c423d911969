#include "editor/win32/Win32ViewPlatform.h"

#include <windowsx.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "editor/Layout.h"
#include "editor/resources/LogoImages.h"
#include "editor/win32/BufferedPaint.h"

namespace zavo::nimbeleditor {

std::unique_ptr<ViewPlatform> createNativeViewPlatform(ViewEvents& events) {
  return win32::createWin32ViewPlatform(events);
}

namespace win32 {

std::unique_ptr<ViewPlatform> createWin32ViewPlatform(ViewEvents& events) {
  return std::unique_ptr<ViewPlatform>(new (std::nothrow) Win32ViewPlatform(events));
}

std::string windowClassNameFor(const void* view) {
  char name[96];
  std::snprintf(name, sizeof name, "ZavoNimbelRackPreview-%p", view);
  return name;
}

Win32ViewPlatform::Win32ViewPlatform(ViewEvents& events) : events_(events) {}

Win32ViewPlatform::~Win32ViewPlatform() {
  *alive_ = false;
  destroyWindow();
  unregisterWindowClass();
  releaseGraphics();
}

bool Win32ViewPlatform::supportsPlatformType(const char* type) const {
  return type != nullptr && std::strcmp(type, "HWND") == 0;
}

bool Win32ViewPlatform::loadLogos(EditorImage& productLogo, EditorImage& makerLogo) {
  if (!gdiplus_.running() && gdiplus_.start(gdiplusVersion_) != Gdiplus::Ok) {
    productLogo = makerLogo = EditorImage{};
    return false;
  }
  const bool product = objects_.images().decode(productLogoPng(), productLogo);
  const bool maker = objects_.images().decode(makerLogoPng(), makerLogo);
  // Without a window nothing of GDI+ is kept: the paint makes the logos' bitmaps again from
  // their pixels, and a view whose attach fails leaves GDI+ shut down.
  if (window_ == nullptr) releaseGraphics();
  return product && maker;
}

void Win32ViewPlatform::releaseGraphics() {
  painter_.release();
  objects_.release();
  gdiplus_.shutdown();
}

bool Win32ViewPlatform::registerWindowClass() {
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&Win32ViewPlatform::windowProcedure), &module_))
    return false;
  const std::string name = windowClassNameFor(&events_);
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = &Win32ViewPlatform::windowProcedure;
  windowClass.hInstance = module_;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.lpszClassName = name.c_str();
  if (RegisterClassExA(&windowClass) == 0) return false;
  className_ = name;
  return true;
}

void Win32ViewPlatform::unregisterWindowClass() {
  if (className_.empty() || module_ == nullptr) return;
  if (UnregisterClassA(className_.c_str(), module_)) className_.clear();
}

WindowCreation Win32ViewPlatform::createWindow(void* parent, int pixelWidth, int pixelHeight) {
  if (window_ != nullptr) return WindowCreation::Failed;
  HWND parentWindow = static_cast<HWND>(parent);
  if (parentWindow == nullptr || !IsWindow(parentWindow)) return WindowCreation::InvalidParent;
  unregisterWindowClass();  // a class left by a window the host destroyed
  if (!className_.empty()) return WindowCreation::Failed;
  if (!gdiplus_.running() && gdiplus_.start(gdiplusVersion_) != Gdiplus::Ok) return WindowCreation::Failed;
  if (!registerWindowClass()) {
    releaseGraphics();
    return WindowCreation::Failed;
  }
  frameDue_ = frameMessagePosted_ = false;
  CreateWindowExA(0, className_.c_str(), kWindowTitle, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0, 0,
                  pixelWidth, pixelHeight, parentWindow, nullptr, module_, this);
  // WM_NCCREATE stored the handle in window_.
  if (window_ == nullptr) {
    unregisterWindowClass();
    releaseGraphics();
    return WindowCreation::Failed;
  }
  return WindowCreation::Created;
}

void Win32ViewPlatform::destroyWindow() {
  if (menuOpen_) {
    menuCancelled_ = true;
    EndMenu();
  }
  if (window_ != nullptr) {
    stopFrameTimer();
    releaseMouse();
    HWND window = window_;
    destroying_ = true;
    DestroyWindow(window);  // WM_NCDESTROY clears window_
    destroying_ = false;
    window_ = nullptr;
  }
  unregisterWindowClass();
  releaseGraphics();
}

bool Win32ViewPlatform::parentSize(int& pixelWidth, int& pixelHeight) const {
  HWND parent = window_ != nullptr ? GetParent(window_) : nullptr;
  RECT client{};
  if (parent == nullptr || !GetClientRect(parent, &client) || client.right <= 0 || client.bottom <= 0) return false;
  pixelWidth = int(client.right);
  pixelHeight = int(client.bottom);
  return true;
}

// The old pixels are not kept (no copy of the client area to its new size), and the new size
// is painted at once: the window never shows the earlier frame, not even for the time a
// paint message takes to arrive.
void Win32ViewPlatform::resizeWindow(int pixelWidth, int pixelHeight) {
  if (window_ == nullptr) return;
  const SIZE before = clientSize();
  SetWindowPos(window_, nullptr, 0, 0, pixelWidth, pixelHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
  const SIZE after = clientSize();
  if (window_ == nullptr || (after.cx == before.cx && after.cy == before.cy)) return;
  frameDue_ = true;
  InvalidateRect(window_, nullptr, FALSE);
  UpdateWindow(window_);  // WM_PAINT now: the frame of the new size, margins included
}

// --- Painting ---------------------------------------------------------------------------------

namespace {

// The rectangles of the window's update region (before BeginPaint validates it).
std::vector<RECT> updateRegionRects(HWND hwnd) {
  std::vector<RECT> rects;
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  if (region == nullptr) return rects;
  const int kind = GetUpdateRgn(hwnd, region, FALSE);
  if (kind == SIMPLEREGION || kind == COMPLEXREGION) {
    const DWORD size = GetRegionData(region, 0, nullptr);
    std::vector<unsigned char> buffer(size);
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    if (size >= sizeof(RGNDATAHEADER) && GetRegionData(region, size, data) == size) {
      const auto* first = reinterpret_cast<const RECT*>(data->Buffer);
      rects.assign(first, first + data->rdh.nCount);
    }
  }
  DeleteObject(region);
  return rects;
}

RECT toRect(const PixelRect& r) { return RECT{r.x, r.y, r.x + r.width, r.y + r.height}; }

}  // namespace

SIZE Win32ViewPlatform::clientSize() const {
  RECT client{};
  if (window_ != nullptr) GetClientRect(window_, &client);
  return SIZE{client.right - client.left, client.bottom - client.top};
}

PixelRect Win32ViewPlatform::canvasPlacement() const {
  if (!canvas_.empty()) return canvas_;
  const SIZE size = clientSize();
  return PixelRect{0, 0, int(size.cx), int(size.cy)};
}

void Win32ViewPlatform::placeCanvas(const PixelRect& canvas) {
  if (canvas == canvas_) return;
  canvas_ = canvas;
  if (window_ == nullptr) return;
  InvalidateRect(window_, nullptr, FALSE);  // the margins and the picture move
  invalidate();
}

void Win32ViewPlatform::invalidate() {
  if (window_ == nullptr) return;
  frameDue_ = true;
  if (inFrameTick_) return;
  if (!frameMessagePosted_) frameMessagePosted_ = PostMessageA(window_, kFrameDueMessage, 0, 0) != 0;
  // A full message queue: the next paint of the window paints the frame.
  if (!frameMessagePosted_) InvalidateRect(window_, nullptr, FALSE);
}

// The due frame goes into the kept picture; what changed is copied to the window.
void Win32ViewPlatform::paintFrame(ShowChanges show) {
  frameDue_ = false;
  if (window_ == nullptr || !gdiplus_.running()) return;
  const PixelRect canvas = canvasPlacement();
  const FrameRedraw::Outcome outcome = painter_.paint(canvas.width, canvas.height, [&](DrawingSurface& surface) {
    events_.onPaint(surface, canvas.width, canvas.height);
  });
  if (window_ == nullptr) return;
  if (!outcome.drawn) {
    InvalidateRect(window_, nullptr, FALSE);  // no picture: WM_PAINT draws the whole editor
    return;
  }
  if (show == ShowChanges::kNow)
    showChanged(outcome.changed, canvas);
  else
    invalidateChanged(outcome.changed, canvas);
}

// The changed rectangles are copied to the window at once: going through WM_PAINT would
// cost every frame of a live scope an invalidation and a paint cycle, each a trip to the
// window server (under Wine, more than the copies themselves). The window's own update
// region, if any, is left to WM_PAINT, which copies from the same picture.
void Win32ViewPlatform::showChanged(const std::vector<PixelRect>& changed, const PixelRect& canvas) {
  if (changed.empty()) return;
  HDC device = GetDC(window_);
  if (device == nullptr) {
    invalidateChanged(changed, canvas);
    return;
  }
  for (const PixelRect& rect : changed) painter_.copyTo(device, rect, canvas.x, canvas.y);
  ReleaseDC(window_, device);
}

// The changed rectangles are joined into one region first: each invalidation is a trip to
// the window server (under Wine a costly one), and a live frame changes a dozen of them.
void Win32ViewPlatform::invalidateChanged(const std::vector<PixelRect>& changed, const PixelRect& canvas) {
  if (changed.empty()) return;
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  HRGN part = CreateRectRgn(0, 0, 0, 0);
  const bool joined = region != nullptr && part != nullptr;
  for (const PixelRect& rect : changed) {
    const RECT inWindow = toRect(PixelRect{canvas.x + rect.x, canvas.y + rect.y, rect.width, rect.height});
    if (joined) {
      SetRectRgn(part, inWindow.left, inWindow.top, inWindow.right, inWindow.bottom);
      CombineRgn(region, region, part, RGN_OR);
    } else {
      InvalidateRect(window_, &inWindow, FALSE);
    }
  }
  if (joined) InvalidateRgn(window_, region, FALSE);
  if (part != nullptr) DeleteObject(part);
  if (region != nullptr) DeleteObject(region);
}

// A frame the tick asks for is painted right away: a message posted for it would cost every
// frame of a live scope one more trip through the message queue.
void Win32ViewPlatform::onTimer() {
  inFrameTick_ = true;
  events_.onFrameTick();
  inFrameTick_ = false;
  if (frameDue_) paintFrame();
}

void Win32ViewPlatform::onPaintMessage(HWND hwnd) {
  if (frameDue_) paintFrame(ShowChanges::kWithThePaint);  // its changes join this paint's update region
  const std::vector<RECT> rects = updateRegionRects(hwnd);
  PAINTSTRUCT paintCycle;
  HDC device = BeginPaint(hwnd, &paintCycle);
  if (device != nullptr) {
    copyToDevice(device, rects.empty() ? std::vector<RECT>{paintCycle.rcPaint} : rects);
    fillMargins(device);
  }
  EndPaint(hwnd, &paintCycle);
}

// The kept picture where the rectangles (client pixels) meet the canvas; without a picture
// of the canvas's size, the whole editor drawn directly.
void Win32ViewPlatform::copyToDevice(HDC target, const std::vector<RECT>& rects) {
  if (window_ == nullptr || !gdiplus_.running()) return;
  const PixelRect canvas = canvasPlacement();
  if (!painter_.holdsFrame() || painter_.width() != canvas.width || painter_.height() != canvas.height) {
    paintBuffered(target, canvas.width, canvas.height, objects_,
                  [&](DrawingSurface& surface) { events_.onPaint(surface, canvas.width, canvas.height); }, canvas.x,
                  canvas.y);
    return;
  }
  for (const RECT& rect : rects) {
    const PixelRect inCanvas{int(rect.left) - canvas.x, int(rect.top) - canvas.y, int(rect.right - rect.left),
                             int(rect.bottom - rect.top)};
    painter_.copyTo(target, inCanvas, canvas.x, canvas.y);
  }
}

// The client area around the canvas shows the canvas colour.
void Win32ViewPlatform::fillMargins(HDC target) {
  const SIZE size = clientSize();
  const PixelRect canvas = canvasPlacement();
  const RECT margins[4] = {
      {0, 0, LONG(size.cx), LONG(canvas.y)},
      {0, LONG(canvas.y + canvas.height), LONG(size.cx), LONG(size.cy)},
      {0, LONG(canvas.y), LONG(canvas.x), LONG(canvas.y + canvas.height)},
      {LONG(canvas.x + canvas.width), LONG(canvas.y), LONG(size.cx), LONG(canvas.y + canvas.height)},
  };
  HBRUSH brush = nullptr;
  for (const RECT& margin : margins) {
    if (margin.right <= margin.left || margin.bottom <= margin.top) continue;
    const Argb fill = palette::canvasFill;
    if (brush == nullptr) brush = CreateSolidBrush(RGB((fill >> 16) & 0xFF, (fill >> 8) & 0xFF, fill & 0xFF));
    if (brush != nullptr) FillRect(target, &margin, brush);
  }
  if (brush != nullptr) DeleteObject(brush);
}

void Win32ViewPlatform::captureMouse() {
  if (window_ != nullptr) SetCapture(window_);
}

void Win32ViewPlatform::releaseMouse() {
  if (window_ != nullptr && GetCapture() == window_) ReleaseCapture();
}

bool Win32ViewPlatform::hasMouseCapture() const { return window_ != nullptr && GetCapture() == window_; }

void Win32ViewPlatform::takeKeyboardFocus() {
  if (window_ != nullptr) SetFocus(window_);
}

bool Win32ViewPlatform::isShiftDown() const { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

std::uint64_t Win32ViewPlatform::tickMs() const { return GetTickCount64(); }

bool Win32ViewPlatform::startFrameTimer(int periodMs) {
  return window_ != nullptr && SetTimer(window_, kFrameTimerId, UINT(periodMs), nullptr) != 0;
}

void Win32ViewPlatform::stopFrameTimer() {
  if (window_ != nullptr) KillTimer(window_, kFrameTimerId);
}

void Win32ViewPlatform::showPopupMenu(PopupMenuRequest request, PopupMenuContinuation continuation) {
  if (!continuation) return;
  if (window_ == nullptr || menuOpen_) {
    continuation(-1);
    return;
  }
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) {
    continuation(-1);
    return;
  }
  for (std::size_t i = 0; i < request.items.size(); ++i) {
    const UINT flags = MF_STRING | (int(i) == request.checkedItem ? MF_CHECKED : MF_UNCHECKED);
    AppendMenuA(menu, flags, UINT_PTR(i + 1), request.items[i].c_str());
  }
  POINT at{request.pixelX, request.pixelY};
  ClientToScreen(window_, &at);
  // Modal: the window system runs the menu and returns the chosen command (0: dismissed).
  menuOpen_ = true;
  menuCancelled_ = false;
  const std::shared_ptr<bool> alive = alive_;
  const int command = int(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN |
                                                   TPM_LEFTBUTTON,
                                         at.x, at.y, 0, window_, nullptr));
  DestroyMenu(menu);
  if (!*alive) return;  // the view and its platform went away inside the menu's loop
  menuOpen_ = false;
  if (menuCancelled_) return;  // the window went away meanwhile: nobody to tell
  continuation(command > 0 && std::size_t(command) <= request.items.size() ? command - 1 : -1);
}

LRESULT CALLBACK Win32ViewPlatform::windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    auto* self = static_cast<Win32ViewPlatform*>(creation->lpCreateParams);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    if (self != nullptr) self->window_ = hwnd;
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  auto* self = reinterpret_cast<Win32ViewPlatform*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  return self->handleMessage(hwnd, message, wParam, lParam);
}

LRESULT Win32ViewPlatform::handleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      onPaintMessage(hwnd);
      return 0;
    case kFrameDueMessage:
      frameMessagePosted_ = false;
      if (frameDue_) paintFrame();
      return 0;
    case WM_PRINT:
    case WM_PRINTCLIENT: {
      HDC target = reinterpret_cast<HDC>(wParam);
      if (target == nullptr) return 0;
      if (frameDue_ || !painter_.holdsFrame()) paintFrame(ShowChanges::kWithThePaint);
      const SIZE size = clientSize();
      copyToDevice(target, {RECT{0, 0, size.cx, size.cy}});
      fillMargins(target);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the paint covers everything
    case WM_TIMER:
      onTimer();
      return 0;
    case WM_MOUSEMOVE:
      events_.onPointerMovePixels(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
      events_.onButtonDownPixels(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), message == WM_RBUTTONDOWN,
                                 message == WM_LBUTTONDBLCLK);
      return 0;
    case WM_LBUTTONUP:
      events_.onButtonUp();
      return 0;
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
      events_.onCaptureLost();
      return 0;
    case WM_KEYDOWN:
      if (events_.onWindowKeyDown(int(wParam))) return 0;
      break;
    case WM_MOUSEWHEEL: {
      // Wheel positions come in screen coordinates.
      POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ScreenToClient(hwnd, &at);
      events_.onWheelPixels(GET_WHEEL_DELTA_WPARAM(wParam), at.x, at.y);
      return 0;
    }
    case WM_NCDESTROY: {
      KillTimer(hwnd, kFrameTimerId);
      window_ = nullptr;
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      const bool unrequested = !destroying_;
      const LRESULT result = DefWindowProcA(hwnd, message, wParam, lParam);
      if (unrequested) {
        // The host destroyed the parent first: clean up what this window needed, then tell
        // the view. The class goes once no window of it is left (at the latest on the next
        // window or when the platform goes).
        if (menuOpen_) {
          menuCancelled_ = true;
          EndMenu();
        }
        releaseGraphics();
        events_.onWindowDestroyed();
      }
      return result;
    }
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace win32
}  // namespace zavo::nimbeleditor
