// The view's size at the host's content scale factors, in the orders of calls hosts use:
// every factor reaches the host, the stored width stays in the editor's own units, bad
// factors change nothing, no request loops, a host that never answers still shows the
// whole editor, and a window that cannot take the size the user chose keeps the choice.

#include "ViewTestSupport.h"

namespace nimbeltest {
namespace {

using namespace zavo::nimbellab;

int heightFor(int width) { return int(std::lround(double(width) * 776.0 / 1120.0)); }

class ViewScalingTest : public ViewFixture {
protected:
  void make() {
    view = controller->createView("editor");
    ASSERT_NE(view, nullptr);
    platform = lastFakePlatform;
    ASSERT_EQ(view->queryInterface(vst3::IPlugViewContentScaleSupport::kIid.bytes, reinterpret_cast<void**>(&scaling)),
              vst3::kResultOk);
    scaling->release();  // the view keeps its own reference; this one is borrowed
  }
  // A host that keeps the window's size in its own hands: its window follows what it
  // accepts, and it tells the view with onSize.
  void hostAcceptsRequests() {
    frame.answer = [this](vst3::ViewRect asked) {
      hostWindow = asked;
      platform->parentWidth = asked.getWidth();
      platform->parentHeight = asked.getHeight();
      return asked;
    };
  }
  // The canvas lies whole inside the window, of the canvas's shape.
  void expectWholeCanvas() const {
    const PixelRect canvas = rack().canvasPlacement();
    EXPECT_GE(canvas.x, 0);
    EXPECT_GE(canvas.y, 0);
    EXPECT_LE(canvas.x + canvas.width, size().getWidth());
    EXPECT_LE(canvas.y + canvas.height, size().getHeight());
    EXPECT_LE(std::abs(canvas.height - heightFor(canvas.width)), 1);
    if (platform->window) {
      EXPECT_EQ(platform->canvas, canvas);
    }
  }

  vst3::IPlugViewContentScaleSupport* scaling = nullptr;
  vst3::ViewRect hostWindow{0, 0, 1120, 776};
};

// The order of the SDK's own host: getSize, its window sized to it, setFrame, then the
// factor, then attached. Whatever the host does with the request made before attached, the
// host's window ends at the stored width times the factor, and the canvas fills it.
TEST_F(ViewScalingTest, EveryFactorReachesAHostThatSetsTheFrameFirst) {
  enum class Host { AnswersAtOnce, RefusesUntilAttached };
  for (const Host kind : {Host::AnswersAtOnce, Host::RefusesUntilAttached}) {
    for (const float factor : {1.25f, 1.5f, 1.75f, 2.0f}) {
      SCOPED_TRACE(std::to_string(factor) + (kind == Host::AnswersAtOnce ? " at once" : " after attached"));
      make();
      hostWindow = size();
      ASSERT_EQ(hostWindow.getWidth(), 1120);
      platform->parentWidth = hostWindow.getWidth();
      platform->parentHeight = hostWindow.getHeight();
      ASSERT_EQ(view->setFrame(&frame), vst3::kResultOk);
      bool attachedYet = false;
      frame.answer = nullptr;
      frame.honour = false;
      if (kind == Host::AnswersAtOnce) hostAcceptsRequests();
      ASSERT_EQ(scaling->setContentScaleFactor(factor), vst3::kResultOk);
      const int wanted = int(std::lround(1120.0 * factor));
      ASSERT_EQ(frame.requests.size(), 1u) << "the host hears of the factor before attached";
      EXPECT_EQ(frame.requests[0].getWidth(), wanted);
      EXPECT_EQ(frame.requests[0].getHeight(), heightFor(wanted));
      if (kind == Host::RefusesUntilAttached) {
        EXPECT_EQ(size().getWidth(), 1120) << "getSize keeps the size until the answer";
        hostAcceptsRequests();
        const auto accept = frame.answer;
        frame.answer = [&, accept](vst3::ViewRect asked) {
          EXPECT_TRUE(attachedYet);
          return accept(asked);
        };
      }
      attachedYet = true;
      ASSERT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);
      EXPECT_EQ(frame.requests.size(), kind == Host::AnswersAtOnce ? 1u : 2u) << "asked once at attached";
      EXPECT_EQ(hostWindow.getWidth(), wanted);
      EXPECT_EQ(size().getWidth(), wanted);
      EXPECT_EQ(platform->windowWidth, wanted);
      EXPECT_EQ(rack().canvasPlacement(), (PixelRect{0, 0, wanted, heightFor(wanted)}));
      EXPECT_EQ(storedUiState().editorWidth, 1120u);
      for (int i = 0; i < 30; ++i) tick();
      EXPECT_EQ(frame.requests.size(), kind == Host::AnswersAtOnce ? 1u : 2u) << "and never again";

      // Clicks land where the controls are drawn at this scale.
      click(centreOf(layout::modeTab(2)));
      EXPECT_EQ(plain(kLiveDucking), 1.0f);
      setPlain(kLiveDucking, 0.0f);
      view->removed();
      view->setFrame(nullptr);
      view->release();
      view = nullptr;
      frame.requests.clear();
    }
  }
}

// Without a frame the host learns the size from getSize; a factor given before the frame
// (our own hosts' old order) is then already the view's size, and attached asks nothing.
TEST_F(ViewScalingTest, WithoutAFrameGetSizeReportsTheScaledSize) {
  hostLoadsState(1400);
  make();
  ASSERT_EQ(scaling->setContentScaleFactor(1.5f), vst3::kResultOk);
  EXPECT_EQ(size().getWidth(), 2100);
  EXPECT_EQ(size().getHeight(), heightFor(2100));
  ASSERT_EQ(view->setFrame(&frame), vst3::kResultOk);
  ASSERT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);
  EXPECT_TRUE(frame.requests.empty());
  EXPECT_EQ(platform->windowWidth, 2100);
  EXPECT_EQ(storedUiState().editorWidth, 1400u);

