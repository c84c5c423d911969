// The whole editor paint as the recording surface sees it: what is drawn in each mode, in
// which order, where and how, and that no input makes it fail.

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EditorTestValues.h"
#include "controller/FactoryPresets.h"
#include "editor/EditorPaint.h"
#include "editor/Layout.h"
#include "support/RecordingSurface.h"

namespace zavo::nimbeleditor {
namespace {

using namespace nimbellab;
using testing::DrawOp;
using testing::OpKind;
using testing::RecordingSurface;
using testing::valuesWith;

constexpr const char* kFooter =
    "JUCE-FREE NATIVE PREVIEW 1 | Separate ID: old sessions keep 0.4.1 | Windows DAW / FL testing pending";

PaintInput inputWith(const ParameterValues& values, int selectedPoint = 1) {
  PaintInput input;
  input.values = values;
  input.selectedPoint = selectedPoint;
  return input;
}

RecordingSurface paint(PaintInput input) {
  RecordingSurface surface;
  paintEditor(surface, input);
  return surface;
}

// Expects the texts to be drawn in this order (each found after the one before).
void expectTextsInOrder(const RecordingSurface& s, const std::vector<std::string>& texts) {
  std::size_t from = 0;
  for (const std::string& text : texts) {
    const std::size_t at = s.indexOfText(text, from);
    ASSERT_NE(at, RecordingSurface::npos) << "\"" << text << "\" missing, or drawn too early";
    from = at + 1;
  }
}

void expectTextsAbsent(const RecordingSurface& s, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) EXPECT_FALSE(s.hasText(text)) << "\"" << text << "\" should not be drawn";
}

// A button's text shows its flags: bold while selected, grey while disabled.
struct ButtonFlags {
  std::string text;
  bool selected, enabled;
};

void expectButtons(const RecordingSurface& s, const std::vector<ButtonFlags>& buttons) {
  for (const ButtonFlags& b : buttons) {
    const DrawOp* op = s.findText(b.text);
    ASSERT_NE(op, nullptr) << b.text;
    EXPECT_EQ(op->style.bold, b.selected) << b.text;
    EXPECT_EQ(op->style.colour, b.enabled ? palette::textPrimary : palette::textDisabled) << b.text;
  }
}

struct ModeRow {
  const char* name;
  ParameterValues values;
  int selectedPoint;
  std::vector<std::string> inOrder;
  std::vector<std::string> absent;
  std::vector<ButtonFlags> buttons;
};

std::vector<ModeRow> modeRows() {
  const std::string help = "Drag curve handles to edit. Amber is the envelope preview.";
  const std::string stripHelp =
      "Drag points  |  Double-click to add  |  Delete to remove  |  Right-click point changes segment";
  return {
      {"sync, built-in shape",
       valuesWith({}),
       1,
       {"0.4.2 Native Preview 1", "FACTORY", "A", "B", "A > B", "Sync", "Kick", "Live *", "SYNC WORKFLOW",
        "Hold      /      Full volume", "Multi-point", "Envelope follows the host grid.", "100%  v", "SYNC ENVELOPE",
        "ACTUAL REDUCTION", "0.0 dB", "-36", "Add node", "7.0%", "72.0%", "Invert", help, "SYNC SHAPE / TIMING",
        "Tight", "Smooth", "Long", "Custom", "Offset", "0.0%", "Undo", "Redo", "Invert", "Depth", "24.0 dB",
        "Cycle timing", "Host-synced", "Division follows host tempo", "Timing", "1/4", "One cycle", "Program In",
        kFooter},
       {"MULTI-POINT ENVELOPE", "Follow", "PEAK", "Remove", "Threshold", "Instant attack", "A playing", "Per hit",
        "KICK BEHAVIOR"},
       {{"Sync", true, true},
        {"Kick", false, true},
        {"Live *", false, true},
        {"A", true, true},
        {"B", false, true},
        {"A > B", false, true},
        {"Multi-point", false, true},
        {"Add node", false, true},
        {"Invert", false, true},
        {"Tight", false, true},
        {"Smooth", true, true},
        {"Custom", false, true},
        {"1/4", false, true}}},
      {"sync, custom shape with node",
       valuesWith({{kCustomShape, 1}, {kSyncNodeEnabled, 1}, {kSyncInvert, 1}, {kShape, 0}, {kSyncHold, 12.5f}}),
       1,
       {"SYNC ENVELOPE", "Remove", "12.5%", "72.0%", "Invert", help, "SYNC SHAPE / TIMING", "Tight", "Custom",
        "Invert"},
       {"Add node", "MULTI-POINT ENVELOPE"},
       {{"Remove", true, true}, {"Invert", true, true}, {"Tight", false, true}, {"Custom", true, true}}},
      {"sync, multi-point",
       valuesWith({{kPatternEnabled, 1}}),
       2,
       {"SYNC WORKFLOW", "Multi-point", "SYNC ENVELOPE", "0.0 dB", help, "MULTI-POINT ENVELOPE",
        "P3  23.00% / 0.0% cut", "+", "-", "Next: Step", "Grid: Free", "Undo", "Redo", stripHelp, "Depth", "24.0 dB",
        "Time", "23.0 %", "Cut", "0.0 %", "Cycle timing", "Point 3 / 10", "Timing", "1/4", "One cycle", kFooter},
       {"Add node", "7.0%", "SYNC SHAPE / TIMING", "Tight", "Offset"},
       {{"Multi-point", true, true}, {"+", false, true}, {"-", false, true}, {"Next: Step", false, true}}},
      {"kick, follow gate (multi-point switched on but not applicable)",
       valuesWith({{kMode, 1}, {kPatternEnabled, 1}, {kDivision, 3}}),
       1,
       {"KICK BEHAVIOR", "Follow", "Curve", "Multi-point", "Fixed depth follows the key gate.", "100%  v",
        "LIVE DUCKING", "ACTUAL REDUCTION", "0.0 dB", "FOLLOW / ORIGINAL GATED RECOVERY",
        "The external key opens a fixed-depth gate. Recovery begins after the key falls below Threshold.",
        "Follow is the preserved legacy mode, not continuous proportional ducking.", "Depth", "24.0 dB", "Threshold",
        "-30.0 dBFS", "Recovery", "100.0 ms", "Timing", "Bar", "One cycle", "Program In", kFooter},
       {"Undo", "Redo", "Cycle timing", "SYNC SHAPE / TIMING", "MULTI-POINT ENVELOPE", help, "Point 2 / 10",
        "SYNC ENVELOPE", "Hold"},
       {{"Kick", true, true}, {"Follow", true, true}, {"Curve", false, true}, {"Multi-point", true, false}}},
      {"kick, curve",
       valuesWith({{kMode, 1}, {kKickBehavior, 1}}),
       1,
       {"KICK BEHAVIOR", "Follow", "Curve", "Multi-point", "Each kick starts the selected envelope.", "LIVE DUCKING",
        "SYNC SHAPE / TIMING", "Tight", "Smooth", "Long", "Custom", "Offset", "Undo", "Redo", "Invert", "Depth",
        "Threshold", "Hold", "7.0 %", "Return", "72.0 %", "Timing", "1/4", "Per hit", kFooter},
       {"Cycle timing", "Add node", "FOLLOW / ORIGINAL GATED RECOVERY", "One cycle"},
       {{"Follow", false, true}, {"Curve", true, true}, {"Multi-point", false, true}}},
      {"kick, curve with multi-point",
       valuesWith({{kMode, 1}, {kKickBehavior, 1}, {kPatternEnabled, 1}}),
       0,
       {"KICK BEHAVIOR", "Multi-point", "Each kick starts the selected envelope.", "LIVE DUCKING", "MULTI-POINT ENVELOPE",
        "P1  0.00% / 0.0% cut", "Undo", "Redo", stripHelp, "Depth", "Threshold", "Cut", "Point 1 / 10", "Timing",
        "Per hit", kFooter},
       {"Hold", "Time", "SYNC SHAPE / TIMING", "Cycle timing", "SYNC ENVELOPE"},
       {{"Curve", true, true}, {"Multi-point", true, true}}},
      {"live",
       valuesWith({{kLiveDucking, 1}, {kMode, 1}, {kKeyDetector, 2}}),
       1,
       {"KEY-DRIVEN DUCKING", "PEAK", "ISP (LAB)", "RMS", "*Live is a proposed name. Detector drives actual cut.",
        "100%  v", "KEY-DRIVEN DUCKING", "ACTUAL REDUCTION", "CONTINUOUS KEY DETECTION / ACTUAL APPLIED GAIN",
        "Threshold sets the key level. Range sets proportional attenuation. Release smooths the return.",
        "RMS: our own running energy detector. No output limiter and no added program-audio delay.", "Threshold",
        "-30.0 dBFS", "Range", "100.0 %", "Release", "0.0 ms", "Instant attack", "No lookahead\nZero audio delay",
        "Program In", kFooter},
       {"Multi-point", "Undo", "Redo", "Timing", "SYNC ENVELOPE", "Follow", "Depth", "LIVE DUCKING", help},
       {{"Live *", true, true}, {"Sync", false, true}, {"PEAK", false, true}, {"RMS", true, true}}},
  };
}

TEST(EditorPaintTest, EachModeDrawsItsRegionsInOrder) {
  for (const ModeRow& row : modeRows()) {
    SCOPED_TRACE(row.name);
    const RecordingSurface s = paint(inputWith(row.values, row.selectedPoint));
    ASSERT_FALSE(s.ops.empty());
    EXPECT_EQ(s.ops.front().kind, OpKind::FillRect);
    EXPECT_EQ(s.ops.front().rect, layout::canvas);
    EXPECT_EQ(s.ops.front().colour, palette::canvasFill);
    EXPECT_EQ(s.ops.back().kind, OpKind::Text);
    EXPECT_EQ(s.ops.back().text, kFooter);
    expectTextsInOrder(s, row.inOrder);
    expectTextsAbsent(s, row.absent);
    expectButtons(s, row.buttons);
  }
}

TEST(EditorPaintTest, PanelsComeBeforeTheirContent) {
  const RecordingSurface s = paint(inputWith(valuesWith({})));
  const auto at = [&](RectF rect) { return s.indexOfRect(OpKind::FillRect, rect); };
  const std::size_t chassis = at(layout::chassis);
  const std::size_t graph = at(layout::graphPanel);
  const std::size_t lower = at(layout::lowerPanel);
  const std::size_t deck = at(layout::controlDeck);
  ASSERT_NE(chassis, RecordingSurface::npos);
  ASSERT_NE(graph, RecordingSurface::npos);
  ASSERT_NE(lower, RecordingSurface::npos);
  ASSERT_NE(deck, RecordingSurface::npos);
  EXPECT_LT(chassis, s.indexOfText("0.4.2 Native Preview 1"));
  EXPECT_LT(s.indexOfText("100%  v"), graph);
  EXPECT_LT(graph, s.indexOfText("SYNC ENVELOPE"));
  EXPECT_LT(s.indexOfText("Drag curve handles to edit. Amber is the envelope preview."), lower);
  EXPECT_LT(lower, s.indexOfText("SYNC SHAPE / TIMING"));
  EXPECT_LT(s.indexOfText("Redo"), deck);
  EXPECT_LT(deck, s.indexOfText("Depth"));

  // Header rule: dark line, then light; deck dividers left to right after the deck panel.
  std::vector<const DrawOp*> rules, dividers;
  for (const DrawOp* line : s.ofKind(OpKind::Line)) {
    if (line->from == layout::headerRuleDarkFrom || line->from == layout::headerRuleLightFrom) rules.push_back(line);
    if (line->colour == palette::deckDivider) dividers.push_back(line);
  }
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0]->colour, palette::headerRuleDark);
  EXPECT_EQ(rules[1]->colour, palette::headerRuleLight);
  ASSERT_EQ(dividers.size(), 3u);
  EXPECT_EQ(dividers[0]->from, (PointF{326, 509}));
  EXPECT_EQ(dividers[1]->from, (PointF{628, 509}));
  EXPECT_EQ(dividers[2]->to, (PointF{930, 653}));
  EXPECT_GT(dividers[0] - &s.ops[0], std::ptrdiff_t(deck));
}

