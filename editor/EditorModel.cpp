#include "editor/EditorModel.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "engine/EnvelopeShape.h"
#include "parameters/ValueConversion.h"

namespace zavo::nimbeleditor {

using namespace nimbellab;

bool operator==(const ControlSpec& a, const ControlSpec& b) {
  return a.paramIndex == b.paramIndex && a.centerX == b.centerX && a.centerY == b.centerY && a.radius == b.radius &&
         a.valueBox == b.valueBox && std::string_view(a.label) == std::string_view(b.label);
}

bool switchOn(const ParameterValues& values, int index) { return values[std::size_t(index)] >= 0.5f; }

int choiceValue(const ParameterValues& values, int index) {
  const ParameterSpec& spec = HostParameters::spec(index);
  const float plain = std::trunc(toPlain(index, values[std::size_t(index)]));
  return int(std::clamp(plain, spec.minValue, spec.maxValue));
}

EditorMode editorMode(const ParameterValues& values) {
  if (switchOn(values, kLiveDucking)) return EditorMode::Live;
  if (switchOn(values, kMode)) return EditorMode::Kick;
  return EditorMode::Sync;
}

bool curveApplicable(const ParameterValues& values) {
  switch (editorMode(values)) {
    case EditorMode::Sync: return true;
    case EditorMode::Kick: return switchOn(values, kKickBehavior);
    case EditorMode::Live: return false;
  }
  return false;
}

bool multiPointActive(const ParameterValues& values) {
  return switchOn(values, kPatternEnabled) && curveApplicable(values);
}

int pointCount(const ParameterValues& values) {
  return std::clamp(choiceValue(values, kPatternCount), 2, kPatternPointCount);
}

int clampSelectedPoint(int selectedPoint, const ParameterValues& values) {
  return std::clamp(selectedPoint, 0, pointCount(values) - 1);
}

namespace {

// The deck's knob positions.
constexpr float kLeftKnobX = 202, kMiddleKnobX = 512, kRightKnobX = 792, kLargeKnobY = 579, kLargeRadius = 47;
constexpr RectF kLeftValueBox{148, 638, 104, 27};
constexpr RectF kMiddleValueBox{458, 638, 104, 27};
constexpr RectF kRightValueBox{738, 638, 108, 27};
constexpr float kSmallKnobX = 772, kUpperSmallY = 552, kLowerSmallY = 625, kSmallRadius = 24;
constexpr RectF kUpperSmallValueBox{810, 541, 108, 28};
constexpr RectF kLowerSmallValueBox{810, 612, 108, 28};

ControlSpec large(int index, const char* label, float x, RectF box) {
  return ControlSpec{index, x, kLargeKnobY, kLargeRadius, box, label};
}
ControlSpec upperSmall(int index, const char* label) {
  return ControlSpec{index, kSmallKnobX, kUpperSmallY, kSmallRadius, kUpperSmallValueBox, label};
}
ControlSpec lowerSmall(int index, const char* label) {
  return ControlSpec{index, kSmallKnobX, kLowerSmallY, kSmallRadius, kLowerSmallValueBox, label};
}

}  // namespace

std::vector<ControlSpec> buildControlList(const ParameterValues& values, int selectedPoint) {
  std::vector<ControlSpec> list;
  const EditorMode mode = editorMode(values);
  if (mode == EditorMode::Live) {
    list.push_back(large(kThreshold, "Threshold", kLeftKnobX, kLeftValueBox));
    list.push_back(large(kLiveRange, "Range", kMiddleKnobX, kMiddleValueBox));
    list.push_back(large(kLiveRelease, "Release", kRightKnobX, kRightValueBox));
    return list;
  }
  list.push_back(large(kDepth, "Depth", kLeftKnobX, kLeftValueBox));
  if (mode == EditorMode::Kick) {
    list.push_back(large(kThreshold, "Threshold", kMiddleKnobX, kMiddleValueBox));
    if (!switchOn(values, kKickBehavior)) {
      list.push_back(large(kRecovery, "Recovery", kRightKnobX, kRightValueBox));
      return list;
    }
  }
  if (switchOn(values, kPatternEnabled)) {
    const int count = pointCount(values);
    const int k = clampSelectedPoint(selectedPoint, values);
    // The first and last points sit at fixed times: only their cut is editable.
    if (k > 0 && k < count - 1) list.push_back(upperSmall(patternPhaseIndex(k), "Time"));
    list.push_back(lowerSmall(patternCutIndex(k), "Cut"));
  } else if (mode == EditorMode::Kick) {
    list.push_back(upperSmall(kSyncHold, "Hold"));
    list.push_back(lowerSmall(kSyncReturn, "Return"));
  }
  return list;
}

ParameterValues withHoldAndReturnInEffect(const ParameterValues& values) {
  const EnvelopeShape shape = buildEnvelopeShape(values);
  ParameterValues shown = values;
  shown[kSyncHold] = toNormalized(kSyncHold, snapPlain(kSyncHold, float(shape.hold * 100.0)));
  shown[kSyncReturn] = toNormalized(kSyncReturn, snapPlain(kSyncReturn, float(shape.returnPhase * 100.0)));
  return shown;
}

bool isHoldOrReturn(int paramIndex) { return paramIndex == kSyncHold || paramIndex == kSyncReturn; }

std::string formatFixed(double value, int precision) {
  // Wide enough for any double in fixed notation.
  std::array<char, 400> buffer{};
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, precision);
  if (result.ec != std::errc()) return "?";
  std::string text(buffer.data(), result.ptr);
  // "-0.0" (a small negative value, or negative zero) reads as a value below zero.
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

std::string formatControlValue(const ParameterValues& values, int paramIndex) {
  if (paramIndex < 0 || paramIndex >= kParameterCount) return {};
  const float plain = toPlain(paramIndex, values[std::size_t(paramIndex)]);
  const char* unit = " %";
  switch (paramIndex) {
    case kDepth: unit = " dB"; break;
    case kThreshold: unit = " dBFS"; break;
    case kRecovery:
    case kLiveRelease: unit = " ms"; break;
    default: break;
  }
  return formatFixed(plain, 1) + unit;
}

}  // namespace zavo::nimbeleditor
