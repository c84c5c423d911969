// Mouse, wheel and keys: the order in which a click is tested against the editor's regions,
// knob drags, the wheel step, Delete and Escape, and the menus a click opens.

#include <algorithm>
#include <array>
#include <cmath>

#include "controller/FactoryPresets.h"
#include "editor/Layout.h"
#include "editor/RackWindowsView.h"
#include "parameters/ValueConversion.h"

namespace zavo::nimbeleditor {

namespace {

namespace L = layout;
using namespace nimbellab;

// Regions are half-open: the right and bottom edges belong to the next region.
bool contains(RectF rect, float x, float y) {
  return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

inline constexpr float kKnobHitMargin = 14.0f;
inline constexpr float kKnobDragSpan = 180.0f;  // logical units for the whole normalized range
inline constexpr float kFineDragFactor = 0.15f;
inline constexpr float kFineWheelFactor = 0.1f;

bool inKnobZone(const ControlSpec& control, float x, float y) {
  const float half = control.radius + kKnobHitMargin;
  const RectF square{control.centerX - half, control.centerY - half, 2.0f * half, 2.0f * half};
  return contains(square, x, y) || contains(control.valueBox, x, y);
}

constexpr std::array<float, 6> kZoomFactors = {0.5f, 0.75f, 0.85f, 1.0f, 1.25f, 1.5f};
constexpr std::array<std::uint32_t, 4> kSyncGridValues = {0, 4, 8, 16};
constexpr std::array<std::uint32_t, 4> kPointGridValues = {0, 8, 16, 32};

int zoomWidth(std::size_t item) { return int(std::lround(double(kZoomFactors[item]) * double(kCanvasWidth))); }

// The menu items to mark: the zoom step of the stored editor width and the grid in use, or
// -1 (no mark) for a width between the steps.
int zoomItemOf(std::uint32_t editorWidth) {
  for (std::size_t i = 0; i < kZoomFactors.size(); ++i)
    if (zoomWidth(i) == int(editorWidth)) return int(i);
  return -1;
}
int gridItemOf(const std::array<std::uint32_t, 4>& grids, std::uint32_t divisions) {
  const auto found = std::find(grids.begin(), grids.end(), divisions);
  return found == grids.end() ? -1 : int(found - grids.begin());
}

float plainOf(const ParameterValues& v, int index) { return toPlain(index, v[std::size_t(index)]); }

}  // namespace

// --- Platform reports -----------------------------------------------------------------------

void RackWindowsView::onButtonDownPixels(int pixelX, int pixelY, bool isRight, bool isDouble) {
  try {
    const PointF p = toLogical(pixelX, pixelY);
    onButtonDown(p.x, p.y, isRight, isDouble);
  } catch (...) {
  }
}

void RackWindowsView::onPointerMovePixels(int pixelX, int pixelY) {
  try {
    const PointF p = toLogical(pixelX, pixelY);
    onPointerMove(p.x, p.y);
  } catch (...) {
  }
}

void RackWindowsView::onButtonUp() {
  try {
    endGesture(true);
  } catch (...) {
  }
}

void RackWindowsView::onCaptureLost() {
  try {
    endGesture(false);
  } catch (...) {
  }
}

bool RackWindowsView::onWindowKeyDown(int keyCode) {
  try {
    return onKey(keyCode);
  } catch (...) {
    return false;
  }
}

void RackWindowsView::onWheelPixels(int delta, int pixelX, int pixelY) {
  try {
    const PointF p = toLogical(pixelX, pixelY);
    onWheelStep(delta, p.x, p.y);
  } catch (...) {
  }
}

// --- The click table ------------------------------------------------------------------------

void RackWindowsView::onButtonDown(float x, float y, bool isRight, bool isDouble) {
  endDrag(true);
  syncFromSession(true);
  if (platform->hasWindow()) platform->takeKeyboardFocus();  // so that Delete and Escape arrive

  const ParameterValues v = [this] {
    ParameterValues values{};
    delegate.getParameterValues(&values);
    return values;
  }();
  const EditorMode mode = editorMode(v);

  if (clickHeader(x, y, isRight, v, mode)) return;
  if (clickWorkflow(x, y, isRight, v, mode)) return;
  if (clickLowerPanel(x, y, v, mode)) return;
  if (clickKnob(x, y, isRight, isDouble, v)) return;
  if (curveApplicable(v)) onGraphButtonDown(x, y, isRight, isDouble, v);
}

// Mode tabs, reference toggle, zoom, preset and the A/B slots. True when the click ended.
bool RackWindowsView::clickHeader(float x, float y, bool isRight, const ParameterValues& v, EditorMode mode) {
  for (int tab = 0; tab < 3; ++tab) {
    if (!contains(L::modeTab(tab), x, y)) continue;
    if (isRight) return true;
    ParameterValues target = v;
    target[kLiveDucking] = tab == 2 ? 1.0f : 0.0f;
    if (tab < 2) target[kMode] = toNormalized(kMode, float(tab));
    commitValues(target, true);
    return true;
  }
  if (isRight) return false;  // every other header region lets the right button through
  // The toggle belongs to the reference overlay, drawn in Sync while the record can be read.
  if (mode == EditorMode::Sync && contains(L::referenceToggle, x, y) && sessionRecordReadable()) {
    uiState.showReference = uiState.showReference != 0 ? 0u : 1u;
    saveUiState();
    invalidate();
    return true;
  }
  if (contains(L::zoomBox, x, y)) {
    showZoomMenu();
    return true;
  }
  if (contains(L::presetBox, x, y)) {
    showPresetMenu();
    return true;
  }
  const bool slotA = contains(L::slotAButton, x, y);
  if (slotA || contains(L::slotBButton, x, y)) {
    if (sessionAccess != nullptr) sessionAccess->selectSlot(!slotA);
    syncFromSession(false);
    invalidate();
    return true;
  }
  if (contains(L::slotCopyButton, x, y)) {
    if (sessionAccess != nullptr) sessionAccess->copyActiveSlot();
    return true;
  }
  return false;
}

// Detector, follow/curve, multi-point and division buttons.
bool RackWindowsView::clickWorkflow(float x, float y, bool isRight, const ParameterValues& v, EditorMode mode) {
  if (mode == EditorMode::Live) {
    for (int detector = 0; detector < 3; ++detector) {
      if (!contains(L::detectorButton(detector), x, y)) continue;
      if (!isRight) setParameterPlain(kKeyDetector, float(detector));
      return true;
    }
  }
  if (mode == EditorMode::Kick) {
    if (contains(L::followButton, x, y)) {
      setParameterPlain(kKickBehavior, 0.0f);
      return true;
    }
    if (contains(L::curveButton, x, y)) {
      setParameterPlain(kKickBehavior, 1.0f);
      return true;
    }
  }
  if (mode != EditorMode::Live && curveApplicable(v) && contains(L::multiPointButton, x, y)) {
    setParameterPlain(kPatternEnabled, switchOn(v, kPatternEnabled) ? 0.0f : 1.0f);
    return true;
  }
  if (mode != EditorMode::Live && !isRight && contains(L::divisionButton, x, y)) {
    showDivisionMenu(v);
    return true;
  }
  return false;
}

// Undo/redo, the point buttons and the shape buttons, each only where the paint draws it
// (the lower panel in the right layout, the graph panel's buttons in Sync). The right
// button acts like the left.
bool RackWindowsView::clickLowerPanel(float x, float y, const ParameterValues& v, EditorMode mode) {
  const bool curve = curveApplicable(v);
  const bool multiPoint = multiPointActive(v);
  if (curve && !undoStack().empty() && contains(L::undoButton, x, y)) {
    undo(v);
    return true;
  }
  if (curve && !redoStack().empty() && contains(L::redoButton, x, y)) {
    redo(v);
    return true;
  }
  if (multiPoint) {
    if (contains(L::gridButton, x, y)) {
      showGridMenu(L::gridButton, true);
      return true;
    }
    if (contains(L::addPointButton, x, y)) {
      addPoint(-1.0f);
      return true;
    }
    if (contains(L::removePointButton, x, y)) {
      removeSelectedPoint();
      return true;
    }
    if (contains(L::segmentButton, x, y)) {
      cycleSelectedSegment();
      return true;
    }
  }
  if (!curve || multiPoint) return false;

  for (int shape = 0; shape < kBuiltInShapeCount; ++shape) {
    if (!contains(L::shapeButton(shape), x, y)) continue;
    ParameterValues target = v;
    target[kShape] = toNormalized(kShape, float(shape));
    target[kCustomShape] = 0.0f;
    commitValues(target, true);
    return true;
  }
  if (contains(L::customShapeButton, x, y)) {
    setParameterPlain(kCustomShape, switchOn(v, kCustomShape) ? 0.0f : 1.0f);
    return true;
  }
  // Invert and the node turn the shape that plays into a custom one (a built-in shape keeps
  // its own hold and return), in the same step. The graph panel's copy of Invert is drawn
  // over the Sync graph only (Kick shows the scope).
  if (contains(L::shapeInvertButton, x, y) || (mode == EditorMode::Sync && contains(L::graphInvertButton, x, y))) {
    ParameterValues target = withHoldAndReturnInEffect(v);
    target[kCustomShape] = 1.0f;
    target[kSyncInvert] = switchOn(v, kSyncInvert) ? 0.0f : 1.0f;
    commitValues(target, true);
    return true;
  }
  if (mode == EditorMode::Sync && contains(L::syncNodeButton, x, y)) {
    ParameterValues target = withHoldAndReturnInEffect(v);
    target[kCustomShape] = 1.0f;
    target[kSyncNodeEnabled] = switchOn(v, kSyncNodeEnabled) ? 0.0f : 1.0f;
    commitValues(target, true);
    return true;
  }
  return false;
}

// A knob of the deck: the right button or a double click resets it, a left click drags it.
bool RackWindowsView::clickKnob(float x, float y, bool isRight, bool isDouble, const ParameterValues& v) {
  for (const ControlSpec& control : buildControlList(v, selectedPoint)) {
    if (!inKnobZone(control, x, y)) continue;
    const int parameter = control.paramIndex;
    if (isHoldOrReturn(parameter) && !adoptHoldAndReturnInEffect(v)) return true;
    if (isRight || isDouble) {
      setParameterPlain(parameter, HostParameters::spec(parameter).defaultValue);
      return true;
    }
    ParameterValues fresh{};
    delegate.getParameterValues(&fresh);
    dragStartY = y;
    dragStartValue = fresh[std::size_t(parameter)];
    beginDrag(parameter, -1);
    return true;
  }
  return false;
}

// --- Drags ----------------------------------------------------------------------------------

void RackWindowsView::beginDrag(int first, int second) {
  endDrag(true);
  delegate.getParameterValues(&dragOrigin);
  if (!delegate.beginParameterEdit(first)) return;
  dragParameter = first;
  if (second >= 0 && !delegate.beginParameterEdit(second)) {
    delegate.endParameterEdit(first);
    dragParameter = -1;
    return;
  }
  dragSecondParameter = second;
  dragging = true;
  dragMode = editorMode(dragOrigin);
  if (platform->hasWindow()) platform->captureMouse();
}

// A switch or copy made elsewhere since the last tick ends the drag first, as a step of the
// slot it was made on.
void RackWindowsView::endGesture(bool releaseCapture) {
  syncFromSession(true);
  endDrag(releaseCapture);
}

void RackWindowsView::endDrag(bool releaseCapture, const ParameterValues* slotValues) {
  if (dragging) {
    dragging = false;
    const int first = dragParameter;
    const int second = dragSecondParameter;
    dragParameter = -1;
    dragSecondParameter = -1;
    delegate.endParameterEdit(first);
    if (second >= 0) delegate.endParameterEdit(second);
    pushUndo(dragOrigin, slotValues);
  }
  dragHandle = -1;
  if (releaseCapture && platform->hasWindow() && platform->hasMouseCapture()) platform->releaseMouse();
  saveUiState();  // the selected point outlives every gesture
}

void RackWindowsView::onPointerMove(float x, float y) {
  if (!dragging) return;
  // A new session, a switch or a copy (here, in another editor) ends the drag before it
  // writes into values that are no longer the ones it began on.
  if (sessionMovedOn()) {
    syncFromSession(true);
    if (!dragging) return;
  }
  ParameterValues v{};
  delegate.getParameterValues(&v);
  if (editorMode(v) != dragMode) {  // e.g. the host switched the trigger under the drag
    endDrag(true);
    return;
  }
  if (dragHandle < 0) {
    const float factor = platform->isShiftDown() ? kFineDragFactor : 1.0f;
    const float u = std::clamp((dragStartY - y) / kKnobDragSpan * factor + dragStartValue, 0.0f, 1.0f);
    delegate.performParameterEdit(dragParameter, constrainValue(v, dragParameter, u));
  } else {
    onGraphDrag(x, y, v);
  }
  invalidate();
}

// --- Wheel and keys -------------------------------------------------------------------------

// One step per wheel message, whatever the delta's size.
void RackWindowsView::onWheelStep(int delta, float x, float y) {
  syncFromSession(true);  // the step belongs to the slot that plays now
  ParameterValues v{};
  delegate.getParameterValues(&v);
  for (const ControlSpec& control : buildControlList(v, selectedPoint)) {
    if (!inKnobZone(control, x, y)) continue;
    const int parameter = control.paramIndex;
    if (isHoldOrReturn(parameter)) {
      if (!adoptHoldAndReturnInEffect(v)) return;
      delegate.getParameterValues(&v);
    }
    const ParameterSpec& spec = HostParameters::spec(parameter);
    // A hundredth of the range, with Shift a tenth of that, and never less than one grid
    // step: a notch always moves the value, unless it is at its limit.
    float step = std::max((spec.maxValue - spec.minValue) / 100.0f, spec.interval);
    if (platform->isShiftDown()) step = std::max(step * kFineWheelFactor, spec.interval);
    if (delta <= 0) step = -step;
    setParameterPlain(parameter, plainOf(v, parameter) + step);
    return;
  }
}

// Keys also reach a removed view, whose timer no longer follows the session.
bool RackWindowsView::onKey(int keyCode) {
  syncFromSession(true);
  if (keyCode == kKeyDelete) {
    ParameterValues v{};
    delegate.getParameterValues(&v);
    if (!multiPointActive(v)) return false;
    removeSelectedPoint();
    return true;  // also when nothing could be removed
  }
  if (keyCode == kKeyEscape && dragging) {
    // The gesture's end records the origin, the restore records the dragged state: two
    // steps, so a single undo brings the dragged values back.
    const ParameterValues origin = dragOrigin;
    endDrag(true);
    commitValues(origin, true);
    return true;
  }
  return false;
}

// --- Menus ----------------------------------------------------------------------------------

// The choice arrives later (or at once, where the platform's menu is modal). It is dropped
// when the session changed meanwhile: a loaded project never gets a stale menu's choice.
// Opening a menu is the last thing every caller does: inside a modal menu the host may
// close and release the view, so nothing touches the view after the platform returns.
void RackWindowsView::showPopupMenu(std::vector<std::string> items, RectF anchor, int checkedItem,
                                    MenuAction action) {
  PopupMenuRequest request;
  request.items = std::move(items);
  request.checkedItem = checkedItem;
  request.pixelX = canvasRect.x + int(float(canvasRect.width) * anchor.x / kCanvasWidth);
  request.pixelY = canvasRect.y + int(float(canvasRect.height) * (anchor.y + anchor.height) / kCanvasHeight);
  const std::uint64_t openedIn = sessionStamp;
  const int itemCount = int(request.items.size());
  platform->showPopupMenu(std::move(request), [this, action, openedIn, itemCount](int chosen) {
    try {
      if (chosen < 0 || chosen >= itemCount) return;
      syncFromSession(true);
      if (sessionStamp != openedIn) return;
      (this->*action)(chosen);
    } catch (...) {
    }
  });
}

void RackWindowsView::showZoomMenu() {
  showPopupMenu({"50%", "75%", "85%", "100%", "125%", "150%"}, L::zoomBox, zoomItemOf(uiState.editorWidth),
                &RackWindowsView::onZoomChosen);
}

// The host answers with onSize; without a frame the choice changes nothing. A host whose
// window cannot take that size still keeps the choice for the next open.
void RackWindowsView::onZoomChosen(int item) {
  askHostForWidth(zoomWidth(std::size_t(item)));
}

void RackWindowsView::showPresetMenu() {
  std::vector<std::string> names;
  for (const nimbelcompat::FactoryPreset& preset : nimbelcompat::kFactoryPresets) names.emplace_back(preset.name);
  ParameterValues v{};
  delegate.getParameterValues(&v);
  // The preset the values are, as the box names it; none while it reads "Modified".
  const int current = nimbelcompat::matchFactoryPreset(v).value_or(-1);
  showPopupMenu(std::move(names), L::presetBox, current, &RackWindowsView::onPresetChosen);
}

void RackWindowsView::onPresetChosen(int item) {
  ParameterValues v{};
  delegate.getParameterValues(&v);
  if (nimbelcompat::presetValues(item, v)) commitValues(v, true);
}

void RackWindowsView::showDivisionMenu(const ParameterValues& v) {
  showPopupMenu({"1/8", "1/4", "1/2", "Bar"}, L::divisionButton, choiceValue(v, kDivision),
                &RackWindowsView::onDivisionChosen);
}

void RackWindowsView::onDivisionChosen(int item) { setParameterPlain(kDivision, float(item)); }

void RackWindowsView::showGridMenu(RectF anchor, bool forPoints) {
  if (forPoints) {
    showPopupMenu({"Grid: Free", "Grid: 1/8", "Grid: 1/16", "Grid: 1/32"}, anchor,
                  gridItemOf(kPointGridValues, uiState.pointGridDivisions), &RackWindowsView::onPointGridChosen);
  } else {
    showPopupMenu({"Grid: Free", "Grid: 1/4", "Grid: 1/8", "Grid: 1/16"}, anchor,
                  gridItemOf(kSyncGridValues, uiState.syncGridDivisions), &RackWindowsView::onSyncGridChosen);
  }
}

// The grid is an editor setting, not a parameter: no undo step.
void RackWindowsView::onSyncGridChosen(int item) {
  uiState.syncGridDivisions = kSyncGridValues[std::size_t(item)];
  saveUiState();
  invalidate();
}

void RackWindowsView::onPointGridChosen(int item) {
  uiState.pointGridDivisions = kPointGridValues[std::size_t(item)];
  saveUiState();
  invalidate();
}

}  // namespace zavo::nimbeleditor
