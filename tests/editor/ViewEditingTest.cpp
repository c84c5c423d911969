// Editing through the view: knob drags and the wheel, Escape and Delete, the undo history
// and its session rule, the graphs under the mouse with the grid, point limits, the menus,
// and the host's side of every gesture (checked by the fixture for every test).

#include <algorithm>
#include <array>

#include "ViewTestSupport.h"
#include "controller/FactoryPresets.h"
#include "editor/EnvelopeGraph.h"

namespace nimbeltest {
namespace {

using namespace zavo::nimbellab;
namespace L = zavo::nimbeleditor::layout;

class ViewEditingTest : public ViewFixture {
protected:
  PointF knobCentre(int index) const {
    const ControlSpec control = knob(index);
    return {control.centerX, control.centerY};
  }
  // Point k of the multi-point envelope as drawn in the strip.
  PointF stripPoint(int k) const {
    const MultiPointEnvelope block = buildEnvelopeShape(values()).multiPoint;
    const MultiPointPoint& p = block.points[std::size_t(k)];
    return {L::pointStrip.x + L::pointStrip.width * p.time, L::pointStrip.y + L::pointStrip.height * p.cut};
  }
  float stripX(float u) const { return L::pointStrip.x + L::pointStrip.width * u; }
  float pointTime(int k) const { return plain(patternPhaseIndex(k)) / 100.0f; }
  // Handle k of the sync envelope on the large graph.
  PointF graphHandle(int k) const {
    const ParameterValues v = values();
    const PointF f = envelopeHandles(v).fractions[std::size_t(k)];
    const float scale = plainValue(v, kDepth) / 36.0f;
    return {L::envelopeGraph.x + L::envelopeGraph.width * f.x, L::envelopeGraph.y + L::envelopeGraph.height * f.y * scale};
  }
  // Far from every handle of the large graph.
  static constexpr PointF kEmptyGraph{1039, 300};
  void wheel(PointF p, int delta) { events().onWheelPixels(delta, pixelX(p.x), pixelY(p.y)); }
};

// --- Knobs, wheel, keys -----------------------------------------------------------------------

TEST_F(ViewEditingTest, KnobDragCoversTheRangeIn180UnitsAndShiftSlowsIt) {
  open();
  setPlain(kDepth, 9.0f);  // normalized 0.25
  const PointF at = knobCentre(kDepth);
  press(at);
  moveTo({at.x, at.y - 90});
  EXPECT_FLOAT_EQ(values()[kDepth], 0.75f);
  platform->shift = true;
  moveTo({at.x + 40, at.y - 90});  // only the vertical distance counts
  EXPECT_FLOAT_EQ(values()[kDepth], quantizeNormalized(kDepth, 0.325f));
  platform->shift = false;
  moveTo({at.x, at.y - 400});
  EXPECT_EQ(values()[kDepth], 1.0f);
  moveTo({at.x, at.y + 400});
  EXPECT_EQ(values()[kDepth], 0.0f);
  release();
  EXPECT_EQ(rack().undoDepth(), 1u);
  EXPECT_FALSE(platform->captured);
}

TEST_F(ViewEditingTest, WheelStepsOnePercentOrTheIntervalAndSnaps) {
  open();
  const PointF at = knobCentre(kDepth);
  wheel(at, 120);
  EXPECT_FLOAT_EQ(plain(kDepth), 24.4f);
  wheel(at, 1);  // one step whatever the delta
  EXPECT_FLOAT_EQ(plain(kDepth), 24.8f);
  wheel(at, -120);
  EXPECT_FLOAT_EQ(plain(kDepth), 24.4f);
  EXPECT_EQ(rack().undoDepth(), 3u);

  wheel({600, 40}, 120);  // not on a knob
  EXPECT_EQ(rack().undoDepth(), 3u);
}

// With Shift a notch is a tenth of the normal step, but never less than one grid step (a
// tenth of Depth's 0.36 dB or of Recovery's 4.8 ms would round away); at a limit nothing
// moves and no step is recorded.
TEST_F(ViewEditingTest, EveryWheelNotchMovesByAtLeastOneGridStep) {
  struct Case {
    const char* name;
    EditorMode mode;
    int parameter;
    float start;
    bool shift;
    int delta;
    float expected;
  };
  const Case cases[] = {
      {"fine depth up", EditorMode::Sync, kDepth, 24.0f, true, 120, 24.1f},
      {"fine depth down", EditorMode::Sync, kDepth, 24.0f, true, -120, 23.9f},
      {"fine recovery", EditorMode::Kick, kRecovery, 100.0f, true, 120, 101.0f},
      {"fine threshold", EditorMode::Kick, kThreshold, -30.0f, true, -120, -30.1f},
      {"fine release: a tenth of 5 ms", EditorMode::Live, kLiveRelease, 100.0f, true, 120, 100.5f},
      {"recovery: 4.8 ms on its 1 ms grid", EditorMode::Kick, kRecovery, 100.0f, false, 120, 105.0f},
      {"fine depth at its top", EditorMode::Sync, kDepth, 36.0f, true, 120, 36.0f},
      {"recovery at its bottom", EditorMode::Kick, kRecovery, 20.0f, false, -120, 20.0f},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setMode(c.mode);
    setPlain(c.parameter, c.start);
    hostLoadsState();  // an empty history
    tick();
    platform->shift = c.shift;
    wheel(knobCentre(c.parameter), c.delta);
    platform->shift = false;
    EXPECT_FLOAT_EQ(plain(c.parameter), c.expected);
    EXPECT_EQ(rack().undoDepth(), c.expected == c.start ? 0u : 1u);
  }
}

TEST_F(ViewEditingTest, EscapeRestoresTheGestureStartAndLeavesTwoSteps) {
  open();
  const PointF at = knobCentre(kDepth);
  press(at);
  moveTo({at.x, at.y - 30});
  const float dragged = values()[kDepth];
  ASSERT_NE(dragged, toNormalized(kDepth, 24.0f));
  EXPECT_EQ(view->onKeyDown(0, vst3::KEY_ESCAPE, 0), vst3::kResultTrue);
  EXPECT_FALSE(rack().isDragging());
  EXPECT_EQ(plain(kDepth), 24.0f);
  ASSERT_EQ(rack().undoDepth(), 2u);
  click(centreOf(L::undoButton));
  EXPECT_EQ(values()[kDepth], dragged);
  click(centreOf(L::undoButton));
  EXPECT_EQ(plain(kDepth), 24.0f);
  EXPECT_FALSE(events().onWindowKeyDown(kKeyEscape));  // no drag: passed on
}

TEST_F(ViewEditingTest, DeleteRemovesTheSelectedPointWhileMultiPointEditing) {
  open();
  EXPECT_FALSE(events().onWindowKeyDown(kKeyDelete));
  setMode(EditorMode::Sync, false, true);
  EXPECT_TRUE(events().onWindowKeyDown(kKeyDelete));
  EXPECT_EQ(plain(kPatternCount), 9.0f);
  click(stripPoint(0));  // the first point cannot go, but the key is still taken
  EXPECT_EQ(view->onKeyDown(0, vst3::KEY_DELETE, 0), vst3::kResultTrue);
  EXPECT_EQ(plain(kPatternCount), 9.0f);
  EXPECT_FALSE(events().onWindowKeyDown('A'));
}

// --- History --------------------------------------------------------------------------------

TEST_F(ViewEditingTest, SixtyFiveCommitsKeepSixtyFourSteps) {
  open();
  const PointF at = knobCentre(kDepth);
  setPlain(kDepth, 0.0f);
  for (int i = 0; i < 65; ++i) wheel(at, 1);
  EXPECT_FLOAT_EQ(plain(kDepth), 26.0f);
  ASSERT_EQ(rack().undoDepth(), 64u);
  for (int i = 0; i < 70; ++i) click(centreOf(L::undoButton));
  EXPECT_FLOAT_EQ(plain(kDepth), 0.4f);  // the oldest change can no longer be undone
  EXPECT_EQ(rack().redoDepth(), 64u);
}

TEST_F(ViewEditingTest, UndoThenANewEditEmptiesRedo) {
  open();
  const PointF at = knobCentre(kDepth);
  wheel(at, 1);
  wheel(at, 1);
  click(centreOf(L::undoButton));
  ASSERT_EQ(rack().redoDepth(), 1u);
  click(centreOf(L::redoButton));
  EXPECT_FLOAT_EQ(plain(kDepth), 24.8f);
  click(centreOf(L::undoButton));
  wheel(at, -1);
  EXPECT_EQ(rack().redoDepth(), 0u);
  EXPECT_EQ(rack().undoDepth(), 2u);
}

// A state the host applies while undo writes stops the commit; neither stack then gains the
// old session's values.
TEST_F(ViewEditingTest, UndoInterruptedByANewStateKeepsNoHistory) {
  open();
  const PointF at = knobCentre(kDepth);
  wheel(at, 1);
  wheel(at, 1);
  gestures.alsoDo = [this](const HandlerCall& call) {
    if (call.kind == HandlerCallKind::performEdit) hostLoadsState();
  };
  click(centreOf(L::undoButton));
  gestures.alsoDo = nullptr;
  EXPECT_EQ(rack().undoDepth(), 0u);
  EXPECT_EQ(rack().redoDepth(), 0u);
}

TEST_F(ViewEditingTest, CommitInterruptedByANewStateStopsAndRecordsNothing) {
  open();
  click(centreOf(L::presetBox));
  int performed = 0;
  gestures.alsoDo = [&](const HandlerCall& call) {
    if (call.kind == HandlerCallKind::performEdit && ++performed == 1) hostLoadsState(1400);
  };
  EXPECT_TRUE(platform->chooseMenuItem(9));  // a preset changes many values; the first one is followed by a new state
  gestures.alsoDo = nullptr;
  EXPECT_EQ(performed, 1);
  EXPECT_EQ(rack().undoDepth(), 0u);
  EXPECT_EQ(frame.requests.size(), 1u);  // the new session's width was asked for
}

// A drag during which only the bypass changed restores nothing: no step, redo kept.
TEST_F(ViewEditingTest, BypassOnlyChangeMakesNoUndoStep) {
  open();
  const PointF at = knobCentre(kDepth);
  wheel(at, 1);
  click(centreOf(L::undoButton));
  ASSERT_EQ(rack().redoDepth(), 1u);
  press(at);
  setPlain(kLabBypass, 1.0f);
  release();
  EXPECT_EQ(rack().undoDepth(), 0u);
  EXPECT_EQ(rack().redoDepth(), 1u);
}

// --- Each A/B slot keeps its own history ------------------------------------------------------

class ViewSlotHistoryTest : public ViewEditingTest {
protected:
  void wheelDepth(int delta) { wheel(knobCentre(kDepth), delta); }
  void selectSlot(bool slotB) { click(centreOf(slotB ? L::slotBButton : L::slotAButton)); }
  // A second editor of the same controller, as a host with two windows open has.
  struct SecondView {
    explicit SecondView(ViewScene& scene) : view(scene.controller->createView("editor")) {
      EXPECT_NE(view, nullptr);
      platform = lastFakePlatform;
      EXPECT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);
    }
    ~SecondView() {
      view->removed();
      view->release();
    }
    void click(RectF r) {
      const PointF p = centreOf(r);
      platform->events.onButtonDownPixels(int(p.x), int(p.y), false, false);
      platform->events.onButtonUp();
    }
    vst3::IPlugView* view;
    FakePlatform* platform;
  };
};

// Edit A, switch to B, Undo: B's own (empty) history answers, A's values stay in A.
TEST_F(ViewSlotHistoryTest, UndoAfterASwitchNeverWritesTheOtherSlotsValues) {
  open();
  wheelDepth(1);  // A: 24.0 -> 24.4
  wheelDepth(1);  // A: 24.8
  selectSlot(true);
  const ParameterValues slotB = values();
  ASSERT_EQ(plain(kDepth), 24.0f);
  EXPECT_EQ(rack().undoDepth(), 0u);
  click(centreOf(L::undoButton));
  EXPECT_EQ(values(), slotB) << "B's values must stay B's";

  wheelDepth(-1);  // B: 23.6, one step of B's
  ASSERT_EQ(rack().undoDepth(), 1u);
  selectSlot(false);
  EXPECT_FLOAT_EQ(plain(kDepth), 24.8f);
  ASSERT_EQ(rack().undoDepth(), 2u) << "A's history came back with A";
  click(centreOf(L::undoButton));
  EXPECT_FLOAT_EQ(plain(kDepth), 24.4f);
  EXPECT_EQ(rack().redoDepth(), 1u);

  selectSlot(true);
  EXPECT_EQ(rack().undoDepth(), 1u);
  EXPECT_EQ(rack().redoDepth(), 0u);
  click(centreOf(L::undoButton));
  EXPECT_FLOAT_EQ(plain(kDepth), 24.0f);
  selectSlot(false);
  click(centreOf(L::redoButton));
  EXPECT_FLOAT_EQ(plain(kDepth), 24.8f);
}

// A copy is one step of the slot it overwrites: undone there, it brings back that slot's
// values, and its older steps stay behind it. A new session empties both histories.
TEST_F(ViewSlotHistoryTest, ACopyIsAStepOfTheOverwrittenSlotAndANewSessionEmptiesBoth) {
  open();
  wheelDepth(-1);  // A: 23.6
  selectSlot(true);
  wheelDepth(1);
  wheelDepth(1);
  click(centreOf(L::undoButton));  // B: 24.4, one redo step
  const ParameterValues slotB = values();
  selectSlot(false);
  ASSERT_EQ(rack().undoDepth(), 1u);
  click(centreOf(L::slotCopyButton));  // A > B
  EXPECT_EQ(rack().undoDepth(), 1u) << "the copied slot keeps its history";
  selectSlot(true);
  EXPECT_FLOAT_EQ(plain(kDepth), 23.6f);
  ASSERT_EQ(rack().undoDepth(), 2u);
  EXPECT_EQ(rack().redoDepth(), 0u) << "the copy is a new step: B's redo went";
  click(centreOf(L::undoButton));
  EXPECT_EQ(values(), slotB) << "undoing the copy brings back B's values";
  click(centreOf(L::undoButton));
  EXPECT_FLOAT_EQ(plain(kDepth), 24.0f);
  click(centreOf(L::redoButton));
  click(centreOf(L::redoButton));
  EXPECT_FLOAT_EQ(plain(kDepth), 23.6f);
  selectSlot(false);
  EXPECT_EQ(rack().undoDepth(), 1u) << "A's history is untouched";

  wheelDepth(1);
  selectSlot(false);
  hostLoadsState();
  tick();
  EXPECT_EQ(rack().undoDepth(), 0u);
  selectSlot(true);
  EXPECT_EQ(rack().undoDepth(), 0u) << "the stored slot's history went with the session";
}

// Switches and copies made in another editor reach this one through the session record, also
// when several happen between two of its ticks.
TEST_F(ViewSlotHistoryTest, SwitchesAndCopiesFromAnotherEditorMoveTheHistoryToo) {
  open();
  wheelDepth(1);
  wheelDepth(1);
  SecondView second(*this);
  second.click(L::slotBButton);
  tick();
  EXPECT_EQ(rack().undoDepth(), 0u);
  const ParameterValues slotB = values();
  click(centreOf(L::undoButton));
  EXPECT_EQ(values(), slotB);
  second.click(L::slotAButton);
  tick();
  EXPECT_EQ(rack().undoDepth(), 2u);

  // B plays, B is copied over A, A plays again: the copy is A's third step.
  const ParameterValues slotA = values();
  second.click(L::slotBButton);
  second.click(L::slotCopyButton);
  second.click(L::slotAButton);
  tick();
  EXPECT_EQ(rack().undoDepth(), 3u);
  EXPECT_EQ(rack().redoDepth(), 0u);
  click(centreOf(L::undoButton));
  EXPECT_EQ(values(), slotA);
}

// A drag in A that a switch in another editor interrupts is A's step, not B's, and writes
// nothing into B. (The switch goes through only while the dragged value is the same in both
// slots: the open gesture keeps the other editor from changing it.)
TEST_F(ViewSlotHistoryTest, ADragInterruptedByASwitchIsAStepOfItsOwnSlot) {
  open();
  selectSlot(true);
  setPlain(kDepth, 30.0f);
  setPlain(kThreshold, -20.0f);
  selectSlot(false);
  SecondView second(*this);
  const PointF at = knobCentre(kDepth);
  press(at);
  moveTo({at.x, at.y - 30});  // 24 dB + 30 / 180 of 36 dB: 30 dB, as in B
  ASSERT_FLOAT_EQ(plain(kDepth), 30.0f);
  second.click(L::slotBButton);
  ASSERT_TRUE(snapshot().record.activeSlot);
  const ParameterValues slotB = values();
  moveTo({at.x, at.y - 60});
  EXPECT_FALSE(rack().isDragging());
  EXPECT_EQ(values(), slotB) << "the drag wrote into B";
  release();
  EXPECT_EQ(rack().undoDepth(), 0u) << "B has no step";
  second.click(L::slotAButton);
  tick();
  EXPECT_FLOAT_EQ(plain(kDepth), 30.0f);
  ASSERT_EQ(rack().undoDepth(), 1u);
  click(centreOf(L::undoButton));
  EXPECT_FLOAT_EQ(plain(kDepth), 24.0f);
}

// A switch made in another editor, then an edit of this one before its next tick (or while it
// is removed and no timer runs): the edit is a step of the slot that plays, B, never of A.
TEST_F(ViewSlotHistoryTest, AnEditBeforeTheTickAfterASwitchElsewhereIsAStepOfThePlayingSlot) {
  struct Case {
    const char* name;
    bool removedFirst;
    bool wheelInstead;  // of the host's Delete key
  };
  const Case cases[] = {
      {"Delete from the host", false, false},
      {"Delete to a removed view", true, false},
      {"wheel", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setMode(EditorMode::Sync, false, true);
    if (view == nullptr) open();
    if (!platform->window) {
      ASSERT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);
    }
    click(centreOf(L::slotCopyButton));  // B: multi-point too
    hostLoadsState();                     // both histories empty
    tick();
    if (c.removedFirst) view->removed();
    {
      SecondView second(*this);
      second.click(L::slotBButton);
    }
    const ParameterValues slotBBefore = values();
    if (c.wheelInstead) wheelDepth(1);
    else view->onKeyDown(0, vst3::KEY_DELETE, 0);
    ASSERT_NE(values(), slotBBefore) << "the edit changed nothing";
    if (c.removedFirst) {
      ASSERT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);
    }
    tick();
    EXPECT_EQ(rack().undoDepth(), 1u) << "B's own step";
    click(centreOf(L::undoButton));
    EXPECT_EQ(values(), slotBBefore);
    selectSlot(false);
    EXPECT_EQ(rack().undoDepth(), 0u) << "A was not edited";
  }
}