TEST(EditorPaintTest, TextRegionsAndTheirType) {
  PaintInput input = inputWith(valuesWith({}));
  const RecordingSurface s = paint(input);
  using enum TextAlign;
  struct Row {
    std::string text;
    RectF rect;
    TextStyle style;
  };
  const Argb primary = palette::textPrimary, secondary = palette::textSecondary;
  const Row rows[] = {
      {"0.4.2 Native Preview 1", {244, 52, 152, 15}, {9, secondary, false, Left, false}},
      {"FACTORY", {415, 24, 272, 12}, {8, secondary, false, Centre, false}},
      {"SYNC WORKFLOW", {52, 79, 160, 26}, {10, primary, true, Left, false}},
      {"Hold      /      Full volume", {236, 79, 168, 26}, {10, secondary, false, Left, false}},
      {"Envelope follows the host grid.", {549, 79, 360, 26}, {9, secondary, false, Left, false}},
      {"SYNC ENVELOPE", {52, 122, 228, 27}, {15, primary, true, Left, false}},
      {"ACTUAL REDUCTION", {921, 117, 148, 12}, {7, secondary, true, Right, false}},
      {"0.0 dB", {938, 129, 130, 25}, {24, palette::accent, true, Right, true}},
      {"Drag curve handles to edit. Amber is the envelope preview.", {92, 309, 420, 21},
       {9, secondary, false, Left, false}},
      {"SYNC SHAPE / TIMING", {52, 366, 500, 24}, {11, primary, true, Left, false}},
      {"Offset", {735, 393, 180, 20}, {10, secondary, false, Left, false}},
      {"0.0%", {810, 419, 108, 28}, {14, primary, true, Centre, true}},
      {"7.0%", {594, 122, 114, 24}, {11, primary, true, Centre, true}},
      {"72.0%", {714, 122, 125, 24}, {11, primary, true, Centre, true}},
      {"100%  v", {942, 80, 126, 24}, {11, primary, true, Centre, true}},
      {"Depth", {97, 499, 210, 28}, {15, primary, true, Centre, false}},
      {"24.0 dB", {148, 638, 104, 27}, {17, primary, true, Centre, true}},
      {"Cycle timing", {405, 499, 217, 28}, {15, primary, true, Centre, false}},
      {"Host-synced", {405, 547, 217, 41}, {19, primary, false, Centre, false}},
      {"Division follows host tempo", {405, 597, 217, 23}, {11, secondary, false, Centre, false}},
      {"Timing", {942, 499, 126, 28}, {15, primary, true, Centre, false}},
      {"One cycle", {942, 590, 126, 26}, {9, secondary, false, Centre, false}},
      {kFooter, {29, 763, 1061, 9}, {7, secondary, false, Centre, false}},
      // Button texts sit in the button less its margins (4 left and right, 1 top, 2 bottom).
      {"A", {721, 23, 35, 36}, {11, primary, true, Centre, false}},
      {"A > B", {818, 23, 32, 36}, {9, primary, false, Centre, false}},
      {"Live *", {1024, 23, 64, 35}, {11, primary, false, Centre, false}},
      {"Multi-point", {421, 81, 106, 21}, {11, primary, false, Centre, false}},
      {"Tight", {96, 399, 160, 59}, {11, primary, false, Centre, false}},
      {"Undo", {862, 366, 93, 22}, {11, palette::textDisabled, false, Centre, false}},
      {"1/4", {970, 548, 94, 31}, {11, primary, false, Centre, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const DrawOp* op = s.findText(row.text);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->rect, row.rect);
    EXPECT_EQ(op->style, row.style);
  }
}

TEST(EditorPaintTest, SmallKnobLabelsAndValues) {
  const RecordingSurface s = paint(inputWith(valuesWith({{kPatternEnabled, 1}}), 2));
  const DrawOp* time = s.findText("Time");
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->rect, (RectF{657, 542, 80, 20}));
  EXPECT_EQ(time->style, (TextStyle{10, palette::textPrimary, true, TextAlign::Left, false}));
  const DrawOp* cutValue = s.findText("0.0 %");
  ASSERT_NE(cutValue, nullptr);
  EXPECT_EQ(cutValue->rect, (RectF{810, 612, 108, 28}));
  EXPECT_EQ(cutValue->style.size, 15);
  const DrawOp* counter = s.findText("Point 3 / 10");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->rect, (RectF{650, 499, 270, 28}));
  const DrawOp* readout = s.findText("P3  23.00% / 0.0% cut");
  ASSERT_NE(readout, nullptr);
  EXPECT_EQ(readout->rect, (RectF{330, 366, 208, 24}));
  EXPECT_EQ(readout->style, (TextStyle{9, palette::textSecondary, false, TextAlign::Right, false}));
}

