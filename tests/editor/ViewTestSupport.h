#pragma once
// An editor view on a real controller in a fake host: the recording window system and host
// frame of support/FakeViewPlatform.h, and a gesture checker that fails the test when a
// performEdit reaches the host outside its begin/end pair.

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
#include "support/CanvasPixels.h"
#include "support/FakeComponentHandler.h"
#include "support/FakeHost.h"
#include "support/FakeViewPlatform.h"

namespace nimbeltest {

using namespace zavo::nimbeleditor;
using zavo::nimbellab::ParameterValues;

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
  int pixelX(float x) const { return canvasPixelX(rack().canvasPlacement(), x); }
  int pixelY(float y) const { return canvasPixelY(rack().canvasPlacement(), y); }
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
