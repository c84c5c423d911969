// The plug view's own contract: creation through the controller, reference counting,
// interfaces, platform types, attach and remove with bad input, the size rules with their
// tolerance, content scaling, and the session the view follows on every tick.

#include "ViewTestSupport.h"

namespace nimbeltest {
namespace {

using namespace zavo::nimbellab;

using ViewLifecycleTest = ViewFixture;

TEST_F(ViewLifecycleTest, ControllerMakesAViewForTheEditorNameOnly) {
  for (const char* name : {"Editor", "editor2", "edito", ""}) EXPECT_EQ(controller->createView(name), nullptr) << name;
  EXPECT_EQ(controller->createView(nullptr), nullptr);

  vst3::IPlugView* made = controller->createView("editor");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->addRef(), 2u);
  EXPECT_EQ(made->release(), 1u);

  // The view keeps the controller alive: releasing the controller first is safe.
  nimbelmodule::Controller* other = new nimbelmodule::Controller(nullptr, &makeFakeView);
  vst3::IPlugView* second = other->createView("editor");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(other->release(), 1u);
  EXPECT_EQ(second->release(), 0u);  // the controller goes with it (ASan checks the rest)
  EXPECT_EQ(made->release(), 0u);

  nimbelmodule::Controller plain;  // a build without a window system offers no view
  EXPECT_EQ(static_cast<vst3::IEditController&>(plain).createView("editor"), nullptr);
}

TEST_F(ViewLifecycleTest, QueryInterfaceAnswersTheViewAndContentScaling) {
  open();
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(view->queryInterface(vst3::IPlugView::kIid.bytes, nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(view->queryInterface(vst3::IPlugView::kIid.bytes, &obj), vst3::kResultOk);
  EXPECT_EQ(obj, static_cast<void*>(view));
  EXPECT_EQ(view->queryInterface(vst3::FUnknown::kIid.bytes, &obj), vst3::kResultOk);
  EXPECT_EQ(obj, static_cast<void*>(view));
  ASSERT_EQ(view->queryInterface(vst3::IPlugViewContentScaleSupport::kIid.bytes, &obj), vst3::kResultOk);
  EXPECT_EQ(static_cast<vst3::IPlugViewContentScaleSupport*>(obj)->release(), 3u);
  EXPECT_EQ(view->queryInterface(vst3::IPlugFrame::kIid.bytes, &obj), vst3::kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(view->release(), 2u);
  EXPECT_EQ(view->release(), 1u);
}

TEST_F(ViewLifecycleTest, PlatformTypeMustMatchExactly) {
  open();
  EXPECT_EQ(view->isPlatformTypeSupported(kFakeWindowType), vst3::kResultTrue);
  for (const char* type : {"FakeWindowX", "Fake", "HWND", ""}) EXPECT_EQ(view->isPlatformTypeSupported(type), vst3::kResultFalse);
  EXPECT_EQ(view->isPlatformTypeSupported(nullptr), vst3::kResultFalse);
}

TEST_F(ViewLifecycleTest, AttachRefusesBadInputAndLeavesNothingBehind) {
  view = controller->createView("editor");
  platform = lastFakePlatform;
  EXPECT_EQ(view->attached(nullptr, kFakeWindowType), vst3::kInvalidArgument);
  EXPECT_EQ(view->attached(kFakeParent, nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(view->attached(kFakeParent, "HWND2"), vst3::kInvalidArgument);
  EXPECT_EQ(view->attached(kFakeDeadParent, kFakeWindowType), vst3::kInvalidArgument);
  EXPECT_FALSE(platform->window);

  fakeSettings.failWindow = true;
  EXPECT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultFalse);
  fakeSettings.failWindow = false;
  fakeSettings.failLogos = true;
  EXPECT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultFalse);
  fakeSettings.failLogos = false;
  EXPECT_FALSE(platform->window);
  EXPECT_FALSE(platform->timerRunning);

  EXPECT_EQ(view->removed(), vst3::kResultOk);  // removed without attached
  ASSERT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);
  EXPECT_TRUE(platform->timerRunning);
  EXPECT_EQ(platform->timerPeriod, 33);
  EXPECT_GE(platform->invalidations, 1);  // the first frame runs at once
  EXPECT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kInvalidArgument);  // twice
  EXPECT_EQ(platform->windowsCreated, 1);

  EXPECT_EQ(view->removed(), vst3::kResultOk);
  EXPECT_FALSE(platform->window);
  EXPECT_EQ(view->removed(), vst3::kResultOk);
  EXPECT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);  // again after removed
  EXPECT_EQ(platform->windowsCreated, 2);
}

// A host without a run loop: no timer, but the view opens and repaints after edits.
TEST_F(ViewLifecycleTest, OpensWithoutAFrameTimer) {
  fakeSettings.failTimer = true;
  open();
  const int before = platform->invalidations;
  click(centreOf(layout::modeTab(1)));
  EXPECT_EQ(plain(kMode), 1.0f);
  EXPECT_GT(platform->invalidations, before);
}

TEST_F(ViewLifecycleTest, SizeConstraintKeepsTheAspectAndTheRange) {
  open();
  struct Case {
    vst3::int32 width;
    vst3::ViewRect expected;
  };
  for (const Case& c : {Case{400, {0, 0, 560, 388}}, Case{2000, {0, 0, 1680, 1164}}, Case{952, {0, 0, 952, 660}},
                        Case{1120, {0, 0, 1120, 776}}}) {
    vst3::ViewRect rect{0, 0, c.width, 5};
    EXPECT_EQ(view->checkSizeConstraint(&rect), vst3::kResultOk);
    EXPECT_EQ(rect.right, c.expected.right) << c.width;
    EXPECT_EQ(rect.bottom, c.expected.bottom) << c.width;
  }
  vst3::ViewRect moved{100, 50, 300, 0};
  view->checkSizeConstraint(&moved);
  EXPECT_EQ(moved.left, 100);
  EXPECT_EQ(moved.right, 660);
  EXPECT_EQ(moved.bottom, 50 + 388);
  vst3::ViewRect extreme{INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN};  // no overflow
  EXPECT_EQ(view->checkSizeConstraint(&extreme), vst3::kResultOk);
  EXPECT_EQ(extreme.getWidth(), 1680);
  EXPECT_EQ(extreme.getHeight(), 1164);
  EXPECT_EQ(view->checkSizeConstraint(nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(view->canResize(), vst3::kResultTrue);
}

TEST_F(ViewLifecycleTest, OnSizeAllowsOnePixelAndPersistsTheWidth) {
  open();
  vst3::ViewRect accepted{0, 0, 1120, 777};
  EXPECT_EQ(view->onSize(&accepted), vst3::kResultOk);
  EXPECT_EQ(platform->windowHeight, 777);
  EXPECT_EQ(platform->canvas, (PixelRect{0, 0, 1120, 777})) << "within a pixel the canvas fills the window";
  for (vst3::ViewRect refused : {vst3::ViewRect{0, 0, 0, 388}, vst3::ViewRect{0, 0, 560, -1},
                                 vst3::ViewRect{0, 0, 16385, 1164}, vst3::ViewRect{INT32_MAX, 0, INT32_MIN, 0},
                                 vst3::ViewRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}}) {
    EXPECT_EQ(view->onSize(&refused), vst3::kInvalidArgument);
  }
  EXPECT_EQ(view->onSize(nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(size().getHeight(), 777);

  vst3::ViewRect larger{10, 20, 1410, 990};  // placed elsewhere: the view stays at the origin
  ASSERT_EQ(view->onSize(&larger), vst3::kResultOk);
  EXPECT_EQ(size().left, 0);
  EXPECT_EQ(size().right, 1400);
  EXPECT_EQ(storedUiState().editorWidth, 1400u);
  EXPECT_EQ(platform->windowWidth, 1400);
  EXPECT_EQ(view->getSize(nullptr), vst3::kInvalidArgument);
}

// A host that sizes the window without asking (dragging its corner) gets a whole editor:
// the largest canvas that fits, centred, never cut, and one request for the size that fits
// (within the editor's widths); the stored width is the fitted canvas's, within those widths.
TEST_F(ViewLifecycleTest, AWindowOfAnotherShapeShowsTheWholeCanvasCentred) {
  struct Case {
    vst3::ViewRect window;
    PixelRect canvas;
    int stored;  // and asked for
  };
  const Case cases[] = {
      {{0, 0, 1300, 1100}, {0, 99, 1300, 901}, 1300},     // taller than the canvas
      {{0, 0, 1600, 800}, {222, 0, 1155, 800}, 1155},     // wider
      {{0, 0, 2000, 2000}, {160, 418, 1680, 1164}, 1680},  // past the widest editor
      {{0, 0, 1681, 1164}, {0, 0, 1680, 1164}, 1680},
      {{0, 0, 559, 388}, {0, 0, 559, 388}, 560},  // below the narrowest: whole, smaller
      {{0, 0, 300, 900}, {0, 346, 300, 208}, 560},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.window.right) + " x " + std::to_string(c.window.bottom));
    open();
    vst3::ViewRect window = c.window;
    ASSERT_EQ(view->onSize(&window), vst3::kResultOk);
    EXPECT_EQ(size().getWidth(), c.window.right);
    EXPECT_EQ(size().getHeight(), c.window.bottom);
    EXPECT_EQ(platform->windowWidth, c.window.right);
    EXPECT_EQ(platform->windowHeight, c.window.bottom);
    EXPECT_EQ(platform->canvas, c.canvas);
    EXPECT_EQ(storedUiState().editorWidth, std::uint32_t(c.stored));
    // Hit-testing goes through the same placement: a click on the Kick tab's centre.
    const RectF kickTab = layout::modeTab(1);
    click(centreOf(kickTab));
    EXPECT_EQ(plain(kMode), 1.0f);
    setPlain(kMode, 0.0f);

    // Once the size settles the host is asked, once, for the size that fits.
    for (int i = 0; i < 20; ++i) tick();
    ASSERT_EQ(frame.requests.size(), 1u);
    EXPECT_EQ(frame.requests[0].getWidth(), c.stored);
    EXPECT_EQ(frame.requests[0].getHeight(), int(std::lround(c.stored * 776.0 / 1120.0)));
    view->removed();
    view->release();
    view = nullptr;
    frame.requests.clear();
  }
}

TEST_F(ViewLifecycleTest, AskingForTheFittedSizeNeverLoops) {
  open();
  // A host that honours the request: the window takes the canvas's shape.
  frame.honour = true;
  vst3::ViewRect window{0, 0, 1300, 1100};
  ASSERT_EQ(view->onSize(&window), vst3::kResultOk);
  for (int i = 0; i < 20; ++i) tick();
  ASSERT_EQ(frame.requests.size(), 1u);
  EXPECT_EQ(size().getWidth(), 1300);
  EXPECT_EQ(size().getHeight(), 901);
  EXPECT_EQ(platform->canvas, (PixelRect{0, 0, 1300, 901}));

  // A host that keeps its size: asked once for that size, never again.
  frame.honour = false;
  frame.requests.clear();
  window = vst3::ViewRect{0, 0, 1200, 1000};
  ASSERT_EQ(view->onSize(&window), vst3::kResultOk);
  for (int i = 0; i < 100; ++i) tick();
  EXPECT_EQ(frame.requests.size(), 1u);

  // A host answering every request with another odd size: a couple of tries, then no more.
  frame.requests.clear();
  frame.answer = [&](vst3::ViewRect asked) { return vst3::ViewRect{0, 0, asked.right + 7, asked.bottom + 50}; };
  window = vst3::ViewRect{0, 0, 900, 900};
  ASSERT_EQ(view->onSize(&window), vst3::kResultOk);
  for (int i = 0; i < 200; ++i) tick();
  EXPECT_LE(frame.requests.size(), 2u);
  EXPECT_GE(frame.requests.size(), 1u);
  frame.answer = nullptr;
}

TEST_F(ViewLifecycleTest, StoredWidthDecidesTheFirstSizeAndPixelsMapToTheCanvas) {
  hostLoadsState(1400);
  view = controller->createView("editor");
  platform = lastFakePlatform;
  vst3::ViewRect rect{};
  ASSERT_EQ(view->getSize(&rect), vst3::kResultOk);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right, 1400);
  EXPECT_EQ(rect.bottom, 970);
  ASSERT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);
  EXPECT_EQ(platform->windowWidth, 1400);
  EXPECT_EQ(platform->windowHeight, 970);

