#pragma once
// What the editor shows, as pure functions of the parameter values: the editor mode and the
// predicates that decide which panels appear, the rotary controls of the deck, and the texts
// of control values. Painting, hit-testing and wheel handling all ask these same functions.

#include <string>
#include <vector>

#include "editor/DrawingSurface.h"
#include "parameters/ParameterTable.h"

namespace zavo::nimbeleditor {

using nimbellab::ParameterValues;

enum class EditorMode : int { Sync = 0, Kick = 1, Live = 2 };

// Live when liveDucking is on (it wins over mode), else Kick when mode is on, else Sync.
EditorMode editorMode(const ParameterValues& values);
// False only in Live and in Kick with the follow gate: whether an envelope shapes the gain.
bool curveApplicable(const ParameterValues& values);
// patternEnabled on and an envelope applies.
bool multiPointActive(const ParameterValues& values);

// A switch read from its normalized value: on at 0.5 and above (never for NaN).
bool switchOn(const ParameterValues& values, int index);
// A choice shown as a name or compared with a button's index: toPlain truncated toward
// zero, held to the parameter's range (so non-finite or stray values stay usable).
int choiceValue(const ParameterValues& values, int index);
// Points of the multi-point envelope, 2..12.
int pointCount(const ParameterValues& values);
// The selected point held to 0 .. pointCount - 1.
int clampSelectedPoint(int selectedPoint, const ParameterValues& values);

// One rotary control of the deck. A radius above 30 makes a large knob.
struct ControlSpec {
  int paramIndex = 0;
  float centerX = 0, centerY = 0, radius = 0;
  RectF valueBox{};
  const char* label = "";
  bool large() const { return radius > 30.0f; }
  friend bool operator==(const ControlSpec& a, const ControlSpec& b);
};

// The deck's controls for the current mode, in drawing and hit-test order.
std::vector<ControlSpec> buildControlList(const ParameterValues& values, int selectedPoint);

// The values with hold and return replaced by those of the sync envelope in effect: a
// built-in shape's own, or the custom pair with the return at least one percent after the
// hold (as the envelope builder holds it), on their grid. What the boxes and knobs show,
// and what an edit of hold or return starts from.
ParameterValues withHoldAndReturnInEffect(const ParameterValues& values);
bool isHoldOrReturn(int paramIndex);

// "%.1f" of the plain value with the parameter's unit: " dB" for depth, " dBFS" for
// threshold, " ms" for recovery and liveRelease, " %" for everything else.
std::string formatControlValue(const ParameterValues& values, int paramIndex);

// printf-style "%.*f" with a fixed precision, locale-independent; a value that rounds to
// zero has no minus sign.
std::string formatFixed(double value, int precision);

}  // namespace zavo::nimbeleditor
