// The factory presets against the published table, and the rule by which current values
// are recognised as a preset.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "controller/FactoryPresets.h"
#include "parameters/ValueConversion.h"

using namespace zavo::nimbellab;
using namespace zavo::nimbelcompat;

namespace {

struct PublishedPreset {
    const char* id;
    const char* name;
    const char* description;
    // mode division shape depth recovery customShape syncHold syncReturn syncNodeEnabled
    // syncNodePosition syncNodeDepth kickBehavior
    float settings[12];
};

const int kSettingIndices[12] = {kMode,          kDivision,  kShape,           kDepth,
                                 kRecovery,      kCustomShape, kSyncHold,      kSyncReturn,
                                 kSyncNodeEnabled, kSyncNodePosition, kSyncNodeDepth, kKickBehavior};

const PublishedPreset kPublished[kFactoryPresetCount] = {
    {"sync-gentle-quarter-v1", "Gentle Quarter", "Light quarter-note breathing; no external key needed.",
     {0, 1, 1, 6, 100, 1, 3, 62, 0, 50, 50, 0}},
    {"sync-tight-eighth-v1", "Tight Eighth", "Short eighth-note dips with space between hits.",
     {0, 0, 0, 12, 100, 1, 3, 36, 0, 50, 50, 0}},
    {"sync-deep-quarter-v1", "Deep Quarter", "Deep quarter-note pump; reduce Depth for a subtler mix.",
     {0, 1, 1, 24, 100, 1, 8, 78, 0, 50, 50, 0}},
    {"sync-long-half-v1", "Long Half", "Slow half-note recovery for sustained material.",
     {0, 2, 2, 12, 100, 1, 12, 94, 0, 50, 50, 0}},
    {"sync-early-return-v1", "Early Return", "Quarter-note duck with a quick first lift and softer final return.",
     {0, 1, 1, 18, 100, 1, 5, 80, 1, 30, 20, 0}},
    {"sync-late-return-v1", "Late Return", "Hold the cut longer, then lift near the end of each quarter.",
     {0, 1, 1, 18, 100, 1, 8, 92, 1, 70, 85, 0}},
    {"kick-follow-gentle-v1", "Kick Follow Gentle",
     "Follow an external kick with 6 dB maximum cut. Set Threshold for your key level.",
     {1, 1, 1, 6, 100, 0, 7, 72, 0, 50, 50, 0}},
    {"kick-follow-fast-v1", "Kick Follow Fast",
     "Short 55 ms recovery after the external key releases. Calibrate Threshold.",
     {1, 1, 0, 12, 55, 0, 7, 72, 0, 50, 50, 0}},
    {"kick-curve-tight-v1", "Kick Curve Tight",
     "Each external kick triggers a short quarter-note shape. Requires key routing.",
     {1, 1, 0, 18, 100, 1, 3, 40, 0, 50, 50, 1}},
    {"kick-curve-long-v1", "Kick Curve Long",
     "Each external kick triggers a long quarter-note shape. Edits apply to the next hit.",
     {1, 1, 2, 18, 100, 1, 12, 92, 0, 50, 50, 1}},
};

// Values far from every preset and from the defaults, with the bypass on.
ParameterValues unusualValues() {
    ParameterValues values{};
    for (int i = 0; i < kParameterCount; ++i) values[i] = quantizeNormalized(i, 0.37f);
    values[kLabBypass] = 1.0f;
    return values;
}

TEST(FactoryPresets, TextsAreThePublishedOnes) {
    for (int p = 0; p < kFactoryPresetCount; ++p) {
        SCOPED_TRACE(p);
        EXPECT_STREQ(kFactoryPresets[p].id, kPublished[p].id);
        EXPECT_STREQ(kFactoryPresets[p].name, kPublished[p].name);
        EXPECT_STREQ(kFactoryPresets[p].description, kPublished[p].description);
    }
}

// Every preset sets the twelve published settings; everything else up to liveRelease is at
// its default (the shared preset values equal the defaults), and labBypass is untouched.
TEST(FactoryPresets, PresetValuesFollowThePublishedTable) {
    const ParameterValues defaults = defaultParameterValues();
    for (int p = 0; p < kFactoryPresetCount; ++p) {
        SCOPED_TRACE(kPublished[p].name);
        ParameterValues values = unusualValues();
        ASSERT_TRUE(presetValues(p, values));
        ParameterValues expected = defaults;
        for (int k = 0; k < 12; ++k)
            expected[kSettingIndices[k]] = toNormalized(kSettingIndices[k], kPublished[p].settings[k]);
        expected[kLabBypass] = 1.0f;
        for (int i = 0; i < kParameterCount; ++i) EXPECT_EQ(values[i], expected[i]) << HostParameters::spec(i).key;
    }
}

TEST(FactoryPresets, GentleQuarterInNormalizedNumbers) {
    ParameterValues values = defaultParameterValues();
    ASSERT_TRUE(presetValues(0, values));
    EXPECT_NEAR(values[kDepth], 6.0 / 36.0, 1e-6);
    EXPECT_NEAR(values[kRecovery], std::sqrt(80.0 / 480.0), 1e-6);
    EXPECT_NEAR(values[kSyncHold], (3.0 - 0.2) / 98.3, 1e-6);
    EXPECT_NEAR(values[kSyncReturn], (62.0 - 1.2) / 98.3, 1e-6);
    EXPECT_EQ(values[kCustomShape], 1.0f);
    EXPECT_EQ(values[kLabBypass], 0.0f);
}

TEST(FactoryPresets, UnknownPresetNumbersLeaveTheValuesAlone) {
    for (const int p : {10, -1, 1000}) {
        ParameterValues values = unusualValues();
        EXPECT_FALSE(presetValues(p, values)) << p;
        EXPECT_EQ(values, unusualValues());
    }
}

TEST(FactoryPresets, MatchIgnoresBypassButNotLiveOrDetector) {
    for (int p = 0; p < kFactoryPresetCount; ++p) {
        SCOPED_TRACE(p);
        ParameterValues values = unusualValues();
        ASSERT_TRUE(presetValues(p, values));
        EXPECT_EQ(matchFactoryPreset(values), p);
        values[kLabBypass] = 0.0f;
        EXPECT_EQ(matchFactoryPreset(values), p);

        for (const int changed : {kLiveRange, kLiveDucking, kKeyDetector, kLiveRelease, kDepth, kPatternCount}) {
            ParameterValues altered = values;
            altered[changed] = quantizeNormalized(changed, values[changed] > 0.5f ? 0.0f : 1.0f);
            EXPECT_EQ(matchFactoryPreset(altered), std::nullopt) << HostParameters::spec(changed).key;
        }
    }
    EXPECT_EQ(matchFactoryPreset(unusualValues()), std::nullopt);
    ParameterValues withNan = defaultParameterValues();
    ASSERT_TRUE(presetValues(3, withNan));
    withNan[kLabBypass] = std::nanf("");
    EXPECT_EQ(matchFactoryPreset(withNan), std::nullopt);
}

TEST(FactoryPresets, PresetsAreDistinguishable) {
    // Kick Follow Gentle and Fast differ in shape, depth and recovery; only Fast has 55 ms.
    ParameterValues gentle = defaultParameterValues();
    ParameterValues fast = defaultParameterValues();
    ASSERT_TRUE(presetValues(6, gentle));
    ASSERT_TRUE(presetValues(7, fast));
    int differences = 0;
    for (int i = 0; i < kParameterCount; ++i) differences += gentle[i] != fast[i] ? 1 : 0;
    EXPECT_EQ(differences, 3);
    for (int p = 0; p < kFactoryPresetCount; ++p) {
        ParameterValues values = defaultParameterValues();
        ASSERT_TRUE(presetValues(p, values));
        EXPECT_EQ(toPlain(kRecovery, values[kRecovery]) == 55.0f, p == 7) << p;
    }
}

}  // namespace