  // A host window of another size than the view's (known to the window system): one
  // request for the view's size.
  view->removed();
  platform->parentWidth = 1400;
  platform->parentHeight = 970;
  ASSERT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);
  ASSERT_EQ(frame.requests.size(), 1u);
  EXPECT_EQ(frame.requests[0].getWidth(), 2100);
}

// The stored width is in the editor's own units: a project saved at 200 % opens at the
// same size at 100 %, and a change of factor while open resizes the window once.
TEST_F(ViewScalingTest, TheStoredWidthStaysLogicalAndAChangeWhileOpenResizesOnce) {
  make();
  ASSERT_EQ(scaling->setContentScaleFactor(2.0f), vst3::kResultOk);
  ASSERT_EQ(view->setFrame(&frame), vst3::kResultOk);
  ASSERT_EQ(view->attached(kFakeParent, kFakeWindowType), vst3::kResultOk);
  vst3::ViewRect dragged{0, 0, 2800, 1940};
  ASSERT_EQ(view->onSize(&dragged), vst3::kResultOk);
  EXPECT_EQ(storedUiState().editorWidth, 1400u);

  hostAcceptsRequests();
  ASSERT_EQ(scaling->setContentScaleFactor(1.5f), vst3::kResultOk);  // moved to another screen
  ASSERT_EQ(frame.requests.size(), 1u);
  EXPECT_EQ(size().getWidth(), 2100);
  EXPECT_EQ(platform->windowWidth, 2100);
  EXPECT_EQ(storedUiState().editorWidth, 1400u);
  view->removed();
  view->setFrame(nullptr);
  view->release();

  make();  // the project opened again at 100 %
  EXPECT_EQ(size().getWidth(), 1400);
  EXPECT_EQ(size().getHeight(), 970);
}

// 0, negative, NaN, infinite and too large factors are refused and change nothing.
TEST_F(ViewScalingTest, BadFactorsAreRefusedAndChangeNothing) {
  open();
  ASSERT_EQ(scaling, nullptr);
  ASSERT_EQ(view->queryInterface(vst3::IPlugViewContentScaleSupport::kIid.bytes, reinterpret_cast<void**>(&scaling)),
            vst3::kResultOk);
  scaling->release();
  hostAcceptsRequests();
  ASSERT_EQ(scaling->setContentScaleFactor(1.5f), vst3::kResultOk);
  const vst3::ViewRect before = size();
  const PixelRect canvasBefore = rack().canvasPlacement();
  const std::size_t requestsBefore = frame.requests.size();
  for (const float bad : {0.0f, -0.0f, -1.0f, -2.0f, 0.49f, 4.01f, 4.5f, 1e30f, std::nanf(""), -std::nanf(""),
                          INFINITY, -INFINITY}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(scaling->setContentScaleFactor(bad), vst3::kInvalidArgument);
    EXPECT_EQ(rack().contentScaleFactor(), 1.5f);
    EXPECT_EQ(size(), before);
    EXPECT_EQ(rack().canvasPlacement(), canvasBefore);
    EXPECT_EQ(frame.requests.size(), requestsBefore);
    EXPECT_EQ(storedUiState().editorWidth, 1120u);
  }
  EXPECT_EQ(scaling->setContentScaleFactor(4.0f), vst3::kResultOk);  // the largest factor taken
  EXPECT_EQ(size().getWidth(), 4480);
}