  // Pixels map to the canvas by the window's size: 1.25 pixels per canvas unit here.
  const PointF live = centreOf(layout::modeTab(2));
  events().onButtonDownPixels(int(live.x * 1.25f), int(live.y * 1.25f), false, false);
  EXPECT_EQ(plain(kLiveDucking), 1.0f);
}

// The host's scale factor multiplies what it sees in pixels; the editor's own width and the
// canvas stay as they are.
TEST_F(ViewLifecycleTest, ContentScaleMultipliesThePixelSizeOnly) {
  view = controller->createView("editor");
  platform = lastFakePlatform;
  vst3::IPlugViewContentScaleSupport* scaling = nullptr;
  ASSERT_EQ(view->queryInterface(vst3::IPlugViewContentScaleSupport::kIid.bytes, reinterpret_cast<void**>(&scaling)),
            vst3::kResultOk);
  for (float bad : {0.0f, -1.0f, 0.49f, 4.5f, std::nanf(""), INFINITY})
    EXPECT_EQ(scaling->setContentScaleFactor(bad), vst3::kInvalidArgument);
  ASSERT_EQ(scaling->setContentScaleFactor(2.0f), vst3::kResultOk);
  EXPECT_EQ(size().right, 2240);
  EXPECT_EQ(size().bottom, 1552);
  vst3::ViewRect small{0, 0, 100, 100};
  view->checkSizeConstraint(&small);
  EXPECT_EQ(small.right, 1120);
  EXPECT_EQ(small.bottom, 776);

  ASSERT_EQ(view->setFrame(&frame), vst3::kResultOk);
  ASSERT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);
  EXPECT_EQ(platform->windowWidth, 2240);
  vst3::ViewRect zoomed{0, 0, 2800, 1940};
  ASSERT_EQ(view->onSize(&zoomed), vst3::kResultOk);
  EXPECT_EQ(storedUiState().editorWidth, 1400u);  // unscaled

  click(centreOf(layout::modeTab(1)));  // clicks land where they are drawn
  EXPECT_EQ(plain(kMode), 1.0f);

  // A change while open asks the host for the new pixel size.
  frame.honour = true;
  ASSERT_EQ(scaling->setContentScaleFactor(1.0f), vst3::kResultOk);
  ASSERT_EQ(frame.requests.size(), 1u);
  EXPECT_EQ(frame.requests[0].right, 1400);
  EXPECT_EQ(size().right, 1400);
  EXPECT_EQ(storedUiState().editorWidth, 1400u);
  scaling->release();
}