// A press on a knob, a switch in another editor, the release before the next tick: the press
// changed nothing, so neither slot gains a step.
TEST_F(ViewSlotHistoryTest, AReleaseAfterASwitchElsewhereComparesWithItsOwnSlot) {
  open();
  selectSlot(true);
  setPlain(kThreshold, -20.0f);
  selectSlot(false);
  SecondView second(*this);
  press(knobCentre(kDepth));
  second.click(L::slotBButton);
  release();
  tick();
  EXPECT_EQ(rack().undoDepth(), 0u);
  second.click(L::slotAButton);
  tick();
  EXPECT_EQ(rack().undoDepth(), 0u) << "A holds a step that restores nothing";
}

// --- Gestures the host sees -----------------------------------------------------------------

TEST_F(ViewEditingTest, RefusedBeginsSkipOnlyTheirParameter) {
  open();
  gestures.refuseBegin(kMode);
  click(centreOf(L::modeTab(1)));
  EXPECT_EQ(plain(kMode), 0.0f);
  click(centreOf(L::modeTab(2)));
  EXPECT_EQ(plain(kLiveDucking), 1.0f);

  gestures.refuseBegin(kThreshold);
  const PointF at = knobCentre(kThreshold);
  press(at);
  EXPECT_FALSE(rack().isDragging());
  EXPECT_FALSE(platform->captured);
  moveTo({at.x, at.y - 50});
  release();
  EXPECT_EQ(plain(kThreshold), -30.0f);
}

