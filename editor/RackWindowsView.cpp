// The view's life cycle, its size rules, the session it follows and the frame timer.

#include "editor/RackWindowsView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "editor/EditorPaint.h"
#include "editor/Layout.h"
#include "editor/Textures.h"

namespace zavo::nimbeleditor {

namespace {

using nimbelcompat::kMaxEditorWidth;
using nimbelcompat::kMinEditorWidth;

// The canvas's aspect ratio: round(width * 776 / 1120), half away from zero.
vst3::int32 heightForWidth(std::int64_t width) {
  return static_cast<vst3::int32>(std::lround(double(width) * double(kCanvasHeight) / double(kCanvasWidth)));
}

bool isFiniteScale(float factor) { return std::isfinite(factor) && factor >= 0.5f && factor <= 4.0f; }

// Window sizes past this are no window a host can show.
constexpr std::int64_t kLargestWindow = 16384;
// A window of another shape is asked to fit the canvas after this many frame ticks without
// a new size (the user let go of the window's corner), at most this many times in a row.
constexpr int kFitSettlingTicks = 6;
constexpr int kMostFitRequests = 2;
// A request of ours that has had no answer for this many frame ticks gets none: a resize
// after that is the host's own.
constexpr int kRequestAnswerTicks = 15;

}  // namespace

// --- Construction ---------------------------------------------------------------------------

RackWindowsView::RackWindowsView(Delegate& delegateIn) noexcept
    : delegate(delegateIn), sessionAccess(dynamic_cast<nimbelsession::Access*>(&delegateIn)) {
  delegate.addRef();
}

RackWindowsView::~RackWindowsView() {
  if (platform) detach();  // a view whose platform could not be made never had a window
  setFrame(nullptr);
  platform.reset();  // the platform's last calls into the view happen before this point
  delegate.release();
}

RackWindowsView* RackWindowsView::create(Delegate& delegate, ViewPlatformFactory platformFactory) noexcept {
  if (platformFactory == nullptr) return nullptr;
  RackWindowsView* view = new (std::nothrow) RackWindowsView(delegate);
  if (view == nullptr) return nullptr;
  try {
    // A slot's two stacks together never hold more than the undo depth, so these never grow
    // again.
    for (SlotHistory& history : view->histories) {
      history.undo.reserve(kUndoDepth + 1);
      history.redo.reserve(kUndoDepth + 1);
    }
    view->platform = platformFactory(*view);
  } catch (...) {
    view->platform.reset();
  }
  if (!view->platform) {
    view->release();
    return nullptr;
  }
  view->syncFromSession(false);  // the stored width decides the first getSize
  return view;
}

vst3::IPlugView* createEditorView(Delegate& delegate, ViewPlatformFactory platformFactory) noexcept {
  return RackWindowsView::create(delegate, platformFactory);
}

// --- FUnknown -------------------------------------------------------------------------------

vst3::tresult RackWindowsView::queryInterface(const vst3::TUID iid, void** obj) noexcept {
  if (obj == nullptr) return vst3::kInvalidArgument;
  *obj = nullptr;
  if (iid == nullptr) return vst3::kInvalidArgument;
  if (vst3::sameId(iid, vst3::IPlugView::kIid) || vst3::sameId(iid, vst3::FUnknown::kIid)) {
    *obj = static_cast<vst3::IPlugView*>(this);
  } else if (vst3::sameId(iid, vst3::IPlugViewContentScaleSupport::kIid)) {
    *obj = static_cast<vst3::IPlugViewContentScaleSupport*>(this);
  } else {
    return vst3::kNoInterface;
  }
  addRef();
  return vst3::kResultOk;
}

vst3::uint32 RackWindowsView::addRef() noexcept { return ++referenceCount; }

vst3::uint32 RackWindowsView::release() noexcept {
  const vst3::uint32 remaining = --referenceCount;
  if (remaining == 0) delete this;
  return remaining;
}

// --- Platform and attachment ----------------------------------------------------------------

vst3::tresult RackWindowsView::isPlatformTypeSupported(vst3::FIDString type) noexcept {
  return type != nullptr && platform->supportsPlatformType(type) ? vst3::kResultTrue : vst3::kResultFalse;
}

vst3::tresult RackWindowsView::attached(void* parent, vst3::FIDString type) noexcept {
  try {
    if (platform->hasWindow() || parent == nullptr || type == nullptr || !platform->supportsPlatformType(type))
      return vst3::kInvalidArgument;
    if (!createResources()) {
      releaseResources();
      return vst3::kResultFalse;
    }
    adoptNewSession();  // a state loaded since the last look decides the window's size
    const WindowCreation created = platform->createWindow(parent, viewRect.getWidth(), viewRect.getHeight());
    if (created != WindowCreation::Created) {
      detach();
      return created == WindowCreation::InvalidParent ? vst3::kInvalidArgument : vst3::kResultFalse;
    }
    platform->placeCanvas(canvasRect);
    platform->startFrameTimer(kFramePeriodMs);  // without a timer the view repaints after edits only
    askHostAtAttach();
    if (!platform->hasWindow()) return vst3::kResultOk;  // the host removed the view while it answered
    onFrameTimer();
    return vst3::kResultOk;
  } catch (...) {
    detach();
    return vst3::kResultFalse;
  }
}

vst3::tresult RackWindowsView::removed() noexcept {
  detach();
  return vst3::kResultOk;
}

// Safe in any state: no window, half-made resources, or a window the host destroyed.
void RackWindowsView::detach() {
  lastPainted.forget();
  endDrag(true);
  platform->destroyWindow();
  releaseResources();
}

void RackWindowsView::onWindowDestroyed() {
  lastPainted.forget();
  endDrag(false);
  releaseResources();
}

bool RackWindowsView::createResources() {
  platform->prepareResources();
  // The module's textures, made here unless a loading thread of the platform has them
  // already (or waited for while it makes them): in the opposite order to that thread, so
  // that both work while it loads the logos and fonts it starts with.
  makeKnobFaceTexture();
  makeGrainTexture65();
  makeGrainTexture18();
  makeGrainTexture50();
  platform->loadLogos(productLogo, makerLogo);
  return productLogo.valid() && makerLogo.valid();
}

void RackWindowsView::releaseResources() {
  productLogo = EditorImage{};
  makerLogo = EditorImage{};
}

// --- Simple IPlugView operations ------------------------------------------------------------

// The window takes its wheel messages itself.
vst3::tresult RackWindowsView::onWheel(float) noexcept { return vst3::kResultFalse; }

vst3::tresult RackWindowsView::onKeyDown(vst3::char16, vst3::int16 keyCode, vst3::int16) noexcept {
  int handlerCode = 0;
  if (keyCode == vst3::KEY_DELETE) handlerCode = kKeyDelete;
  else if (keyCode == vst3::KEY_ESCAPE) handlerCode = kKeyEscape;
  else return vst3::kResultFalse;
  bool handled = false;
  try {
    handled = onKey(handlerCode);
  } catch (...) {
  }
  return handled ? vst3::kResultTrue : vst3::kResultFalse;
}

vst3::tresult RackWindowsView::onKeyUp(vst3::char16, vst3::int16, vst3::int16) noexcept { return vst3::kResultFalse; }

vst3::tresult RackWindowsView::onFocus(vst3::TBool state) noexcept {
  try {
    if (state == 0) endGesture(true);
  } catch (...) {
  }
  return vst3::kResultOk;
}

vst3::tresult RackWindowsView::setFrame(vst3::IPlugFrame* frame) noexcept {
  if (frame != nullptr) frame->addRef();
  vst3::IPlugFrame* previous = plugFrame;
  plugFrame = frame;
  if (platform) platform->setHostFrame(frame);
  if (previous != nullptr) previous->release();
  return vst3::kResultOk;
}

vst3::tresult RackWindowsView::canResize() noexcept { return vst3::kResultTrue; }

// --- Size -----------------------------------------------------------------------------------

int RackWindowsView::pixelsFor(int units) const { return int(std::lround(double(units) * double(contentScale))); }

int RackWindowsView::unitsFor(int pixels) const { return int(std::lround(double(pixels) / double(contentScale))); }

vst3::ViewRect RackWindowsView::pixelRectForWidth(int editorWidth) const {
  const int width = pixelsFor(std::clamp(editorWidth, int(kMinEditorWidth), int(kMaxEditorWidth)));
  return vst3::ViewRect{0, 0, width, heightForWidth(width)};
}

// The canvas for a window of width x height pixels: the whole window when it has the
// canvas's shape (within a pixel) and is no wider than the widest editor; otherwise the
// largest rectangle of the canvas's shape that fits (no wider than the widest editor),
// centred. Never more than the window: a window narrower than the narrowest editor at this
// scale (a host that never answered a new scale factor) shows the whole canvas smaller.
PixelRect RackWindowsView::canvasIn(int windowWidth, int windowHeight) const {
  const int widest = pixelsFor(int(kMaxEditorWidth));
  if (windowWidth <= widest && std::abs(windowHeight - heightForWidth(windowWidth)) <= 1)
    return PixelRect{0, 0, windowWidth, windowHeight};
  int width = std::min<int>(windowWidth, int(double(windowHeight) * kCanvasWidth / kCanvasHeight) + 1);
  while (width > 1 && heightForWidth(width) > windowHeight) --width;
  width = std::clamp(width, 1, widest);
  const int height = std::max(heightForWidth(width), 1);
  return PixelRect{std::max((windowWidth - width) / 2, 0), std::max((windowHeight - height) / 2, 0), width, height};
}

void RackWindowsView::setViewRect(const vst3::ViewRect& rect) {
  viewRect = rect;
  canvasRect = canvasIn(rect.getWidth(), rect.getHeight());
}

// The limits move with the scale: the window keeps its size, the canvas is fitted again.
void RackWindowsView::refitCanvas() {
  setViewRect(viewRect);
  if (!platform->hasWindow()) return;
  platform->placeCanvas(canvasRect);
  platform->invalidate();
}

// One request to the host. `keptWidth` is the editor width stored whatever size the host
// answers with. A host that answers with a new scale factor gets one more request, after
// this one returns, when the view still is not the size that factor wants.
void RackWindowsView::askHostFor(const vst3::ViewRect& size, int keptWidth) {
  if (plugFrame == nullptr) return;
  if (inResizeRequest) {
    askAgainAfterRequest = true;
    return;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    requestedWidth = std::clamp(keptWidth, int(kMinEditorWidth), int(kMaxEditorWidth));
    requestTicks = kRequestAnswerTicks;
    inResizeRequest = true;
    askAgainAfterRequest = false;
    vst3::ViewRect request = attempt == 0 ? size : wantedRect();
    const vst3::tresult result = plugFrame->resizeView(this, &request);  // answered with onSize, or not
    inResizeRequest = false;
    if (result != vst3::kResultOk) forgetUnansweredRequest();  // refused: no answer comes
    if (!askAgainAfterRequest || plugFrame == nullptr || viewRect == wantedRect()) break;
    keptWidth = int(uiState.editorWidth);
  }
  askAgainAfterRequest = false;
}

void RackWindowsView::forgetUnansweredRequest() {
  requestedWidth = 0;
  requestTicks = 0;
}

// A host that sized its window before it gave the view a new scale factor, or that did not
// answer the request made then, learns the view's size now: one request when the view's
// size, or the host's window where the window system can tell, is not what the stored width
// at this scale wants.
void RackWindowsView::askHostAtAttach() {
  const vst3::ViewRect wanted = wantedRect();
  const auto differs = [&](int width, int height) {
    return width != wanted.getWidth() || std::abs(height - wanted.getHeight()) > 1;
  };
  int hostWidth = 0, hostHeight = 0;
  const bool hostKnown = platform->parentSize(hostWidth, hostHeight);
  if (differs(viewRect.getWidth(), viewRect.getHeight()) || (hostKnown && differs(hostWidth, hostHeight)))
    askHostFor(wanted, int(uiState.editorWidth));
}

// Called by the frame timer once a window of another shape has kept its size for a while.
// The size asked for is the fitted canvas's, within the editor's limits at this scale; the
// stored width stays what it is.
void RackWindowsView::askForFittedSize() {
  if (fitSettlingTicks == 0 || --fitSettlingTicks > 0) return;
  if (plugFrame == nullptr || fitRequestsUnanswered >= kMostFitRequests) return;
  fitAskedFor = viewRect;
  ++fitRequestsUnanswered;
  const int narrowest = pixelsFor(int(kMinEditorWidth));
  vst3::ViewRect request{0, 0, canvasRect.width, canvasRect.height};
  if (canvasRect.width < narrowest) request = pixelRectForWidth(int(kMinEditorWidth));
  askHostFor(request, int(uiState.editorWidth));
}

PointF RackWindowsView::toLogical(int pixelX, int pixelY) const {
  return PointF{float(pixelX - canvasRect.x) * kCanvasWidth / float(std::max(canvasRect.width, 1)),
                float(pixelY - canvasRect.y) * kCanvasHeight / float(std::max(canvasRect.height, 1))};
}

vst3::tresult RackWindowsView::getSize(vst3::ViewRect* size) noexcept {
  if (size == nullptr) return vst3::kInvalidArgument;
  *size = viewRect;
  return vst3::kResultOk;
}

vst3::tresult RackWindowsView::checkSizeConstraint(vst3::ViewRect* rect) noexcept {
  if (rect == nullptr) return vst3::kInvalidArgument;
  const std::int64_t asked = std::int64_t(rect->right) - std::int64_t(rect->left);
  const std::int64_t width =
      std::clamp(asked, std::int64_t(pixelsFor(int(kMinEditorWidth))), std::int64_t(pixelsFor(int(kMaxEditorWidth))));
  // A rectangle placed so far out that the constrained one would not fit moves back in.
  const std::int64_t left = std::min<std::int64_t>(rect->left, INT32_MAX - width);
  const std::int64_t top = std::min<std::int64_t>(rect->top, INT32_MAX - heightForWidth(width));
  rect->left = vst3::int32(left);
  rect->top = vst3::int32(top);
  rect->right = vst3::int32(left + width);
  rect->bottom = vst3::int32(top + heightForWidth(width));
  return vst3::kResultOk;
}

// A window of the canvas's shape (within a pixel) and of an editor width shows the canvas
// whole. A host that gave the window another shape or size without asking still gets a
// whole editor: the largest canvas that fits (within the editor's widths), centred, with the
// canvas colour around it; the host is then asked for the size that fits. The answer to a
// request of ours keeps the width the request was about as the stored width, whatever size
// it brings; a resize the host made by itself stores the width of the fitted canvas (the
// size the view already has, told again, leaves the stored width alone).
vst3::tresult RackWindowsView::onSize(vst3::ViewRect* newSize) noexcept {
  if (newSize == nullptr) return vst3::kInvalidArgument;
  const std::int64_t width = std::int64_t(newSize->right) - std::int64_t(newSize->left);
  const std::int64_t height = std::int64_t(newSize->bottom) - std::int64_t(newSize->top);
  if (width <= 0 || height <= 0 || width > kLargestWindow || height > kLargestWindow) return vst3::kInvalidArgument;
  const vst3::ViewRect sized{0, 0, vst3::int32(width), vst3::int32(height)};
  const bool resized = sized != viewRect;  // a host telling the size it keeps resizes nothing
  setViewRect(sized);
  const int fittedWidth = std::clamp(unitsFor(canvasRect.width), int(kMinEditorWidth), int(kMaxEditorWidth));
  if (requestedWidth != 0)
    uiState.editorWidth = std::uint32_t(requestedWidth);
  else if (resized)
    uiState.editorWidth = std::uint32_t(fittedWidth);
  forgetUnansweredRequest();
  saveUiState();
  const bool fits =
      canvasRect == PixelRect{0, 0, int(width), int(height)} && canvasRect.width >= pixelsFor(int(kMinEditorWidth));
  if (fits) {
    fitSettlingTicks = 0;
    fitRequestsUnanswered = 0;
    fitAskedFor = vst3::ViewRect{};
  } else if (viewRect != fitAskedFor) {
    fitSettlingTicks = kFitSettlingTicks;  // asked once the user stops dragging the corner
  }
  showInWindow();
  return vst3::kResultOk;
}

// The window takes the view's size; the canvas is placed first, so that the frame the
// platform paints with the new size is already the one of the new placement.
void RackWindowsView::showInWindow() {
  if (!platform->hasWindow()) return;
  platform->placeCanvas(canvasRect);
  platform->resizeWindow(viewRect.getWidth(), viewRect.getHeight());
  platform->invalidate();
}

// The view's size is the stored width times the factor. With a frame the host is asked for
// it (getSize keeps the old size until the answer, as for any request); without one getSize
// reports it at once, and a window of ours follows.
vst3::tresult RackWindowsView::setContentScaleFactor(vst3::ScaleFactor factor) noexcept {
  if (!isFiniteScale(factor)) return vst3::kInvalidArgument;
  if (factor == contentScale) return vst3::kResultOk;
  try {
    adoptNewSession();  // the width of a state loaded since the last tick
    contentScale = factor;
    const vst3::ViewRect wanted = wantedRect();
    if (plugFrame == nullptr) {
      setViewRect(wanted);
      showInWindow();
    } else {
      refitCanvas();
      if (viewRect != wanted) askHostFor(wanted, int(uiState.editorWidth));
    }
  } catch (...) {
  }
  return vst3::kResultOk;
}

void RackWindowsView::invalidate() {
  if (platform->hasWindow()) platform->invalidate();
}

// --- Session --------------------------------------------------------------------------------

void RackWindowsView::syncFromSession(bool allowResize) {
  if (sessionAccess == nullptr) return;
  nimbelsession::SessionSnapshot read;
  if (sessionAccess->getSessionRecord(&read) != vst3::kResultOk) return;
  const bool stampChanged = read.sessionStamp != sessionStamp;
  if (stampChanged) {
    // History never crosses a session change, and the drag of the old session ends
    // without writing the old settings over the new ones.
    suppressUiStateWrite = true;
    endDrag(true);
    suppressUiStateWrite = false;
    for (SlotHistory& history : histories) {
      history.undo.clear();
      history.redo.clear();
    }
  } else {
    followSlots(read);
  }
  // endDrag may have re-entered the host; what was read is still what is adopted.
  uiState = read.record.uiState;
  sessionStamp = read.sessionStamp;
  activeSlot = read.record.activeSlot ? 1 : 0;
  seenSlotCopies = read.slotCopies;
  selectedPoint = int(uiState.selectedPoint);

  const vst3::ViewRect wanted = pixelRectForWidth(int(uiState.editorWidth));
  if (!platform->hasWindow()) {
    setViewRect(wanted);
  } else if (allowResize && stampChanged && plugFrame != nullptr &&
             int(uiState.editorWidth) != unitsFor(canvasRect.width)) {
    askHostFor(wanted, int(uiState.editorWidth));
  }
}

// A state the host loaded since the view last looked: adopted now, without a request (the
// caller is about to size the view). Within one session nothing changes here: the size the
// host last told the view stays.
void RackWindowsView::adoptNewSession() {
  if (sessionAccess == nullptr || sessionAccess->getSessionRecord(&sessionRead) != vst3::kResultOk) return;
  if (sessionRead.sessionStamp != sessionStamp) syncFromSession(false);
}

// Switches and copies within one session, made here, in another editor or by the host,
// however many since the last read. A drag on the slot that stops playing (or was
// overwritten) ends first, so its step joins that slot's history; the histories follow the
// slots themselves, and a copy is a step of the slot it overwrote (undone there, it brings
// back what the slot held before the last copy).
void RackWindowsView::followSlots(const nimbelsession::SessionSnapshot& read) {
  const auto playing = std::size_t(activeSlot);
  if ((read.record.activeSlot ? 1 : 0) != activeSlot) {
    // The slot that played is the stored one now: the step compares with its values there.
    ParameterValues stored{};
    delegate.getParameterValues(&stored);  // for the bypass, which belongs to no slot
    std::copy(read.record.otherSlotValues.begin(), read.record.otherSlotValues.end(), stored.begin());
    endDrag(true, &stored);
  } else if (read.slotCopies[playing] != seenSlotCopies[playing]) {
    endDrag(true);
  }
  ParameterValues playingNow{};
  delegate.getParameterValues(&playingNow);
  const std::size_t playingAfter = read.record.activeSlot ? 1 : 0;
  for (std::size_t slot = 0; slot < histories.size(); ++slot) {
    if (read.slotCopies[slot] == seenSlotCopies[slot]) continue;
    ParameterValues before = playingNow, after = playingNow;  // the bypass belongs to no slot
    std::copy(read.valuesBeforeCopy[slot].begin(), read.valuesBeforeCopy[slot].end(), before.begin());
    if (slot != playingAfter)
      std::copy(read.record.otherSlotValues.begin(), read.record.otherSlotValues.end(), after.begin());
    recordStep(histories[slot], before, after);
  }
}

void RackWindowsView::saveUiState() {
  if (sessionAccess == nullptr || suppressUiStateWrite) return;
  storeUiState();
}

// Sends the settings as they are; a refusal (the stamp moved) is repaired by the next sync.
void RackWindowsView::storeUiState() {
  uiState.selectedPoint = std::uint32_t(std::clamp(selectedPoint, 0, nimbellab::kPatternPointCount - 1));
  sessionAccess->setEditorUiState(&uiState, sessionStamp);
}

// --- Frame timer and paint ------------------------------------------------------------------

void RackWindowsView::onFrameTick() {
  try {
    onFrameTimer();
  } catch (...) {
  }
}

// A tick repaints only when a paint would draw something else than the last one did: an
// idle editor costs its host next to nothing.
void RackWindowsView::onFrameTimer() {
  if (requestTicks > 0 && --requestTicks == 0) forgetUnansweredRequest();
  syncFromSession(true);
  askForFittedSize();
  pollScope();
  if (!lastPainted.paintsTheSame(currentPaintInput(canvasRect.width, canvasRect.height))) invalidate();
}

void RackWindowsView::pollScope() {
  std::fill(scopePoll.records.begin(), scopePoll.records.end(), nimbelscope::ScopeRecord{});
  scopePoll.recordCount = 0;
  scopePoll.version = nimbelscope::kScopeSnapshotVersion;
  float sampleRate = 48000.0f;
  if (!delegate.getScopeSnapshot(&scopePoll, &sampleRate)) return;
  scopeSnapshot = scopePoll;
  scopeSampleRate = sampleRate;
  scopeReceived = true;
  const std::uint32_t count = std::min<std::uint32_t>(scopeSnapshot.recordCount, nimbelscope::kScopeCapacity);
  const std::uint64_t newest = count == 0 ? 0 : scopeSnapshot.records[count - 1].recordIndex;
  if (newest != lastScopeStamp) {
    lastScopeStamp = newest;
    lastScopeChangeTick = platform->tickMs();
  }
}

// Everything a paint of the view reads now.
PaintInput RackWindowsView::currentPaintInput(int pixelWidth, int pixelHeight) {
  PaintInput input;
  input.viewWidth = unitsFor(pixelWidth);
  input.viewHeight = unitsFor(pixelHeight);
  delegate.getParameterValues(&input.values);
  input.scopeSnapshot = scopeReceived ? &scopeSnapshot : nullptr;
  input.scopeReceived = scopeReceived;
  input.scopeConnected = delegate.isScopeConnected();
  input.nowTickMs = platform->tickMs();
  input.lastScopeChangeTickMs = lastScopeChangeTick;
  input.selectedPoint = selectedPoint;
  input.activeSlot = activeSlot;
  input.uiState = uiState;
  input.undoEmpty = undoStack().empty();
  input.redoEmpty = redoStack().empty();
  input.images = EditorImages{&productLogo,          &makerLogo,           &makeGrainTexture50(),
                              &makeGrainTexture18(), &makeGrainTexture65(), &makeKnobFaceTexture()};
  if (sessionAccess != nullptr && sessionAccess->getSessionRecord(&sessionRead) == vst3::kResultOk)
    input.session = &sessionRead.record;
  return input;
}

void RackWindowsView::onPaint(DrawingSurface& surface, int pixelWidth, int pixelHeight) {
  try {
    PaintInput input = currentPaintInput(pixelWidth, pixelHeight);
    selectedPoint = paintEditor(surface, input);
    lastPainted.keep(input);
  } catch (...) {
  }
}

}  // namespace zavo::nimbeleditor
