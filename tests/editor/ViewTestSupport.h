#pragma once
// An editor view on a real controller in a fake host: a window system that only records
// (window, capture, focus, timer, menus) and lets the test play the user through the
// view's event interface, a host frame that records resize requests, and a gesture checker
// that fails the test when a performEdit reaches the host outside its begin/end pair.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controller/Controller.h"
#include "editor/EditorModel.h"
#include "editor/Layout.h"
#include "editor/RackWindowsView.h"
#include "editor/ViewPlatform.h"
#include "parameters/ValueConversion.h"
#include "support/FakeComponentHandler.h"
#include "support/FakeHost.h"

namespace nimbeltest {

using namespace zavo::nimbeleditor;
using zavo::nimbellab::ParameterValues;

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

  // The user picks item `index` (-1 dismisses) of the menu that is open.
  void chooseMenuItem(int index) {
    ASSERT_TRUE(pendingMenu) << "no menu is open";
    const PopupMenuContinuation continuation = std::move(pendingMenu);
    pendingMenu = nullptr;
    continuation(index);
  }
  bool menuOpen() const { return bool(pendingMenu); }
  const PopupMenuRequest& lastMenu() const { return menus.back(); }

  ViewEvents& events;
  const FakePlatformSettings& settings;
  vst3::IPlugFrame* frame = nullptr;
  bool window = false;
  int windowWidth = 0, windowHeight = 0, windowsCreated = 0;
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
    requests.push_back(*newSize);
    if (answer) {
      vst3::ViewRect other = answer(*newSize);
      return view->onSize(&other);
    }
    if (!honour) return vst3::kResultFalse;
    return view->onSize(newSize);
  }

  std::vector<vst3::ViewRect> requests;
  bool honour = false;
  // Answers a request with onSize of another size (a host with its own ideas).
  std::function<vst3::ViewRect(vst3::ViewRect asked)> answer;
  vst3::uint32 references = 1;
};

// Keeps the host's side of every gesture: a performEdit outside an open begin/end pair of
// its ID, an end without a begin, or a gesture left open fails the test. `refuseBegin`
// makes the host refuse the begins of one ID.
class GestureChecker {
public:
  explicit GestureChecker(RecordingComponentHandler& handler) {
    handler.reaction = [this](const HandlerCall& call) {
      switch (call.kind) {
        case HandlerCallKind::beginEdit:
          if (call.id == refusedId) return vst3::kResultFalse;
          EXPECT_TRUE(open.insert(call.id).second) << "begin of an open gesture " << call.id;
          break;
        case HandlerCallKind::performEdit:
          EXPECT_TRUE(open.count(call.id) == 1) << "perform outside a gesture " << call.id;
          ++performs;
          break;
        case HandlerCallKind::endEdit:
          EXPECT_TRUE(open.erase(call.id) == 1) << "end without begin " << call.id;
          break;
        default: break;
      }
      if (alsoDo) alsoDo(call);
      return vst3::kResultOk;
    };
  }
  void refuseBegin(int index) { refusedId = zavo::nimbellab::HostParameters::id(index); }
  bool allClosed() const { return open.empty(); }

  std::set<vst3::ParamID> open;
  vst3::ParamID refusedId = 0xFFFFFFFFu;
  int performs = 0;
  // Runs inside every host call after the bookkeeping, the way a host re-enters the plug-in.
  std::function<void(const HandlerCall&)> alsoDo;
};

inline float plainValue(const ParameterValues& v, int index) { return zavo::nimbellab::toPlain(index, v[index]); }

inline PointF centreOf(RectF r) { return PointF{r.x + r.width / 2.0f, r.y + r.height / 2.0f}; }

// One controller with its view in the fake host.
class ViewScene {
public:
  ViewScene() {
    fakeSettings = FakePlatformSettings{};
    EXPECT_EQ(controller->initialize(host), vst3::kResultOk);
    EXPECT_EQ(controller->setComponentHandler(&handler), vst3::kResultOk);
  }
  virtual ~ViewScene() {
    if (view != nullptr) {
      view->removed();
      view->release();
    }
    controller->terminate();
    controller->release();
    host->release();
    EXPECT_EQ(frame.references, 1u);
    EXPECT_TRUE(gestures.allClosed());
  }

