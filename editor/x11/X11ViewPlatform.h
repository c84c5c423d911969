#pragma once
// The editor's window on Linux: a child window of the host's X11 window, on a display
// connection of the view's own. There is no thread of ours: the connection's descriptor and
// the frame timer are serviced by the host's run loop (Linux::IRunLoop of the host's frame),
// so every callback arrives on the host's user-interface thread. Painting goes into a kept
// off-screen picture (FramePainter) and from there into the window, where it changed only,
// through memory shared with the server when it allows (SharedImage).

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "editor/ViewPlatform.h"
#include "editor/cairo/CairoSurface.h"
#include "editor/cairo/FramePainter.h"
#include "editor/x11/SharedImage.h"

namespace zavo::nimbeleditor::x11 {

class PopupMenuWindow;
class ConnectionHandler;
class FrameTimerHandler;

// Double clicks: a second left press within this time and distance of the first.
inline constexpr std::uint64_t kDoubleClickMs = 400;
inline constexpr int kDoubleClickPixels = 4;
// One wheel notch, in the units of a Windows wheel message.
inline constexpr int kWheelNotch = 120;

class X11ViewPlatform final : public ViewPlatform {
public:
  explicit X11ViewPlatform(ViewEvents& events);
  ~X11ViewPlatform() override;
  X11ViewPlatform(const X11ViewPlatform&) = delete;
  X11ViewPlatform& operator=(const X11ViewPlatform&) = delete;

  bool supportsPlatformType(const char* type) const override;
  void setHostFrame(vst3::IPlugFrame* frame) override;
  void prepareResources() override;
  bool loadLogos(EditorImage& productLogo, EditorImage& makerLogo) override;
  WindowCreation createWindow(void* parent, int pixelWidth, int pixelHeight) override;
  void destroyWindow() override;
  bool hasWindow() const override { return window_ != 0; }
  bool parentSize(int& pixelWidth, int& pixelHeight) const override;
  void resizeWindow(int pixelWidth, int pixelHeight) override;
  void placeCanvas(const PixelRect& canvas) override;
  void invalidate() override;
  void captureMouse() override;
  void releaseMouse() override;
  bool hasMouseCapture() const override { return captured_; }
  void takeKeyboardFocus() override;
  bool isShiftDown() const override { return shiftDown_; }
  std::uint64_t tickMs() const override;
  bool startFrameTimer(int periodMs) override;
  void stopFrameTimer() override;
  void showPopupMenu(PopupMenuRequest request, PopupMenuContinuation continuation) override;

  // Run-loop callbacks (through the handler objects).
  void onConnectionReadable();
  void onTimerFired();

  // For tests and measurements.
  Window window() const { return window_; }
  Window popupWindow() const;
  const cairo::FramePainter& painter() const { return painter_; }
  bool hasRunLoop() const { return runLoop_ != nullptr; }
  bool framesGoThroughSharedMemory() const { return sharedImage_.inUse(); }

private:
  void dispatchPending();  // every event that has arrived
  void dispatchQueued();   // the events Xlib has already read
  void handle(XEvent& event);
  void handleButtonPress(const XButtonEvent& button);
  void handleKeyPress(XKeyEvent& key);
  void paintIfInvalid();
  void paintNow();
  // `rect` in the window's pixels: the picture where it meets the canvas, the canvas colour
  // around it.
  void copyToWindow(const PixelRect& rect);
  void fillMargins(const PixelRect& rect);
  PixelRect canvas() const;
  void requestWakeUp();
  void wakeIfEventsQueued();
  void windowGone();
  void closePopup(std::optional<int> outcome);
  void releaseConnection();
  void unregisterHandlers();

  ViewEvents& events_;
  vst3::IPlugFrame* frame_ = nullptr;  // borrowed from the view
  vst3::Linux::IRunLoop* runLoop_ = nullptr;  // one reference while the window exists
  ConnectionHandler* connectionHandler_ = nullptr;
  FrameTimerHandler* timerHandler_ = nullptr;
  bool connectionRegistered_ = false;
  bool timerRegistered_ = false;

  Display* display_ = nullptr;
  Window window_ = 0;
  Window parent_ = 0;  // where the keys the view does not use go
  int parentWidth_ = 0, parentHeight_ = 0;  // the parent's size when the window was made
  Visual* visual_ = nullptr;
  int depth_ = 0;
  GC gc_ = nullptr;
  XImage* image_ = nullptr;  // shares the painter's pixels
  SharedImage sharedImage_;  // frames go to the server through shared memory where it can
  int width_ = 0, height_ = 0;
  PixelRect canvas_{};  // empty: the whole window

  static cairo::CairoDrawingCache& sharedDrawingCache();
  cairo::FramePainter painter_;

  bool invalid_ = false;
  bool frameSent_ = false;  // the window has had a frame
  int dispatchDepth_ = 0;  // inside a run-loop callback: paint when it ends
  bool draining_ = false;  // handling events a wake-up call found already queued
  bool captured_ = false;
  bool shiftDown_ = false;

  // Button timing for double clicks.
  std::uint64_t lastPressMs_ = 0;
  int lastPressButton_ = 0;
  int lastPressX_ = 0, lastPressY_ = 0;
  bool lastPressWasDouble_ = false;

  std::unique_ptr<PopupMenuWindow> popup_;
  PopupMenuContinuation popupContinuation_;
};

}  // namespace zavo::nimbeleditor::x11