// The second gesture of a point drag refused: the first closes at once, no drag starts.
TEST_F(ViewEditingTest, RefusedSecondGestureClosesTheFirst) {
  setMode(EditorMode::Sync, false, true);
  open();
  gestures.refuseBegin(patternCutIndex(3));
  handler.clearCalls();
  press(stripPoint(3));
  EXPECT_FALSE(rack().isDragging());
  std::vector<std::string> edits;
  for (const std::string& line : handler.log())
    if (line.rfind("dirty", 0) != 0) edits.push_back(line);
  EXPECT_EQ(edits, (std::vector<std::string>{"begin patternP4Phase", "begin patternP4Cut", "end patternP4Phase"}));
}

TEST_F(ViewEditingTest, ModeChangeUnderADragEndsIt) {
  open();
  const PointF at = knobCentre(kDepth);
  press(at);
  moveTo({at.x, at.y - 20});
  setPlain(kMode, 1.0f);  // the host switches the trigger
  const int before = handler.count(HandlerCallKind::performEdit);
  moveTo({at.x, at.y - 60});
  EXPECT_FALSE(rack().isDragging());
  EXPECT_EQ(handler.count(HandlerCallKind::performEdit), before);
  EXPECT_EQ(rack().undoDepth(), 1u);
}

// --- Graphs, grid and points ----------------------------------------------------------------