  // Makes the view (with the frame) and attaches it.
  void open() {
    view = controller->createView("editor");
    ASSERT_NE(view, nullptr);
    platform = lastFakePlatform;
    ASSERT_EQ(view->setFrame(&frame), vst3::kResultOk);
    ASSERT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);
  }
  RackWindowsView& rack() const { return *static_cast<RackWindowsView*>(view); }
  ViewEvents& events() const { return platform->events; }

  // The user's actions, at logical canvas positions (converted to the window's pixels).
  vst3::ViewRect size() const {
    vst3::ViewRect rect{};
    view->getSize(&rect);
    return rect;
  }
  // The canvas may lie inside a window of another shape.
  int pixelX(float x) const {
    const PixelRect canvas = rack().canvasPlacement();
    return canvas.x + int(std::lround(x * float(canvas.width) / 1120.0f));
  }
  int pixelY(float y) const {
    const PixelRect canvas = rack().canvasPlacement();
    return canvas.y + int(std::lround(y * float(canvas.height) / 776.0f));
  }
  void click(PointF p, bool right = false, bool twice = false) {
    events().onButtonDownPixels(pixelX(p.x), pixelY(p.y), right, false);
    if (twice) events().onButtonDownPixels(pixelX(p.x), pixelY(p.y), right, true);
    if (!right) events().onButtonUp();
  }
  void doubleClick(PointF p) { click(p, false, true); }
  void press(PointF p) { events().onButtonDownPixels(pixelX(p.x), pixelY(p.y), false, false); }
  void moveTo(PointF p) { events().onPointerMovePixels(pixelX(p.x), pixelY(p.y)); }
  void release() { events().onButtonUp(); }
  void tick() { events().onFrameTick(); }

  ParameterValues values() const {
    ParameterValues out{};
    controller->getParameterValues(&out);
    return out;
  }
  float plain(int index) const { return plainValue(values(), index); }

  // Sets parameters as host automation does (a gesture of the controller, no session change).
  void setPlain(int index, float plainIn) {
    Delegate* delegate = controller;
    ASSERT_TRUE(delegate->beginParameterEdit(index));
    ASSERT_TRUE(delegate->performParameterEdit(index, zavo::nimbellab::toNormalized(index, plainIn)));
    delegate->endParameterEdit(index);
  }
  void setMode(EditorMode mode, bool kickCurve = false, bool multiPoint = false) {
    setPlain(zavo::nimbellab::kLiveDucking, mode == EditorMode::Live ? 1.0f : 0.0f);
    setPlain(zavo::nimbellab::kMode, mode == EditorMode::Kick ? 1.0f : 0.0f);
    setPlain(zavo::nimbellab::kKickBehavior, kickCurve ? 1.0f : 0.0f);
    setPlain(zavo::nimbellab::kPatternEnabled, multiPoint ? 1.0f : 0.0f);
  }
  // A new state from the host: the session stamp moves.
  void hostLoadsState(std::uint32_t editorWidth = 1120) {
    zavo::nimbelsession::SessionSnapshot snapshot;
    controller->getSessionRecord(&snapshot);
    snapshot.record.uiState.editorWidth = editorWidth;
    controller->applySessionRecord(snapshot.record);
  }
  zavo::nimbelsession::SessionSnapshot snapshot() const {
    zavo::nimbelsession::SessionSnapshot out;
    controller->getSessionRecord(&out);
    return out;
  }
  zavo::nimbelcompat::EditorUiState storedUiState() const {
    zavo::nimbelsession::SessionSnapshot snapshot;
    controller->getSessionRecord(&snapshot);
    return snapshot.record.uiState;
  }

  // The control of the deck for a parameter in the current mode.
  ControlSpec knob(int index) const {
    for (const ControlSpec& control : buildControlList(values(), rack().selectedPointIndex()))
      if (control.paramIndex == index) return control;
    ADD_FAILURE() << "no knob for parameter " << index;
    return ControlSpec{};
  }

  RecordingComponentHandler handler;
  GestureChecker gestures{handler};
  FakeHostApplication* host = new FakeHostApplication;
  nimbelmodule::Controller* controller = new nimbelmodule::Controller(nullptr, &makeFakeView);
  FakeFrame frame;
  vst3::IPlugView* view = nullptr;
  FakePlatform* platform = nullptr;
};

class ViewFixture : public ::testing::Test, public ViewScene {};

}  // namespace nimbeltest
