#pragma once
// View-call sequences: choices pick the calls a host makes on one editor view (setFrame,
// setContentScaleFactor, attached, onSize, checkSizeConstraint, getSize, removed, frame
// ticks, a new state from the host, the user's zoom menu) and how the host's frame behaves
// when the view asks for a size (answers at once with onSize, answers later, refuses,
// answers with a size of its own, cannot shrink, answers with another scale factor first).
// After every step the sequence checks what must hold whatever the order:
//   - while attached, the canvas lies whole inside the view's window, of the editor's shape,
//     and the window has the view's size;
//   - every size the view asks of the host is of the editor's shape and within its limits
//     at the scale of the moment;
//   - one host action brings a bounded number of requests (no resizeView ping-pong);
//   - the stored editor width is one of the editor's widths;
//   - a host that honours every request has, once it has been asked, the size the stored
//     width at the current factor wants; a view without frame and window reports that size;
//   - a refused factor changes nothing;
//   - after removed nothing stays registered, and the released view holds no frame.
// The fuzz target fuzz_view_sequence and the test suite's seeded runs share it.

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/EditorWalk.h"

namespace nimbeltest {

class ViewSequence {
public:
  enum class HostKind { AnswersAtOnce, AnswersLater, Refuses, AnswersOtherSize, CannotShrink, AnswersWithScale, Count };

  ViewSequence() {
    if (controller_->initialize(host_) != vst3::kResultOk) fail("the controller did not initialize");
    controller_->setComponentHandler(&handler_);
    // The host's frame behaves like one kind of host, and checks every request as it comes.
    frame_.respond = [this](vst3::IPlugView* view, vst3::ViewRect* asked) { return answer(view, asked); };
  }
  ~ViewSequence() {
    closeView();
    controller_->terminate();
    controller_->release();
    host_->release();
  }
  ViewSequence(const ViewSequence&) = delete;
  ViewSequence& operator=(const ViewSequence&) = delete;

  // One host action with its checks; false once something failed.
  bool step(WalkChoices& c) {
    ++steps_;
    requestsThisAction_ = 0;
    if (view_ == nullptr) makeView();
    switch (c.below(13)) {
      case 0: setFrame(c); break;
      case 1:
      case 2: setScale(c); break;
      case 3: attachOrRemove(); break;
      case 4: hostResizes(c); break;
      case 5: constrain(c); break;
      case 6: getSizeAndFollow(c); break;
      case 7:
      case 8: ticks(c); break;
      case 9: deliverLaterAnswer(); break;
      case 10: newHostKind(c); break;
      case 11: hostLoadsState(c); break;
      case 12: c.oneIn(4) ? reopen() : chooseZoom(c); break;
    }
    checkAfterAction();
    return failure_.empty();
  }

  void finish() {
    closeView();
    if (frame_.references != 1) fail("the released view still holds the host's frame");
  }
  int steps() const { return steps_; }
  const std::string& failure() const { return failure_; }

private:
  static int heightFor(int width) { return int(std::lround(double(width) * 776.0 / 1120.0)); }
  zavo::nimbeleditor::RackWindowsView& rack() const { return *static_cast<zavo::nimbeleditor::RackWindowsView*>(view_); }
  float scale() const { return rack().contentScaleFactor(); }
  vst3::ViewRect viewSize() const {
    vst3::ViewRect r{};
    view_->getSize(&r);
    return r;
  }
  std::uint32_t storedWidth() const {
    zavo::nimbelsession::SessionSnapshot snapshot;
    controller_->getSessionRecord(&snapshot);
    return snapshot.record.uiState.editorWidth;
  }
  vst3::ViewRect wantedSize() const {
    const int width = int(std::lround(double(storedWidth()) * double(scale())));
    return vst3::ViewRect{0, 0, width, heightFor(width)};
  }