TEST_F(ViewEditingTest, GrabbingAPresetHandleMakesItCustomAsOneStepFirst) {
  open();
  const EnvelopeShape preset = buildEnvelopeShape(values());
  press(graphHandle(0));
  EXPECT_EQ(plain(kCustomShape), 1.0f);
  EXPECT_EQ(rack().undoDepth(), 1u);
  EXPECT_NEAR(plain(kSyncReturn), float(preset.returnPhase * 100.0), 0.06f);
  moveTo({L::envelopeGraph.x + L::envelopeGraph.width * 0.3f, 200});
  release();
  EXPECT_NEAR(plain(kSyncHold), 30.0f, 0.11f);  // the press lands on the nearest pixel
  EXPECT_EQ(rack().undoDepth(), 2u);
}

// Every other way of editing hold or return turns a built-in shape into the custom pair that
// plays first, as one step, like grabbing a handle: Tight (4.5 % / 44 %) never jumps to the
// custom pair stored behind it (7 % / 72 %).
TEST_F(ViewEditingTest, EditingHoldOrReturnOfABuiltInShapeStartsFromThatShape) {
  enum class Gesture { KnobDrag, ValueBoxDrag, Wheel, ShiftWheel, RightClickReset, DoubleClickReset };
  struct Case {
    const char* name;
    Gesture gesture;
    int parameter;
    float hold, returnPercent;  // after the gesture
  };
  const Case cases[] = {
      {"return knob dragged 10 up", Gesture::KnobDrag, kSyncReturn, 4.5f, 44.0f + 10.0f / 180.0f * 98.3f},
      {"hold value box dragged 10 up", Gesture::ValueBoxDrag, kSyncHold, 4.5f + 10.0f / 180.0f * 98.3f, 44.0f},
      {"return wheel", Gesture::Wheel, kSyncReturn, 4.5f, 45.0f},
      {"hold wheel with shift", Gesture::ShiftWheel, kSyncHold, 4.6f, 44.0f},
      {"hold reset", Gesture::RightClickReset, kSyncHold, 7.0f, 44.0f},
      {"return reset", Gesture::DoubleClickReset, kSyncReturn, 4.5f, 72.0f},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setMode(EditorMode::Kick, true);
    setPlain(kShape, 0.0f);
    setPlain(kCustomShape, 0.0f);
    setPlain(kSyncHold, 7.0f);
    setPlain(kSyncReturn, 72.0f);
    hostLoadsState();
    tick();
    const ParameterValues builtIn = values();
    const ControlSpec control = knob(c.parameter);
    const PointF at = c.gesture == Gesture::ValueBoxDrag ? centreOf(control.valueBox) : knobCentre(c.parameter);
    switch (c.gesture) {
      case Gesture::KnobDrag:
      case Gesture::ValueBoxDrag:
        press(at);
        moveTo({at.x, at.y - 10});
        release();
        break;
      case Gesture::Wheel: wheel(at, 120); break;
      case Gesture::ShiftWheel:
        platform->shift = true;
        wheel(at, 120);
        platform->shift = false;
        break;
      case Gesture::RightClickReset: click(at, true); break;
      case Gesture::DoubleClickReset: doubleClick(at); break;
    }
    EXPECT_EQ(plain(kCustomShape), 1.0f);
    EXPECT_NEAR(plain(kSyncHold), c.hold, 0.051f);
    EXPECT_NEAR(plain(kSyncReturn), c.returnPercent, 0.051f);
    ASSERT_EQ(rack().undoDepth(), 2u) << "the conversion, then the edit";
    click(centreOf(L::undoButton));
    EXPECT_EQ(plain(kCustomShape), 1.0f);
    EXPECT_FLOAT_EQ(plain(kSyncHold), 4.5f);
    EXPECT_FLOAT_EQ(plain(kSyncReturn), 44.0f);
    click(centreOf(L::undoButton));
    EXPECT_EQ(values(), builtIn);
  }
}

