/*
 * Holds the constant columns that describe each host parameter and answers lookups into them. An
 * index selects the same parameter in kSpecs, kIds, kUnits and kHostStepCounts, so inserting or
 * moving a row means changing the four columns, the ParameterIndex enum and, for rows 0 to 52, the
 * preset keys together. The IDs are computed from the keys at compile time, and a static assertion
 * stops the build if they clash. A caller that starts from a host position or an ID first turns it
 * into an index, checks for -1, and only then uses the HostParameters accessors. Nothing is
 * written at run time, so no call order applies between these functions.
 */
#include "parameters/ParameterTable.h"

namespace zavo::nimbellab {
namespace {

// key, title, min, max, default, interval, skew, step count
constexpr ParameterSpec kSpecs[kParameterCount] = {
    {"mode", "Trigger", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1},
    {"division", "Division", 0.0f, 3.0f, 1.0f, 1.0f, 1.0f, 3},
    {"shape", "Shape", 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, 2},
    {"depth", "Depth", 0.0f, 36.0f, 24.0f, 0.1f, 1.0f, 0},
    {"recovery", "Recovery", 20.0f, 500.0f, 100.0f, 1.0f, 0.5f, 0},
    {"threshold", "Threshold", -60.0f, -6.0f, -30.0f, 0.1f, 1.0f, 0},
    {"customShape", "Custom Shape", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1},
    {"syncHold", "Sync Hold", 0.2f, 98.5f, 7.0f, 0.1f, 1.0f, 0},
    {"syncReturn", "Sync Return", 1.2f, 99.5f, 72.0f, 0.1f, 1.0f, 0},
    {"syncOffset", "Sync Offset", -50.0f, 50.0f, 0.0f, 0.1f, 1.0f, 0},
    {"syncNodeEnabled", "Sync Recovery Node", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1},
    {"syncNodePosition", "Sync Node Position", 5.0f, 95.0f, 50.0f, 0.1f, 1.0f, 0},
    {"syncNodeDepth", "Sync Node Depth", 0.0f, 100.0f, 50.0f, 0.1f, 1.0f, 0},
    {"syncInvert", "Sync Invert", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1},
    {"kickBehavior", "Kick Behavior", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1},
    {"patternEnabled", "Multi-point Enabled", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1},
    {"patternCount", "Multi-point Count", 2.0f, 12.0f, 10.0f, 1.0f, 1.0f, 0},
    {"patternP1Phase", "Point 1 Time", 0.0f, 100.0f, 0.0f, 0.01f, 1.0f, 0},
    {"patternP1Cut", "Point 1 Cut", 0.0f, 100.0f, 0.0f, 0.1f, 1.0f, 0},
    {"patternP1Curve", "Point 1 Segment", 0.0f, 2.0f, 0.0f, 1.0f, 1.0f, 2},
    {"patternP2Phase", "Point 2 Time", 0.0f, 100.0f, 2.0f, 0.01f, 1.0f, 0},
    {"patternP2Cut", "Point 2 Cut", 0.0f, 100.0f, 100.0f, 0.1f, 1.0f, 0},
    {"patternP2Curve", "Point 2 Segment", 0.0f, 2.0f, 2.0f, 1.0f, 1.0f, 2},
    {"patternP3Phase", "Point 3 Time", 0.0f, 100.0f, 23.0f, 0.01f, 1.0f, 0},
    {"patternP3Cut", "Point 3 Cut", 0.0f, 100.0f, 0.0f, 0.1f, 1.0f, 0},
    {"patternP3Curve", "Point 3 Segment", 0.0f, 2.0f, 0.0f, 1.0f, 1.0f, 2},
    {"patternP4Phase", "Point 4 Time", 0.0f, 100.0f, 27.0f, 0.01f, 1.0f, 0},
    {"patternP4Cut", "Point 4 Cut", 0.0f, 100.0f, 100.0f, 0.1f, 1.0f, 0},
    {"patternP4Curve", "Point 4 Segment", 0.0f, 2.0f, 2.0f, 1.0f, 1.0f, 2},
    {"patternP5Phase", "Point 5 Time", 0.0f, 100.0f, 48.0f, 0.01f, 1.0f, 0},
    {"patternP5Cut", "Point 5 Cut", 0.0f, 100.0f, 0.0f, 0.1f, 1.0f, 0},
    {"patternP5Curve", "Point 5 Segment", 0.0f, 2.0f, 0.0f, 1.0f, 1.0f, 2},
    {"patternP6Phase", "Point 6 Time", 0.0f, 100.0f, 52.0f, 0.01f, 1.0f, 0},
    {"patternP6Cut", "Point 6 Cut", 0.0f, 100.0f, 100.0f, 0.1f, 1.0f, 0},
    {"patternP6Curve", "Point 6 Segment", 0.0f, 2.0f, 2.0f, 1.0f, 1.0f, 2},
    {"patternP7Phase", "Point 7 Time", 0.0f, 100.0f, 73.0f, 0.01f, 1.0f, 0},
    {"patternP7Cut", "Point 7 Cut", 0.0f, 100.0f, 0.0f, 0.1f, 1.0f, 0},
    {"patternP7Curve", "Point 7 Segment", 0.0f, 2.0f, 0.0f, 1.0f, 1.0f, 2},
    {"patternP8Phase", "Point 8 Time", 0.0f, 100.0f, 77.0f, 0.01f, 1.0f, 0},
    {"patternP8Cut", "Point 8 Cut", 0.0f, 100.0f, 100.0f, 0.1f, 1.0f, 0},
    {"patternP8Curve", "Point 8 Segment", 0.0f, 2.0f, 2.0f, 1.0f, 1.0f, 2},
    {"patternP9Phase", "Point 9 Time", 0.0f, 100.0f, 98.0f, 0.01f, 1.0f, 0},
    {"patternP9Cut", "Point 9 Cut", 0.0f, 100.0f, 0.0f, 0.1f, 1.0f, 0},
    {"patternP9Curve", "Point 9 Segment", 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, 2},
    {"patternP10Phase", "Point 10 Time", 0.0f, 100.0f, 100.0f, 0.01f, 1.0f, 0},
    {"patternP10Cut", "Point 10 Cut", 0.0f, 100.0f, 0.0f, 0.1f, 1.0f, 0},
    {"patternP10Curve", "Point 10 Segment", 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, 2},
    {"patternP11Phase", "Point 11 Time", 0.0f, 100.0f, 100.0f, 0.01f, 1.0f, 0},
    {"patternP11Cut", "Point 11 Cut", 0.0f, 100.0f, 0.0f, 0.1f, 1.0f, 0},
    {"patternP11Curve", "Point 11 Segment", 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, 2},
    {"patternP12Phase", "Point 12 Time", 0.0f, 100.0f, 100.0f, 0.01f, 1.0f, 0},
    {"patternP12Cut", "Point 12 Cut", 0.0f, 100.0f, 0.0f, 0.1f, 1.0f, 0},
    {"patternP12Curve", "Point 12 Segment", 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, 2},
    {"keyDetector", "Key Detector (Peak / ISP / RMS)", 0.0f, 2.0f, 0.0f, 1.0f, 1.0f, 2},
    {"liveDucking", "LIVE Engine (LAB)", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1},
    {"liveRange", "LIVE Range", 0.0f, 200.0f, 100.0f, 0.1f, 1.0f, 0},
    {"liveRelease", "LIVE Release", 0.0f, 500.0f, 0.0f, 0.1f, 1.0f, 0},
    {"labBypass", "LAB Bypass", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1},
};

// Four-byte codes, most significant byte first.
constexpr uint32_t fourByteCode(char a, char b, char c, uint8_t d) {
    // The cast through uint8_t keeps a char with its top bit set from sign-extending over the
    // bytes above it. As an example, 'Z', 'N', 'S', 0x01 gives 0x5A4E5301.
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | d;
}

// Rows 0 to 52 get their ID from the key text, so renaming a key changes the ID that
// findParameterIndex recognises, while the title can change freely. For "mode" the hash runs 109,
// 3490, 108290, 3357091, which is 0x003339A3.
constexpr std::array<uint32_t, kParameterCount> makeIds() {
    std::array<uint32_t, kParameterCount> ids{};
    // kKeyDetector is the first row with an explicit code; a row added from there on needs its own
    // assignment below, otherwise its ID stays 0.
    for (int i = 0; i < kKeyDetector; ++i) ids[i] = hashParameterKey(kSpecs[i].key);
    // The detector and LIVE parameters were added later with codes of their own.
    ids[kKeyDetector] = fourByteCode('Z', 'N', 'S', 0x01);
    ids[kLiveDucking] = fourByteCode('Z', 'N', 'S', 0x02);
    ids[kLiveRange] = fourByteCode('Z', 'N', 'S', 0x03);
    ids[kLiveRelease] = fourByteCode('Z', 'N', 'S', 0x04);
    // The bypass code is 0x62797073, again below 0x80000000 because the first letter is plain
    // ASCII.
    ids[kLabBypass] = fourByteCode('b', 'y', 'p', 's');
    return ids;
}

constexpr std::array<uint32_t, kParameterCount> kIds = makeIds();

// Compares each ID with the ones after it, which covers every pair once. Distinctness matters
// because two different keys can hash to the same 31-bit value, and findParameterIndex would then
// never reach the later row.
constexpr bool idsAreDistinctAndInPluginRange() {
    for (int i = 0; i < kParameterCount; ++i) {
        // VST3 reserves parameter IDs from 0x80000000 upwards for the host. hashParameterKey
        // clears bit 31 itself, so this test mainly guards the hand-written codes.
        if (kIds[i] >= 0x80000000u) return false;
        for (int j = i + 1; j < kParameterCount; ++j)
            if (kIds[i] == kIds[j]) return false;
    }
    return true;
}
// Evaluated by the compiler, so a new key or code that collides fails the build rather than
// misrouting a parameter at run time.
static_assert(idsAreDistinctAndInPluginRange());

// Must keep exactly one entry per row: a short list would still compile and leave null pointers at
// the end, whereas a parameter without a unit needs "".
constexpr const char* kUnits[kParameterCount] = {"", "", "", "dB", "ms", "dBFS", "", "%", "%", "%", "", "%", "%", "", "", "", "", "%", "%", "", "%", "%", "", "%", "%", "", "%", "%", "", "%", "%", "", "%", "%", "", "%", "%", "", "%", "%", "", "%", "%", "", "%", "%", "", "%", "%", "", "%", "%", "", "", "", "%", "ms", ""};

// Agrees row by row with stepCount in kSpecs, so change both together. Zero means continuous to
// the host, even where the interval is coarse: patternCount reports 0 although snapPlain holds it
// to whole numbers from 2 to 12.
constexpr int32_t kHostStepCounts[kParameterCount] = {1, 3, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 2, 1, 0, 0, 1};

}  // namespace

// These four accessors index their arrays directly, so the index must already lie in 0 to 57; a -1
// from a failed lookup must be caught before the call. The reference and pointers returned refer
// to static data and stay valid.
const ParameterSpec& HostParameters::spec(int index) { return kSpecs[index]; }
uint32_t HostParameters::id(int index) { return kIds[index]; }
const char* HostParameters::units(int index) { return kUnits[index]; }
int32_t HostParameters::hostStepCount(int index) { return kHostStepCounts[index]; }

// Only the listing order differs from the table, because the bypass is row 57 but is listed at 53.
// Position 52 gives index 52, 53 gives 57, 54 gives 53 and 57 gives 56, so each row is listed
// exactly once.
int HostParameters::indexAtHostPosition(int32_t hostPosition) {
    if (hostPosition < 0 || hostPosition >= kParameterCount) return -1;
    if (hostPosition <= patternCurveIndex(kPatternPointCount - 1)) return hostPosition;
    if (hostPosition == 53) return kLabBypass;
    return hostPosition - 1;  // 54..57 are keyDetector..liveRelease
}

// The result is a table index, not a host position: 0x62797073 gives 57, although the host lists
// that parameter at 53.
int findParameterIndex(uint32_t id) {
    for (int i = 0; i < kParameterCount; ++i)
        if (kIds[i] == id) return i;
    return -1;
}

// Repeats the keys of kSpecs rows 0 to 52 literally, so a key renamed there must be renamed here
// too. The closing null lets a reader walk the list without knowing its length.
const char* const kPresetParameterKeys[54] = {
    "mode",
    "division",
    "shape",
    "depth",
    "recovery",
    "threshold",
    "customShape",
    "syncHold",
    "syncReturn",
    "syncOffset",
    "syncNodeEnabled",
    "syncNodePosition",
    "syncNodeDepth",
    "syncInvert",
    "kickBehavior",
    "patternEnabled",
    "patternCount",
    "patternP1Phase",
    "patternP1Cut",
    "patternP1Curve",
    "patternP2Phase",
    "patternP2Cut",
    "patternP2Curve",
    "patternP3Phase",
    "patternP3Cut",
    "patternP3Curve",
    "patternP4Phase",
    "patternP4Cut",
    "patternP4Curve",
    "patternP5Phase",
    "patternP5Cut",
    "patternP5Curve",
    "patternP6Phase",
    "patternP6Cut",
    "patternP6Curve",
    "patternP7Phase",
    "patternP7Cut",
    "patternP7Curve",
    "patternP8Phase",
    "patternP8Cut",
    "patternP8Curve",
    "patternP9Phase",
    "patternP9Cut",
    "patternP9Curve",
    "patternP10Phase",
    "patternP10Cut",
    "patternP10Curve",
    "patternP11Phase",
    "patternP11Cut",
    "patternP11Curve",
    "patternP12Phase",
    "patternP12Cut",
    "patternP12Curve",
    nullptr,
};

}  // namespace zavo::nimbellab
