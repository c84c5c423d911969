// The parameter table against the published list of host parameters, the ID rule, the
// conversions and the value texts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "parameters/ParameterTable.h"
#include "parameters/ValueConversion.h"

using namespace zavo::nimbellab;

namespace {

// One published row. The index is the place in the table, the host position the place in the
// host's list. They agree up to row 52 and differ after it.
struct PublishedRow {
    int index;
    int hostPosition;
    const char* key;
    const char* title;
    uint32_t id;
    const char* units;
    int32_t hostStepCount;
    double defaultNormalized;
};

// The last row, bypass, is shown to the host at position 53, which moves rows 53 to 56 up by one.
// A step count of 0 marks a value without host steps; division has 3 steps and so four choices, 0
// to 3. Defaults are normalized and rounded to six decimals.
const PublishedRow kPublished[kParameterCount] = {
    {0, 0, "mode", "Trigger", 3357091u, "", 1, 0},
    {1, 1, "division", "Division", 364720301u, "", 3, 0.333333},
    {2, 2, "shape", "Shape", 109399969u, "", 2, 0.5},
    {3, 3, "depth", "Depth", 95472323u, "dB", 0, 0.666667},
    {4, 4, "recovery", "Recovery", 1348370325u, "ms", 0, 0.408248},
    {5, 5, "threshold", "Threshold", 602006635u, "dBFS", 0, 0.555556},
    {6, 6, "customShape", "Custom Shape", 358503088u, "", 1, 0},
    {7, 7, "syncHold", "Sync Hold", 1816378874u, "%", 0, 0.069176},
    {8, 8, "syncReturn", "Sync Return", 2060690347u, "%", 0, 0.720244},
    {9, 9, "syncOffset", "Sync Offset", 1975307022u, "%", 0, 0.5},
    {10, 10, "syncNodeEnabled", "Sync Recovery Node", 1220902212u, "", 1, 0},
    {11, 11, "syncNodePosition", "Sync Node Position", 446359430u, "%", 0, 0.5},
    {12, 12, "syncNodeDepth", "Sync Node Depth", 1278304646u, "%", 0, 0.5},
    {13, 13, "syncInvert", "Sync Invert", 1811383889u, "", 1, 0},
    {14, 14, "kickBehavior", "Kick Behavior", 402107064u, "", 1, 0},
    {15, 15, "patternEnabled", "Multi-point Enabled", 843715985u, "", 1, 0},
    {16, 16, "patternCount", "Multi-point Count", 1923100511u, "", 0, 0.8},
    {17, 17, "patternP1Phase", "Point 1 Time", 254412426u, "%", 0, 0},
    {18, 18, "patternP1Cut", "Point 1 Cut", 1933211409u, "%", 0, 0},
    {19, 19, "patternP1Curve", "Point 1 Segment", 242810366u, "", 2, 0},
    {20, 20, "patternP2Phase", "Point 2 Time", 283041577u, "%", 0, 0.02},
    {21, 21, "patternP2Cut", "Point 2 Cut", 1933241200u, "%", 0, 1},
    {22, 22, "patternP2Curve", "Point 2 Segment", 271439517u, "", 2, 1},
    {23, 23, "patternP3Phase", "Point 3 Time", 311670728u, "%", 0, 0.23},
    {24, 24, "patternP3Cut", "Point 3 Cut", 1933270991u, "%", 0, 0},
    {25, 25, "patternP3Curve", "Point 3 Segment", 300068668u, "", 2, 0},
    {26, 26, "patternP4Phase", "Point 4 Time", 340299879u, "%", 0, 0.27},
    {27, 27, "patternP4Cut", "Point 4 Cut", 1933300782u, "%", 0, 1},
    {28, 28, "patternP4Curve", "Point 4 Segment", 328697819u, "", 2, 1},
    {29, 29, "patternP5Phase", "Point 5 Time", 368929030u, "%", 0, 0.48},
    {30, 30, "patternP5Cut", "Point 5 Cut", 1933330573u, "%", 0, 0},
    {31, 31, "patternP5Curve", "Point 5 Segment", 357326970u, "", 2, 0},
    {32, 32, "patternP6Phase", "Point 6 Time", 397558181u, "%", 0, 0.52},
    {33, 33, "patternP6Cut", "Point 6 Cut", 1933360364u, "%", 0, 1},
    {34, 34, "patternP6Curve", "Point 6 Segment", 385956121u, "", 2, 1},
    {35, 35, "patternP7Phase", "Point 7 Time", 426187332u, "%", 0, 0.73},
    {36, 36, "patternP7Cut", "Point 7 Cut", 1933390155u, "%", 0, 0},
    {37, 37, "patternP7Curve", "Point 7 Segment", 414585272u, "", 2, 0},
    {38, 38, "patternP8Phase", "Point 8 Time", 454816483u, "%", 0, 0.77},
    {39, 39, "patternP8Cut", "Point 8 Cut", 1933419946u, "%", 0, 1},
    {40, 40, "patternP8Curve", "Point 8 Segment", 443214423u, "", 2, 1},
    {41, 41, "patternP9Phase", "Point 9 Time", 483445634u, "%", 0, 0.98},
    {42, 42, "patternP9Cut", "Point 9 Cut", 1933449737u, "%", 0, 0},
    {43, 43, "patternP9Curve", "Point 9 Segment", 471843574u, "", 2, 0.5},
    {44, 44, "patternP10Phase", "Point 10 Time", 506228700u, "%", 0, 1},
    {45, 45, "patternP10Cut", "Point 10 Cut", 1946881251u, "%", 0, 0},
    {46, 46, "patternP10Curve", "Point 10 Segment", 494626640u, "", 2, 0.5},
    {47, 47, "patternP11Phase", "Point 11 Time", 534857851u, "%", 0, 1},
    {48, 48, "patternP11Cut", "Point 11 Cut", 1946911042u, "%", 0, 0},
    {49, 49, "patternP11Curve", "Point 11 Segment", 523255791u, "", 2, 0.5},
    {50, 50, "patternP12Phase", "Point 12 Time", 563487002u, "%", 0, 1},
    {51, 51, "patternP12Cut", "Point 12 Cut", 1946940833u, "%", 0, 0},
    {52, 52, "patternP12Curve", "Point 12 Segment", 551884942u, "", 2, 0.5},
    {53, 54, "keyDetector", "Key Detector (Peak / ISP / RMS)", 1515082497u, "", 2, 0},
    {54, 55, "liveDucking", "LIVE Engine (LAB)", 1515082498u, "", 1, 0},
    {55, 56, "liveRange", "LIVE Range", 1515082499u, "%", 0, 0.5},
    {56, 57, "liveRelease", "LIVE Release", 1515082500u, "ms", 0, 0},
    {57, 53, "labBypass", "LAB Bypass", 1652125811u, "", 1, 0},
};

// Wraps the formatter's fixed buffer. The return value is a std::string, so the text is copied
// before the local array goes away.
std::string valueText(int index, float normalized) {
    char text[kValueTextCapacity];
    formatValueText(index, normalized, text);
    return text;
}

}  // namespace