  vst3::tresult answer(vst3::IPlugView* view, vst3::ViewRect* asked) {
    if (view != view_ || asked == nullptr) {
      fail("a request for another view, or without a size");
      return vst3::kInvalidArgument;
    }
    ++requestsThisAction_;
    note("  resizeView " + std::to_string(asked->getWidth()) + " x " + std::to_string(asked->getHeight()));
    if (requestsThisAction_ > kMostRequestsPerAction) fail("no end of resizeView requests in one host action");
    if (requestsThisAction_ > kMostRequestsPerAction + 2) return vst3::kResultFalse;  // stop a loop here
    const int narrowest = int(std::lround(560.0 * scale())), widest = int(std::lround(1680.0 * scale()));
    if (asked->left != 0 || asked->top != 0 || asked->getWidth() < narrowest - 1 || asked->getWidth() > widest + 1)
      fail("asked for a size outside the editor's limits at this scale");
    if (std::abs(asked->getHeight() - heightFor(asked->getWidth())) > 1) fail("asked for a size of another shape");
    askedSinceScale_ = true;
    switch (kind_) {
      case HostKind::AnswersAtOnce: return resizeTo(*asked);
      case HostKind::AnswersLater:
        later_ = *asked;
        return vst3::kResultOk;
      case HostKind::Refuses: return vst3::kResultFalse;
      case HostKind::AnswersOtherSize:
        return resizeTo(vst3::ViewRect{0, 0, asked->getWidth() + otherBy_, asked->getHeight() + otherBy_ / 3});
      case HostKind::CannotShrink:
        return resizeTo(vst3::ViewRect{0, 0, std::max(asked->getWidth(), hostWindow_.getWidth()),
                                       std::max(asked->getHeight(), hostWindow_.getHeight())});
      case HostKind::AnswersWithScale: {
        const vst3::ViewRect size = *asked;
        if (scaling() != nullptr) scaling()->setContentScaleFactor(kFactors[std::size_t(nextAnswerFactor_++) % 5]);
        return resizeTo(size);
      }
      case HostKind::Count: break;
    }
    return vst3::kResultFalse;
  }
  // The host's window takes the size, and the view is told.
  vst3::tresult resizeTo(vst3::ViewRect size) {
    if (hostCallsConstraint_) view_->checkSizeConstraint(&size);
    hostWindow_ = size;
    hostSized_ = true;
    note("  onSize " + std::to_string(size.getWidth()) + " x " + std::to_string(size.getHeight()));
    return view_->onSize(&size);
  }

  vst3::IPlugViewContentScaleSupport* scaling() const {
    void* found = nullptr;
    if (view_->queryInterface(vst3::IPlugViewContentScaleSupport::kIid.bytes, &found) != vst3::kResultOk) return nullptr;
    auto* support = static_cast<vst3::IPlugViewContentScaleSupport*>(found);
    support->release();  // borrowed while the view lives
    return support;
  }

  void makeView() {
    view_ = controller_->createView("editor");
    if (view_ == nullptr) {
      fail("no view");
      return;
    }
    platform_ = lastFakePlatform;
    attached_ = false;
    frameSet_ = false;
    neverFramed_ = true;
    stateLoaded_ = hostSized_ = false;
    hostWindow_ = viewSize();  // hosts size their window from getSize first
    note("createView: " + std::to_string(hostWindow_.getWidth()) + " x " + std::to_string(hostWindow_.getHeight()));
  }
  void closeView() {
    if (view_ == nullptr) return;
    if (attached_) view_->removed();
    view_->setFrame(nullptr);
    view_->release();
    view_ = nullptr;
    platform_ = nullptr;
    attached_ = false;
  }
  void reopen() {
    note("close and open again");
    closeView();
    makeView();
  }

  void setFrame(WalkChoices& c) {
    const bool set = !frameSet_ || c.oneIn(4);
    note(set ? "setFrame" : "setFrame(null)");
    view_->setFrame(set ? &frame_ : nullptr);
    frameSet_ = set;
  }

  void setScale(WalkChoices& c) {
    float factor = kFactors[c.below(5)];
    const std::uint32_t pick = c.below(8);
    if (pick == 0) factor = c.between(0.5f, 4.0f);
    if (pick == 1) factor = kBadFactors[c.below(8)];
    note("setContentScaleFactor " + std::to_string(factor));
    vst3::IPlugViewContentScaleSupport* support = scaling();
    if (support == nullptr) return fail("no content scaling");
    const float before = scale();
    const vst3::ViewRect sizeBefore = viewSize();
    const PixelRect canvasBefore = rack().canvasPlacement();
    const bool good = std::isfinite(factor) && factor >= 0.5f && factor <= 4.0f;
    const bool changes = good && factor != before;
    if (changes) askedSinceScale_ = hostSized_ = false;
    const vst3::tresult result = support->setContentScaleFactor(factor);
    if (result != (good ? vst3::kResultOk : vst3::kInvalidArgument)) fail("a factor answered wrongly");
    if (!good && (scale() != before || viewSize() != sizeBefore || !(rack().canvasPlacement() == canvasBefore) ||
                  requestsThisAction_ != 0))
      fail("a refused factor changed something");
    if (changes && kind_ == HostKind::AnswersAtOnce && frameSet_) checkHostHasWantedSize("after the factor");
  }

