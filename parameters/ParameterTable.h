#pragma once
// The fixed table of the 58 host parameters. Every value array in the system (processor,
// controller, state chunks, presets, editor) is in this table's index order.

#include <array>
#include <cstdint>

namespace zavo::nimbellab {

inline constexpr int kParameterCount = 58;

using ParameterValues = std::array<float, kParameterCount>;  // normalized, index order
using PlainValues = std::array<float, kParameterCount>;      // plain, index order

struct ParameterSpec {
    const char* key;
    const char* title;
    float minValue;
    float maxValue;
    float defaultValue;
    float interval;
    float skew;
    int32_t stepCount;
};

// Parameter indices (rows of the table).
enum ParameterIndex : int {
    kMode = 0,
    kDivision,
    kShape,
    kDepth,
    kRecovery,
    kThreshold,
    kCustomShape,
    kSyncHold,
    kSyncReturn,
    kSyncOffset,
    kSyncNodeEnabled,
    kSyncNodePosition,
    kSyncNodeDepth,
    kSyncInvert,
    kKickBehavior,
    kPatternEnabled,
    kPatternCount,
    kPatternFirstPoint,  // patternP1Phase; each point has Phase, Cut, Curve rows
    kKeyDetector = 53,
    kLiveDucking,
    kLiveRange,
    kLiveRelease,
    kLabBypass,
};

inline constexpr int kPatternPointCount = 12;
constexpr int patternPhaseIndex(int point) { return kPatternFirstPoint + 3 * point; }  // point 0..11
constexpr int patternCutIndex(int point) { return kPatternFirstPoint + 3 * point + 1; }
constexpr int patternCurveIndex(int point) { return kPatternFirstPoint + 3 * point + 2; }
static_assert(patternCurveIndex(kPatternPointCount - 1) == 52);

// Hash of a key: h = h * 31 + byte, 32-bit wrapping, bit 31 cleared.
constexpr uint32_t hashParameterKey(const char* key) {
    uint32_t h = 0;
    for (; *key != '\0'; ++key) h = h * 31u + static_cast<uint8_t>(*key);
    return h & 0x7FFFFFFFu;
}

// The table and its parallel columns.
struct HostParameters {
    static const ParameterSpec& spec(int index);
    static uint32_t id(int index);
    static const char* units(int index);       // "" where the parameter has no unit
    static int32_t hostStepCount(int index);
    // Host position (the order getParameterInfo lists) to index; -1 when out of range.
    // The bypass parameter is listed directly after the last multi-point row.
    static int indexAtHostPosition(int32_t hostPosition);
};

// Linear scan of the ID column; -1 when the ID is not a parameter of ours.
int findParameterIndex(uint32_t id);

// Keys of rows 0..52 in table order, ended by a null entry (the preset keys: no LIVE,
// detector or bypass keys).
extern const char* const kPresetParameterKeys[54];

}  // namespace zavo::nimbellab