// Compares each row in both directions: from the index to its data, and from the ID and the host
// position back to the index. A duplicate ID or position would therefore fail for at least one
// row.
TEST(ParameterTable, EveryRowMatchesThePublishedList) {
    for (const PublishedRow& row : kPublished) {
        SCOPED_TRACE(row.key);
        const ParameterSpec& spec = HostParameters::spec(row.index);
        EXPECT_STREQ(spec.key, row.key);
        EXPECT_STREQ(spec.title, row.title);
        EXPECT_EQ(HostParameters::id(row.index), row.id);
        EXPECT_STREQ(HostParameters::units(row.index), row.units);
        EXPECT_EQ(HostParameters::hostStepCount(row.index), row.hostStepCount);
        EXPECT_EQ(HostParameters::indexAtHostPosition(row.hostPosition), row.index);
        EXPECT_EQ(findParameterIndex(row.id), row.index);
        // The tolerance covers both the six-decimal rounding of the list and the float storage of
        // the defaults.
        EXPECT_NEAR(defaultParameterValues()[row.index], row.defaultNormalized, 1e-6);
        // An empty range would leave nothing to normalize over, and an interval of 0 would give no
        // grid to snap to.
        EXPECT_LT(spec.minValue, spec.maxValue);
        EXPECT_GT(spec.interval, 0.0f);
    }
}

