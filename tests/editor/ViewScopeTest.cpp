// The view on a bare delegate (no session interface, a scripted scope): the frame timer's
// scope poll and its live/paused tick, the paint it feeds, and the regions that need the
// session or the host frame doing nothing without them.

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "ViewTestSupport.h"
#include "editor/PaintList.h"
#include "support/RecordingSurface.h"

namespace nimbeltest {
namespace {

using namespace zavo::nimbellab;
using zavo::nimbelscope::ScopeSnapshot;
namespace L = zavo::nimbeleditor::layout;

// A delegate without Access: values, gestures and scope snapshots as the test sets them.
class ScriptedDelegate final : public Delegate {
public:
  vst3::uint32 addRef() override { return ++references; }
  vst3::uint32 release() override { return --references; }
  ParameterValues* getParameterValues(ParameterValues* out) override {
    if (out != nullptr) *out = values;
    return out;
  }
  bool beginParameterEdit(int index) override {
    log.push_back("begin " + std::to_string(index));
    return true;
  }
  bool performParameterEdit(int index, float normalized) override {
    log.push_back("perform " + std::to_string(index));
    values[std::size_t(index)] = quantizeNormalized(index, normalized);
    return true;
  }
  void endParameterEdit(int index) override { log.push_back("end " + std::to_string(index)); }
  bool getScopeSnapshot(ScopeSnapshot* snapshot, float* sampleRate) override {
    ++scopeRequests;
    if (!scopeAnswers) return false;
    *snapshot = scope;
    *sampleRate = 44100.0f;
    return true;
  }
  bool isScopeConnected() override { return scopeAnswers; }

  ParameterValues values = defaultParameterValues();
  std::vector<std::string> log;
  ScopeSnapshot scope{};
  bool scopeAnswers = false;
  int scopeRequests = 0;
  vst3::uint32 references = 1;
};

class ViewScopeTest : public ::testing::Test {
protected:
  ViewScopeTest() {
    fakeSettings = FakePlatformSettings{};
    view = RackWindowsView::create(delegate, &makeFakePlatform);
    platform = lastFakePlatform;
  }
  ~ViewScopeTest() override {
    view->removed();
    view->release();
    EXPECT_EQ(delegate.references, 1u);
  }
  void click(PointF p, bool right = false) {
    platform->events.onButtonDownPixels(int(p.x), int(p.y), right, false);
    platform->events.onButtonUp();
  }
  void pushRecords(std::uint64_t newest, std::uint32_t count = 3) {
    delegate.scope.recordCount = count;
    delegate.scope.records[std::min<std::uint32_t>(count, 512) - 1].recordIndex = newest;
  }

  ScriptedDelegate delegate;
  RackWindowsView* view = nullptr;
  FakePlatform* platform = nullptr;
};

TEST_F(ViewScopeTest, TheViewHoldsTheControllerWhileItLives) {
  EXPECT_EQ(delegate.references, 2u);
  vst3::ViewRect rect{};
  view->getSize(&rect);
  EXPECT_EQ(rect.right, 1120);  // no stored width without a session: the initial size
  EXPECT_EQ(rect.bottom, 776);
  // A window system that cannot be set up: no view, and the controller reference goes back.
  EXPECT_EQ(RackWindowsView::create(delegate, nullptr), nullptr);
  EXPECT_EQ(RackWindowsView::create(delegate, [](ViewEvents&) { return std::unique_ptr<ViewPlatform>{}; }), nullptr);
  EXPECT_EQ(RackWindowsView::create(delegate,
                                    [](ViewEvents&) -> std::unique_ptr<ViewPlatform> { throw std::bad_alloc(); }),
            nullptr);
  EXPECT_EQ(delegate.references, 2u);
}

TEST_F(ViewScopeTest, TicksPollTheScopeAndNoteWhenTheNewestRecordChanges) {
  ASSERT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);
  EXPECT_EQ(delegate.scopeRequests, 1);  // the first frame runs inside attached
  EXPECT_FALSE(view->hasScopeSnapshot());

  delegate.scopeAnswers = true;
  pushRecords(7);
  platform->tick = 5000;
  platform->events.onFrameTick();
  EXPECT_TRUE(view->hasScopeSnapshot());
  EXPECT_EQ(view->scopeChangeTickMs(), 5000u);