  void attachOrRemove() {
    if (attached_) {
      note("removed");
      view_->removed();
      attached_ = false;
      if (platform_->window || platform_->timerRunning || platform_->captured || platform_->menuOpen())
        fail("something stays registered after removed");
      return;
    }
    note("attached in a host window of " + std::to_string(hostWindow_.getWidth()) + " x " +
         std::to_string(hostWindow_.getHeight()));
    platform_->parentWidth = hostWindow_.getWidth();
    platform_->parentHeight = hostWindow_.getHeight();
    attached_ = view_->attached(kFakeParent, kFakeWindowType) == vst3::kResultOk;
    if (!attached_) return fail("attached failed");
    if (kind_ == HostKind::AnswersAtOnce && frameSet_) checkHostHasWantedSize("after attached");
  }

  // The user drags the host window's corner: the host may constrain first, then tells the view.
  void hostResizes(WalkChoices& c) {
    int width = 1 + int(c.below(3000)), height = 1 + int(c.below(2200));
    if (c.oneIn(2)) height = std::max(heightFor(width) + int(c.below(3)) - 1, 1);
    vst3::ViewRect size{0, 0, width, height};
    if (hostCallsConstraint_ && view_->checkSizeConstraint(&size) != vst3::kResultOk) fail("checkSizeConstraint failed");
    note("host resizes to " + std::to_string(size.getWidth()) + " x " + std::to_string(size.getHeight()));
    hostWindow_ = size;
    hostSized_ = true;
    if (view_->onSize(&size) != vst3::kResultOk) fail("an onSize of a window size was refused");
  }

  void constrain(WalkChoices& c) {
    vst3::ViewRect asked{int(c.below(100)), int(c.below(100)), int(c.below(6000)), int(c.below(6000))};
    note("checkSizeConstraint " + std::to_string(asked.right) + " x " + std::to_string(asked.bottom));
    if (view_->checkSizeConstraint(&asked) != vst3::kResultOk) return fail("checkSizeConstraint failed");
    const int narrowest = int(std::lround(560.0 * scale())), widest = int(std::lround(1680.0 * scale()));
    if (asked.getWidth() < narrowest || asked.getWidth() > widest || std::abs(asked.getHeight() - heightFor(asked.getWidth())) > 1)
      fail("a constrained size outside the limits at this scale");
  }

  // A host that sizes its window from getSize (before attached, or whenever it looks).
  void getSizeAndFollow(WalkChoices& c) {
    const vst3::ViewRect size = viewSize();
    note("getSize " + std::to_string(size.getWidth()) + " x " + std::to_string(size.getHeight()));
    if (size.getWidth() <= 0 || size.getHeight() <= 0) fail("getSize gave an empty size");
    if (!frameSet_ && !attached_ && neverFramed_ && !stateLoaded_ && !hostSized_ && size != wantedSize())
      fail("getSize without a frame is not the stored width at this scale");
    if (!attached_ && c.oneIn(2)) hostWindow_ = size;
  }

  void ticks(WalkChoices& c) {
    if (!attached_) return;
    const int count = 1 + int(c.below(20));
    note(std::to_string(count) + " ticks");
    for (int i = 0; i < count && attached_; ++i) {
      requestsThisAction_ = 0;
      platform_->tick += 33;
      platform_->events.onFrameTick();
      if (requestsThisAction_ > kMostRequestsPerAction) fail("no end of resizeView requests in one tick");
    }
  }

  void deliverLaterAnswer() {
    if (!later_) return;
    note("the host answers the earlier request");
    const vst3::ViewRect size = *later_;
    later_.reset();
    resizeTo(size);
  }

  void newHostKind(WalkChoices& c) {
    kind_ = HostKind(c.below(unsigned(HostKind::Count)));
    hostCallsConstraint_ = c.oneIn(2);
    otherBy_ = 1 + int(c.below(300));
    static const char* const names[] = {"answers at once", "answers later", "refuses", "answers another size",
                                        "cannot shrink", "answers with another factor"};
    note(std::string("host ") + names[int(kind_)] + (hostCallsConstraint_ ? ", constrains" : ""));
  }

  void hostLoadsState(WalkChoices& c) {
    zavo::nimbelsession::SessionSnapshot snapshot;
    controller_->getSessionRecord(&snapshot);
    snapshot.record.uiState.editorWidth = 560 + c.below(1121);
    note("host loads a state of width " + std::to_string(snapshot.record.uiState.editorWidth));
    stateLoaded_ = true;
    controller_->applySessionRecord(snapshot.record);
  }