// A host answering a request with onSize, or with another factor (which asks for its own
// size), gets a bounded number of requests; a thousand factors in a row end at the last
// one's size with at most one request each.
TEST_F(ViewScalingTest, AnswersThatCallBackIntoTheViewNeverLoop) {
  open();
  const float factors[] = {1.25f, 2.0f, 1.5f, 1.0f, 1.75f, 3.0f, 0.5f};
  int answers = 0;
  frame.answer = [&](vst3::ViewRect asked) {
    ++answers;
    // Each answer is another factor first (a host that rescales when the size changes),
    // then the size asked for.
    scaling->setContentScaleFactor(factors[std::size_t(answers) % std::size(factors)]);
    return asked;
  };
  ASSERT_EQ(view->queryInterface(vst3::IPlugViewContentScaleSupport::kIid.bytes, reinterpret_cast<void**>(&scaling)),
            vst3::kResultOk);
  scaling->release();
  ASSERT_EQ(scaling->setContentScaleFactor(2.0f), vst3::kResultOk);
  EXPECT_LE(frame.requests.size(), 2u);
  EXPECT_GE(frame.requests.size(), 1u);
  for (const vst3::ViewRect& asked : frame.requests) {
    EXPECT_GE(asked.getWidth(), 280);
    EXPECT_LE(asked.getWidth(), 5040);
  }

  // A thousand changes while open, each answered at once: the last factor's size.
  hostAcceptsRequests();
  frame.requests.clear();
  float last = 1.0f;
  for (int i = 0; i < 1000; ++i) {
    last = factors[std::size_t(i) % std::size(factors)];
    ASSERT_EQ(scaling->setContentScaleFactor(last), vst3::kResultOk);
  }
  EXPECT_LE(frame.requests.size(), 1000u);
  EXPECT_EQ(size().getWidth(), int(std::lround(1120.0 * last)));
  EXPECT_EQ(storedUiState().editorWidth, 1120u);
  expectWholeCanvas();

  // The same from a host that never answers: no more than one request each, and the
  // window it keeps shows the whole editor.
  frame.answer = nullptr;
  frame.requests.clear();
  for (int i = 0; i < 1000; ++i) scaling->setContentScaleFactor(factors[std::size_t(i * 3) % std::size(factors)]);
  EXPECT_LE(frame.requests.size(), 1000u);
  expectWholeCanvas();
  for (int i = 0; i < 100; ++i) tick();
  EXPECT_LE(frame.requests.size(), 1002u);
}

// A host that never answers a new factor keeps its window: the editor is drawn fitted and
// centred in it, never cut, and the clicks follow the drawing.
TEST_F(ViewScalingTest, AHostThatNeverAnswersShowsTheWholeEditorFitted) {
  open();
  ASSERT_EQ(view->queryInterface(vst3::IPlugViewContentScaleSupport::kIid.bytes, reinterpret_cast<void**>(&scaling)),
            vst3::kResultOk);
  scaling->release();
  for (const float factor : {4.0f, 2.0f, 3.3f, 0.5f, 1.0f}) {
    SCOPED_TRACE(factor);
    ASSERT_EQ(scaling->setContentScaleFactor(factor), vst3::kResultOk);
    EXPECT_EQ(size().getWidth(), 1120);
    EXPECT_EQ(platform->windowWidth, 1120);
    expectWholeCanvas();
    vst3::ViewRect same{0, 0, 1120, 776};  // the host tells the size it keeps
    ASSERT_EQ(view->onSize(&same), vst3::kResultOk);
    expectWholeCanvas();
    EXPECT_EQ(storedUiState().editorWidth, 1120u) << "the answer to the factor's request";
    for (int i = 0; i < 20; ++i) tick();
    for (const vst3::ViewRect& asked : frame.requests) {
      EXPECT_GE(asked.getWidth(), int(std::lround(560.0 * factor)) - 1);
      EXPECT_LE(asked.getWidth(), int(std::lround(1680.0 * factor)) + 1);
    }
    frame.requests.clear();
    click(centreOf(layout::modeTab(1)));
    EXPECT_EQ(plain(kMode), 1.0f);
    setPlain(kMode, 0.0f);
  }
}