TEST_F(ViewLifecycleTest, SetFrameHoldsOneReference) {
  view = controller->createView("editor");
  platform = lastFakePlatform;
  FakeFrame other;
  EXPECT_EQ(view->setFrame(&frame), vst3::kResultOk);
  EXPECT_EQ(frame.references, 2u);
  EXPECT_EQ(platform->frame, &frame);
  EXPECT_EQ(view->setFrame(&other), vst3::kResultOk);
  EXPECT_EQ(frame.references, 1u);
  EXPECT_EQ(other.references, 2u);
  EXPECT_EQ(view->setFrame(nullptr), vst3::kResultOk);
  EXPECT_EQ(other.references, 1u);
  EXPECT_EQ(platform->frame, nullptr);
  view->setFrame(&frame);  // released by the view's destruction (checked by the fixture)
}

TEST_F(ViewLifecycleTest, SimpleAnswers) {
  open();
  EXPECT_EQ(view->onWheel(1.0f), vst3::kResultFalse);
  EXPECT_EQ(view->onKeyUp(0, vst3::KEY_DELETE, 0), vst3::kResultFalse);
  EXPECT_EQ(view->onKeyDown('a', 0, 0), vst3::kResultFalse);
  EXPECT_EQ(view->onKeyDown(0, vst3::KEY_ESCAPE, 0), vst3::kResultFalse);  // no drag open
  EXPECT_EQ(view->onKeyDown(0, vst3::KEY_DELETE, 0), vst3::kResultFalse);  // multi-point off
  EXPECT_EQ(view->onFocus(1), vst3::kResultOk);
}

