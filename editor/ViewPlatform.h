#pragma once
// The seam between the editor's logic (RackWindowsView, platform-free) and the window
// system of a build: X11 on Linux, Win32 on Windows, a fake in tests.
//
// The view owns exactly one ViewPlatform, made at construction by the factory the build
// hands it. The view calls the platform (ViewPlatform) for everything that touches the
// window system; the platform calls the view back (ViewEvents) for everything the user or
// the window system does. All calls on both sides happen on the host's user-interface
// thread, and none of them may throw.
//
// Units: the platform deals in window pixels only. The view converts pixels to the
// 1120 x 776 logical canvas itself, so hit-testing never depends on the platform.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/DrawingSurface.h"
#include "vst3/view.h"

namespace zavo::nimbeleditor {

// Key codes the view's key handler knows; a platform translates its own codes to these
// (Win32 virtual keys already are these numbers, and no other virtual key is). A platform
// whose own codes could collide with them (X11 keysyms: '.' is 46) sends kKeyOther for
// every key it does not translate.
inline constexpr int kKeyDelete = 46;
inline constexpr int kKeyEscape = 27;
inline constexpr int kKeyOther = -1;

// What the platform reports to the view. Implemented by RackWindowsView.
class ViewEvents {
public:
  // A left press (isRight false), a right press (isRight true) or the second left press of
  // a double click (isDouble true; its first press arrived as a plain press before), at a
  // window position in pixels. A second quick right press is not reported at all.
  virtual void onButtonDownPixels(int pixelX, int pixelY, bool isRight, bool isDouble) = 0;
  // The pointer moved to a window position in pixels (also outside the window while the
  // mouse is captured).
  virtual void onPointerMovePixels(int pixelX, int pixelY) = 0;
  // The left button went up: the view ends its drag and releases the capture.
  virtual void onButtonUp() = 0;
  // The window lost the capture or the window system cancelled the interaction (another
  // window took the pointer, a grab broke): the view ends its drag without releasing.
  virtual void onCaptureLost() = 0;
  // A key pressed while the window has the keyboard focus, as kKeyDelete, kKeyEscape or
  // another code that is neither (kKeyOther, or a platform code that cannot be 46 or 27).
  // True when the view handled it; otherwise the platform passes the key on as it would
  // without the view.
  virtual bool onWindowKeyDown(int keyCode) = 0;
  // One wheel notch (the sign of delta tells the direction; > 0 away from the user) with
  // the pointer at a window position in pixels (a platform whose wheel positions come in
  // screen coordinates converts them first).
  virtual void onWheelPixels(int delta, int pixelX, int pixelY) = 0;
  // The frame timer fired.
  virtual void onFrameTick() = 0;
  // Paint the whole editor on `surface`, which already scales the logical canvas to the
  // window's pixelWidth x pixelHeight.
  virtual void onPaint(DrawingSurface& surface, int pixelWidth, int pixelHeight) = 0;
  // The window went away without the view asking (the host destroyed the parent first):
  // the view ends its drag without touching the capture and forgets the window. The
  // platform has already cleaned up whatever it registered.
  virtual void onWindowDestroyed() = 0;

protected:
  ~ViewEvents() = default;
};

// One popup menu: its item texts in order, the item shown checked (-1: none), and where it
// opens, in window pixels: under the anchor's bottom-left corner.
struct PopupMenuRequest {
  std::vector<std::string> items;
  int checkedItem = -1;
  int pixelX = 0;
  int pixelY = 0;
};

// Receives the chosen item's index, or -1 when the menu was dismissed.
using PopupMenuContinuation = std::function<void(int chosenItem)>;

// Result of creating the child window.
enum class WindowCreation : int {
  Created = 0,
  InvalidParent = 1,  // the parent handle names no window: nothing was created
  Failed = 2,         // the window system refused: nothing was created
};

// What the view asks of the window system. Implemented once per build.
class ViewPlatform {
public:
  virtual ~ViewPlatform() = default;

