// Editor mode, the panel predicates, the deck's control list and the value texts.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/EditorModel.h"
#include "EditorTestValues.h"

namespace zavo::nimbeleditor {
namespace {

using namespace nimbellab;
using testing::valuesWith;

struct ModeCase {
  const char* name;
  float liveDucking, mode, kickBehavior, patternEnabled;
  EditorMode expected;
  bool curve, multiPoint;
};

TEST(EditorModeTest, ModeAndPredicatesFollowTheSwitches) {
  const ModeCase cases[] = {
      {"sync", 0, 0, 0, 0, EditorMode::Sync, true, false},
      {"sync multi-point", 0, 0, 0, 1, EditorMode::Sync, true, true},
      {"sync ignores kick behaviour", 0, 0, 1, 1, EditorMode::Sync, true, true},
      {"kick follow", 0, 1, 0, 0, EditorMode::Kick, false, false},
      {"kick follow with multi-point on", 0, 1, 0, 1, EditorMode::Kick, false, false},
      {"kick curve", 0, 1, 1, 0, EditorMode::Kick, true, false},
      {"kick curve multi-point", 0, 1, 1, 1, EditorMode::Kick, true, true},
      {"live", 1, 0, 0, 1, EditorMode::Live, false, false},
      {"live wins over kick", 1, 1, 1, 1, EditorMode::Live, false, false},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ParameterValues values = valuesWith(
        {{kLiveDucking, c.liveDucking}, {kMode, c.mode}, {kKickBehavior, c.kickBehavior}, {kPatternEnabled, c.patternEnabled}});
    EXPECT_EQ(editorMode(values), c.expected);
    EXPECT_EQ(curveApplicable(values), c.curve);
    EXPECT_EQ(multiPointActive(values), c.multiPoint);
  }
}

TEST(EditorModeTest, SwitchesReadHalfAsOnAndNaNAsOff) {
  ParameterValues values = defaultParameterValues();
  values[kMode] = 0.5f;
  EXPECT_EQ(editorMode(values), EditorMode::Kick);
  values[kMode] = 0.4999f;
  EXPECT_EQ(editorMode(values), EditorMode::Sync);
  values[kLiveDucking] = std::numeric_limits<float>::quiet_NaN();
  values[kMode] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(editorMode(values), EditorMode::Sync);
}

TEST(EditorModeTest, PointCountAndSelectedPointStayInRange) {
  EXPECT_EQ(pointCount(defaultParameterValues()), 10);
  const ParameterValues four = valuesWith({{kPatternCount, 4}});
  EXPECT_EQ(pointCount(four), 4);
  EXPECT_EQ(clampSelectedPoint(11, four), 3);
  EXPECT_EQ(clampSelectedPoint(-7, four), 0);
  EXPECT_EQ(clampSelectedPoint(2, four), 2);

  ParameterValues wild = defaultParameterValues();
  wild[kPatternCount] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(pointCount(wild), 2);
  wild[kPatternCount] = 40.0f;
  EXPECT_EQ(pointCount(wild), 12);
  wild[kPatternCount] = -std::numeric_limits<float>::infinity();
  EXPECT_EQ(pointCount(wild), 2);
}

TEST(EditorModeTest, ChoicesTruncateTheirPlainValue) {
  EXPECT_EQ(choiceValue(valuesWith({{kDivision, 3}}), kDivision), 3);
  EXPECT_EQ(choiceValue(valuesWith({{kKeyDetector, 2}}), kKeyDetector), 2);
  ParameterValues values = defaultParameterValues();
  values[kShape] = 2.0f;  // beyond the range: held to the last shape
  EXPECT_EQ(choiceValue(values, kShape), 2);
  values[kShape] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(choiceValue(values, kShape), 0);
}

// (parameter, label) pairs of a control list, for compact expectations.
std::vector<std::pair<int, std::string>> summary(const std::vector<ControlSpec>& list) {
  std::vector<std::pair<int, std::string>> out;
  for (const ControlSpec& c : list) out.emplace_back(c.paramIndex, c.label);
  return out;
}

struct ListCase {
  const char* name;
  ParameterValues values;
  int selectedPoint;
  std::vector<std::pair<int, std::string>> expected;
};

TEST(ControlListTest, EntriesFollowModeAndSelectedPoint) {
  const ListCase cases[] = {
      {"sync", valuesWith({}), 1, {{kDepth, "Depth"}}},
      {"sync multi-point, first point", valuesWith({{kPatternEnabled, 1}}), 0, {{kDepth, "Depth"}, {18, "Cut"}}},
      {"sync multi-point, inner point", valuesWith({{kPatternEnabled, 1}}), 2,
       {{kDepth, "Depth"}, {23, "Time"}, {24, "Cut"}}},
      {"sync multi-point, last point", valuesWith({{kPatternEnabled, 1}}), 9, {{kDepth, "Depth"}, {45, "Cut"}}},
      {"selected point beyond a lowered count is the last", valuesWith({{kPatternEnabled, 1}, {kPatternCount, 4}}), 11,
       {{kDepth, "Depth"}, {27, "Cut"}}},
      {"negative selected point is the first", valuesWith({{kPatternEnabled, 1}}), -3, {{kDepth, "Depth"}, {18, "Cut"}}},
      {"kick follow", valuesWith({{kMode, 1}}), 1,
       {{kDepth, "Depth"}, {kThreshold, "Threshold"}, {kRecovery, "Recovery"}}},
      {"kick follow ignores multi-point", valuesWith({{kMode, 1}, {kPatternEnabled, 1}}), 1,
       {{kDepth, "Depth"}, {kThreshold, "Threshold"}, {kRecovery, "Recovery"}}},
      {"kick curve", valuesWith({{kMode, 1}, {kKickBehavior, 1}}), 1,
       {{kDepth, "Depth"}, {kThreshold, "Threshold"}, {kSyncHold, "Hold"}, {kSyncReturn, "Return"}}},
      {"kick curve multi-point", valuesWith({{kMode, 1}, {kKickBehavior, 1}, {kPatternEnabled, 1}}), 1,
       {{kDepth, "Depth"}, {kThreshold, "Threshold"}, {20, "Time"}, {21, "Cut"}}},
      {"live", valuesWith({{kLiveDucking, 1}, {kMode, 1}, {kPatternEnabled, 1}}), 1,
       {{kThreshold, "Threshold"}, {kLiveRange, "Range"}, {kLiveRelease, "Release"}}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summary(buildControlList(c.values, c.selectedPoint)), c.expected);
  }
}

TEST(ControlListTest, KnobPlacesAndValueBoxes) {
  const auto kick = buildControlList(valuesWith({{kMode, 1}, {kKickBehavior, 1}}), 1);
  ASSERT_EQ(kick.size(), 4u);
  EXPECT_EQ(kick[0], (ControlSpec{kDepth, 202, 579, 47, RectF{148, 638, 104, 27}, "Depth"}));
  EXPECT_EQ(kick[1], (ControlSpec{kThreshold, 512, 579, 47, RectF{458, 638, 104, 27}, "Threshold"}));
  EXPECT_EQ(kick[2], (ControlSpec{kSyncHold, 772, 552, 24, RectF{810, 541, 108, 28}, "Hold"}));
  EXPECT_EQ(kick[3], (ControlSpec{kSyncReturn, 772, 625, 24, RectF{810, 612, 108, 28}, "Return"}));
  EXPECT_TRUE(kick[0].large());
  EXPECT_FALSE(kick[2].large());

  const auto follow = buildControlList(valuesWith({{kMode, 1}}), 1);
  EXPECT_EQ(follow[2], (ControlSpec{kRecovery, 792, 579, 47, RectF{738, 638, 108, 27}, "Recovery"}));
  const auto live = buildControlList(valuesWith({{kLiveDucking, 1}}), 1);
  EXPECT_EQ(live[0], (ControlSpec{kThreshold, 202, 579, 47, RectF{148, 638, 104, 27}, "Threshold"}));
  EXPECT_EQ(live[1], (ControlSpec{kLiveRange, 512, 579, 47, RectF{458, 638, 104, 27}, "Range"}));
  EXPECT_EQ(live[2], (ControlSpec{kLiveRelease, 792, 579, 47, RectF{738, 638, 108, 27}, "Release"}));
}

TEST(ControlValueTextTest, OneDecimalAndTheParametersUnit) {
  const ParameterValues defaults = defaultParameterValues();
  EXPECT_EQ(formatControlValue(defaults, kDepth), "24.0 dB");
  EXPECT_EQ(formatControlValue(defaults, kThreshold), "-30.0 dBFS");
  EXPECT_EQ(formatControlValue(defaults, kRecovery), "100.0 ms");
  EXPECT_EQ(formatControlValue(defaults, kLiveRelease), "0.0 ms");
  EXPECT_EQ(formatControlValue(defaults, kLiveRange), "100.0 %");
  EXPECT_EQ(formatControlValue(defaults, kSyncHold), "7.0 %");
  EXPECT_EQ(formatControlValue(defaults, patternPhaseIndex(2)), "23.0 %");
  EXPECT_EQ(formatControlValue(valuesWith({{kThreshold, -6.0f}}), kThreshold), "-6.0 dBFS");
  EXPECT_EQ(formatControlValue(valuesWith({{kDepth, 12.3f}}), kDepth), "12.3 dB");
}

TEST(ControlValueTextTest, BadValuesAndIndicesGiveUsableTexts) {
  ParameterValues values = defaultParameterValues();
  values[kDepth] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(formatControlValue(values, kDepth), "0.0 dB");
  values[kDepth] = 7.0f;
  EXPECT_EQ(formatControlValue(values, kDepth), "36.0 dB");
  values[kThreshold] = -std::numeric_limits<float>::infinity();
  EXPECT_EQ(formatControlValue(values, kThreshold), "-60.0 dBFS");
  EXPECT_EQ(formatControlValue(values, -1), "");
  EXPECT_EQ(formatControlValue(values, kParameterCount), "");
}

TEST(ControlValueTextTest, FixedFormattingRoundsToNearest) {
  EXPECT_EQ(formatFixed(0.25, 1), "0.2");  // exactly half: to even, as printf does
  EXPECT_EQ(formatFixed(0.35, 1), "0.3");  // 0.35 is slightly below .35 in binary
  EXPECT_EQ(formatFixed(74.9999, 0), "75");
  EXPECT_EQ(formatFixed(23.0, 2), "23.00");
  EXPECT_EQ(formatFixed(1e300, 1).size(), 303u);
}

// A readout that rounds to zero reads "0.0", never "-0.0"; below the last digit it keeps its sign.
TEST(ControlValueTextTest, ValuesRoundingToZeroHaveNoMinusSign) {
  struct Case {
    double value;
    int precision;
    const char* expected;
  };
  const Case cases[] = {
      {-0.0, 1, "0.0"},   {-0.04, 1, "0.0"},   {-0.0049, 2, "0.00"}, {-0.4, 0, "0"},
      {-0.06, 1, "-0.1"}, {-12.34, 1, "-12.3"}, {0.04, 1, "0.0"},     {-1e-300, 3, "0.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatFixed(c.value, c.precision), c.expected) << c.value;
  EXPECT_EQ(formatControlValue(valuesWith({{kSyncOffset, -0.04f}}), kSyncOffset), "0.0 %");
}

// What the boxes and knobs show for hold and return: the built-in shape that plays (not the
// custom pair waiting behind it), or the custom pair with the return held one percent after
// the hold.
TEST(ControlValueTextTest, HoldAndReturnShowTheShapeInEffect) {
  struct Case {
    const char* name;
    ParameterValues values;
    const char* hold;
    const char* returnText;
  };
  const Case cases[] = {
      {"Tight", valuesWith({{kShape, 0}, {kCustomShape, 0}}), "4.5 %", "44.0 %"},
      {"Wide", valuesWith({{kShape, 2}, {kCustomShape, 0}}), "12.5 %", "96.0 %"},
      {"custom", valuesWith({{kShape, 0}, {kCustomShape, 1}, {kSyncHold, 20}, {kSyncReturn, 60}}), "20.0 %", "60.0 %"},
      {"custom return before its hold", valuesWith({{kCustomShape, 1}, {kSyncHold, 41.8f}, {kSyncReturn, 1.2f}}),
       "41.8 %", "42.8 %"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParameterValues shown = withHoldAndReturnInEffect(c.values);
    EXPECT_EQ(formatControlValue(shown, kSyncHold), c.hold);
    EXPECT_EQ(formatControlValue(shown, kSyncReturn), c.returnText);
    ParameterValues others = shown;
    others[kSyncHold] = c.values[kSyncHold];
    others[kSyncReturn] = c.values[kSyncReturn];
    EXPECT_EQ(others, c.values) << "only hold and return change";
  }
}

// A custom pair that plays as stored is shown exactly as stored, for every pair on the grid:
// an edit never records a conversion step that changes nothing.
TEST(ControlValueTextTest, ACustomPairInEffectIsShownBitForBit) {
  int mismatches = 0;
  for (int hold = 2; hold <= 985; hold += 7) {
    for (int back = hold + 10; back <= 995; back += 3) {
      ParameterValues v = valuesWith({{kCustomShape, 1}, {kSyncHold, float(hold) / 10.0f}, {kSyncReturn, float(back) / 10.0f}});
      for (const int index : {kSyncHold, kSyncReturn}) v[index] = quantizeNormalized(index, v[index]);  // as the host holds them
      const ParameterValues shown = withHoldAndReturnInEffect(v);
      if (shown[kSyncHold] != v[kSyncHold] || shown[kSyncReturn] != v[kSyncReturn]) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace zavo::nimbeleditor