  platform->tick = 6000;  // same newest record: paused
  platform->events.onFrameTick();
  EXPECT_EQ(view->scopeChangeTickMs(), 5000u);

  pushRecords(8);
  platform->tick = 7000;
  platform->events.onFrameTick();
  EXPECT_EQ(view->scopeChangeTickMs(), 7000u);

  delegate.scopeAnswers = false;  // a failed request keeps what was received
  pushRecords(9);
  platform->tick = 8000;
  platform->events.onFrameTick();
  EXPECT_TRUE(view->hasScopeSnapshot());
  EXPECT_EQ(view->scopeChangeTickMs(), 7000u);

  delegate.scopeAnswers = true;  // a count beyond the capacity reads the last record held
  pushRecords(10, 100000);
  platform->events.onFrameTick();
  EXPECT_EQ(view->scopeChangeTickMs(), 8000u);
  EXPECT_EQ(delegate.scopeRequests, 6);
}

// An idle editor costs its host next to nothing: a tick asks for a paint only when a paint
// would draw something else than the last one did.
TEST_F(ViewScopeTest, TicksAskForAPaintOnlyWhenThePictureWouldChange) {
  ASSERT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);
  delegate.scopeAnswers = true;
  zavo::nimbeleditor::PaintList painted;
  // The window system paints whenever asked, as a real one does soon after.
  const auto tickAndPaint = [&](std::uint64_t tickMs) {
    const int before = platform->invalidations;
    platform->tick = tickMs;
    platform->events.onFrameTick();
    if (platform->invalidations == before) return false;
    painted.clear();
    platform->events.onPaint(painted, 1120, 776);
    return true;
  };
  pushRecords(7);
  EXPECT_TRUE(tickAndPaint(5000)) << "the first snapshot";
  EXPECT_FALSE(tickAndPaint(5033)) << "nothing changed";
  EXPECT_FALSE(tickAndPaint(5200)) << "the feed is still live";
  EXPECT_TRUE(tickAndPaint(5300)) << "the feed turns paused 250 ms after the newest record";
  EXPECT_FALSE(tickAndPaint(9000));
  pushRecords(8);
  EXPECT_TRUE(tickAndPaint(9033)) << "a new record";
  EXPECT_FALSE(tickAndPaint(9066));
  delegate.values[kDepth] = toNormalized(kDepth, 12.0f);  // automation
  EXPECT_TRUE(tickAndPaint(9100)) << "a parameter moved";
  EXPECT_FALSE(tickAndPaint(9133));
  view->removed();
  ASSERT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);
  EXPECT_TRUE(tickAndPaint(9166)) << "a new window paints whatever the last one showed";
}

TEST_F(ViewScopeTest, PaintDrawsTheWholeEditorAtAnyScale) {
  ASSERT_EQ(view->setContentScaleFactor(2.0f), vst3::kResultOk);
  ASSERT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);
  EXPECT_EQ(platform->windowWidth, 2240);
  zavo::nimbeleditor::testing::RecordingSurface surface;
  platform->events.onPaint(surface, 2240, 1552);
  const std::vector<std::string> texts = surface.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "100%  v"), texts.end());  // the editor's own zoom
}

TEST_F(ViewScopeTest, SessionAndFrameRegionsDoNothingWithoutThem) {
  ASSERT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);
  for (RectF region : {L::slotAButton, L::slotBButton, L::slotCopyButton, L::referenceToggle}) click(centreOf(region));
  EXPECT_TRUE(delegate.log.empty());
  click(centreOf(L::zoomBox));
  EXPECT_TRUE(platform->chooseMenuItem(4));  // no frame: nothing to ask
  EXPECT_EQ(view->getSize(nullptr), vst3::kInvalidArgument);

  click(centreOf(L::modeTab(1)));  // edits still reach the controller
  EXPECT_EQ(delegate.log, (std::vector<std::string>{"begin 0", "perform 0", "end 0"}));
  EXPECT_EQ(view->undoDepth(), 1u);
}

}  // namespace
}  // namespace nimbeltest
