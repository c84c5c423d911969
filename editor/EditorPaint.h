#pragma once
// The editor's complete picture, drawn in a fixed order on any DrawingSurface from one plain
// set of inputs, so that the plug-in's view and an off-screen picture fill it the same way.
// The surface applies the world scale (view size / 1120 x 776) itself; everything here is in
// canvas units.

#include <cstdint>

#include "editor/DrawingSurface.h"
#include "editor/EditorModel.h"
#include "editor/Widgets.h"
#include "parameters/ParameterTable.h"
#include "scope/ScopeCapture.h"
#include "state/ControllerState.h"

namespace zavo::nimbeleditor {

// Everything one paint reads. Nothing is kept from one paint to the next.
struct PaintInput {
  // Size of the view in pixels (zoom text; the surface scales by the same size).
  int viewWidth = 1120;
  int viewHeight = 776;

  // The one values snapshot every region of the paint uses.
  nimbellab::ParameterValues values{};

  // Scope state of the view: the last snapshot received (null: none), whether one was ever
  // received, whether the controller reports a scope connection, and the millisecond ticks
  // (same monotonic clock) of now and of the last change of the newest record.
  const nimbelscope::ScopeSnapshot* scopeSnapshot = nullptr;
  bool scopeReceived = false;
  bool scopeConnected = false;
  std::uint64_t nowTickMs = 0;
  std::uint64_t lastScopeChangeTickMs = 0;

  // Selected multi-point point or sync handle; clamped to the point count by the paint and
  // stored back here.
  int selectedPoint = 1;
  // 0: slot A is active, 1: slot B.
  int activeSlot = 0;
  nimbelcompat::EditorUiState uiState{};
  bool undoEmpty = true;
  bool redoEmpty = true;

  // Any image may be missing; the paint draws without it.
  EditorImages images{};

  // The A/B session record for the reference overlay; null when the view has no session
  // access or reading the record failed (then no overlay at all).
  const nimbelcompat::SessionRecord* session = nullptr;
};

// Records of the scope snapshot a display may read: 0 without a snapshot or with an unknown
// version word, otherwise the record count held to the 512 the snapshot holds.
int usableScopeRecordCount(const nimbelscope::ScopeSnapshot* snapshot);

// Draws the whole editor. Clamps input.selectedPoint to the point count, stores it back and
// returns it.
int paintEditor(DrawingSurface& surface, PaintInput& input);

// A copy of everything a paint read, to tell whether a paint of other inputs would draw the
// same picture (then a view that waits for something to change need not paint at all). The
// clock counts only through the feed's live or paused state.
class PaintInputMemory {
public:
  // Whether `input` paints the picture of the kept inputs; false before any is kept.
  bool paintsTheSame(const PaintInput& input) const;
  void keep(const PaintInput& input);
  void forget() { kept_ = false; }

private:
  bool kept_ = false;
  PaintInput input_{};
  bool feedLive_ = false;
  bool hasScope_ = false, hasSession_ = false;
  nimbelscope::ScopeSnapshot scope_{};
  nimbelcompat::SessionRecord session_{};
};

}  // namespace zavo::nimbeleditor