// Three kinds of ID exist: rows 0 to 52 take the hash of their key, rows 53 to 56 have fixed
// consecutive numbers, and bypass has a fixed number of its own. Changing a key in the first group
// changes its ID as well.
TEST(ParameterTable, IdRule) {
    // Rows 0..52 hash their key; recovery's 32-bit hash 3495853973 loses bit 31.
    EXPECT_EQ(hashParameterKey("mode"), 3357091u);
    // Clearing the top bit subtracts 2147483648, which leaves 1348370325, the published ID.
    EXPECT_EQ(hashParameterKey("recovery"), 3495853973u & 0x7FFFFFFFu);
    EXPECT_EQ(HostParameters::id(kRecovery), 1348370325u);
    // kKeyDetector is index 53, the first row with a fixed ID, so the loop covers exactly the
    // hashed rows.
    for (int i = 0; i < kKeyDetector; ++i) EXPECT_EQ(HostParameters::id(i), hashParameterKey(HostParameters::spec(i).key));
    EXPECT_EQ(HostParameters::id(kKeyDetector), 0x5A4E5301u);
    EXPECT_EQ(HostParameters::id(kLiveRelease), 0x5A4E5304u);
    EXPECT_EQ(HostParameters::id(kLabBypass), 0x62797073u);
    // Both lookups report a miss as -1, which callers must check before they use it as an index.
    EXPECT_EQ(findParameterIndex(0x12345678u), -1);
    EXPECT_EQ(HostParameters::indexAtHostPosition(58), -1);
    EXPECT_EQ(HostParameters::indexAtHostPosition(-1), -1);
}

// The key list ends with a null entry, so a reader can walk it without a count. Rows 53 to 57 are
// not part of it.
TEST(ParameterTable, PresetKeysAreTheFirst53KeysThenNull) {
    for (int i = 0; i < 53; ++i) EXPECT_STREQ(kPresetParameterKeys[i], HostParameters::spec(i).key);
    EXPECT_EQ(kPresetParameterKeys[53], nullptr);
}

// The result is computed while the table is being built. A tolerance of 0 demands the exact float.
struct ConversionCase {
    const char* what;
    float result;
    float expected;
    float tolerance;
};

TEST(ValueConversion, Cases) {
    // Division: 0.5 * 3 = 1.5, which rounds up to 2. Recovery: 20 + 480 * 0.5 * 0.5 = 140, and
    // back from 100, sqrt(80 / 480) = 0.408248. NaN needs its own case because it fails every
    // comparison, so a plain clamp may let it through. The last case makes sure that storing an
    // already stored value does not shift it.
    const ConversionCase cases[] = {
        {"division at 0.5 rounds half up to 2", toPlain(kDivision, 0.5f), 2.0f, 0.0f},
        {"recovery at 500 is the top", toNormalized(kRecovery, 500.0f), 1.0f, 0.0f},
        {"recovery at 20 is the bottom", toNormalized(kRecovery, 20.0f), 0.0f, 0.0f},
        {"recovery at 100 is skewed", toNormalized(kRecovery, 100.0f), 0.408248f, 1e-6f},
        {"recovery from 0.5 is quadratic", toPlain(kRecovery, 0.5f), 140.0f, 0.0f},
        {"syncHold snaps from 7.04", snapPlain(kSyncHold, 7.04f), 7.0f, 1e-5f},
        {"threshold clamps at -60", snapPlain(kThreshold, -70.0f), -60.0f, 0.0f},
        {"normalized above 1 clamps", toPlain(kDepth, 1.5f), 36.0f, 0.0f},
        {"normalized below 0 clamps", toPlain(kDepth, -0.5f), 0.0f, 0.0f},
        {"NaN goes to the bottom", toPlain(kDepth, NAN), 0.0f, 0.0f},
        {"division 0.49 quantizes to 1/3", quantizeNormalized(kDivision, 0.49f), 1.0f / 3.0f, 1e-7f},
        {"quantizing is idempotent", quantizeNormalized(kSyncReturn, quantizeNormalized(kSyncReturn, 0.123456f)),
         quantizeNormalized(kSyncReturn, 0.123456f), 0.0f},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(c.result, c.expected, c.tolerance);
    }
}