// A window smaller than the narrowest editor shows the whole editor smaller, and its undo and
// redo buttons take the clicks that reach them: undo then redo gives back the edit. In a
// sliver of a window the canvas is a few pixels wide, and the pixel nearest to redo's centre
// is undo's: redo is out of every pixel's reach there, and a click meant for it must not be
// made on undo's pixel.
TEST_F(ViewScalingTest, UndoAndRedoInAnEditorDrawnSmallerThanTheNarrowest) {
  struct Case {
    const char* name;
    int width, height;
    bool redoReachable;
  };
  const Case cases[] = {
      {"the narrowest editor", 560, 388, true},
      {"half the narrowest", 280, 194, true},
      {"a tenth of the narrowest", 56, 39, true},
      {"a sliver: a canvas of 6 x 4", 2485, 4, false},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vst3::ViewRect whole{0, 0, 1120, 776};
    ASSERT_EQ(view->onSize(&whole), vst3::kResultOk);
    setPlain(kDepth, 24.0f);
    hostLoadsState();  // an empty history
    tick();
    const ControlSpec depth = knob(kDepth);
    events().onWheelPixels(120, pixelX(depth.centerX), pixelY(depth.centerY));
    const ParameterValues edited = values();
    ASSERT_EQ(rack().undoDepth(), 1u);

    vst3::ViewRect small{0, 0, c.width, c.height};
    ASSERT_EQ(view->onSize(&small), vst3::kResultOk);
    const PixelRect canvas = rack().canvasPlacement();
    ASSERT_LT(canvas.width, 561);
    const std::optional<WindowPixel> undoAt = pixelInside(canvas, layout::undoButton);
    ASSERT_TRUE(undoAt.has_value());
    events().onButtonDownPixels(undoAt->x, undoAt->y, false, false);
    events().onButtonUp();
    EXPECT_EQ(plain(kDepth), 24.0f);
    ASSERT_EQ(rack().redoDepth(), 1u);

    const std::optional<WindowPixel> redoAt = pixelInside(canvas, layout::redoButton);
    ASSERT_EQ(redoAt.has_value(), c.redoReachable);
    if (!redoAt) continue;
    events().onButtonDownPixels(redoAt->x, redoAt->y, false, false);
    events().onButtonUp();
    EXPECT_EQ(values(), edited);
    EXPECT_EQ(rack().undoDepth(), 1u);
  }
}

// A host whose window cannot become smaller than it opened answers the zoom's request with
// its old size: the editor is drawn fitted, and the width chosen is the one stored, so the
// next open has it. A resize the host makes by itself stores the fitted width.
TEST_F(ViewScalingTest, AZoomChoiceLastsInAWindowThatCannotShrink) {
  open();
  const int openedWidth = size().getWidth();
  frame.answer = [&](vst3::ViewRect asked) {
    const int width = std::max(asked.getWidth(), openedWidth);
    return vst3::ViewRect{0, 0, width, std::max(asked.getHeight(), heightFor(openedWidth))};
  };
  click(centreOf(layout::zoomBox));
  ASSERT_TRUE(platform->menuOpen());
  ASSERT_TRUE(platform->chooseMenuItem(0));  // 50 %
  ASSERT_EQ(frame.requests.size(), 1u);
  EXPECT_EQ(frame.requests[0].getWidth(), 560);
  EXPECT_EQ(size().getWidth(), 1120);
  EXPECT_EQ(rack().canvasPlacement(), (PixelRect{0, 0, 1120, 776}));
  EXPECT_EQ(storedUiState().editorWidth, 560u);
  for (int i = 0; i < 30; ++i) tick();
  EXPECT_EQ(storedUiState().editorWidth, 560u);
  EXPECT_EQ(frame.requests.size(), 1u);

  // The user drags the window: that size is stored.
  vst3::ViewRect dragged{0, 0, 1400, 970};
  ASSERT_EQ(view->onSize(&dragged), vst3::kResultOk);
  EXPECT_EQ(storedUiState().editorWidth, 1400u);

  // A request answered later, by a size of the host's own choosing: still the choice.
  frame.answer = nullptr;
  frame.acceptsWithoutAnswer = true;
  click(centreOf(layout::zoomBox));
  ASSERT_TRUE(platform->chooseMenuItem(1));  // 75 %
  tick();
  vst3::ViewRect later{0, 0, 1400, 970};
  ASSERT_EQ(view->onSize(&later), vst3::kResultOk);
  EXPECT_EQ(storedUiState().editorWidth, 840u);
  // A request with no answer for a while has none: a resize after that is the host's own.
  click(centreOf(layout::zoomBox));
  ASSERT_TRUE(platform->chooseMenuItem(5));  // 150 %
  for (int i = 0; i < 30; ++i) tick();
  vst3::ViewRect draggedAgain{0, 0, 1300, 901};
  ASSERT_EQ(view->onSize(&draggedAgain), vst3::kResultOk);
  EXPECT_EQ(storedUiState().editorWidth, 1300u);

  // The next open uses the stored choice.
  click(centreOf(layout::zoomBox));
  frame.acceptsWithoutAnswer = false;
  frame.answer = [&](vst3::ViewRect) { return vst3::ViewRect{0, 0, 1400, 970}; };
  ASSERT_TRUE(platform->chooseMenuItem(2));  // 85 %
  EXPECT_EQ(storedUiState().editorWidth, 952u);
  view->removed();
  view->release();
  view = controller->createView("editor");
  platform = lastFakePlatform;
  EXPECT_EQ(size().getWidth(), 952);
  EXPECT_EQ(size().getHeight(), 660);
}

}  // namespace
}  // namespace nimbeltest
