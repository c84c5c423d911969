#include "controller/FactoryPresets.h"

#include <cmath>
#include <cstring>

#include "parameters/ValueConversion.h"

namespace zavo::nimbelcompat {

namespace {

using namespace nimbellab;

// The parameters in which the presets differ from one another.
struct PresetSettings {
    float mode;
    float division;
    float shape;
    float depth;
    float recovery;
    float customShape;
    float syncHold;
    float syncReturn;
    float syncNodeEnabled;
    float syncNodePosition;
    float syncNodeDepth;
    float kickBehavior;
};

struct PatternPoint {
    float phase;
    float cut;
    float curve;
};

// The multi-point pattern every preset resets to (the parameters' defaults).
constexpr std::array<PatternPoint, kPatternPointCount> kPresetPattern = {{
    {0, 0, 0}, {2, 100, 2}, {23, 0, 0}, {27, 100, 2}, {48, 0, 0}, {52, 100, 2},
    {73, 0, 0}, {77, 100, 2}, {98, 0, 1}, {100, 0, 1}, {100, 0, 1}, {100, 0, 1},
}};

constexpr PresetPlainValues presetPlainValues(const PresetSettings& s) {
    PresetPlainValues v{};
    v[kMode] = s.mode;
    v[kDivision] = s.division;
    v[kShape] = s.shape;
    v[kDepth] = s.depth;
    v[kRecovery] = s.recovery;
    v[kThreshold] = -30.0f;
    v[kCustomShape] = s.customShape;
    v[kSyncHold] = s.syncHold;
    v[kSyncReturn] = s.syncReturn;
    v[kSyncOffset] = 0.0f;
    v[kSyncNodeEnabled] = s.syncNodeEnabled;
    v[kSyncNodePosition] = s.syncNodePosition;
    v[kSyncNodeDepth] = s.syncNodeDepth;
    v[kSyncInvert] = 0.0f;
    v[kKickBehavior] = s.kickBehavior;
    v[kPatternEnabled] = 0.0f;
    v[kPatternCount] = 10.0f;
    for (int point = 0; point < kPatternPointCount; ++point) {
        v[patternPhaseIndex(point)] = kPresetPattern[point].phase;
        v[patternCutIndex(point)] = kPresetPattern[point].cut;
        v[patternCurveIndex(point)] = kPresetPattern[point].curve;
    }
    v[kKeyDetector] = 0.0f;  // stored for completeness; applying a preset uses the default
    return v;
}

bool sameKey(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

bool isInRange(int index, float plain) {
    const ParameterSpec& spec = HostParameters::spec(index);
    return std::isfinite(plain) && plain >= spec.minValue && plain <= spec.maxValue;
}

bool equalValues(const ParameterValues& a, const ParameterValues& b) {
    for (int i = 0; i < kParameterCount; ++i)
        if (!(a[i] == b[i])) return false;  // a NaN never matches
    return true;
}

}  // namespace

// clang-format off
const std::array<FactoryPreset, kFactoryPresetCount> kFactoryPresets = {{
    //                                                   mode div shape depth recov custom hold return node nodePos nodeDepth kick
    {"sync-gentle-quarter-v1", "Gentle Quarter", "Light quarter-note breathing; no external key needed.",
     presetPlainValues({0, 1, 1, 6, 100, 1, 3, 62, 0, 50, 50, 0})},
    {"sync-tight-eighth-v1", "Tight Eighth", "Short eighth-note dips with space between hits.",
     presetPlainValues({0, 0, 0, 12, 100, 1, 3, 36, 0, 50, 50, 0})},
    {"sync-deep-quarter-v1", "Deep Quarter", "Deep quarter-note pump; reduce Depth for a subtler mix.",
     presetPlainValues({0, 1, 1, 24, 100, 1, 8, 78, 0, 50, 50, 0})},
    {"sync-long-half-v1", "Long Half", "Slow half-note recovery for sustained material.",
     presetPlainValues({0, 2, 2, 12, 100, 1, 12, 94, 0, 50, 50, 0})},
    {"sync-early-return-v1", "Early Return", "Quarter-note duck with a quick first lift and softer final return.",
     presetPlainValues({0, 1, 1, 18, 100, 1, 5, 80, 1, 30, 20, 0})},
    {"sync-late-return-v1", "Late Return", "Hold the cut longer, then lift near the end of each quarter.",
     presetPlainValues({0, 1, 1, 18, 100, 1, 8, 92, 1, 70, 85, 0})},
    {"kick-follow-gentle-v1", "Kick Follow Gentle",
     "Follow an external kick with 6 dB maximum cut. Set Threshold for your key level.",
     presetPlainValues({1, 1, 1, 6, 100, 0, 7, 72, 0, 50, 50, 0})},
    {"kick-follow-fast-v1", "Kick Follow Fast",
     "Short 55 ms recovery after the external key releases. Calibrate Threshold.",
     presetPlainValues({1, 1, 0, 12, 55, 0, 7, 72, 0, 50, 50, 0})},
    {"kick-curve-tight-v1", "Kick Curve Tight",
     "Each external kick triggers a short quarter-note shape. Requires key routing.",
     presetPlainValues({1, 1, 0, 18, 100, 1, 3, 40, 0, 50, 50, 1})},
    {"kick-curve-long-v1", "Kick Curve Long",
     "Each external kick triggers a long quarter-note shape. Edits apply to the next hit.",
     presetPlainValues({1, 1, 2, 18, 100, 1, 12, 92, 0, 50, 50, 1})},
}};
// clang-format on

bool presetValues(int preset, ParameterValues& values) {
    if (static_cast<unsigned>(preset) >= static_cast<unsigned>(kFactoryPresetCount)) return false;
    const PresetPlainValues& plain = kFactoryPresets[preset].plainValues;
    ParameterValues result = values;
    for (int i = 0; i <= patternCurveIndex(kPatternPointCount - 1); ++i) {
        // The preset key list and the table must describe the same rows.
        if (!sameKey(kPresetParameterKeys[i], HostParameters::spec(i).key)) return false;
        if (!isInRange(i, plain[i])) return false;
        result[i] = toNormalized(i, plain[i]);
    }
    // A preset starts the detector and LIVE engine from scratch; labBypass stays as it was.
    const ParameterValues defaults = defaultParameterValues();
    for (int i = kKeyDetector; i <= kLiveRelease; ++i) result[i] = defaults[i];
    values = result;
    return true;
}

std::optional<int> matchFactoryPreset(const ParameterValues& values) {
    for (int preset = 0; preset < kFactoryPresetCount; ++preset) {
        ParameterValues candidate = values;
        if (presetValues(preset, candidate) && equalValues(candidate, values)) return preset;
    }
    return std::nullopt;
}

}  // namespace zavo::nimbelcompat