// A new state from the host empties the history and, when its stored width differs, asks
// the host for exactly one resize.
TEST_F(ViewLifecycleTest, SessionChangeEmptiesHistoryAndResizesOnce) {
  open();
  click(centreOf(layout::modeTab(1)));
  click(centreOf(layout::modeTab(0)));
  click(centreOf(layout::undoButton));
  ASSERT_EQ(rack().undoDepth(), 1u);
  ASSERT_EQ(rack().redoDepth(), 1u);

  hostLoadsState(1400);
  tick();
  tick();
  EXPECT_EQ(rack().undoDepth(), 0u);
  EXPECT_EQ(rack().redoDepth(), 0u);
  ASSERT_EQ(frame.requests.size(), 1u);
  EXPECT_EQ(frame.requests[0].right, 1400);
  EXPECT_EQ(frame.requests[0].bottom, 970);
  EXPECT_EQ(size().right, 1120);  // refused: the size stays until onSize

  hostLoadsState(1120);  // same width as the window: no request
  tick();
  EXPECT_EQ(frame.requests.size(), 1u);
}

// A state that arrives during a drag ends the gesture without writing the old session's
// settings over the new ones.
TEST_F(ViewLifecycleTest, SessionChangeDuringADragEndsItQuietly) {
  open();
  const ControlSpec depth = knob(kDepth);
  press({depth.centerX, depth.centerY});
  ASSERT_TRUE(rack().isDragging());
  hostLoadsState(1400);
  tick();
  EXPECT_FALSE(rack().isDragging());
  EXPECT_FALSE(platform->captured);
  EXPECT_EQ(storedUiState().editorWidth, 1400u);
}

