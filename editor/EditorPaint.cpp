#include "editor/EditorPaint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "controller/FactoryPresets.h"
#include "editor/EnvelopeGraph.h"
#include "editor/Layout.h"
#include "editor/ScopeDisplay.h"
#include "parameters/ValueConversion.h"

namespace zavo::nimbeleditor {

using namespace nimbellab;
namespace L = layout;

int usableScopeRecordCount(const nimbelscope::ScopeSnapshot* snapshot) {
  if (snapshot == nullptr || snapshot->version != nimbelscope::kScopeSnapshotVersion) return 0;
  return int(std::min(snapshot->recordCount, nimbelscope::kScopeCapacity));
}

namespace {

// Everything the steps of one paint share, decided once at its start.
struct PaintContext {
  DrawingSurface& surface;
  const PaintInput& input;
  const ParameterValues& values;
  EditorMode mode;
  bool curve;       // curveApplicable
  bool multiPoint;  // multiPointActive
  int selectedPoint;
  int pointCount;
};

// Texts are built by appending pieces (a literal followed by a temporary string trips a false
// -Wrestrict warning in GCC 12).
std::string concat(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text.append(piece);
  return text;
}

void drawText(DrawingSurface& surface, const TextRegion& region, std::string_view text) {
  surface.text(region.rect, text, region.style);
}

float plainOf(const ParameterValues& values, int index) { return toPlain(index, values[std::size_t(index)]); }

// "%.1f" followed by "%" without a space (hold, return and offset boxes).
std::string percentBoxText(const ParameterValues& values, int index) {
  return concat({formatFixed(plainOf(values, index), 1), "%"});
}

std::string presetNameText(const ParameterValues& values) {
  const std::optional<int> preset = nimbelcompat::matchFactoryPreset(values);
  const char* name = preset ? nimbelcompat::kFactoryPresets[std::size_t(*preset)].name : "Modified";
  return concat({name, "  v"});
}

std::string zoomText(int viewWidth) { return concat({formatFixed(double(viewWidth) * 100.0 / 1120.0, 0), "%  v"}); }

// The deepest reduction of the newest millisecond, 0 to 96 dB.
double newestReductionDb(const nimbelscope::ScopeSnapshot* snapshot) {
  const int n = usableScopeRecordCount(snapshot);
  if (n == 0) return 0.0;
  const double gain = snapshot->records[std::size_t(n - 1)].gainMin;
  if (!std::isfinite(gain)) return 0.0;
  return std::clamp(-20.0 * std::log10(std::max(gain, 0.000001)), 0.0, 96.0);
}

const char* segmentName(int segmentType) {
  switch (segmentType) {
    case 1: return "Linear";
    case 2: return "Smooth";
    default: return "Step";
  }
}

const char* divisionName(int division) {
  static constexpr const char* kNames[4] = {"1/8", "1/4", "1/2", "Bar"};
  return kNames[std::clamp(division, 0, 3)];
}

const char* detectorHelpText(float detectorPlain) {
  if (detectorPlain == 1.0f)
    return "Experimental ISP: past-only interpolation; 127-128 sample key-evidence lag. Not lookahead or output "
           "limiting.";
  if (detectorPlain == 2.0f)
    return "RMS: our own running energy detector. No output limiter and no added program-audio delay.";
  return "PEAK: our own instantaneous key detector. No lookahead or added program-audio delay.";
}

void paintHeader(const PaintContext& p) {
  DrawingSurface& s = p.surface;
  const EditorImages& images = p.input.images;
  if (images.productLogo != nullptr && images.productLogo->valid()) s.image(*images.productLogo, L::productLogoArea);
  s.line(L::logoDividerFrom, L::logoDividerTo, palette::logoDivider, 1.0f);
  if (images.makerLogo != nullptr && images.makerLogo->valid()) s.image(*images.makerLogo, L::makerLogoArea);
  drawText(s, L::versionText, "0.4.2 Native Preview 1");

  drawButton(s, L::presetBox, "", false, true, L::presetBoxTextSize);
  drawText(s, L::presetCaption, "FACTORY");
  drawText(s, L::presetName, presetNameText(p.values));

  const bool slotB = p.input.activeSlot != 0;
  drawButton(s, L::slotAButton, "A", !slotB, true, L::slotButtonTextSize);
  drawButton(s, L::slotBButton, "B", slotB, true, L::slotButtonTextSize);
  drawButton(s, L::slotCopyButton, slotB ? "B > A" : "A > B", false, true, L::slotCopyTextSize);

  static constexpr const char* kTabs[3] = {"Sync", "Kick", "Live *"};
  for (int i = 0; i < 3; ++i) drawButton(s, L::modeTab(i), kTabs[i], int(p.mode) == i, true, L::modeTabTextSize);

  s.line(L::headerRuleDarkFrom, L::headerRuleDarkTo, palette::headerRuleDark, 1.0f);
  s.line(L::headerRuleLightFrom, L::headerRuleLightTo, palette::headerRuleLight, 1.0f);
}

void paintMultiPointButtonAndHint(const PaintContext& p) {
  DrawingSurface& s = p.surface;
  drawButton(s, L::multiPointButton, "Multi-point", switchOn(p.values, kPatternEnabled), p.curve,
             L::workflowButtonTextSize);
  const char* hint = "Envelope follows the host grid.";
  if (p.mode == EditorMode::Kick)
    hint = switchOn(p.values, kKickBehavior) ? "Each kick starts the selected envelope."
                                             : "Fixed depth follows the key gate.";
  drawText(s, L::workflowHint, hint);
}

void paintWorkflowRow(const PaintContext& p) {
  DrawingSurface& s = p.surface;
  static constexpr const char* kSectionTitles[3] = {"SYNC WORKFLOW", "KICK BEHAVIOR", "KEY-DRIVEN DUCKING"};
  drawText(s, L::sectionTitle, kSectionTitles[int(p.mode)]);
  switch (p.mode) {
    case EditorMode::Live: {
      static constexpr const char* kDetectors[3] = {"PEAK", "ISP (LAB)", "RMS"};
      const int detector = choiceValue(p.values, kKeyDetector);
      for (int i = 0; i < 3; ++i)
        drawButton(s, L::detectorButton(i), kDetectors[i], detector == i, true, L::workflowButtonTextSize);
      drawText(s, L::liveNote, "*Live is a proposed name. Detector drives actual cut.");
      break;
    }
    case EditorMode::Kick: {
      const bool curveBehaviour = switchOn(p.values, kKickBehavior);
      drawButton(s, L::followButton, "Follow", !curveBehaviour, true, L::workflowButtonTextSize);
      drawButton(s, L::curveButton, "Curve", curveBehaviour, true, L::workflowButtonTextSize);
      paintMultiPointButtonAndHint(p);
      break;
    }
    case EditorMode::Sync:
      drawText(s, L::holdFullVolumeText, "Hold      /      Full volume");
      paintMultiPointButtonAndHint(p);
      break;
  }
  drawValueBox(s, L::zoomBox, zoomText(p.input.viewWidth), L::workflowButtonTextSize);
}

void paintGraphPanel(const PaintContext& p) {
  DrawingSurface& s = p.surface;
  drawPanel(s, L::graphPanel, PanelStyle::Screen, p.input.images);
  // As the mode tabs name them: Kick shows the live-ducking history and Live the key-driven one.
  static constexpr const char* kGraphTitles[3] = {"SYNC ENVELOPE", "LIVE DUCKING", "KEY-DRIVEN DUCKING"};
  drawText(s, L::graphTitle, kGraphTitles[int(p.mode)]);
  drawText(s, L::reductionCaption, "ACTUAL REDUCTION");
  drawText(s, L::reductionValue, concat({formatFixed(-newestReductionDb(p.input.scopeSnapshot), 1), " dB"}));

  if (p.mode != EditorMode::Sync) {
    drawScopeDisplay(s, p.input);
    return;
  }
  drawEnvelopeGraph(s, p.values, p.selectedPoint);
  if (!p.multiPoint) {
    const bool node = switchOn(p.values, kSyncNodeEnabled);
    drawButton(s, L::syncNodeButton, node ? "Remove" : "Add node", node, true, L::graphButtonTextSize);
    const ParameterValues shown = withHoldAndReturnInEffect(p.values);
    drawValueBox(s, L::holdBox, percentBoxText(shown, kSyncHold), L::graphButtonTextSize);
    drawValueBox(s, L::returnBox, percentBoxText(shown, kSyncReturn), L::graphButtonTextSize);
    drawButton(s, L::graphInvertButton, "Invert", switchOn(p.values, kSyncInvert), true, L::graphButtonTextSize);
  }
  drawText(s, L::graphHelp, "Drag curve handles to edit. Amber is the envelope preview.");
  drawReferenceOverlay(s, p.values, p.input.session, p.input.uiState.showReference != 0);
}

void paintUndoRedo(const PaintContext& p) {
  drawButton(p.surface, L::undoButton, "Undo", false, !p.input.undoEmpty, L::undoRedoTextSize);
  drawButton(p.surface, L::redoButton, "Redo", false, !p.input.redoEmpty, L::undoRedoTextSize);
}

void paintMultiPointControls(const PaintContext& p) {
  DrawingSurface& s = p.surface;
  const int k = p.selectedPoint;
  drawText(s, L::multiPointTitle, "MULTI-POINT ENVELOPE");
  drawText(s, L::pointReadout,
           concat({"P", std::to_string(k + 1), "  ", formatFixed(plainOf(p.values, patternPhaseIndex(k)), 2), "% / ",
                   formatFixed(plainOf(p.values, patternCutIndex(k)), 1), "% cut"}));
  drawButton(s, L::addPointButton, "+", false, true, L::pointButtonTextSize);
  drawButton(s, L::removePointButton, "-", false, true, L::pointButtonTextSize);
  drawButton(s, L::segmentButton, concat({"Next: ", segmentName(choiceValue(p.values, patternCurveIndex(k)))}),
             false, true, L::pointOptionTextSize);
  const std::uint32_t grid = p.input.uiState.pointGridDivisions;
  drawButton(s, L::gridButton, grid == 0 ? std::string("Grid: Free") : concat({"Grid: 1/", std::to_string(grid)}), false, true,
             L::pointOptionTextSize);
  paintUndoRedo(p);
  drawPointStrip(s, p.values, p.selectedPoint);
  drawText(s, L::pointStripHelp,
           "Drag points  |  Double-click to add  |  Delete to remove  |  Right-click point changes segment");
}

void paintShapeControls(const PaintContext& p) {
  DrawingSurface& s = p.surface;
  drawText(s, L::shapeTitle, "SYNC SHAPE / TIMING");
  static constexpr const char* kShapes[3] = {"Tight", "Smooth", "Long"};
  const bool custom = switchOn(p.values, kCustomShape);
  const int shape = choiceValue(p.values, kShape);
  for (int i = 0; i < 3; ++i) {
    drawButton(s, L::shapeButton(i), kShapes[i], !custom && shape == i, true, L::shapeButtonTextSize);
    drawShapePreview(s, i, p.values);
  }
  drawButton(s, L::customShapeButton, "Custom", custom, true, L::shapeButtonTextSize);
  drawText(s, L::offsetLabel, "Offset");
  drawValueBox(s, L::offsetBox, percentBoxText(p.values, kSyncOffset), L::offsetBoxTextSize);
  paintUndoRedo(p);
  drawButton(s, L::shapeInvertButton, "Invert", switchOn(p.values, kSyncInvert), true, L::shapeButtonTextSize);
}

void paintLowerPanel(const PaintContext& p) {
  DrawingSurface& s = p.surface;
  drawPanel(s, L::lowerPanel, PanelStyle::Screen, p.input.images);
  if (p.mode == EditorMode::Live) {
    drawText(s, L::liveHeading, "CONTINUOUS KEY DETECTION / ACTUAL APPLIED GAIN");
    drawText(s, L::liveHelp,
             "Threshold sets the key level. Range sets proportional attenuation. Release smooths the return.");
    drawText(s, L::detectorHelp, detectorHelpText(plainOf(p.values, kKeyDetector)));
  } else if (p.multiPoint) {
    paintMultiPointControls(p);
  } else if (p.curve) {
    paintShapeControls(p);
  } else {
    drawText(s, L::followHeading, "FOLLOW / ORIGINAL GATED RECOVERY");
    drawText(s, L::followHelp,
             "The external key opens a fixed-depth gate. Recovery begins after the key falls below Threshold.");
    drawText(s, L::followNote, "Follow is the preserved legacy mode, not continuous proportional ducking.");
  }
}

void paintControls(const PaintContext& p) {
  DrawingSurface& s = p.surface;
  const ParameterValues shown = withHoldAndReturnInEffect(p.values);
  for (const ControlSpec& control : buildControlList(p.values, p.selectedPoint)) {
    if (control.large())
      s.text(L::largeKnobLabel(control.centerX), control.label, L::largeKnobLabelStyle);
    else
      s.text(L::smallKnobLabel(control.centerY), control.label, L::smallKnobLabelStyle);
    drawKnob(s, control.centerX, control.centerY, control.radius, shown[std::size_t(control.paramIndex)],
             p.input.images.knobFaceTexture);
    drawValueBox(s, control.valueBox, formatControlValue(shown, control.paramIndex),
                 control.large() ? L::largeKnobValueSize : L::smallKnobValueSize);
  }
}

void paintDeckTexts(const PaintContext& p) {
  DrawingSurface& s = p.surface;
  if (p.mode == EditorMode::Live) {
    drawText(s, L::instantAttackTitle, "Instant attack");
    drawText(s, L::noLookaheadNote, "No lookahead\nZero audio delay");
    return;
  }
  if (p.mode == EditorMode::Sync) {
    drawText(s, L::cycleTimingTitle, "Cycle timing");
    drawText(s, L::hostSyncedText, "Host-synced");
    drawText(s, L::divisionNote, "Division follows host tempo");
  }
  if (p.multiPoint)
    drawText(s, L::pointCounter,
             concat({"Point ", std::to_string(p.selectedPoint + 1), " / ", std::to_string(p.pointCount)}));
  drawText(s, L::timingTitle, "Timing");
  drawButton(s, L::divisionButton, divisionName(choiceValue(p.values, kDivision)), false, true,
             L::divisionButtonTextSize);
  const bool perHit = p.mode == EditorMode::Kick && switchOn(p.values, kKickBehavior);
  drawText(s, L::cycleNote, perHit ? "Per hit" : "One cycle");
}

void paintDeck(const PaintContext& p) {
  DrawingSurface& s = p.surface;
  drawPanel(s, L::controlDeck, PanelStyle::Deck, p.input.images);
  for (float x : L::deckDividerX)
    s.line(PointF{x, L::deckDividerTop}, PointF{x, L::deckDividerBottom}, palette::deckDivider, 1.0f);
  paintControls(p);
  paintDeckTexts(p);
}

}  // namespace

int paintEditor(DrawingSurface& surface, PaintInput& input) {
  surface.fillRect(L::canvas, palette::canvasFill, 0);
  drawPanel(surface, L::chassis, PanelStyle::Chassis, input.images);

  const ParameterValues& values = input.values;
  input.selectedPoint = clampSelectedPoint(input.selectedPoint, values);
  const PaintContext p{surface,
                       input,
                       values,
                       editorMode(values),
                       curveApplicable(values),
                       multiPointActive(values),
                       input.selectedPoint,
                       pointCount(values)};

  paintHeader(p);
  paintWorkflowRow(p);
  paintGraphPanel(p);
  paintLowerPanel(p);
  paintDeck(p);
  drawMeterStrip(surface, input);
  drawText(surface, L::footer,
           "JUCE-FREE NATIVE PREVIEW 1 | Separate ID: old sessions keep 0.4.1 | Windows DAW / FL testing pending");
  return input.selectedPoint;
}

// --- Whether a paint would draw the same ------------------------------------------------------

namespace {

template <class T>
bool sameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace

bool PaintInputMemory::paintsTheSame(const PaintInput& input) const {
  if (!kept_) return false;
  const PaintInput& kept = input_;
  const bool sameScope = (input.scopeSnapshot != nullptr) == hasScope_ &&
                         (input.scopeSnapshot == nullptr || sameBytes(*input.scopeSnapshot, scope_));
  const bool sameSession = (input.session != nullptr) == hasSession_ &&
                           (input.session == nullptr || *input.session == session_);
  return input.viewWidth == kept.viewWidth && input.viewHeight == kept.viewHeight &&
         sameBytes(input.values, kept.values) && sameScope && input.scopeReceived == kept.scopeReceived &&
         input.scopeConnected == kept.scopeConnected && isScopeFeedLive(input) == feedLive_ &&
         input.selectedPoint == kept.selectedPoint && input.activeSlot == kept.activeSlot &&
         input.uiState == kept.uiState && input.undoEmpty == kept.undoEmpty && input.redoEmpty == kept.redoEmpty &&
         sameBytes(input.images, kept.images) && sameSession;
}

void PaintInputMemory::keep(const PaintInput& input) {
  input_ = input;
  feedLive_ = isScopeFeedLive(input);
  hasScope_ = input.scopeSnapshot != nullptr;
  if (hasScope_) scope_ = *input.scopeSnapshot;
  hasSession_ = input.session != nullptr;
  if (hasSession_) session_ = *input.session;
  input_.scopeSnapshot = nullptr;  // the copies above stand for them
  input_.session = nullptr;
  kept_ = true;
}

}  // namespace zavo::nimbeleditor