  void chooseZoom(WalkChoices& c) {
    if (!attached_) return;
    const int item = int(c.below(6));
    const PixelRect canvas = rack().canvasPlacement();
    if (canvas.width < 300) return;  // the zoom box is a few pixels: the user cannot hit it
    note("zoom menu choice " + std::to_string(item));
    const zavo::nimbeleditor::RectF box = zavo::nimbeleditor::layout::zoomBox;
    const int x = canvas.x + int(float(canvas.width) * (box.x + box.width / 2) / 1120.0f);
    const int y = canvas.y + int(float(canvas.height) * (box.y + box.height / 2) / 776.0f);
    platform_->events.onButtonDownPixels(x, y, false, false);
    platform_->events.onButtonUp();
    if (!platform_->chooseMenuItem(item)) fail("the zoom box opened no menu");
  }

  // A host that honours every request has the size the view wants once the view has asked
  // (a window of that width and a pixel more or less in height is that size).
  void checkHostHasWantedSize(const char* when) {
    const vst3::ViewRect size = viewSize(), wanted = wantedSize();
    const bool isWanted = size.getWidth() == wanted.getWidth() && std::abs(size.getHeight() - wanted.getHeight()) <= 1;
    if (!askedSinceScale_ && !isWanted) fail(std::string("the host never heard of the size ") + when);
    if (askedSinceScale_ && !isWanted && requestsThisAction_ <= kMostRequestsPerAction)
      fail(std::string("the view is not the stored width at this scale ") + when);
  }

  void checkAfterAction() {
    if (view_ == nullptr) return;
    if (frameSet_) neverFramed_ = false;
    const std::uint32_t stored = storedWidth();
    if (stored < 560 || stored > 1680) fail("the stored width is no editor width");
    if (!attached_) return;
    const vst3::ViewRect window = viewSize();
    if (platform_->windowWidth != window.getWidth() || platform_->windowHeight != window.getHeight())
      fail("the window has not the view's size");
    const PixelRect canvas = rack().canvasPlacement();
    if (!(platform_->canvas == canvas)) fail("the window's canvas is not the view's");
    if (canvas.x < 0 || canvas.y < 0 || canvas.width < 1 || canvas.x + canvas.width > window.getWidth() ||
        canvas.y + canvas.height > window.getHeight())
      fail("the canvas is not whole inside the window");
    if (std::abs(canvas.height - heightFor(canvas.width)) > 1) fail("the canvas has not the editor's shape");
  }

  void note(const std::string& what) {
    recent_.push_back(std::to_string(steps_) + ": " + what);
    if (recent_.size() > 60) recent_.pop_front();
  }
  void fail(const std::string& what) {
    if (!failure_.empty()) return;
    failure_ = "step " + std::to_string(steps_) + ": " + what + "\nlast steps:";
    for (const std::string& line : recent_) failure_ += "\n  " + line;
  }

  // A host action may bring a new state's size and the size it asks for itself, and each
  // request at most one more after a host that answered with another factor.
  static constexpr int kMostRequestsPerAction = 4;
  static constexpr float kFactors[5] = {1.0f, 1.25f, 1.5f, 1.75f, 2.0f};
  static constexpr float kBadFactors[8] = {0.0f, -1.0f, 0.49f, 4.01f, 100.0f, NAN, INFINITY, -INFINITY};

  RecordingComponentHandler handler_;
  FakeHostApplication* host_ = new FakeHostApplication;
  nimbelmodule::Controller* controller_ = new nimbelmodule::Controller(nullptr, &makeFakeView);
  FakeFrame frame_;
  vst3::IPlugView* view_ = nullptr;
  FakePlatform* platform_ = nullptr;
  bool attached_ = false, frameSet_ = false, neverFramed_ = true, stateLoaded_ = false;
  bool hostSized_ = false;  // the host told the view a size since the last new factor
  HostKind kind_ = HostKind::AnswersAtOnce;
  bool hostCallsConstraint_ = false;
  int otherBy_ = 40;
  int nextAnswerFactor_ = 0;
  vst3::ViewRect hostWindow_{};
  std::optional<vst3::ViewRect> later_;
  bool askedSinceScale_ = true;
  int requestsThisAction_ = 0;
  std::deque<std::string> recent_;
  std::string failure_;
  int steps_ = 0;
};

// Runs up to maxSteps host actions (fewer when the choices run out) and finishes; returns
// the first failure, or an empty text.
inline std::string runViewSequence(WalkChoices& choices, int maxSteps, int* steps = nullptr) {
  ViewSequence sequence;
  while (sequence.steps() < maxSteps && !choices.exhausted() && sequence.step(choices)) {
  }
  sequence.finish();
  if (steps != nullptr) *steps = sequence.steps();
  return sequence.failure();
}

}  // namespace nimbeltest
