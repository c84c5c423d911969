#pragma once
// The editor's window on Windows: one child window in the host's parent window (HWND), of a
// window class registered for this view alone, with a 33 ms frame timer, mouse capture,
// keyboard focus, a modal popup menu, and the GDI+ paint. GDI+ runs while the window exists.
//
// Painting: a request to repaint (invalidate) is answered by a message the window posts
// itself; there the frame is painted into the kept off-screen picture where it changed
// (GdiplusFramePainter), and just the changed rectangles are invalidated, which WM_PAINT
// then copies to the window. An unchanged frame costs no drawing and no copy. Where no
// off-screen picture can be made, every paint draws the whole editor as before.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/ViewPlatform.h"
#include "editor/win32/GdiplusFramePainter.h"
#include "editor/win32/GdiplusImages.h"
#include "editor/win32/GdiplusObjects.h"

namespace zavo::nimbeleditor::win32 {

inline constexpr UINT_PTR kFrameTimerId = 1;
// Posted to the window itself when a frame is due (see the note on painting above).
inline constexpr UINT kFrameDueMessage = WM_APP + 0x4E1;
inline constexpr const char* kWindowTitle = "NIMBEL native rack UI preview";

// "ZavoNimbelRackPreview-%p" with the given address (96 characters at most).
std::string windowClassNameFor(const void* view);

class Win32ViewPlatform final : public ViewPlatform {
public:
  explicit Win32ViewPlatform(ViewEvents& events);
  ~Win32ViewPlatform() override;
  Win32ViewPlatform(const Win32ViewPlatform&) = delete;
  Win32ViewPlatform& operator=(const Win32ViewPlatform&) = delete;

  bool supportsPlatformType(const char* type) const override;
  void setHostFrame(vst3::IPlugFrame*) override {}
  bool loadLogos(EditorImage& productLogo, EditorImage& makerLogo) override;
  WindowCreation createWindow(void* parent, int pixelWidth, int pixelHeight) override;
  void destroyWindow() override;
  bool hasWindow() const override { return window_ != nullptr; }
  bool parentSize(int& pixelWidth, int& pixelHeight) const override;
  void resizeWindow(int pixelWidth, int pixelHeight) override;
  void placeCanvas(const PixelRect& canvas) override;
  void invalidate() override;
  void captureMouse() override;
  void releaseMouse() override;
  bool hasMouseCapture() const override;
  void takeKeyboardFocus() override;
  bool isShiftDown() const override;
  std::uint64_t tickMs() const override;
  bool startFrameTimer(int periodMs) override;
  void stopFrameTimer() override;
  void showPopupMenu(PopupMenuRequest request, PopupMenuContinuation continuation) override;

  // For tests and diagnostics.
  HWND window() const { return window_; }
  // The registered class's name; empty while none is registered.
  const std::string& windowClassName() const { return className_; }
  bool graphicsRunning() const { return gdiplus_.running(); }
  // Makes the next GDI+ start-up ask for this version (1 is the real one; anything else is
  // refused by the library), to exercise a failed start.
  void setGdiplusVersionForTest(UINT32 version) { gdiplusVersion_ = version; }
  // The kept picture and the GDI+ objects of the window's paints.
  GdiplusFramePainter& framePainter() { return painter_; }
  GdiplusObjects& gdiplusObjects() { return objects_; }
  // The canvas's place in the window's client area.
  PixelRect canvasPlacement() const;

private:
  static LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Where a painted frame's changes go: straight to the window, or into the update region
  // of the paint cycle that is running (WM_PAINT, WM_PRINT).
  enum class ShowChanges { kNow, kWithThePaint };
  void paintFrame(ShowChanges show = ShowChanges::kNow);
  void showChanged(const std::vector<PixelRect>& changed, const PixelRect& canvas);
  void invalidateChanged(const std::vector<PixelRect>& changed, const PixelRect& canvas);
  void onTimer();
  void onPaintMessage(HWND hwnd);
  void copyToDevice(HDC target, const std::vector<RECT>& rects);
  void fillMargins(HDC target);
  SIZE clientSize() const;
  bool registerWindowClass();
  void unregisterWindowClass();
  void releaseGraphics();

  ViewEvents& events_;
  HWND window_ = nullptr;
  HINSTANCE module_ = nullptr;
  std::string className_;
  GdiplusLibrary gdiplus_;
  UINT32 gdiplusVersion_ = 1;
  GdiplusObjects objects_;
  GdiplusFramePainter painter_{objects_};
  PixelRect canvas_{};             // empty: the whole client area
  bool frameDue_ = false;          // invalidate asked for a frame not painted yet
  bool frameMessagePosted_ = false;
  bool inFrameTick_ = false;  // a frame asked for now is painted when the tick returns
  bool destroying_ = false;    // our own DestroyWindow is running
  bool menuOpen_ = false;      // TrackPopupMenu is running
  bool menuCancelled_ = false; // the window went away while it ran
  // Cleared when the platform goes: the host may close the editor from inside the menu's
  // modal loop, and the menu call must not touch the platform afterwards.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<ViewPlatform> createWin32ViewPlatform(ViewEvents& events);

}  // namespace zavo::nimbeleditor::win32