// Invert and Add node of a built-in shape invert it or add the node to it, as one step:
// the custom shape they switch on has that shape's hold and return.
TEST_F(ViewEditingTest, InvertAndNodeOfABuiltInShapeKeepItsHoldAndReturn) {
  const RectF buttons[] = {L::graphInvertButton, L::shapeInvertButton, L::syncNodeButton};
  open();
  for (const RectF button : buttons) {
    setPlain(kShape, 0.0f);  // Tight
    setPlain(kCustomShape, 0.0f);
    setPlain(kSyncInvert, 0.0f);
    setPlain(kSyncNodeEnabled, 0.0f);
    hostLoadsState();
    tick();
    click(centreOf(button));
    EXPECT_EQ(plain(kCustomShape), 1.0f);
    EXPECT_EQ(plain(kSyncInvert) + plain(kSyncNodeEnabled), 1.0f);
    EXPECT_FLOAT_EQ(plain(kSyncHold), 4.5f);
    EXPECT_FLOAT_EQ(plain(kSyncReturn), 44.0f);
    EXPECT_EQ(rack().undoDepth(), 1u);
  }
}

// An edit in the editor keeps the return at least one percent after the hold, so the boxes
// and knobs always show the curve that plays; a crossed pair from the host is kept as it is
// until the editor edits it, and then the edit starts from the pair in effect.
TEST_F(ViewEditingTest, HoldAndReturnNeverCrossInAnEditorEdit) {
  open();
  click(centreOf(L::customShapeButton));  // Sync, custom 7 % / 72 %
  ASSERT_EQ(plain(kCustomShape), 1.0f);
  press(graphHandle(1));
  moveTo({L::envelopeGraph.x + 2, 200});  // the return dragged far before the hold
  EXPECT_FLOAT_EQ(plain(kSyncReturn), 8.0f);
  release();
  press(graphHandle(0));
  moveTo({L::envelopeGraph.x + L::envelopeGraph.width * 0.9f, 200});  // the hold far after it
  EXPECT_FLOAT_EQ(plain(kSyncHold), 7.0f);
  release();

  setMode(EditorMode::Kick, true);
  setPlain(kSyncHold, 30.0f);
  setPlain(kSyncReturn, 50.0f);
  const PointF returnKnob = knobCentre(kSyncReturn);
  press(returnKnob);
  moveTo({returnKnob.x, returnKnob.y + 400});
  EXPECT_FLOAT_EQ(plain(kSyncReturn), 31.0f);
  release();
  const std::size_t steps = rack().undoDepth();
  wheel(knobCentre(kSyncHold), 120);  // at its limit: nothing moves, no step
  EXPECT_FLOAT_EQ(plain(kSyncHold), 30.0f);
  EXPECT_EQ(rack().undoDepth(), steps);
  setPlain(kSyncReturn, 20.0f);
  wheel(knobCentre(kSyncReturn), -120);  // from the 31 % in effect, held there
  EXPECT_FLOAT_EQ(plain(kSyncReturn), 31.0f);
  click(knobCentre(kSyncHold), true);  // reset to 7 %
  EXPECT_FLOAT_EQ(plain(kSyncHold), 7.0f);
  setPlain(kSyncHold, 41.8f);
  setPlain(kSyncReturn, 1.2f);  // from the host: kept
  tick();
  EXPECT_FLOAT_EQ(plain(kSyncReturn), 1.2f);
  wheel(knobCentre(kSyncHold), -120);
  EXPECT_FLOAT_EQ(plain(kSyncReturn), 42.8f);
  EXPECT_FLOAT_EQ(plain(kSyncHold), 40.8f);
}

