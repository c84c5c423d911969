#pragma once
// A window system for the editor view that only records (window, capture, focus, timer,
// menus) and lets a test or a fuzz target play the user through the view's event
// interface, and a host frame that records resize requests and may answer them with
// onSize. Free of any test framework, so that the fuzz targets share it.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "editor/RackWindowsView.h"
#include "editor/ViewPlatform.h"
#include "vst3/view.h"

namespace nimbeltest {

using namespace zavo::nimbeleditor;

inline constexpr const char* kFakeWindowType = "FakeWindow";
inline void* const kFakeParent = reinterpret_cast<void*>(std::uintptr_t{0x1234});
inline void* const kFakeDeadParent = reinterpret_cast<void*>(std::uintptr_t{0xDEAD});

// Switches a test sets before the view is made or attached.
struct FakePlatformSettings {
  bool failLogos = false;
  bool failWindow = false;
  bool failTimer = false;
};

class FakePlatform final : public ViewPlatform {
public:
  FakePlatform(ViewEvents& eventsIn, const FakePlatformSettings& settingsIn) : events(eventsIn), settings(settingsIn) {}

  bool supportsPlatformType(const char* type) const override { return std::strcmp(type, kFakeWindowType) == 0; }
  void setHostFrame(vst3::IPlugFrame* frameIn) override { frame = frameIn; }
  bool loadLogos(EditorImage& productLogo, EditorImage& makerLogo) override {
    if (settings.failLogos) return false;
    productLogo = EditorImage{2, 1, {0xFF000000u, 0xFFFFFFFFu}};
    makerLogo = productLogo;
    return true;
  }
  WindowCreation createWindow(void* parent, int width, int height) override {
    if (parent == kFakeDeadParent) return WindowCreation::InvalidParent;
    if (settings.failWindow) return WindowCreation::Failed;
    window = true;
    windowWidth = width;
    windowHeight = height;
    ++windowsCreated;
    return WindowCreation::Created;
  }
  void destroyWindow() override {
    window = false;
    timerRunning = false;
    captured = false;
    pendingMenu = nullptr;  // dropped, never called
  }
  bool hasWindow() const override { return window; }
  bool parentSize(int& width, int& height) const override {
    if (!window || parentWidth <= 0) return false;
    width = parentWidth;
    height = parentHeight;
    return true;
  }
  void resizeWindow(int width, int height) override {
    windowWidth = width;
    windowHeight = height;
  }
  void placeCanvas(const PixelRect& placement) override { canvas = placement; }
  void invalidate() override { ++invalidations; }
  void captureMouse() override { captured = true; }
  void releaseMouse() override { captured = false; }
  bool hasMouseCapture() const override { return captured; }
  void takeKeyboardFocus() override { focused = true; }
  bool isShiftDown() const override { return shift; }
  std::uint64_t tickMs() const override { return tick; }
  bool startFrameTimer(int periodMs) override {
    timerPeriod = periodMs;
    timerRunning = !settings.failTimer;
    return timerRunning;
  }
  void stopFrameTimer() override { timerRunning = false; }
  void showPopupMenu(PopupMenuRequest request, PopupMenuContinuation continuation) override {
    if (pendingMenu) {
      const PopupMenuContinuation dismissed = std::move(pendingMenu);
      pendingMenu = nullptr;
      dismissed(-1);
    }
    menus.push_back(std::move(request));
    pendingMenu = std::move(continuation);
  }

  // The user picks item `index` (-1 dismisses) of the menu that is open; false when none is.
  bool chooseMenuItem(int index) {
    if (!pendingMenu) return false;
    const PopupMenuContinuation continuation = std::move(pendingMenu);
    pendingMenu = nullptr;
    continuation(index);
    return true;
  }
  bool menuOpen() const { return bool(pendingMenu); }
  const PopupMenuRequest& lastMenu() const { return menus.back(); }

  ViewEvents& events;
  const FakePlatformSettings& settings;
  vst3::IPlugFrame* frame = nullptr;
  bool window = false;
  int windowWidth = 0, windowHeight = 0, windowsCreated = 0;
  int parentWidth = 0, parentHeight = 0;  // the host's window; 0: the platform cannot tell
  PixelRect canvas{};  // empty until the view places it
  int invalidations = 0;
  bool captured = false, focused = false, shift = false;
  std::uint64_t tick = 1000;
  int timerPeriod = 0;
  bool timerRunning = false;
  std::vector<PopupMenuRequest> menus;
  PopupMenuContinuation pendingMenu;
};

// The factory the tests hand the view: it remembers the platform it made last.
inline FakePlatformSettings fakeSettings;
inline FakePlatform* lastFakePlatform = nullptr;
inline std::unique_ptr<ViewPlatform> makeFakePlatform(ViewEvents& events) {
  auto platform = std::make_unique<FakePlatform>(events, fakeSettings);
  lastFakePlatform = platform.get();
  return platform;
}
inline vst3::IPlugView* makeFakeView(Delegate& delegate) noexcept { return createEditorView(delegate, &makeFakePlatform); }

// A host frame that records resize requests and, when asked to, answers them with onSize.
class FakeFrame final : public vst3::IPlugFrame {
public:
  vst3::tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) override {
    if (obj == nullptr) return vst3::kInvalidArgument;
    if (vst3::sameId(iid, vst3::IPlugFrame::kIid) || vst3::sameId(iid, vst3::FUnknown::kIid)) {
      addRef();
      *obj = this;
      return vst3::kResultOk;
    }
    *obj = nullptr;
    return vst3::kNoInterface;
  }
  vst3::uint32 VST3_API addRef() override { return ++references; }
  vst3::uint32 VST3_API release() override { return --references; }
  vst3::tresult VST3_API resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override {
    if (respond) return respond(view, newSize);
    requests.push_back(*newSize);
    if (answer) {
      vst3::ViewRect other = answer(*newSize);
      return view->onSize(&other);
    }
    if (acceptsWithoutAnswer) return vst3::kResultOk;
    if (!honour) return vst3::kResultFalse;
    return view->onSize(newSize);
  }

  std::vector<vst3::ViewRect> requests;
  bool honour = false;
  // Takes the request and answers later, or never (a host that resizes in its own time).
  bool acceptsWithoutAnswer = false;
  // A host of its own: handles each request in place of everything above.
  std::function<vst3::tresult(vst3::IPlugView* view, vst3::ViewRect* asked)> respond;
  // Answers a request with onSize of another size (a host with its own ideas).
  std::function<vst3::ViewRect(vst3::ViewRect asked)> answer;
  vst3::uint32 references = 1;
};

}  // namespace nimbeltest