  // The platform type strings this build accepts from IPlugView::isPlatformTypeSupported
  // and attached ("X11EmbedWindowID" on Linux, "HWND" on Windows); null answers false.
  virtual bool supportsPlatformType(const char* type) const = 0;

  // The host's frame (borrowed: the view holds the reference and hands null before it lets
  // it go). The Linux layer finds the host's run loop through it.
  virtual void setHostFrame(vst3::IPlugFrame* frame) = 0;

  // Called first when a view attaches: a platform may start making what the first paint
  // needs (fonts, logos, the textures of editor/Textures.h) on another thread while the
  // view gets ready.
  virtual void prepareResources() {}

  // The two logos decoded from the module's PNG bytes; false leaves a logo invalid (empty).
  // The textures are the module's own (editor/Textures.h).
  virtual bool loadLogos(EditorImage& productLogo, EditorImage& makerLogo) = 0;

  // Creates the visible child window at (0, 0) of `parent` (the handle as the host passed
  // it to attached). At most one window exists per platform object.
  virtual WindowCreation createWindow(void* parent, int pixelWidth, int pixelHeight) = 0;
  // Destroys the window, and closes an open popup menu without calling its continuation.
  // Stops the frame timer and releases the capture. Harmless when no window exists.
  virtual void destroyWindow() = 0;
  virtual bool hasWindow() const = 0;

  // The size of the inside of the host's parent window, in pixels, as it was when the child
  // window was made at the latest (the view asks right after); false (the arguments left
  // alone) without a window or where the window system cannot tell.
  virtual bool parentSize(int& pixelWidth, int& pixelHeight) const {
    (void)pixelWidth;
    (void)pixelHeight;
    return false;
  }
  // Size only: no move, no activation, no change of stacking order. The window never shows
  // an earlier frame at the new size: the new size is painted before it shows, or its new
  // pixels show the canvas colour until then.
  virtual void resizeWindow(int pixelWidth, int pixelHeight) = 0;
  // Where the editor's canvas lies in the window, in window pixels: the whole window, or,
  // in a window of another shape, the largest rectangle of the canvas's shape that fits,
  // centred. onPaint then paints the canvas's size, and the window pixels around the canvas
  // show the canvas colour. Until it is called the canvas fills the whole window.
  virtual void placeCanvas(const PixelRect& canvas) = 0;
  // Asks for one onPaint of the whole window soon (several requests may merge into one).
  virtual void invalidate() = 0;

  // Pointer moves and the button release keep coming to the window while captured.
  virtual void captureMouse() = 0;
  virtual void releaseMouse() = 0;
  virtual bool hasMouseCapture() const = 0;
  // The window receives the key presses from now on.
  virtual void takeKeyboardFocus() = 0;
  // Sampled at each pointer move and wheel notch.
  virtual bool isShiftDown() const = 0;
  // Monotonic milliseconds.
  virtual std::uint64_t tickMs() const = 0;

  // onFrameTick every periodMs from now on. False when no timer could be set up (the
  // editor still works; it repaints after edits only).
  virtual bool startFrameTimer(int periodMs) = 0;
  virtual void stopFrameTimer() = 0;

  // Opens the menu and returns at once, or after the choice where the window system
  // insists on a modal menu; either way the choice reaches `continuation` exactly once,
  // possibly before this call returns, unless destroyWindow closes the menu first. Opening
  // a menu while another is open dismisses the first (its continuation gets -1). No
  // nested event loop holds the host's user-interface thread. Without a window, or when
  // the menu cannot be made, the continuation gets -1.
  virtual void showPopupMenu(PopupMenuRequest request, PopupMenuContinuation continuation) = 0;
};

// How a view gets its platform: each build supplies one factory (the X11 one, the Win32
// one, a fake in tests). The platform keeps `events` for its whole life.
using ViewPlatformFactory = std::unique_ptr<ViewPlatform> (*)(ViewEvents& events);

// The factory of this build's window system, defined by the platform layer that the module
// links (editor/x11 on Linux, editor/win32 on Windows).
std::unique_ptr<ViewPlatform> createNativeViewPlatform(ViewEvents& events);

}  // namespace zavo::nimbeleditor
