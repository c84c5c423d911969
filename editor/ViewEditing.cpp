// The editing model: committing a set of values as complete host edits, the undo history,
// value constraints, the two envelope graphs under the mouse, and point add/remove/cycle.

#include <algorithm>
#include <cmath>

#include "editor/EnvelopeGraph.h"
#include "editor/Layout.h"
#include "editor/RackWindowsView.h"
#include "engine/EnvelopeShape.h"
#include "parameters/ValueConversion.h"

namespace zavo::nimbeleditor {

namespace {

namespace L = layout;
using namespace nimbellab;

// The strip's hit zone reaches over its help line; the graph's is the graph grown by 14.
inline constexpr RectF kPointStripHitZone{76, 390, 1002, 73};
inline constexpr float kGraphHitMargin = 14.0f;
inline constexpr float kPickRadiusSquared = 225.0f;
inline constexpr float kMinPointGap = 0.0011f;  // of the cycle, between neighbouring times
inline constexpr float kDoubleClickInset = 0.0012f;
inline constexpr float kNodeSpanMargin = 0.05f;

bool contains(RectF rect, float x, float y) {
  return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

RectF grown(RectF rect, float margin) {
  return RectF{rect.x - margin, rect.y - margin, rect.width + 2.0f * margin, rect.height + 2.0f * margin};
}

float plainOf(const ParameterValues& v, int index) { return toPlain(index, v[std::size_t(index)]); }

// The custom pair's return is held this far after its hold, as the envelope builder holds it.
inline constexpr float kMinReturnLengthPercent = 1.0f;

bool isPointTime(int index) {
  return index >= kPatternFirstPoint && index <= patternCurveIndex(kPatternPointCount - 1) &&
         (index - kPatternFirstPoint) % 3 == 0;
}

// Exact comparison of the values undo restores (every one but the bypass); NaN differs.
bool sameSessionValues(const ParameterValues& a, const ParameterValues& b) {
  for (int i = 0; i < kLabBypass; ++i)
    if (!(a[std::size_t(i)] == b[std::size_t(i)])) return false;
  return true;
}

}  // namespace

// --- Commit and history ---------------------------------------------------------------------

bool RackWindowsView::sessionRecordReadable() {
  return sessionAccess != nullptr && sessionAccess->getSessionRecord(&sessionRead) == vst3::kResultOk;
}

// Whether the record moved on from what the view last adopted: a new session, another slot
// playing, or a slot overwritten by a copy.
bool RackWindowsView::sessionMovedOn() {
  if (!sessionRecordReadable()) return false;
  return sessionRead.sessionStamp != sessionStamp || (sessionRead.record.activeSlot ? 1 : 0) != activeSlot ||
         sessionRead.slotCopies != seenSlotCopies;
}

bool RackWindowsView::sessionStampStillCurrent() {
  return sessionAccess->getSessionRecord(&sessionRead) == vst3::kResultOk &&
         sessionRead.sessionStamp == sessionStamp;
}

// Sends every changed value but the bypass as its own complete gesture. Stops as soon as
// the host has applied a new state meanwhile (then the view follows the new session and
// records nothing). Values worked out before a switch or copy the view has not followed yet
// are dropped too: their step would land in the wrong slot's history. True when the commit
// ran to its end.
bool RackWindowsView::commitValues(const ParameterValues& target, bool recordUndo) {
  if (sessionMovedOn()) {
    syncFromSession(true);
    return false;
  }
  endDrag(true);
  ParameterValues before{};
  delegate.getParameterValues(&before);
  for (int i = 0; i < kLabBypass; ++i) {
    if (sessionAccess != nullptr && !sessionStampStillCurrent()) {
      syncFromSession(true);
      return false;
    }
    const float value = target[std::size_t(i)];
    if (before[std::size_t(i)] == value) continue;
    if (delegate.beginParameterEdit(i)) {
      delegate.performParameterEdit(i, value);
      delegate.endParameterEdit(i);
    }
  }
  if (sessionAccess != nullptr && !sessionStampStillCurrent()) {
    syncFromSession(true);
    return false;
  }
  if (recordUndo) pushUndo(before);
  invalidate();
  saveUiState();
  return true;
}

void RackWindowsView::pushUndo(const ParameterValues& previous, const ParameterValues* slotValues) {
  ParameterValues current{};
  if (slotValues != nullptr) current = *slotValues;
  else delegate.getParameterValues(&current);
  recordStep(histories[std::size_t(activeSlot)], previous, current);
}

void RackWindowsView::recordStep(SlotHistory& history, const ParameterValues& previous,
                                 const ParameterValues& current) {
  if (sameSessionValues(current, previous)) return;  // a step that would restore nothing
  if (history.undo.size() >= kUndoDepth) history.undo.erase(history.undo.begin());
  history.undo.push_back(previous);
  history.redo.clear();
}

// atClick: the values when the click began; they become the step back. Nothing moves to the
// other stack when the commit stopped at a session change (which emptied both stacks).
void RackWindowsView::undo(const ParameterValues& atClick) {
  if (undoStack().empty()) return;
  const ParameterValues snapshot = undoStack().back();
  undoStack().pop_back();
  if (!commitValues(snapshot, false)) return;
  if (redoStack().size() >= kUndoDepth) redoStack().erase(redoStack().begin());
  redoStack().push_back(atClick);
}

void RackWindowsView::redo(const ParameterValues& atClick) {
  if (redoStack().empty()) return;
  const ParameterValues snapshot = redoStack().back();
  redoStack().pop_back();
  if (!commitValues(snapshot, false)) return;
  if (undoStack().size() >= kUndoDepth) undoStack().erase(undoStack().begin());
  undoStack().push_back(atClick);
}

void RackWindowsView::setParameterPlain(int index, float plain) {
  ParameterValues v{};
  delegate.getParameterValues(&v);
  v[std::size_t(index)] = constrainValue(v, index, toNormalized(index, plain));
  commitValues(v, true);
}

// Before an edit of hold or return: a built-in shape (or a custom pair whose return the
// envelope builder holds after the hold) becomes the custom pair that plays, as one step, so
// that the edit starts from what is drawn and shown. Nothing to do while multi-point points
// shape the envelope. False when a new session arrived meanwhile (no edit then).
bool RackWindowsView::adoptHoldAndReturnInEffect(const ParameterValues& v) {
  if (multiPointActive(v)) return true;
  ParameterValues custom = withHoldAndReturnInEffect(v);
  custom[kCustomShape] = 1.0f;
  if (custom == v) return true;
  return commitValues(custom, true);
}

// Point times keep their order: the first point sits at 0, the last at 1, the others stay
// the minimum gap away from their neighbours. A custom pair's hold stays one percent before
// its return and the return one percent after the hold. Everything else lands on its grid.
float RackWindowsView::constrainValue(const ParameterValues& v, int index, float normalized) const {
  if (isHoldOrReturn(index) && switchOn(v, kCustomShape) && !multiPointActive(v)) {
    const float x = toPlain(index, quantizeNormalized(index, normalized));
    if (index == kSyncHold) {
      const float highest = snapPlain(kSyncHold, plainOf(v, kSyncReturn) - kMinReturnLengthPercent);
      return toNormalized(kSyncHold, std::min(x, highest));
    }
    const float lowest = snapPlain(kSyncReturn, plainOf(v, kSyncHold) + kMinReturnLengthPercent);
    return toNormalized(kSyncReturn, std::max(x, lowest));
  }
  if (multiPointActive(v) && isPointTime(index)) {
    const int k = (index - kPatternFirstPoint) / 3;
    const int count = pointCount(v);
    if (k == 0) return 0.0f;
    if (k == count - 1) return 1.0f;
    if (k < count) {
      const MultiPointEnvelope& block = buildEnvelopeShape(v).multiPoint;
      const float lower = 100.0f * block.points[std::size_t(k - 1)].time + 100.0f * kMinPointGap;
      const float upper = 100.0f * block.points[std::size_t(k + 1)].time - 100.0f * kMinPointGap;
      const float x = toPlain(index, normalized);
      return toNormalized(index, x > upper ? upper : (x < lower ? lower : x));
    }
  }
  return quantizeNormalized(index, normalized);
}

// --- Points ---------------------------------------------------------------------------------

// A negative time inserts midway after the selected point.
void RackWindowsView::addPoint(float time) {
  ParameterValues v{};
  delegate.getParameterValues(&v);
  if (!multiPointActive(v)) return;
  MultiPointEnvelope block = buildEnvelopeShape(v).multiPoint;
  const int count = block.count;
  if (count >= kMultiPointMaxCount) return;
  const auto timeAt = [&block](int k) { return block.points[std::size_t(k)].time; };

  int t = count - 1;
  if (time < 0.0f) {
    t = std::clamp(selectedPoint + 1, 1, count - 1);
    time = (timeAt(t - 1) + timeAt(t)) / 2.0f;
  } else {
    for (int k = 1; k < count; ++k) {
      if (timeAt(k) >= time) {
        t = k;
        break;
      }
    }
  }
  if (time <= timeAt(t - 1) + kMinPointGap || time >= timeAt(t) - kMinPointGap) return;  // too close

  // The new point sits on the current curve, so inserting it changes nothing audible.
  const float level = envelopeShapeAt(v, double(time));
  for (int k = count; k > t; --k) block.points[std::size_t(k)] = block.points[std::size_t(k - 1)];
  block.points[std::size_t(t)] = MultiPointPoint{time, level, kSegmentSmooth};
  block.count = count + 1;
  writeBackPoints(v, block, t);
}

// The first and the last point stay, and so do at least two points.
void RackWindowsView::removeSelectedPoint() {
  ParameterValues v{};
  delegate.getParameterValues(&v);
  if (!multiPointActive(v)) return;
  MultiPointEnvelope block = buildEnvelopeShape(v).multiPoint;
  const int count = block.count;
  const int s = selectedPoint;
  if (count <= kMultiPointMinCount || s <= 0 || s >= count - 1) return;
  for (int k = s; k < count - 1; ++k) block.points[std::size_t(k)] = block.points[std::size_t(k + 1)];
  block.count = count - 1;
  writeBackPoints(v, block, std::min(s, block.count - 1));
}

// Points at or beyond the new count keep their old parameter values.
void RackWindowsView::writeBackPoints(ParameterValues v, const MultiPointEnvelope& block, int newSelection) {
  v[kPatternCount] = (snapPlain(kPatternCount, float(block.count)) - 2.0f) / 10.0f;
  for (int k = 0; k < block.count; ++k) {
    const MultiPointPoint& point = block.points[std::size_t(k)];
    v[std::size_t(patternPhaseIndex(k))] = toNormalized(patternPhaseIndex(k), point.time * 100.0f);
    v[std::size_t(patternCutIndex(k))] = toNormalized(patternCutIndex(k), point.cut * 100.0f);
    v[std::size_t(patternCurveIndex(k))] = toNormalized(patternCurveIndex(k), float(point.segmentType));
  }
  selectedPoint = newSelection;
  commitValues(v, true);
}

// step -> linear -> smooth -> step. The stored selection may point past the points (a tick
// adopted it before a paint clamped it): it is clamped here too, never an unused point.
void RackWindowsView::cycleSelectedSegment() {
  ParameterValues v{};
  delegate.getParameterValues(&v);
  selectedPoint = clampSelectedPoint(selectedPoint, v);
  const int index = patternCurveIndex(selectedPoint);
  setParameterPlain(index, float((int(plainOf(v, index)) + 1) % 3));
}

// --- Graphs under the mouse -----------------------------------------------------------------

RectF RackWindowsView::dragGraphRect(bool multiPoint) const {
  return multiPoint && dragInStrip ? L::pointStrip : L::envelopeGraph;
}

// Reached for clicks no other region took while a curve applies. The large graph shows the
// envelope in Sync mode only (Kick shows the scope there), so only then does it take
// clicks; the point strip works wherever it is drawn.
void RackWindowsView::onGraphButtonDown(float x, float y, bool isRight, bool isDouble, const ParameterValues& v) {
  const bool multiPoint = multiPointActive(v);
  dragInStrip = multiPoint && contains(kPointStripHitZone, x, y);
  if (!dragInStrip && editorMode(v) != EditorMode::Sync) return;
  const RectF r = dragGraphRect(multiPoint);
  if (!contains(grown(r, kGraphHitMargin), x, y)) return;

  if (isDouble && multiPoint) {
    addPoint(std::clamp((x - r.x) / r.width, kDoubleClickInset, 1.0f - kDoubleClickInset));
    return;
  }

  // Lower handles win among equal distances.
  const float depthScale = dragInStrip ? 1.0f : plainOf(v, kDepth) / kGraphDepthRangeDb;
  const EnvelopeHandles handles = envelopeHandles(v);
  float best = kPickRadiusSquared;
  int picked = -1;
  for (int k = 0; k < handles.count; ++k) {
    const PointF f = handles.fractions[std::size_t(k)];
    const float dx = r.x + r.width * f.x - x;
    const float dy = r.y + r.height * f.y * depthScale - y;
    if (dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      picked = k;
    }
  }
  if (picked < 0) {
    if (isRight) showGridMenu(RectF{x, y, 1, 1}, multiPoint);
    return;
  }

  selectedPoint = picked;
  if (isRight) {
    if (multiPoint) cycleSelectedSegment();
    else saveUiState();  // a picked sync handle stays selected across ticks
    return;
  }
  beginHandleDrag(picked, v);
  if (!dragging) return;
  dragHandle = picked;
  // The handle follows the pointer's motion from here: grabbing it beside its centre moves
  // nothing.
  const PointF f = handles.fractions[std::size_t(picked)];
  dragGrabOffset = PointF{r.x + r.width * f.x - x, r.y + r.height * f.y * depthScale - y};
}

void RackWindowsView::beginHandleDrag(int handle, const ParameterValues& v) {
  if (multiPointActive(v)) {
    const int count = pointCount(v);
    if (handle == 0 || handle == count - 1) beginDrag(patternCutIndex(handle), -1);  // their times are fixed
    else beginDrag(patternPhaseIndex(handle), patternCutIndex(handle));
    dragMultiPoint = true;
    return;
  }
  if (!adoptHoldAndReturnInEffect(v)) return;  // a new session arrived: no drag on it
  if (handle == 2) beginDrag(kSyncNodePosition, kSyncNodeDepth);
  else beginDrag(handle == 1 ? kSyncReturn : kSyncHold, -1);
  dragMultiPoint = false;
}

void RackWindowsView::onGraphDrag(float x, float y, const ParameterValues& v) {
  const bool multiPoint = multiPointActive(v);
  if (multiPoint != dragMultiPoint) {  // the host switched the pattern under the drag
    endDrag(true);
    return;
  }
  const RectF r = dragGraphRect(multiPoint);
  const EnvelopeShape shape = buildEnvelopeShape(v);
  x += dragGrabOffset.x;
  y += dragGrabOffset.y;
  float u = std::clamp((x - r.x) / r.width, 0.0f, 1.0f);
  const float scale = dragInStrip ? 1.0f : kGraphDepthRangeDb / std::max(plainOf(v, kDepth), 0.1f);
  const float w = std::clamp((y - r.y) / r.height * scale, 0.0f, 1.0f);  // downward: more cut
  const std::uint32_t divisions = multiPoint ? uiState.pointGridDivisions : uiState.syncGridDivisions;
  if (divisions > 0) u = std::round(float(divisions) * u) / float(divisions);  // horizontal only

  if (!multiPoint) {
    if (dragHandle == 2) {
      const float span = float(shape.returnPhase - shape.hold);
      const float p = std::clamp((u - float(shape.hold)) / span, kNodeSpanMargin, 1.0f - kNodeSpanMargin);
      delegate.performParameterEdit(kSyncNodePosition, toNormalized(kSyncNodePosition, p * 100.0f));
      const float depth = shape.invert ? 1.0f - w : w;
      delegate.performParameterEdit(kSyncNodeDepth, toNormalized(kSyncNodeDepth, depth * 100.0f));
    } else {
      const float dragged = toNormalized(dragParameter, u * 100.0f);
      delegate.performParameterEdit(dragParameter, constrainValue(v, dragParameter, dragged));
    }
    return;
  }

  const MultiPointEnvelope& block = shape.multiPoint;
  const int k = dragHandle;
  if (k >= block.count) {  // the points changed under the drag
    endDrag(true);
    return;
  }
  float t = u;
  if (k == 0) t = 0.0f;
  else if (k == block.count - 1) t = 1.0f;
  else if (u > block.points[std::size_t(k + 1)].time - kMinPointGap) t = block.points[std::size_t(k + 1)].time - kMinPointGap;
  else if (u < block.points[std::size_t(k - 1)].time + kMinPointGap) t = block.points[std::size_t(k - 1)].time + kMinPointGap;
  if (dragSecondParameter >= 0) delegate.performParameterEdit(dragParameter, toNormalized(dragParameter, t * 100.0f));
  const int cutParameter = dragSecondParameter >= 0 ? dragSecondParameter : dragParameter;
  delegate.performParameterEdit(cutParameter, toNormalized(cutParameter, w * 100.0f));
}

}  // namespace zavo::nimbeleditor