TEST(EditorPaintTest, KnobsShowTheNormalizedPosition) {
  // Recovery is skewed: 100 ms sits at sqrt(80 / 480) of the knob's travel, not at 80 / 480.
  const ParameterValues values = valuesWith({{kMode, 1}, {kDepth, 9}});
  const RecordingSurface s = paint(inputWith(values));
  std::vector<const DrawOp*> valueArcs;
  for (const DrawOp* arc : s.ofKind(OpKind::Arc))
    if (arc->colour == palette::accent) valueArcs.push_back(arc);
  ASSERT_EQ(valueArcs.size(), 3u);  // depth, threshold, recovery
  EXPECT_NEAR(valueArcs[0]->sweepDegrees, 270.0f * 0.25f, 1e-3f);
  EXPECT_EQ(valueArcs[0]->rect, (RectF{151, 528, 102, 102}));
  EXPECT_NEAR(valueArcs[1]->sweepDegrees, 270.0f * values[kThreshold], 1e-3f);
  EXPECT_NEAR(valueArcs[2]->sweepDegrees, 270.0f * std::sqrt(80.0f / 480.0f), 1e-2f);
  EXPECT_EQ(valueArcs[2]->rect, (RectF{741, 528, 102, 102}));
}

TEST(EditorPaintTest, PresetBoxNamesTheMatchingFactoryPreset) {
  ParameterValues preset = defaultParameterValues();
  ASSERT_TRUE(nimbelcompat::presetValues(0, preset));
  const std::string name = std::string(nimbelcompat::kFactoryPresets[0].name) + "  v";
  ASSERT_EQ(name, "Gentle Quarter  v");

  const RecordingSurface s = paint(inputWith(preset));
  const DrawOp* shown = s.findText(name);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->rect, (RectF{416, 34, 267, 24}));
  EXPECT_EQ(shown->style, (TextStyle{13, palette::textPrimary, false, TextAlign::Centre, false}));
  // The box itself is a button without text, drawn before caption and name.
  const std::size_t box = s.indexOfRect(OpKind::FillGradientRect, layout::presetBox);
  ASSERT_NE(box, RecordingSurface::npos);
  EXPECT_EQ(s.ops[box].colour, 0xFF444541u);
  EXPECT_LT(box, s.indexOfText("FACTORY"));
  EXPECT_EQ(s.ops[box + 3].kind, OpKind::Text);
  EXPECT_EQ(s.ops[box + 3].text, "");

  ParameterValues bypassed = preset;
  bypassed[kLabBypass] = 1.0f;
  EXPECT_TRUE(paint(inputWith(bypassed)).hasText(name));
  ParameterValues detector = preset;
  detector[kKeyDetector] = toNormalized(kKeyDetector, 1);
  EXPECT_TRUE(paint(inputWith(detector)).hasText("Modified  v"));
  EXPECT_FALSE(paint(inputWith(detector)).hasText(name));
}

