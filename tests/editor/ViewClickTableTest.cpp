// The order in which a click is tested against the editor's regions, row by row: what a
// left, right and double click does on each region, and the conditions under which a row
// lets the click through to the next. Each case runs on a fresh controller and view.

#include <functional>
#include <optional>

#include "ViewTestSupport.h"
#include "controller/FactoryPresets.h"
#include "editor/EnvelopeGraph.h"
#include "support/RecordingSurface.h"

namespace nimbeltest {
namespace {

using namespace zavo::nimbellab;
namespace L = zavo::nimbeleditor::layout;

enum class Setup { Sync, SyncMulti, KickFollow, KickCurve, KickCurveMulti, Live };
enum class Button { Left, Right, Double };

struct ClickCase {
  const char* name;
  Setup setup;
  PointF at;
  Button button;
  std::function<void(ViewScene&)> expect;
  std::function<void(ViewScene&)> before = nullptr;  // runs on the open view before the click
};

void prepare(ViewScene& scene, Setup setup) {
  switch (setup) {
    case Setup::Sync: scene.setMode(EditorMode::Sync); break;
    case Setup::SyncMulti: scene.setMode(EditorMode::Sync, false, true); break;
    case Setup::KickFollow: scene.setMode(EditorMode::Kick); break;
    case Setup::KickCurve: scene.setMode(EditorMode::Kick, true); break;
    case Setup::KickCurveMulti: scene.setMode(EditorMode::Kick, true, true); break;
    case Setup::Live: scene.setMode(EditorMode::Live); break;
  }
}

int performs(const ViewScene& s) { return s.handler.count(HandlerCallKind::performEdit); }

// The click changed nothing: no edit, no menu, no history, no drag left open.
void nothing(ViewScene& s) {
  EXPECT_EQ(performs(s), 0);
  EXPECT_EQ(s.handler.count(HandlerCallKind::beginEdit), 0);
  EXPECT_TRUE(s.platform->menus.empty());
  EXPECT_EQ(s.rack().undoDepth(), 0u);
  EXPECT_FALSE(s.rack().isDragging());
}

std::function<void(ViewScene&)> plainIs(int index, float expected, std::size_t undoSteps = 1) {
  return [=](ViewScene& s) {
    EXPECT_EQ(s.plain(index), expected) << HostParameters::spec(index).key;
    EXPECT_EQ(s.rack().undoDepth(), undoSteps);
  };
}

std::function<void(ViewScene&)> menuWith(std::size_t items, const char* last, int checked = -1) {
  return [=](ViewScene& s) {
    ASSERT_EQ(s.platform->menus.size(), 1u);
    const PopupMenuRequest& menu = s.platform->lastMenu();
    ASSERT_EQ(menu.items.size(), items);
    EXPECT_EQ(menu.items.back(), last);
    EXPECT_EQ(menu.checkedItem, checked);
    EXPECT_EQ(performs(s), 0);
  };
}

// Where handle k of the current shape is drawn: on the large graph (depth-scaled) or the strip.
PointF handleAt(const ViewScene& s, int k, bool strip) {
  const ParameterValues v = s.values();
  const EnvelopeHandles handles = envelopeHandles(v);
  const RectF r = strip ? L::pointStrip : L::envelopeGraph;
  const float scale = strip ? 1.0f : plainValue(v, kDepth) / 36.0f;
  const PointF f = handles.fractions[std::size_t(k)];
  return PointF{r.x + r.width * f.x, r.y + r.height * f.y * scale};
}

void withDepth30(ViewScene& s) { s.setPlain(kDepth, 30.0f); }

// A history of one step: the depth knob reset from 30 dB to its default.
void withOneUndoStep(ViewScene& s) {
  s.setPlain(kDepth, 30.0f);
  const ControlSpec depth = s.knob(kDepth);
  s.click({depth.centerX, depth.centerY}, true);
  ASSERT_EQ(s.plain(kDepth), 24.0f);
  ASSERT_EQ(s.rack().undoDepth(), 1u);
}

std::vector<ClickCase> clickCases() {
  const PointF graphEmpty{600, 180};
  return {
      // 1: mode tabs; the right button ends the click.
      {"kick tab", Setup::Sync, centreOf(L::modeTab(1)), Button::Left, plainIs(kMode, 1.0f)},
      {"live tab", Setup::Sync, centreOf(L::modeTab(2)), Button::Left, plainIs(kLiveDucking, 1.0f)},
      {"sync tab from kick", Setup::KickFollow, centreOf(L::modeTab(0)), Button::Left, plainIs(kMode, 0.0f)},
      {"sync tab from live", Setup::Live, centreOf(L::modeTab(0)), Button::Left, plainIs(kLiveDucking, 0.0f)},
      {"kick tab right", Setup::Sync, centreOf(L::modeTab(1)), Button::Right, nothing},
      {"kick tab double", Setup::Sync, centreOf(L::modeTab(1)), Button::Double, plainIs(kMode, 1.0f)},
      // 2: the reference toggle, Sync only; the right button falls through.
      {"reference", Setup::Sync, centreOf(L::referenceToggle), Button::Left,
       [](ViewScene& s) {
         EXPECT_EQ(s.storedUiState().showReference, 1u);
         EXPECT_EQ(s.rack().undoDepth(), 0u);
       }},
      {"reference right", Setup::Sync, centreOf(L::referenceToggle), Button::Right,
       [](ViewScene& s) {
         nothing(s);
         EXPECT_EQ(s.storedUiState().showReference, 0u);
       }},
      {"reference in kick", Setup::KickCurve, centreOf(L::referenceToggle), Button::Left,
       [](ViewScene& s) {
         nothing(s);
         EXPECT_EQ(s.storedUiState().showReference, 0u);
       }},
      // 3, 4: zoom and preset menus.
      {"zoom", Setup::Sync, centreOf(L::zoomBox), Button::Left, menuWith(6, "150%", 3)},
      {"zoom right", Setup::Sync, centreOf(L::zoomBox), Button::Right, nothing},
      {"zoom in live", Setup::Live, centreOf(L::zoomBox), Button::Left, menuWith(6, "150%", 3)},
      {"preset", Setup::Sync, centreOf(L::presetBox), Button::Left,
       menuWith(10, zavo::nimbelcompat::kFactoryPresets.back().name)},
      {"preset right", Setup::Sync, centreOf(L::presetBox), Button::Right, nothing},
      // 5, 6: the A/B slots.
      {"slot B", Setup::Sync, centreOf(L::slotBButton), Button::Left,
       [](ViewScene& s) { EXPECT_TRUE(s.snapshot().record.activeSlot); }},
      {"slot B right", Setup::Sync, centreOf(L::slotBButton), Button::Right,
       [](ViewScene& s) { EXPECT_FALSE(s.snapshot().record.activeSlot); }},
      {"slot copy", Setup::Sync, centreOf(L::slotCopyButton), Button::Left,
       [](ViewScene& s) { EXPECT_EQ(s.snapshot().record.otherSlotValues[kDepth], s.values()[kDepth]); },
       withDepth30},
      {"slot copy right", Setup::Sync, centreOf(L::slotCopyButton), Button::Right,
       [](ViewScene& s) { EXPECT_NE(s.snapshot().record.otherSlotValues[kDepth], s.values()[kDepth]); },
       withDepth30},
      // 7: detector buttons, Live only; the right button ends the click.
      {"detector ISP", Setup::Live, centreOf(L::detectorButton(1)), Button::Left, plainIs(kKeyDetector, 1.0f)},
      {"detector RMS", Setup::Live, centreOf(L::detectorButton(2)), Button::Left, plainIs(kKeyDetector, 2.0f)},
      {"detector right", Setup::Live, centreOf(L::detectorButton(1)), Button::Right, nothing},
      {"detector outside live", Setup::Sync, centreOf(L::detectorButton(1)), Button::Left, nothing},
      // 8: follow and curve, Kick only; the right button acts.
      {"curve", Setup::KickFollow, centreOf(L::curveButton), Button::Left, plainIs(kKickBehavior, 1.0f)},
      {"curve right", Setup::KickFollow, centreOf(L::curveButton), Button::Right, plainIs(kKickBehavior, 1.0f)},
      {"follow", Setup::KickCurve, centreOf(L::followButton), Button::Left, plainIs(kKickBehavior, 0.0f)},
      {"curve in sync", Setup::Sync, centreOf(L::curveButton), Button::Left, nothing},
      // 9: the multi-point switch where a curve applies.
      {"multi-point", Setup::Sync, centreOf(L::multiPointButton), Button::Left, plainIs(kPatternEnabled, 1.0f)},
      {"multi-point right", Setup::Sync, centreOf(L::multiPointButton), Button::Right, plainIs(kPatternEnabled, 1.0f)},
      {"multi-point double toggles twice", Setup::Sync, centreOf(L::multiPointButton), Button::Double,
       plainIs(kPatternEnabled, 0.0f, 2)},
      {"multi-point kick curve", Setup::KickCurve, centreOf(L::multiPointButton), Button::Left,
       plainIs(kPatternEnabled, 1.0f)},
      {"multi-point kick follow", Setup::KickFollow, centreOf(L::multiPointButton), Button::Left, nothing},
      // (In Live the third detector button covers the left part of this switch.)
      {"multi-point live", Setup::Live, PointF{520, 92}, Button::Left, nothing},
      // 10: the division menu outside Live.
      {"division", Setup::Sync, centreOf(L::divisionButton), Button::Left, menuWith(4, "Bar", 1)},
      {"division kick", Setup::KickFollow, centreOf(L::divisionButton), Button::Left, menuWith(4, "Bar", 1)},
      {"division right", Setup::Sync, centreOf(L::divisionButton), Button::Right, nothing},
      {"division live", Setup::Live, centreOf(L::divisionButton), Button::Left, nothing},
      // 11: undo and redo where a curve applies; an empty stack lets the click through.
      {"undo", Setup::Sync, centreOf(L::undoButton), Button::Left,
       [](ViewScene& s) {
         EXPECT_EQ(s.plain(kDepth), 30.0f);
         EXPECT_EQ(s.rack().undoDepth(), 0u);
         EXPECT_EQ(s.rack().redoDepth(), 1u);
       },
       withOneUndoStep},
      {"undo right", Setup::Sync, centreOf(L::undoButton), Button::Right,
       [](ViewScene& s) { EXPECT_EQ(s.plain(kDepth), 30.0f); }, withOneUndoStep},
      {"undo empty", Setup::Sync, centreOf(L::undoButton), Button::Left, nothing},
      {"redo empty", Setup::Sync, centreOf(L::redoButton), Button::Left, nothing},
      {"undo in kick follow", Setup::KickFollow, centreOf(L::undoButton), Button::Left,
       [](ViewScene& s) {
         EXPECT_EQ(s.plain(kDepth), 24.0f);
         EXPECT_EQ(s.rack().undoDepth(), 1u);
       },
       withOneUndoStep},
      {"redo", Setup::Sync, centreOf(L::redoButton), Button::Left,
       [](ViewScene& s) {
         EXPECT_EQ(s.plain(kDepth), 24.0f);
         EXPECT_EQ(s.rack().undoDepth(), 1u);
         EXPECT_EQ(s.rack().redoDepth(), 0u);
       },
       [](ViewScene& s) {
         withOneUndoStep(s);
         s.click(centreOf(L::undoButton));
       }},
      // 12-15: point buttons while multi-point editing is active; the right button acts.
      {"grid", Setup::SyncMulti, centreOf(L::gridButton), Button::Left, menuWith(4, "Grid: 1/32", 0)},
      {"grid right", Setup::SyncMulti, centreOf(L::gridButton), Button::Right, menuWith(4, "Grid: 1/32", 0)},
      {"grid without multi-point", Setup::Sync, centreOf(L::gridButton), Button::Left, nothing},
      {"add point", Setup::SyncMulti, centreOf(L::addPointButton), Button::Left, plainIs(kPatternCount, 11.0f)},
      {"add point right", Setup::SyncMulti, centreOf(L::addPointButton), Button::Right, plainIs(kPatternCount, 11.0f)},
      {"add point kick curve", Setup::KickCurveMulti, centreOf(L::addPointButton), Button::Left,
       plainIs(kPatternCount, 11.0f)},
      {"add point without multi-point", Setup::Sync, centreOf(L::addPointButton), Button::Left, nothing},
      {"remove point", Setup::SyncMulti, centreOf(L::removePointButton), Button::Left, plainIs(kPatternCount, 9.0f)},
      {"remove point right", Setup::SyncMulti, centreOf(L::removePointButton), Button::Right,
       plainIs(kPatternCount, 9.0f)},
      {"segment", Setup::SyncMulti, centreOf(L::segmentButton), Button::Left, plainIs(patternCurveIndex(1), 0.0f)},
      {"segment right", Setup::SyncMulti, centreOf(L::segmentButton), Button::Right, plainIs(patternCurveIndex(1), 0.0f)},
      // 16-19: shape buttons where a curve applies without multi-point editing.
      {"shape 0", Setup::Sync, centreOf(L::shapeButton(0)), Button::Left, plainIs(kShape, 0.0f)},
      {"shape 2 right", Setup::Sync, centreOf(L::shapeButton(2)), Button::Right, plainIs(kShape, 2.0f)},
      {"shape 0 kick curve", Setup::KickCurve, centreOf(L::shapeButton(0)), Button::Left, plainIs(kShape, 0.0f)},
      {"shape 0 under multi-point", Setup::SyncMulti, centreOf(L::shapeButton(0)), Button::Left, nothing},
      {"shape 0 kick follow", Setup::KickFollow, centreOf(L::shapeButton(0)), Button::Left, nothing},
      {"custom", Setup::Sync, centreOf(L::customShapeButton), Button::Left, plainIs(kCustomShape, 1.0f)},
      {"custom right", Setup::Sync, centreOf(L::customShapeButton), Button::Right, plainIs(kCustomShape, 1.0f)},
      {"custom live", Setup::Live, centreOf(L::customShapeButton), Button::Left, nothing},
      {"invert", Setup::Sync, centreOf(L::shapeInvertButton), Button::Left,
       [](ViewScene& s) {
         EXPECT_EQ(s.plain(kSyncInvert), 1.0f);
         EXPECT_EQ(s.plain(kCustomShape), 1.0f);
       }},
      {"graph invert", Setup::Sync, centreOf(L::graphInvertButton), Button::Left, plainIs(kSyncInvert, 1.0f)},
      {"graph invert kick curve (not drawn)", Setup::KickCurve, centreOf(L::graphInvertButton), Button::Left, nothing},
      {"invert kick follow", Setup::KickFollow, centreOf(L::shapeInvertButton), Button::Left, nothing},
      {"node", Setup::Sync, centreOf(L::syncNodeButton), Button::Left,
       [](ViewScene& s) {
         EXPECT_EQ(s.plain(kSyncNodeEnabled), 1.0f);
         EXPECT_EQ(s.plain(kCustomShape), 1.0f);
       }},
      {"node right", Setup::Sync, centreOf(L::syncNodeButton), Button::Right, plainIs(kSyncNodeEnabled, 1.0f)},
      {"node kick curve", Setup::KickCurve, centreOf(L::syncNodeButton), Button::Left, nothing},
      // The hold, return and offset boxes take no clicks.
      {"hold box", Setup::Sync, centreOf(L::holdBox), Button::Left, nothing},
      {"return box", Setup::Sync, centreOf(L::returnBox), Button::Double, nothing},
      {"offset box", Setup::Sync, centreOf(L::offsetBox), Button::Left, nothing},
      // 20: knobs. Right or double resets to the default; a left click drags.
      {"knob right resets", Setup::Sync, PointF{}, Button::Right, plainIs(kDepth, 24.0f), withDepth30},
      {"knob double resets", Setup::Sync, PointF{}, Button::Double, plainIs(kDepth, 24.0f), withDepth30},
      {"knob left opens an empty drag", Setup::Sync, PointF{}, Button::Left,
       [](ViewScene& s) {
         EXPECT_EQ(s.handler.count(HandlerCallKind::beginEdit), 1);
         EXPECT_EQ(s.handler.count(HandlerCallKind::endEdit), 1);
         EXPECT_EQ(performs(s), 0);
         EXPECT_EQ(s.rack().undoDepth(), 0u);
       }},
      {"knob in live", Setup::Live, PointF{}, Button::Right, plainIs(kThreshold, -30.0f),
       [](ViewScene& s) { s.setPlain(kThreshold, -20.0f); }},
      // 21: the graphs. The large one takes clicks in Sync only, the strip wherever drawn.
      {"graph hold handle", Setup::Sync, PointF{-1, 0}, Button::Left,
       [](ViewScene& s) {
         EXPECT_EQ(s.plain(kCustomShape), 1.0f);
         EXPECT_GE(s.rack().undoDepth(), 1u);
         EXPECT_EQ(s.rack().selectedPointIndex(), 0);
       }},
      {"graph empty right opens the sync grid", Setup::Sync, graphEmpty, Button::Right, menuWith(4, "Grid: 1/16", 0)},
      {"graph empty left", Setup::Sync, graphEmpty, Button::Left, nothing},
      {"graph hidden in kick curve", Setup::KickCurve, PointF{-1, 0}, Button::Left,
       [](ViewScene& s) {
         nothing(s);
         EXPECT_EQ(s.plain(kCustomShape), 0.0f);
       }},
      {"graph hidden in kick curve right", Setup::KickCurve, graphEmpty, Button::Right, nothing},
      {"graph in kick follow", Setup::KickFollow, graphEmpty, Button::Right, nothing},
      {"graph in live", Setup::Live, graphEmpty, Button::Right, nothing},
      {"strip double adds a point", Setup::SyncMulti, PointF{86 + 982 * 0.125f, 420}, Button::Double,
       plainIs(kPatternCount, 11.0f)},
      {"strip works in kick curve", Setup::KickCurveMulti, PointF{86 + 982 * 0.125f, 420}, Button::Double,
       plainIs(kPatternCount, 11.0f)},
      {"strip empty right opens the point grid", Setup::KickCurveMulti, PointF{86 + 982 * 0.125f, 420},
       Button::Right, menuWith(4, "Grid: 1/32", 0)},
  };
}

TEST(ViewClickTableTest, EveryRowWithEveryButton) {
  for (const ClickCase& c : clickCases()) {
    SCOPED_TRACE(c.name);
    ViewScene scene;
    prepare(scene, c.setup);
    scene.open();
    if (c.before) c.before(scene);
    scene.handler.clearCalls();

    PointF at = c.at;
    if (at.x == 0 && at.y == 0) {  // the first knob of the deck (depth, or threshold in Live)
      const ControlSpec first = buildControlList(scene.values(), 1).front();
      at = {first.centerX, first.centerY};
    } else if (at.x < 0) {  // the hold handle of the large graph
      at = handleAt(scene, 0, false);
    }
    if (c.button == Button::Double) scene.doubleClick(at);
    else scene.click(at, c.button == Button::Right);
    c.expect(scene);
    EXPECT_FALSE(scene.rack().isDragging());
  }
}


// --- Every row acts exactly where and when the paint draws its control ----------------------

using zavo::nimbeleditor::testing::DrawOp;
using zavo::nimbeleditor::testing::OpKind;
using zavo::nimbeleditor::testing::RecordingSurface;

// The editor as the view paints it now, on the recording surface.
RecordingSurface paintOf(ViewScene& s) {
  RecordingSurface surface;
  const vst3::ViewRect size = s.size();
  s.events().onPaint(surface, size.getWidth(), size.getHeight());
  return surface;
}

// A button drawn at exactly this rectangle with its text enabled (a greyed button, such as
// Undo with an empty history, is no live control).
bool liveButtonAt(const RecordingSurface& surface, RectF rect) {
  const std::size_t at = surface.indexOfRect(OpKind::FillGradientRect, rect);
  if (at == RecordingSurface::npos) return false;
  for (std::size_t i = at + 1; i < surface.ops.size(); ++i)
    if (surface.ops[i].kind == OpKind::Text) return surface.ops[i].style.colour == palette::textPrimary;
  return false;
}
bool valueBoxAt(const RecordingSurface& surface, RectF rect) {
  return surface.indexOfRect(OpKind::FillRect, rect) != RecordingSurface::npos;
}
bool knobAt(const RecordingSurface& surface, PointF centre) {
  for (const float r : {47.0f, 24.0f}) {
    const RectF track{centre.x - r - 4, centre.y - r - 4, 2 * r + 8, 2 * r + 8};
    if (surface.indexOfRect(OpKind::Arc, track) != RecordingSurface::npos) return true;
  }
  return false;
}
bool graphAt(const RecordingSurface& surface, RectF rect) {
  for (const DrawOp* op : surface.ofKind(OpKind::FillRect))
    if (op->rect == rect && op->colour == palette::graphFill) return true;
  return false;
}

// What a click may change, taken before and after it.
struct Observed {
  ParameterValues values{};
  zavo::nimbelsession::SessionSnapshot session;
  std::size_t menus = 0, undo = 0, redo = 0;
};
Observed observe(const ViewScene& s) {
  return Observed{s.values(), s.snapshot(), s.platform->menus.size(), s.rack().undoDepth(), s.rack().redoDepth()};
}
bool menuOpened(const Observed& before, const ViewScene& s, const std::string& lastItem) {
  return s.platform->menus.size() > before.menus && s.platform->lastMenu().items.back() == lastItem;
}
bool changed(const Observed& before, const ViewScene& s, int index) { return s.values()[index] != before.values[index]; }

// A position on a graph at least 20 units from every handle the current values draw there.
PointF emptyGraphSpot(const ViewScene& s, RectF graph, bool depthScaled) {
  const ParameterValues v = s.values();
  const EnvelopeHandles handles = envelopeHandles(v);
  const float scale = depthScaled ? plainValue(v, kDepth) / 36.0f : 1.0f;
  for (float fx = 0.05f; fx < 1.0f; fx += 0.05f) {
    for (float fy : {0.5f, 0.2f, 0.8f}) {
      const PointF p{graph.x + graph.width * fx, graph.y + graph.height * fy};
      bool clear = true;
      for (int k = 0; k < handles.count; ++k) {
        const PointF f = handles.fractions[std::size_t(k)];
        const float dx = graph.x + graph.width * f.x - p.x, dy = graph.y + graph.height * f.y * scale - p.y;
        clear = clear && dx * dx + dy * dy > 400.0f;
      }
      if (clear) return p;
    }
  }
  ADD_FAILURE() << "no empty spot on the graph";
  return centreOf(graph);
}

struct PaintedRow {
  std::string name;
  std::function<bool(const RecordingSurface&)> drawn;  // as a control that takes clicks
  std::function<PointF(const ViewScene&)> at;
  Button button;
  std::function<bool(const Observed&, const ViewScene&)> acted;
  // Clicks that could only repeat the present state (the tab of the current mode) say nothing.
  std::function<bool(const ViewScene&)> meaningful = nullptr;
};

std::function<PointF(const ViewScene&)> fixedAt(PointF p) {
  return [p](const ViewScene&) { return p; };
}
std::function<bool(const RecordingSurface&)> button(RectF rect) {
  return [rect](const RecordingSurface& s) { return liveButtonAt(s, rect); };
}
std::function<bool(const Observed&, const ViewScene&)> flips(int index) {
  return [index](const Observed& b, const ViewScene& s) { return changed(b, s, index); };
}

std::vector<PaintedRow> paintedRows() {
  std::vector<PaintedRow> rows;
  for (int i = 0; i < 3; ++i) {
    rows.push_back({"mode tab " + std::to_string(i), button(L::modeTab(i)), fixedAt(centreOf(L::modeTab(i))),
                    Button::Left,
                    [i](const Observed&, const ViewScene& s) { return int(editorMode(s.values())) == i; },
                    [i](const ViewScene& s) { return int(editorMode(s.values())) != i; }});
  }
  rows.push_back({"reference toggle", button(L::referenceToggle), fixedAt(centreOf(L::referenceToggle)), Button::Left,
                  [](const Observed& b, const ViewScene& s) {
                    return s.storedUiState().showReference != b.session.record.uiState.showReference;
                  }});
  rows.push_back({"zoom box", [](const RecordingSurface& s) { return valueBoxAt(s, L::zoomBox); },
                  fixedAt(centreOf(L::zoomBox)), Button::Left,
                  [](const Observed& b, const ViewScene& s) { return menuOpened(b, s, "150%"); }});
  rows.push_back({"preset box", button(L::presetBox), fixedAt(centreOf(L::presetBox)), Button::Left,
                  [](const Observed& b, const ViewScene& s) {
                    return menuOpened(b, s, zavo::nimbelcompat::kFactoryPresets.back().name);
                  }});
  rows.push_back({"slot B", button(L::slotBButton), fixedAt(centreOf(L::slotBButton)), Button::Left,
                  [](const Observed&, const ViewScene& s) { return s.snapshot().record.activeSlot; }});
  rows.push_back({"slot copy", button(L::slotCopyButton), fixedAt(centreOf(L::slotCopyButton)), Button::Left,
                  [](const Observed& b, const ViewScene& s) {
                    return s.snapshot().record.otherSlotValues != b.session.record.otherSlotValues;
                  }});
  for (int i = 1; i < 3; ++i)
    rows.push_back({"detector " + std::to_string(i), button(L::detectorButton(i)),
                    fixedAt(centreOf(L::detectorButton(i))), Button::Left, flips(kKeyDetector)});
  rows.push_back({"follow", button(L::followButton), fixedAt(centreOf(L::followButton)), Button::Left,
                  flips(kKickBehavior), [](const ViewScene& s) { return s.plain(kKickBehavior) != 0.0f; }});
  rows.push_back({"curve", button(L::curveButton), fixedAt(centreOf(L::curveButton)), Button::Left,
                  flips(kKickBehavior), [](const ViewScene& s) { return s.plain(kKickBehavior) != 1.0f; }});
  // Right of the third detector button, which covers the switch's left part in Live.
  rows.push_back({"multi-point", button(L::multiPointButton), fixedAt({520, 92}), Button::Left, flips(kPatternEnabled)});
  rows.push_back({"division", button(L::divisionButton), fixedAt(centreOf(L::divisionButton)), Button::Left,
                  [](const Observed& b, const ViewScene& s) { return menuOpened(b, s, "Bar"); }});
  rows.push_back({"undo", button(L::undoButton), fixedAt(centreOf(L::undoButton)), Button::Left,
                  [](const Observed& b, const ViewScene& s) { return s.rack().undoDepth() != b.undo; }});
  rows.push_back({"redo", button(L::redoButton), fixedAt(centreOf(L::redoButton)), Button::Left,
                  [](const Observed& b, const ViewScene& s) { return s.rack().redoDepth() != b.redo; }});
  rows.push_back({"grid", button(L::gridButton), fixedAt(centreOf(L::gridButton)), Button::Left,
                  [](const Observed& b, const ViewScene& s) { return menuOpened(b, s, "Grid: 1/32"); }});
  rows.push_back({"add point", button(L::addPointButton), fixedAt(centreOf(L::addPointButton)), Button::Left,
                  flips(kPatternCount)});
  rows.push_back({"remove point", button(L::removePointButton), fixedAt(centreOf(L::removePointButton)),
                  Button::Left, flips(kPatternCount)});
  rows.push_back({"segment", button(L::segmentButton), fixedAt(centreOf(L::segmentButton)), Button::Left,
                  flips(patternCurveIndex(1))});
  for (int i = 0; i < 3; ++i)
    rows.push_back({"shape " + std::to_string(i), button(L::shapeButton(i)), fixedAt(centreOf(L::shapeButton(i))),
                    Button::Left, flips(kCustomShape)});  // the setup holds a custom shape
  rows.push_back({"custom shape", button(L::customShapeButton), fixedAt(centreOf(L::customShapeButton)),
                  Button::Left, flips(kCustomShape)});
  rows.push_back({"shape invert", button(L::shapeInvertButton), fixedAt(centreOf(L::shapeInvertButton)),
                  Button::Left, flips(kSyncInvert)});
  rows.push_back({"graph invert", button(L::graphInvertButton), fixedAt(centreOf(L::graphInvertButton)),
                  Button::Left, flips(kSyncInvert)});
  rows.push_back({"node", button(L::syncNodeButton), fixedAt(centreOf(L::syncNodeButton)), Button::Left,
                  flips(kSyncNodeEnabled)});
  // Every place a knob is drawn in some mode: a left press there opens a gesture on the
  // parameter the control list puts there (a neighbour's hit margin may reach the spot).
  for (const PointF centre : {PointF{202, 579}, PointF{512, 579}, PointF{792, 579}, PointF{772, 552}, PointF{772, 625}}) {
    rows.push_back({"knob at " + std::to_string(int(centre.x)) + "," + std::to_string(int(centre.y)),
                    [centre](const RecordingSurface& s) { return knobAt(s, centre); }, fixedAt(centre), Button::Left,
                    [centre](const Observed& b, const ViewScene& s) {
                      for (const ControlSpec& control : buildControlList(b.values, s.rack().selectedPointIndex())) {
                        if (control.centerX != centre.x || control.centerY != centre.y) continue;
                        for (const HandlerCall& call : s.handler.calls())
                          if (call.kind == HandlerCallKind::beginEdit && call.id == HostParameters::id(control.paramIndex))
                            return true;
                      }
                      return false;
                    }});
  }
  // The graphs: a right click away from every handle opens a grid menu.
  const auto gridMenu = [](const Observed& b, const ViewScene& s) {
    return s.platform->menus.size() > b.menus && s.platform->lastMenu().items.front() == "Grid: Free";
  };
  rows.push_back({"large graph", [](const RecordingSurface& s) { return graphAt(s, L::envelopeGraph); },
                  [](const ViewScene& s) { return emptyGraphSpot(s, L::envelopeGraph, true); }, Button::Right,
                  gridMenu});
  rows.push_back({"point strip", [](const RecordingSurface& s) { return graphAt(s, L::pointStrip); },
                  [](const ViewScene& s) { return emptyGraphSpot(s, L::pointStrip, false); }, Button::Right,
                  gridMenu});
  return rows;
}

// The scene of one mode or sub-mode, with an empty history or with steps to undo and redo
// (two steps, one of them undone: both buttons live where drawn).
// The view stays without a window: hit-testing and painting do not need one, and hundreds
// of scenes then cost no window resources.
void prepareScene(ViewScene& scene, Setup setup, bool withHistory) {
  scene.view = scene.controller->createView("editor");
  ASSERT_NE(scene.view, nullptr);
  scene.platform = lastFakePlatform;
  ASSERT_EQ(scene.view->setFrame(&scene.frame), vst3::kResultOk);
  if (withHistory) {
    withOneUndoStep(scene);
    scene.setPlain(kDepth, 30.0f);
    scene.click({scene.knob(kDepth).centerX, scene.knob(kDepth).centerY}, true);
    scene.click(centreOf(L::undoButton));
    ASSERT_EQ(scene.rack().undoDepth(), 1u);
    ASSERT_EQ(scene.rack().redoDepth(), 1u);
  }
  scene.setPlain(kCustomShape, 1.0f);  // so that a shape button changes something
  prepare(scene, setup);
  scene.tick();
}

// Every mode and sub-mode, each with an empty history and with steps to undo and redo. The
// paint of a scene is taken once; each row's click then runs on a fresh scene of its own.
void expectEveryRowActsExactlyWhereDrawn() {
  const Setup setups[] = {Setup::Sync,      Setup::SyncMulti,      Setup::KickFollow,
                          Setup::KickCurve, Setup::KickCurveMulti, Setup::Live};
  const std::vector<PaintedRow> rows = paintedRows();
  for (const Setup setup : setups) {
    for (const bool withHistory : {false, true}) {
      ViewScene painted;
      prepareScene(painted, setup, withHistory);
      const RecordingSurface picture = paintOf(painted);
      for (const PaintedRow& row : rows) {
        SCOPED_TRACE(row.name + ", setup " + std::to_string(int(setup)) + (withHistory ? ", with history" : ""));
        ViewScene scene;
        prepareScene(scene, setup, withHistory);
        if (row.meaningful && !row.meaningful(scene)) continue;
        const bool drawn = row.drawn(picture);
        const Observed before = observe(scene);
        const PointF at = row.at(scene);
        scene.handler.clearCalls();
        scene.click(at, row.button == Button::Right);
        EXPECT_EQ(row.acted(before, scene), drawn) << (drawn ? "drawn but does not act" : "acts but is not drawn");
        if (scene.platform->menuOpen()) scene.platform->chooseMenuItem(-1);
      }
    }
  }
}

TEST(ViewClickTableTest, EveryRowActsExactlyWhereAndWhenItsControlIsDrawn) { expectEveryRowActsExactlyWhereDrawn(); }

}  // namespace
}  // namespace nimbeltest