TEST_F(ViewLifecycleTest, RemovedOrDestroyedDuringADragClosesTheGesture) {
  open();
  const ControlSpec depth = knob(kDepth);
  press({depth.centerX, depth.centerY});
  moveTo({depth.centerX, depth.centerY - 30});
  ASSERT_TRUE(rack().isDragging());
  EXPECT_EQ(view->removed(), vst3::kResultOk);
  EXPECT_TRUE(gestures.allClosed());
  EXPECT_FALSE(rack().isDragging());

  ASSERT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);
  press({depth.centerX, depth.centerY});
  ASSERT_TRUE(rack().isDragging());
  platform->window = false;  // the host destroyed the parent first
  events().onWindowDestroyed();
  EXPECT_TRUE(gestures.allClosed());
  EXPECT_EQ(view->removed(), vst3::kResultOk);

  ASSERT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);
  press({depth.centerX, depth.centerY});
  ASSERT_TRUE(rack().isDragging());
  view->release();  // released while dragging
  view = nullptr;
  EXPECT_TRUE(gestures.allClosed());
}

TEST_F(ViewLifecycleTest, FocusLossAndCaptureLossEndTheDrag) {
  open();
  const ControlSpec depth = knob(kDepth);
  press({depth.centerX, depth.centerY});
  EXPECT_TRUE(platform->captured);
  EXPECT_TRUE(platform->focused);
  view->onFocus(0);
  EXPECT_FALSE(rack().isDragging());
  EXPECT_FALSE(platform->captured);

  press({depth.centerX, depth.centerY});
  events().onCaptureLost();
  EXPECT_FALSE(rack().isDragging());
  EXPECT_TRUE(platform->captured);  // capture lost: the view does not touch it
}

// The timer polls the scope; without a processor nothing arrives and the view still paints.
TEST_F(ViewLifecycleTest, FrameTickRepaintsEveryTime) {
  open();
  const int before = platform->invalidations;
  tick();
  tick();
  EXPECT_EQ(platform->invalidations, before + 2);
}

}  // namespace
}  // namespace nimbeltest

namespace nimbeltest {
namespace {

// Two views of one controller share its values and session, each with its own history.
TEST_F(ViewLifecycleTest, TwoViewsOfOneControllerCoexist) {
  open();
  FakePlatform* firstPlatform = platform;
  vst3::IPlugView* second = controller->createView("editor");
  ASSERT_NE(second, nullptr);
  FakePlatform* secondPlatform = lastFakePlatform;
  ASSERT_EQ(second->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);

  click(centreOf(zavo::nimbeleditor::layout::modeTab(1)));
  EXPECT_EQ(plain(zavo::nimbellab::kMode), 1.0f);
  secondPlatform->events.onFrameTick();
  EXPECT_EQ(static_cast<RackWindowsView*>(second)->undoDepth(), 0u);
  EXPECT_EQ(rack().undoDepth(), 1u);

  const PointF tab0 = centreOf(zavo::nimbeleditor::layout::modeTab(0));
  secondPlatform->events.onButtonDownPixels(int(tab0.x), int(tab0.y), false, false);
  secondPlatform->events.onButtonUp();
  EXPECT_EQ(plain(zavo::nimbellab::kMode), 0.0f);
  EXPECT_TRUE(firstPlatform->window);
  EXPECT_EQ(second->removed(), vst3::kResultOk);
  EXPECT_EQ(second->release(), 0u);
  tick();
}

}  // namespace
}  // namespace nimbeltest

namespace nimbeltest {
namespace {

// In a 1400 x 970 window, pixel (700, 485) is canvas (560, 388): the lower-right corner of
// the add-point button (539, 366, 27, 23); two pixels lower is outside it.
TEST_F(ViewLifecycleTest, PixelsMapToTheCanvasByTheWindowSize) {
  hostLoadsState(1400);
  setMode(EditorMode::Sync, false, true);
  open();
  ASSERT_EQ(size().right, 1400);
  events().onButtonDownPixels(700, 487, false, false);
  events().onButtonUp();
  EXPECT_EQ(plain(zavo::nimbellab::kPatternCount), 10.0f);
  events().onButtonDownPixels(700, 485, false, false);
  events().onButtonUp();
  EXPECT_EQ(plain(zavo::nimbellab::kPatternCount), 11.0f);
}

}  // namespace
}  // namespace nimbeltest