// The value arcs of the knobs centred at x = 772 (the small Hold and Return knobs).
std::vector<float> smallKnobSweeps(const RecordingSurface& s) {
  std::vector<float> sweeps;
  for (const DrawOp& op : s.ops)
    if (op.kind == OpKind::Arc && op.roundCaps && op.rect.x + op.rect.width / 2 == 772.0f)
      sweeps.push_back(op.sweepDegrees);
  return sweeps;
}

// Hold and return read as they play: a built-in shape's own (not the custom pair behind it),
// and a custom return the envelope holds one percent after its hold as held. The knobs
// point at the same values.
TEST(EditorPaintTest, HoldAndReturnShowTheShapeThatPlays) {
  struct Case {
    const char* name;
    ParameterValues values;
    std::vector<std::string> shown, absent;
    ParameterValues drawnLike;  // the same hold and return stored plainly
  };
  const Case cases[] = {
      {"sync, Tight", valuesWith({{kShape, 0}}), {"4.5%", "44.0%"}, {"7.0%", "72.0%"},
       valuesWith({{kShape, 0}, {kCustomShape, 1}, {kSyncHold, 4.5f}, {kSyncReturn, 44.0f}})},
      {"kick curve, Tight", valuesWith({{kMode, 1}, {kKickBehavior, 1}, {kShape, 0}}), {"4.5 %", "44.0 %"},
       {"7.0 %", "72.0 %"},
       valuesWith({{kMode, 1}, {kKickBehavior, 1}, {kShape, 0}, {kCustomShape, 1}, {kSyncHold, 4.5f}, {kSyncReturn, 44.0f}})},
      {"kick curve, return before the hold",
       valuesWith({{kMode, 1}, {kKickBehavior, 1}, {kCustomShape, 1}, {kSyncHold, 41.8f}, {kSyncReturn, 1.2f}}),
       {"41.8 %", "42.8 %"}, {"1.2 %"},
       valuesWith({{kMode, 1}, {kKickBehavior, 1}, {kCustomShape, 1}, {kSyncHold, 41.8f}, {kSyncReturn, 42.8f}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordingSurface surface = paint(inputWith(c.values));
    for (const std::string& text : c.shown) EXPECT_TRUE(surface.hasText(text)) << text;
    expectTextsAbsent(surface, c.absent);
    EXPECT_EQ(smallKnobSweeps(surface), smallKnobSweeps(paint(inputWith(c.drawnLike))));
  }
}

TEST(EditorPaintTest, ReductionReadoutFromTheNewestRecord) {
  struct Case {
    const char* name;
    std::uint32_t count;
    float newestGain;
    std::uint32_t version;
    const char* expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"no records", 0, 0.5f, 1, "0.0 dB"},
      {"half gain", 10, 0.5f, 1, "-6.0 dB"},
      {"unity gain reads no reduction", 10, 1.0f, 1, "0.0 dB"},
      {"silence clamps at 96", 10, 0.0f, 1, "-96.0 dB"},
      {"boost reads no reduction", 10, 2.0f, 1, "0.0 dB"},
      {"full history", 512, 0.5f, 1, "-6.0 dB"},
      {"count beyond the snapshot is held to 512", 100000, 0.5f, 1, "-6.0 dB"},
      {"unknown version is ignored", 10, 0.5f, 7, "0.0 dB"},
      {"non-finite gain", 10, nan, 1, "0.0 dB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto snapshot = std::make_unique<nimbelscope::ScopeSnapshot>();
    for (auto& record : snapshot->records) record.gainMin = record.gainMax = 1.0f;
    snapshot->recordCount = c.count;
    snapshot->version = c.version;
    const std::size_t newest = std::min<std::size_t>(c.count, 512) - (c.count > 0 ? 1 : 0);
    snapshot->records[newest].gainMin = c.newestGain;
    for (const ParameterValues& values : {valuesWith({}), valuesWith({{kLiveDucking, 1}})}) {
      PaintInput input = inputWith(values);
      input.scopeSnapshot = snapshot.get();
      input.scopeReceived = true;
      const RecordingSurface surface = paint(input);
      const DrawOp* readout = surface.findText(c.expected);
      ASSERT_NE(readout, nullptr);
      EXPECT_EQ(readout->rect, layout::reductionValue.rect);
    }
  }
}

TEST(EditorPaintTest, ZoomBoxShowsTheWidthAsAPercentage) {
  const std::pair<int, const char*> cases[] = {
      {1120, "100%  v"}, {840, "75%  v"}, {560, "50%  v"}, {1680, "150%  v"}, {1400, "125%  v"}};
  for (const auto& [width, text] : cases) {
    PaintInput input = inputWith(valuesWith({}));
    input.viewWidth = width;
    input.viewHeight = int(std::lround(width * 776.0 / 1120.0));
    const RecordingSurface surface = paint(input);
    const DrawOp* zoom = surface.findText(text);
    ASSERT_NE(zoom, nullptr) << text;
    EXPECT_EQ(zoom->rect, layout::zoomBox);
  }
}

TEST(EditorPaintTest, SlotButtonsFollowTheActiveSlot) {
  PaintInput input = inputWith(valuesWith({}));
  input.activeSlot = 1;
  const RecordingSurface s = paint(input);
  expectButtons(s, {{"A", false, true}, {"B", true, true}, {"B > A", false, true}});
  EXPECT_FALSE(s.hasText("A > B"));
}

TEST(EditorPaintTest, UndoAndRedoEnabledWhileTheirStacksHoldEdits) {
  struct Case {
    bool undoEmpty, redoEmpty;
  };
  for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
    for (const ParameterValues& values : {valuesWith({}), valuesWith({{kPatternEnabled, 1}})}) {
      PaintInput input = inputWith(values);
      input.undoEmpty = c.undoEmpty;
      input.redoEmpty = c.redoEmpty;
      const RecordingSurface s = paint(input);
      expectButtons(s, {{"Undo", false, !c.undoEmpty}, {"Redo", false, !c.redoEmpty}});
      EXPECT_EQ(s.findText("Undo")->rect, (RectF{862, 366, 93, 22}));
      EXPECT_EQ(s.findText("Redo")->rect, (RectF{971, 366, 93, 22}));
    }
  }
}

TEST(EditorPaintTest, SelectedPointIsClampedStoredBackAndShown) {
  PaintInput input = inputWith(valuesWith({{kPatternEnabled, 1}, {kPatternCount, 4}}), 11);
  RecordingSurface s;
  EXPECT_EQ(paintEditor(s, input), 3);
  EXPECT_EQ(input.selectedPoint, 3);
  EXPECT_TRUE(s.hasText("Point 4 / 4"));
  EXPECT_NE(s.findTextStartingWith("P4  "), nullptr);

  input.selectedPoint = INT_MIN;
  s.clear();
  EXPECT_EQ(paintEditor(s, input), 0);
  EXPECT_TRUE(s.hasText("Point 1 / 4"));

  // Without multi-point the clamp still holds the index to the point count.
  PaintInput plain = inputWith(valuesWith({{kPatternCount, 4}}), 9);
  s.clear();
  EXPECT_EQ(paintEditor(s, plain), 3);
}

TEST(EditorPaintTest, PointOptionsAndDetectorHelp) {
  PaintInput input = inputWith(valuesWith({{kPatternEnabled, 1}, {patternCurveIndex(1), 2}}), 1);
  input.uiState.pointGridDivisions = 16;
  const RecordingSurface s = paint(input);
  EXPECT_TRUE(s.hasText("Grid: 1/16"));
  EXPECT_TRUE(s.hasText("Next: Smooth"));
  EXPECT_TRUE(paint(inputWith(valuesWith({{kPatternEnabled, 1}, {patternCurveIndex(1), 1}}), 1))
                  .hasText("Next: Linear"));

  const std::pair<float, const char*> detectors[] = {
      {0, "PEAK: our own instantaneous key detector. No lookahead or added program-audio delay."},
      {1,
       "Experimental ISP: past-only interpolation; 127-128 sample key-evidence lag. Not lookahead or output "
       "limiting."},
      {2, "RMS: our own running energy detector. No output limiter and no added program-audio delay."}};
  for (const auto& [detector, help] : detectors) {
    const RecordingSurface live = paint(inputWith(valuesWith({{kLiveDucking, 1}, {kKeyDetector, detector}})));
    const DrawOp* op = live.findText(help);
    ASSERT_NE(op, nullptr) << detector;
    EXPECT_EQ(op->rect, (RectF{52, 430, 967, 23}));
  }
}

struct ReferenceRow {
  const char* name;
  bool withSession;
  bool showReference;
  bool slotB;
  ParameterValues stored;
  std::vector<std::string> inOrder;
  std::vector<std::string> absent;
  bool curve;
};

TEST(EditorPaintTest, ReferenceOverlayShownAndHidden) {
  const std::string help = "Drag curve handles to edit. Amber is the envelope preview.";
  const ReferenceRow rows[] = {
      {"shown", true, true, false, valuesWith({{kDepth, 12}}), {help, "A playing", "Hide reference", "B reference",
                                                                "SYNC SHAPE / TIMING"},
       {"Show reference"}, true},
      {"shown while B plays", true, true, true, valuesWith({}), {help, "B playing", "Hide reference", "A reference"},
       {"A playing"}, true},
      {"hidden", true, false, false, valuesWith({}), {help, "A playing", "Show reference", "SYNC SHAPE / TIMING"},
       {"B reference", "Hide reference"}, false},
      {"stored slot in Kick", true, true, false, valuesWith({{kMode, 1}}),
       {"A playing", "Hide reference", "B is not a Sync envelope"}, {"B reference"}, false},
      {"no session", false, true, false, valuesWith({}), {help, "SYNC SHAPE / TIMING"},
       {"A playing", "B playing", "Show reference", "Hide reference"}, false},
  };
  for (const ReferenceRow& row : rows) {
    SCOPED_TRACE(row.name);
    nimbelcompat::SessionRecord session = nimbelcompat::defaultSessionRecord();
    std::copy_n(row.stored.begin(), session.otherSlotValues.size(), session.otherSlotValues.begin());
    session.activeSlot = row.slotB;
    PaintInput input = inputWith(valuesWith({}));
    input.session = row.withSession ? &session : nullptr;
    input.uiState.showReference = row.showReference ? 1 : 0;
    const RecordingSurface s = paint(input);
    expectTextsInOrder(s, row.inOrder);
    expectTextsAbsent(s, row.absent);
    std::size_t dashed = 0;
    for (const DrawOp* line : s.ofKind(OpKind::Polyline)) dashed += line->dashed ? 1 : 0;
    EXPECT_EQ(dashed, row.curve ? 1u : 0u);
    if (row.withSession)
      expectButtons(s, {{row.showReference ? "Hide reference" : "Show reference", row.showReference, true}});
  }
}

TEST(EditorPaintTest, ImagesAreDrawnWhereTheyBelongAndSkippedWhenMissing) {
  const EditorImage product{2, 1, {0xFF000000, 0xFFFFFFFF}}, maker{1, 1, {0xFF102030}};
  const EditorImage grain50{1, 1, {0}}, grain18{1, 1, {0}}, grain65{1, 1, {0}}, face{1, 1, {0}};
  PaintInput input = inputWith(valuesWith({{kMode, 1}, {kKickBehavior, 1}}));
  input.images = EditorImages{&product, &maker, &grain50, &grain18, &grain65, &face};
  const RecordingSurface s = paint(input);
  const auto images = s.ofKind(OpKind::Image);
  ASSERT_EQ(images.size(), 2u + 4u);  // two logos, four knobs
  EXPECT_EQ(images[0]->image, &product);
  EXPECT_EQ(images[0]->rect, layout::productLogoArea);
  EXPECT_EQ(images[1]->image, &maker);
  EXPECT_EQ(images[1]->rect, layout::makerLogoArea);
  for (std::size_t i = 2; i < images.size(); ++i) EXPECT_EQ(images[i]->image, &face);
  const auto textures = s.ofKind(OpKind::FillTextureRect);
  ASSERT_EQ(textures.size(), 5u);  // chassis, graph, lower panel, deck, meter strip
  EXPECT_EQ(textures[0]->image, &grain50);
  EXPECT_EQ(textures[1]->image, &grain18);
  EXPECT_EQ(textures[2]->image, &grain18);
  EXPECT_EQ(textures[3]->image, &grain65);
  EXPECT_EQ(textures[4]->image, &grain18);

  input.images = EditorImages{};
  const RecordingSurface none = paint(input);
  EXPECT_EQ(none.count(OpKind::Image), 0u);
  EXPECT_EQ(none.count(OpKind::FillTextureRect), 0u);
  EXPECT_EQ(none.texts(), s.texts());

  const EditorImage broken{256, 256, {}};
  input.images = EditorImages{&broken, &broken, &broken, &broken, &broken, &broken};
  const RecordingSurface brokenImages = paint(input);
  EXPECT_EQ(brokenImages.count(OpKind::Image), 0u);
  EXPECT_EQ(brokenImages.count(OpKind::FillTextureRect), 0u);
}

bool finiteGeometry(const DrawOp& op) {
  const auto finite = [](float v) { return std::isfinite(v); };
  bool ok = finite(op.rect.x) && finite(op.rect.y) && finite(op.rect.width) && finite(op.rect.height) &&
            finite(op.from.x) && finite(op.from.y) && finite(op.to.x) && finite(op.to.y) && finite(op.width) &&
            finite(op.radius) && finite(op.startDegrees) && finite(op.sweepDegrees);
  for (const PointF& p : op.points) ok = ok && finite(p.x) && finite(p.y);
  return ok;
}

TEST(EditorPaintTest, BadInputNeverFailsAndDrawsOnlyFiniteGeometry) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<ParameterValues> valueSets;
  for (float fill : {nan, inf, -inf, -1.0f, 7.0f, 0.5f, 1.0f, 0.0f}) {
    ParameterValues values;
    values.fill(fill);
    valueSets.push_back(values);
  }
  ParameterValues mixed = valuesWith({{kPatternEnabled, 1}});
  for (int i = 0; i < kParameterCount; i += 3) mixed[std::size_t(i)] = nan;
  valueSets.push_back(mixed);

  auto wild = std::make_unique<nimbelscope::ScopeSnapshot>();
  wild->recordCount = 0xFFFFFFFFu;
  for (auto& record : wild->records) {
    record.gainMin = nan;
    record.inputMax = inf;
    record.keyMin = -inf;
    record.outputMax = 1e30f;
  }
  const std::pair<int, int> sizes[] = {{0, 0}, {-10, -10}, {INT_MAX, INT_MAX}, {1120, 776}, {INT_MIN, 1}};
  nimbelcompat::SessionRecord session = nimbelcompat::defaultSessionRecord();
  session.otherSlotValues.fill(nan);

  for (const ParameterValues& values : valueSets) {
    for (const auto& [width, height] : sizes) {
      PaintInput input = inputWith(values, INT_MAX);
      input.viewWidth = width;
      input.viewHeight = height;
      input.scopeSnapshot = wild.get();
      input.scopeReceived = true;
      input.scopeConnected = true;
      input.session = &session;
      input.uiState.showReference = 1;
      input.uiState.pointGridDivisions = 0xFFFFFFFFu;
      input.activeSlot = -3;
      input.nowTickMs = 0;
      input.lastScopeChangeTickMs = ~std::uint64_t(0);
      RecordingSurface s;
      const int selected = paintEditor(s, input);
      EXPECT_GE(selected, 0);
      EXPECT_LT(selected, kPatternPointCount);
      EXPECT_EQ(s.ops.back().text, kFooter);
      for (const DrawOp& op : s.ops) {
        ASSERT_TRUE(finiteGeometry(op)) << testing::opKindName(op.kind) << " " << op.text;
        if (op.kind == OpKind::Text && width == 1120) {
          EXPECT_EQ(op.text.find("nan"), std::string::npos) << op.text;
          EXPECT_EQ(op.text.find("inf"), std::string::npos) << op.text;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zavo::nimbeleditor