// readChoice takes a plain value, not a normalized one, rounds it to a whole number and keeps it
// inside the parameter's range.
TEST(ValueConversion, ChoicesAndSwitches) {
    EXPECT_EQ(readChoice(kDivision, 1.49f), 1);
    // A half goes up: 2.5 becomes 3, where rounding to even would give 2.
    EXPECT_EQ(readChoice(kDivision, 2.5f), 3);
    EXPECT_EQ(readChoice(kDivision, 7.0f), 3);
    EXPECT_EQ(readChoice(kDivision, -2.0f), 0);
    // NaN falls to the parameter's minimum, which is 2 for the point count and not 0.
    EXPECT_EQ(readChoice(kPatternCount, NAN), 2);
    // The switch point belongs to the on side: exactly 0.5 is on.
    EXPECT_TRUE(readSwitch(0.5f));
    EXPECT_FALSE(readSwitch(0.49f));
}

TEST(ValueText, Formatting) {
    struct Case {
        int index;
        float normalized;
        // Most cases go from a plain value through the normalized float and back, so the text also
        // shows that three decimals hide the rounding of that round trip.
        const char* text;
    } cases[] = {
        {kDepth, toNormalized(kDepth, 24.0f), "24.000"},
        {kThreshold, toNormalized(kThreshold, -30.0f), "-30.000"},
        {kDivision, 1.0f / 3.0f, "1.000"},
        {kLiveRelease, 1.0f, "500.000"},
        {kSyncOffset, 0.5f, "0.000"},
        {kSyncHold, toNormalized(kSyncHold, 7.0f), "7.000"},  // the float nearest 7.0 rounds cleanly
        {kRecovery, toNormalized(kRecovery, 100.0f), "100.000"},
    };
    for (const Case& c : cases) EXPECT_EQ(valueText(c.index, c.normalized), c.text) << c.text;
}

// Rounding follows the exact value of the float, not the decimal number in the source. A negative
// zero keeps its sign here, while the middle of sync offset prints as "0.000" because its
// conversion yields a positive zero.
TEST(ValueText, CorrectRoundingAndNegativeZero) {
    struct Case {
        float plain;
        const char* text;
    } cases[] = {
        {-0.0f, "-0.000"},
        {1.0005f, "1.000"},    // the float is 1.000499963..., below the halfway point
        {0.0625f, "0.062"},    // an exact tie rounds to even
        {-29.9996f, "-30.000"},
        {123456.0f, "123456.000"},
    };
    // Calls the plain formatter directly, so no snapping to a parameter's grid changes the number
    // first.
    for (const Case& c : cases) {
        char text[kValueTextCapacity];
        formatPlainText(c.plain, text);
        EXPECT_STREQ(text, c.text);
    }
}

// The parser knows no parameter: it returns the plain number without a range check, so "1000"
// stays 1000 and clamping is left to the later conversion. Leftover characters make it refuse the
// text, as in "24 dB" and "0x10".
TEST(ValueText, Parsing) {
    struct Case {
        const char* text;
        bool accepted;
        float plain;
    } cases[] = {
        {"-30", true, -30.0f},
        {"24.5", true, 24.5f},
        {"1e2", true, 100.0f},
        {"1000", true, 1000.0f},
        {" 24", false, 0},
        {"24 ", false, 0},
        {"+24", false, 0},
        {"24 dB", false, 0},
        {"1e40", false, 0},
        {"", false, 0},
        {"inf", false, 0},
        {"NaN", false, 0},
        {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        float plain = 0.0f;
        EXPECT_EQ(parseValueText(c.text, plain), c.accepted);
        // The number is compared only after success; what a refused text leaves in the output is
        // not tested here.
        if (c.accepted) {
            EXPECT_EQ(plain, c.plain);
        }
    }
}

// For every parameter, the text shown to the user must lead back to the same stored value when it
// is typed in again, at the default and at both ends of the range.
TEST(ValueText, RoundTripAtDefaultMinimumAndMaximum) {
    for (int index = 0; index < kParameterCount; ++index) {
        const ParameterSpec& spec = HostParameters::spec(index);
        for (float plain : {spec.defaultValue, spec.minValue, spec.maxValue}) {
            const float normalized = toNormalized(index, plain);
            const std::string text = valueText(index, normalized);
            float parsed = 0.0f;
            ASSERT_TRUE(parseValueText(text.c_str(), parsed)) << spec.key << " " << text;
            // The comparison is exact but made on normalized values. The text keeps only three
            // decimals, so the parsed number may differ slightly from the plain one; normalizing
            // has to bring both to the same float.
            EXPECT_EQ(toNormalized(index, parsed), normalized) << spec.key << " " << text;
        }
    }
}