// A drag moves a point by the pointer's motion from the press: grabbing it beside its centre
// moves nothing, and neither does a vertical drag move its time.
TEST_F(ViewEditingTest, ADragMovesAHandleByThePointersMotionNotToThePointer) {
  open();
  click(centreOf(L::customShapeButton));
  const PointF hold = graphHandle(0);
  press({hold.x + 4, hold.y});
  EXPECT_FLOAT_EQ(plain(kSyncHold), 7.0f);
  moveTo({hold.x + 24, hold.y});
  release();
  EXPECT_NEAR(plain(kSyncHold), 7.0f + 20.0f / L::envelopeGraph.width * 100.0f, 0.11f);

  setPlain(kPatternEnabled, 1.0f);
  const PointF point = stripPoint(2);
  ASSERT_FLOAT_EQ(plain(patternPhaseIndex(2)), 23.0f);
  press({point.x + 4, point.y + 2});
  moveTo({point.x + 4, point.y + 12});
  release();
  EXPECT_FLOAT_EQ(plain(patternPhaseIndex(2)), 23.0f);
  EXPECT_NEAR(plain(patternCutIndex(2)), 10.0f / L::pointStrip.height * 100.0f, 0.11f);
}

TEST_F(ViewEditingTest, SyncGridSnapsTheHandleHorizontally) {
  open();
  click(kEmptyGraph, true);  // the sync grid menu
  EXPECT_TRUE(platform->chooseMenuItem(1));  // 1/4
  EXPECT_EQ(storedUiState().syncGridDivisions, 4u);
  EXPECT_EQ(rack().undoDepth(), 0u);
  press(graphHandle(1));
  moveTo({L::envelopeGraph.x + L::envelopeGraph.width * 0.6f, 200});
  release();
  EXPECT_FLOAT_EQ(plain(kSyncReturn), 50.0f);
}

TEST_F(ViewEditingTest, NodeStaysFivePercentInsideTheReturn) {
  open();
  click(centreOf(L::syncNodeButton));
  ASSERT_EQ(plain(kSyncNodeEnabled), 1.0f);
  press(graphHandle(2));
  moveTo({L::envelopeGraph.x, 200});
  EXPECT_FLOAT_EQ(plain(kSyncNodePosition), 5.0f);
  moveTo({L::envelopeGraph.x + L::envelopeGraph.width, L::envelopeGraph.y});
  EXPECT_FLOAT_EQ(plain(kSyncNodePosition), 95.0f);
  EXPECT_FLOAT_EQ(plain(kSyncNodeDepth), 0.0f);
  release();
}

TEST_F(ViewEditingTest, PointGridSnapsAndPointsKeepTheirOrder) {
  setMode(EditorMode::Sync, false, true);
  open();
  click(centreOf(L::gridButton));
  EXPECT_TRUE(platform->chooseMenuItem(2));  // 1/16
  EXPECT_EQ(storedUiState().pointGridDivisions, 16u);

  // Point 5 (time 0.52) to u = 0.53 lands on 0.5 (round(8.48) / 16).
  press(stripPoint(5));
  moveTo({stripX(0.53f), L::pointStrip.y});
  EXPECT_FLOAT_EQ(pointTime(5), 0.5f);
  EXPECT_FLOAT_EQ(plain(patternCutIndex(5)), 0.0f);
  release();

  click(centreOf(L::gridButton));
  EXPECT_TRUE(platform->chooseMenuItem(0));  // free
  // A middle point stops the minimum gap short of its neighbours.
  press(stripPoint(3));
  moveTo({stripX(0.9f), L::pointStrip.y + 10});
  EXPECT_NEAR(pointTime(3), pointTime(4) - 0.0011f, 0.0001f);
  release();
  // The first point keeps its time; only its cut moves.
  press(stripPoint(0));
  moveTo({stripX(0.4f), L::pointStrip.y + L::pointStrip.height});
  EXPECT_EQ(pointTime(0), 0.0f);
  EXPECT_FLOAT_EQ(plain(patternCutIndex(0)), 100.0f);
  release();
}

TEST_F(ViewEditingTest, TimeKnobIsHeldBetweenTheNeighbours) {
  setMode(EditorMode::Sync, false, true);
  open();
  click(stripPoint(2), true);  // right click: selects point 2 (and cycles its segment)
  ASSERT_EQ(rack().selectedPointIndex(), 2);
  const PointF at = knobCentre(patternPhaseIndex(2));
  press(at);
  moveTo({at.x, at.y - 170});
  EXPECT_FLOAT_EQ(plain(patternPhaseIndex(2)), 26.89f);  // point 3 at 27 % minus 0.11
  release();
}

TEST_F(ViewEditingTest, PointCountStaysBetweenTwoAndTwelve) {
  setMode(EditorMode::Sync, false, true);
  open();
  for (int i = 0; i < 4; ++i) click(centreOf(L::addPointButton));
  EXPECT_EQ(plain(kPatternCount), 12.0f);
  const std::size_t steps = rack().undoDepth();
  click(centreOf(L::addPointButton));
  doubleClick({stripX(0.6f), 420});
  EXPECT_EQ(plain(kPatternCount), 12.0f);
  EXPECT_EQ(rack().undoDepth(), steps);

  setPlain(kPatternCount, 3.0f);
  click(stripPoint(1));
  click(centreOf(L::removePointButton));
  EXPECT_EQ(plain(kPatternCount), 2.0f);
  click(centreOf(L::removePointButton));
  EXPECT_EQ(plain(kPatternCount), 2.0f);
}

TEST_F(ViewEditingTest, AddedPointsKeepTheMinimumDistance) {
  setMode(EditorMode::Sync, false, true);
  open();
  doubleClick(stripPoint(3));  // exactly on a point: nothing
  EXPECT_EQ(plain(kPatternCount), 10.0f);
  doubleClick({stripX(0.12f), 420});
  ASSERT_EQ(plain(kPatternCount), 11.0f);
  EXPECT_EQ(rack().selectedPointIndex(), 2);
  EXPECT_NEAR(pointTime(2), 0.12f, 0.001f);
  EXPECT_EQ(plain(patternCurveIndex(2)), 2.0f);
  // A double click on the first point adds one just inside it.
  doubleClick(stripPoint(0));
  ASSERT_EQ(plain(kPatternCount), 12.0f);
  EXPECT_NEAR(pointTime(1), 0.0012f, 0.0001f);
}

TEST_F(ViewEditingTest, AddAfterTheLastPointInsertsBeforeIt) {
  setMode(EditorMode::Sync, false, true);
  open();
  setPlain(kPatternCount, 4.0f);  // 0, 0.02, 0.23, 0.27 -> the last sits at 1
  click(stripPoint(3), true);     // select the last point
  ASSERT_EQ(rack().selectedPointIndex(), 3);
  click(centreOf(L::addPointButton));
  ASSERT_EQ(plain(kPatternCount), 5.0f);
  EXPECT_NEAR(pointTime(3), (0.23f + 1.0f) / 2.0f, 0.0001f);
  EXPECT_EQ(pointTime(4), 1.0f);
}

// A selection stored beyond the point count edits the last used point, never an unused one.
TEST_F(ViewEditingTest, SegmentCycleClampsAStaleSelection) {
  setMode(EditorMode::Sync, false, true);
  zavo::nimbelsession::SessionSnapshot snapshot = this->snapshot();
  snapshot.record.uiState.selectedPoint = 11;
  controller->applySessionRecord(snapshot.record);
  open();
  ASSERT_EQ(rack().selectedPointIndex(), 11);
  const float unused = values()[patternCurveIndex(11)];
  click(centreOf(L::segmentButton));
  EXPECT_EQ(values()[patternCurveIndex(11)], unused);
  EXPECT_EQ(plain(patternCurveIndex(9)), 2.0f);  // 1 (linear) -> 2 (smooth)
  EXPECT_EQ(storedUiState().selectedPoint, 9u);
}

TEST_F(ViewEditingTest, RightClickedSyncHandleStaysSelected) {
  open();
  click(graphHandle(0), true);
  EXPECT_EQ(rack().selectedPointIndex(), 0);
  tick();
  EXPECT_EQ(rack().selectedPointIndex(), 0);
  EXPECT_EQ(storedUiState().selectedPoint, 0u);
  EXPECT_EQ(plain(kCustomShape), 0.0f);  // a right click changes no value
}

// --- Menus ----------------------------------------------------------------------------------

TEST_F(ViewEditingTest, ZoomMenuAsksTheHostForTheSize) {
  open();
  frame.honour = true;
  click(centreOf(L::zoomBox));
  EXPECT_EQ(platform->lastMenu().checkedItem, 3);  // 100 %
  EXPECT_EQ(platform->lastMenu().pixelX, 942);
  EXPECT_EQ(platform->lastMenu().pixelY, 104);
  EXPECT_TRUE(platform->chooseMenuItem(2));  // 85 %
  ASSERT_EQ(frame.requests.size(), 1u);
  EXPECT_EQ(frame.requests[0].right, 952);
  EXPECT_EQ(frame.requests[0].bottom, 660);
  EXPECT_EQ(size().right, 952);
  EXPECT_EQ(storedUiState().editorWidth, 952u);

  click(centreOf(L::zoomBox));  // the menu opens where the box is drawn now
  EXPECT_EQ(platform->lastMenu().pixelX, int(952.0f * 942.0f / 1120.0f));
  EXPECT_EQ(platform->lastMenu().checkedItem, 2);  // it marks the stored width
  EXPECT_TRUE(platform->chooseMenuItem(-1));  // dismissed
  EXPECT_EQ(frame.requests.size(), 1u);

  vst3::ViewRect dragged{0, 0, 1000, 693};  // the user drags the window to a size between the steps
  ASSERT_EQ(view->onSize(&dragged), vst3::kResultOk);
  click(centreOf(L::zoomBox));
  EXPECT_EQ(platform->lastMenu().checkedItem, -1);
  EXPECT_TRUE(platform->chooseMenuItem(-1));

  view->setFrame(nullptr);  // without a frame the menu still opens; its choice changes nothing
  click(centreOf(L::zoomBox));
  EXPECT_TRUE(platform->chooseMenuItem(5));
  EXPECT_EQ(frame.requests.size(), 1u);
  view->setFrame(&frame);
}

// The menu marks the preset the values are, none while the box reads "Modified".
TEST_F(ViewEditingTest, PresetMenuAppliesTheChoiceAsOneStep) {
  open();
  click(centreOf(L::presetBox));
  EXPECT_EQ(platform->lastMenu().checkedItem, -1);  // the defaults are no preset
  EXPECT_TRUE(platform->chooseMenuItem(7));
  ParameterValues expected = values();
  ASSERT_TRUE(zavo::nimbelcompat::presetValues(7, expected));
  EXPECT_EQ(values(), expected);
  EXPECT_EQ(rack().undoDepth(), 1u);
  click(centreOf(L::presetBox));
  EXPECT_EQ(platform->lastMenu().checkedItem, 7);
  EXPECT_TRUE(platform->chooseMenuItem(-1));
  setPlain(kThreshold, plain(kThreshold) + 1.0f);
  click(centreOf(L::presetBox));
  EXPECT_EQ(platform->lastMenu().checkedItem, -1);
}

TEST_F(ViewEditingTest, DivisionMenuChecksTheCurrentDivision) {
  open();
  click(centreOf(L::divisionButton));
  EXPECT_EQ(platform->lastMenu().checkedItem, 1);
  EXPECT_TRUE(platform->chooseMenuItem(3));
  EXPECT_EQ(plain(kDivision), 3.0f);
  click(centreOf(L::divisionButton));
  EXPECT_EQ(platform->lastMenu().checkedItem, 3);
}

// The choice of a menu opened before the host loaded a new state is not applied to it.
TEST_F(ViewEditingTest, MenuChoiceAfterASessionChangeIsDropped) {
  open();
  click(centreOf(L::divisionButton));
  hostLoadsState();
  EXPECT_TRUE(platform->chooseMenuItem(3));
  EXPECT_EQ(plain(kDivision), 1.0f);

  click(centreOf(L::presetBox));
  view->removed();  // closes the menu: its choice never arrives
  EXPECT_FALSE(platform->menuOpen());
}

// Each grid menu marks the grid in use.
TEST_F(ViewEditingTest, GridMenusStoreTheSettingWithoutHistory) {
  setMode(EditorMode::Sync, false, true);
  open();
  const std::array<std::uint32_t, 4> pointGrids = {0, 8, 16, 32};
  int marked = 0;  // free
  for (int item = 3; item >= 0; --item) {
    click(centreOf(L::gridButton));
    EXPECT_EQ(platform->lastMenu().checkedItem, marked);
    EXPECT_TRUE(platform->chooseMenuItem(item));
    marked = item;
    EXPECT_EQ(storedUiState().pointGridDivisions, pointGrids[std::size_t(item)]);
  }
  click(kEmptyGraph, true);  // the large graph edits the points here: the point grid
  EXPECT_EQ(platform->lastMenu().items.back(), "Grid: 1/32");
  EXPECT_TRUE(platform->chooseMenuItem(-1));

  setPlain(kPatternEnabled, 0.0f);
  const std::array<std::uint32_t, 4> syncGrids = {0, 4, 8, 16};
  marked = 0;
  for (int item = 3; item >= 0; --item) {
    click(kEmptyGraph, true);
    EXPECT_EQ(platform->lastMenu().items.back(), "Grid: 1/16");
    EXPECT_EQ(platform->lastMenu().checkedItem, marked);
    EXPECT_TRUE(platform->chooseMenuItem(item));
    marked = item;
    EXPECT_EQ(storedUiState().syncGridDivisions, syncGrids[std::size_t(item)]);
  }
  EXPECT_EQ(rack().undoDepth(), 0u);
}

}  // namespace
}  // namespace nimbeltest
