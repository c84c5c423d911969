#pragma once
// A random walk through the editor: the real controller with two editor views in the fake
// window system of FakeViewPlatform.h, driven step by step the way a user, a second editor
// window and a host drive them — clicks (left, right, double) anywhere, drags that leave the
// window, wheel notches with and without Shift, keys, frame ticks, menu choices and
// dismissals, window sizes, removed/attached, host-applied states, A/B switches and copies
// from the second view, automation — and after every step checked for what must always hold:
//   - every performEdit the host sees lies inside a beginEdit/endEdit of its ID, and no
//     gesture stays open once no drag is;
//   - every parameter value is finite, in [0, 1] and on its grid (the stored slot's are
//     finite and in [0, 1]);
//   - an undo brings back values the playing slot really held (never the other slot's), and
//     undo followed by redo restores the same 57 values (pressed where a pixel reaches their
//     buttons: a canvas drawn a few pixels small may have none that does);
//   - after removed nothing of the window is left (window, timer, capture, menu).
// The walk takes its choices from a WalkChoices: a seeded generator in the unit tests, the
// fuzzer's bytes in tests/fuzz/fuzz_editor_walk.cpp. Free of any test framework.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "controller/Controller.h"
#include "editor/EditorModel.h"
#include "editor/EnvelopeGraph.h"
#include "editor/Layout.h"
#include "parameters/ValueConversion.h"
#include "state/ControllerState.h"
#include "state/ProcessorState.h"
#include "tests/support/CanvasPixels.h"
#include "tests/support/FakeComponentHandler.h"
#include "tests/support/FakeHost.h"
#include "tests/support/FakeViewPlatform.h"
#include "tests/support/MemoryStream.h"

namespace nimbeltest {

// --- Where the choices come from ----------------------------------------------------------------

class WalkChoices {
public:
  virtual ~WalkChoices() = default;
  // A number in 0 .. bound - 1 (0 when bound is 0 or 1).
  virtual std::uint32_t below(std::uint32_t bound) = 0;
  // True once the choices have run out: the walk ends there.
  virtual bool exhausted() const = 0;

  bool oneIn(std::uint32_t n) { return below(n) == 0; }
  // A value in [low, high] in steps of (high - low) / 1000.
  float between(float low, float high) { return low + (high - low) * float(below(1001)) / 1000.0f; }
};

// Choices taken from bytes: one byte for a bound up to 256, two (little-endian) above.
// Once the bytes run out every choice is 0 and exhausted() is true.
class ByteChoices final : public WalkChoices {
public:
  ByteChoices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t below(std::uint32_t bound) override {
    if (bound <= 1) return 0;
    std::uint32_t value = take();
    if (bound > 256) value |= take() << 8;
    return value % bound;
  }
  bool exhausted() const override { return position_ >= size_; }

private:
  std::uint32_t take() { return position_ < size_ ? data_[position_++] : 0u; }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Choices from a seeded generator, never exhausted. With `record` set it also writes the bytes
// that make ByteChoices repeat the same choices (how the fuzz target's seeds are made).
class SeededChoices final : public WalkChoices {
public:
  explicit SeededChoices(std::uint32_t seed, std::vector<std::uint8_t>* record = nullptr)
      : generator_(seed), record_(record) {}
  std::uint32_t below(std::uint32_t bound) override {
    if (bound <= 1) return 0;
    const std::uint32_t value = std::uint32_t(generator_() % bound);
    if (record_ != nullptr) {
      record_->push_back(std::uint8_t(value & 0xFF));
      if (bound > 256) record_->push_back(std::uint8_t(value >> 8));
    }
    return value;
  }
  bool exhausted() const override { return false; }

private:
  std::mt19937 generator_;
  std::vector<std::uint8_t>* record_;
};

// A drawing surface that draws nothing: the walk paints for the paint's side effects (the
// selected point is clamped and stored back) and for sanitizer checks.
class NullSurface final : public DrawingSurface {
public:
  void fillRect(RectF, Argb, float) override {}
  void strokeRect(RectF, Argb, float, float) override {}
  void fillGradientRect(RectF, Argb, Argb, float) override {}
  void fillTextureRect(RectF, const EditorImage&, float) override {}
  void line(PointF, PointF, Argb, float, bool) override {}
  void polyline(std::span<const PointF>, Argb, float, bool) override {}
  void fillEllipse(RectF, Argb) override {}
  void strokeEllipse(RectF, Argb, float) override {}
  void fillGradientEllipse(RectF, PointF, Argb, PointF, Argb) override {}
  void arc(RectF, float, float, Argb, float, bool) override {}
  void image(const EditorImage&, RectF) override {}
  void text(RectF, std::string_view, const TextStyle&) override {}
};

// --- The walk ------------------------------------------------------------------------------------

class EditorWalk {
public:
  using ParameterValues = zavo::nimbellab::ParameterValues;

  EditorWalk() {
    fakeSettings = FakePlatformSettings{};
    handler_.reaction = [this](const HandlerCall& call) { return onHostCall(call); };
    if (controller_->initialize(host_) != vst3::kResultOk || controller_->setComponentHandler(&handler_) != vst3::kResultOk)
      fail("the controller did not start");
    for (std::size_t i = 0; i < views_.size(); ++i) {
      views_[i].view = controller_->createView("editor");
      views_[i].platform = lastFakePlatform;
      if (views_[i].view == nullptr) {
        fail("no view");
        return;
      }
    }
    views_[0].view->setFrame(&frame_);
    for (WalkView& v : views_) v.attached = v.view->attached(kFakeParent, kFakeWindowType) == vst3::kResultOk;
    startLineages();
  }

  ~EditorWalk() {
    for (WalkView& v : views_) {
      if (v.view == nullptr) continue;
      v.view->removed();
      v.view->setFrame(nullptr);
      v.view->release();
    }
    controller_->terminate();
    controller_->release();
    host_->release();
  }
  EditorWalk(const EditorWalk&) = delete;
  EditorWalk& operator=(const EditorWalk&) = delete;

  // One step chosen by `choices`, then every check. False once anything failed.
  bool step(WalkChoices& choices) {
    if (!failure_.empty()) return false;
    ++steps_;
    handler_.clearCalls();
    const zavo::nimbelsession::SessionSnapshot before = session();
    takeStep(choices);
    followSession(before);
    checkAfterStep();
    return failure_.empty();
  }

  // Ends every gesture the way a user and a host do (button up, editors closed) and checks
  // that no gesture and nothing of a window is left.
  bool finish() {
    if (!failure_.empty()) return false;
    for (std::size_t i = 0; i < views_.size(); ++i) {
      if (views_[i].attached) views_[i].platform->events.onButtonUp();
      removeView(i);
    }
    if (!openGestures_.empty()) fail("a gesture stayed open after the editors closed");
    return failure_.empty();
  }

  const std::string& failure() const { return failure_; }
  int steps() const { return steps_; }

private:
  struct WalkView {
    vst3::IPlugView* view = nullptr;
    FakePlatform* platform = nullptr;
    bool attached = false;
    RackWindowsView& rack() const { return *static_cast<RackWindowsView*>(view); }
    ViewEvents& events() const { return platform->events; }
  };
  // The 57 values of a slot as bit patterns, so that states compare exactly.
  using SlotBits = std::array<std::uint32_t, zavo::nimbelcompat::kSessionValueCount>;

  // --- The steps ---------------------------------------------------------------------------

  void takeStep(WalkChoices& c) {
    // An open menu mostly gets its answer next.
    if (editor().platform->menuOpen() && !c.oneIn(3)) {
      menu(c);
      return;
    }
    // Weights out of 100.
    const std::uint32_t roll = c.below(100);
    if (roll < 20) click(c);
    else if (roll < 30) drag(c);
    else if (roll < 34) moves(c, 1 + c.below(4));
    else if (roll < 37) buttonUp();
    else if (roll < 45) wheel(c);
    else if (roll < 50) key(c);
    else if (roll < 52) plugViewKey(c);
    else if (roll < 61) tick(c);
    else if (roll < 67) menu(c);
    else if (roll < 70) size(c);
    else if (roll < 71) attachOrRemove(c);  // rare: a new window makes its textures again
    else if (roll < 73) hostAppliesState(c);
    else if (roll < 78) secondView(c);
    else if (roll < 84) automation(c);
    else if (roll < 86) focusOrCapture(c);
    else if (roll < 89) paint();
    else undoThenRedo();
  }

  WalkView& editor() { return views_[0]; }
  // Window events reach a view only while it has a window; an open menu takes the pointer
  // and the keys first (a press anywhere dismisses it, as on the real platforms).
  bool editorTakesInput() {
    if (!editor().attached) return false;
    if (editor().platform->menuOpen()) {
      note("press dismisses the menu");
      editor().platform->chooseMenuItem(-1);
      return false;
    }
    return true;
  }

  vst3::ViewRect editorSize() {
    vst3::ViewRect rect{};
    editor().view->getSize(&rect);
    return rect;
  }
  // Where the canvas lies in the window (all of it, or centred in a window of another shape).
  PixelRect canvas() {
    const PixelRect placed = editor().platform->canvas;
    if (!placed.empty()) return placed;
    const vst3::ViewRect rect = editorSize();
    return PixelRect{0, 0, rect.getWidth(), rect.getHeight()};
  }
  int pixelX(float x) { return canvasPixelX(canvas(), x); }
  int pixelY(float y) { return canvasPixelY(canvas(), y); }

  // Anywhere on the canvas, or near something that takes clicks in some mode.
  PointF target(WalkChoices& c) {
    if (c.oneIn(2)) return PointF{c.between(0, 1119), c.between(0, 775)};
    const std::vector<PointF> spots = targets();
    const PointF spot = spots[c.below(std::uint32_t(spots.size()))];
    return PointF{spot.x + c.between(-8, 8), spot.y + c.between(-8, 8)};
  }

  std::vector<PointF> targets() {
    namespace L = zavo::nimbeleditor::layout;
    std::vector<PointF> spots;
    const auto centre = [](RectF r) { return PointF{r.x + r.width / 2, r.y + r.height / 2}; };
    for (int i = 0; i < 3; ++i) {
      spots.push_back(centre(L::modeTab(i)));
      spots.push_back(centre(L::detectorButton(i)));
      spots.push_back(centre(L::shapeButton(i)));
    }
    for (const RectF r : {L::referenceToggle, L::zoomBox, L::presetBox, L::slotAButton, L::slotBButton,
                          L::slotCopyButton, L::followButton, L::curveButton, L::multiPointButton, L::divisionButton,
                          L::undoButton, L::redoButton, L::gridButton, L::addPointButton, L::removePointButton,
                          L::segmentButton, L::customShapeButton, L::shapeInvertButton, L::graphInvertButton,
                          L::syncNodeButton, L::envelopeGraph, L::pointStrip})
      spots.push_back(centre(r));
    const ParameterValues v = values();
    for (const ControlSpec& control : buildControlList(v, editor().rack().selectedPointIndex())) {
      spots.push_back(PointF{control.centerX, control.centerY});
      spots.push_back(centre(control.valueBox));
    }
    // The handles as the large graph and the strip draw them.
    const EnvelopeHandles handles = envelopeHandles(v);
    const float depthScale = zavo::nimbellab::toPlain(zavo::nimbellab::kDepth, v[zavo::nimbellab::kDepth]) / 36.0f;
    for (int k = 0; k < handles.count; ++k) {
      const PointF f = handles.fractions[std::size_t(k)];
      spots.push_back(PointF{L::envelopeGraph.x + L::envelopeGraph.width * f.x,
                             L::envelopeGraph.y + L::envelopeGraph.height * f.y * depthScale});
      spots.push_back(PointF{L::pointStrip.x + L::pointStrip.width * f.x, L::pointStrip.y + L::pointStrip.height * f.y});
    }
    return spots;
  }

  void click(WalkChoices& c) {
    if (!editorTakesInput()) return;
    const PointF p = target(c);
    const std::uint32_t kind = c.below(20);
    const int x = pixelX(p.x), y = pixelY(p.y);
    ViewEvents& events = editor().events();
    if (kind < 4) {
      note("right click", p);
      events.onButtonDownPixels(x, y, true, false);
      return;
    }
    const bool twice = kind < 7;
    const bool keepPressed = kind >= 17;
    note(twice ? "double click" : (keepPressed ? "press" : "click"), p);
    events.onButtonDownPixels(x, y, false, false);
    if (twice) {
      events.onButtonUp();
      events.onButtonDownPixels(x, y, false, true);
    }
    if (!keepPressed) events.onButtonUp();
  }

  // A press, moves (some far outside the window, some with Shift) and, mostly, the release.
  void drag(WalkChoices& c) {
    if (!editorTakesInput()) return;
    const PointF p = target(c);
    note("drag from", p);
    editor().events().onButtonDownPixels(pixelX(p.x), pixelY(p.y), false, false);
    moves(c, 1 + c.below(6));
    if (!c.oneIn(5)) buttonUp();
  }

  void moves(WalkChoices& c, std::uint32_t count) {
    if (!editor().attached) return;
    const vst3::ViewRect rect = editorSize();
    for (std::uint32_t i = 0; i < count; ++i) {
      editor().platform->shift = c.oneIn(4);
      // Up to half a window beyond every edge: a captured drag keeps reporting there.
      const int x = int(c.between(-0.5f, 1.5f) * float(rect.getWidth()));
      const int y = int(c.between(-0.5f, 1.5f) * float(rect.getHeight()));
      note("move to pixel", PointF{float(x), float(y)});
      editor().events().onPointerMovePixels(x, y);
    }
    editor().platform->shift = false;
  }

  void buttonUp() {
    if (!editor().attached) return;
    note("button up");
    editor().events().onButtonUp();
  }

  void wheel(WalkChoices& c) {
    if (!editorTakesInput()) return;
    const PointF p = target(c);
    editor().platform->shift = c.oneIn(3);
    const int delta = c.oneIn(2) ? 120 : -int(c.below(240));
    note(editor().platform->shift ? "shift wheel" : "wheel", p);
    editor().events().onWheelPixels(delta, pixelX(p.x), pixelY(p.y));
    editor().platform->shift = false;
  }

  void key(WalkChoices& c) {
    if (!editorTakesInput()) return;
    static constexpr int kCodes[] = {kKeyDelete, kKeyEscape, kKeyOther, 0, 13, 32, 0xBE};
    const int code = c.oneIn(8) ? int(c.below(70000)) - 2000 : kCodes[c.below(7)];
    note("key " + std::to_string(code));
    editor().events().onWindowKeyDown(code);
  }

  void plugViewKey(WalkChoices& c) {
    static constexpr vst3::int16 kCodes[] = {vst3::KEY_DELETE, vst3::KEY_ESCAPE, 0, 1, 100};
    const vst3::int16 code = kCodes[c.below(5)];
    note("onKeyDown " + std::to_string(code));
    editor().view->onKeyDown(vst3::char16(c.below(128)), code, vst3::int16(c.below(16)));
    editor().view->onKeyUp(0, code, 0);
  }

  void tick(WalkChoices& c) {
    const std::size_t which = c.oneIn(4) ? 1 : 0;
    note(which == 0 ? "tick" : "tick of the second editor");
    if (views_[which].attached) views_[which].events().onFrameTick();
  }

  // Answers the open menu, or opens one: zoom, preset, division, grid, or a graph's grid.
  void menu(WalkChoices& c) {
    namespace L = zavo::nimbeleditor::layout;
    FakePlatform& platform = *editor().platform;
    if (!platform.menuOpen()) {
      if (!editor().attached) return;
      static constexpr RectF kOpeners[] = {L::zoomBox, L::presetBox, L::divisionButton, L::gridButton,
                                           L::envelopeGraph, L::pointStrip};
      const RectF r = kOpeners[c.below(6)];
      const PointF p{r.x + c.between(0, r.width - 1), r.y + c.between(0, r.height - 1)};
      const bool graph = r.height > 50;
      note(graph ? "right click for a menu" : "click for a menu", p);
      editor().events().onButtonDownPixels(pixelX(p.x), pixelY(p.y), graph, false);
      if (!graph) editor().events().onButtonUp();
      return;
    }
    // Any item, dismissal, or one past the end (a platform that reports nonsense).
    const int items = int(platform.lastMenu().items.size());
    const int chosen = int(c.below(std::uint32_t(items + 2))) - 1;
    note("menu choice " + std::to_string(chosen) + " of " + std::to_string(items));
    platform.chooseMenuItem(chosen);
  }

  // Aspect-correct sizes (with the one pixel of tolerance), as hosts that ask first bring
  // them, and sizes of any shape, as hosts that do not ask bring them; the host may honour
  // the editor's own requests, refuse them or answer with sizes of its own.
  void size(WalkChoices& c) {
    frame_.honour = c.oneIn(2);
    frame_.answer = nullptr;
    if (c.oneIn(4)) {
      const int odd = int(c.below(200));
      frame_.answer = [odd](vst3::ViewRect asked) { return vst3::ViewRect{0, 0, asked.right + odd, asked.bottom + 3}; };
    }
    int width = 560 + int(c.below(1121));
    int height = int(std::lround(double(width) * 776.0 / 1120.0)) + int(c.below(3)) - 1;
    if (c.oneIn(3)) width = 1 + int(c.below(2500)), height = 1 + int(c.below(2000));
    vst3::ViewRect rect{0, 0, width, height};
    note("onSize " + std::to_string(width) + " x " + std::to_string(height));
    if (editor().view->onSize(&rect) != vst3::kResultOk) fail("an onSize of a window size was refused");
    checkCanvasPlacement();
    vst3::ViewRect asked{0, 0, int(c.below(2500)), int(c.below(2500))};
    editor().view->checkSizeConstraint(&asked);
  }

  // The canvas always has the editor's shape, lies whole and centred in the window, and is
  // one of the editor's widths wherever the window holds the narrowest editor (a smaller
  // window shows the whole editor smaller, never cut).
  void checkCanvasPlacement() {
    if (!editor().attached) return;
    const vst3::ViewRect window = editorSize();
    const PixelRect placed = canvas();
    const float scale = static_cast<zavo::nimbeleditor::RackWindowsView*>(editor().view)->contentScaleFactor();
    const int narrowest = int(std::lround(560.0 * scale)), widest = int(std::lround(1680.0 * scale));
    const bool holdsNarrowest =
        window.getWidth() >= narrowest && window.getHeight() >= int(std::lround(narrowest * 776.0 / 1120.0));
    if ((holdsNarrowest && placed.width < narrowest) || placed.width > widest)
      fail("the canvas is not an editor's width");
    if (placed.x + placed.width > window.getWidth() || placed.y + placed.height > window.getHeight())
      fail("the canvas is cut by the window");
    if (std::abs(placed.height - int(std::lround(double(placed.width) * 776.0 / 1120.0))) > 1)
      fail("the canvas has not the editor's shape");
    const bool centredX = placed.x == std::max((window.getWidth() - placed.width) / 2, 0);
    const bool centredY = placed.y == std::max((window.getHeight() - placed.height) / 2, 0);
    if (!centredX || !centredY) fail("the canvas is not centred");
  }

  void attachOrRemove(WalkChoices& c) {
    WalkView& v = editor();
    if (!v.attached) {
      note("attached");
      v.attached = v.view->attached(kFakeParent, kFakeWindowType) == vst3::kResultOk;
      if (!v.attached) fail("attached failed");
      return;
    }
    if (c.oneIn(3)) {  // the host destroys the parent window before it calls removed
      note("window destroyed by the host");
      v.platform->window = false;
      v.platform->timerRunning = false;
      v.platform->captured = false;
      v.platform->pendingMenu = nullptr;
      v.events().onWindowDestroyed();
    }
    note("removed");
    removeView(0);
  }

  void removeView(std::size_t which) {
    WalkView& v = views_[which];
    if (!v.attached) return;
    v.view->removed();
    v.attached = false;
    const FakePlatform& platform = *v.platform;
    if (platform.window || platform.timerRunning || platform.captured || platform.menuOpen())
      fail("removed left part of the window behind");
    if (v.rack().isDragging()) fail("removed left a drag open");
  }

  // A project or preset load: the processor's state (which brings the stored slot with it)
  // or the controller's own session chunk.
  void hostAppliesState(WalkChoices& c) {
    ParameterValues state{};
    for (float& value : state) value = c.between(0, 1);
    if (c.oneIn(2)) {
      zavo::nimbelcompat::ParameterChunk chunk{};
      zavo::nimbelcompat::encodeParameterChunk(state, chunk);
      MemoryStream stream(chunk.data(), chunk.size());
      const bool asController = c.oneIn(3);
      note(asController ? "host sets a processor state as the controller's" : "host sets the component state");
      if ((asController ? controller_->setState(&stream) : controller_->setComponentState(&stream)) != vst3::kResultOk)
        fail("a valid processor state was refused");
    } else {
      zavo::nimbelcompat::SessionRecord record = session().record;
      std::copy_n(state.begin(), record.otherSlotValues.size(), record.otherSlotValues.begin());
      record.activeSlot = c.oneIn(2);
      static constexpr std::uint32_t kWidths[] = {560, 840, 1120, 1400, 1680, 777};
      record.uiState.editorWidth = kWidths[c.below(6)];
      record.uiState.selectedPoint = c.below(12);
      record.uiState.showReference = c.below(2);
      zavo::nimbelcompat::SessionChunk chunk{};
      zavo::nimbelcompat::encodeSessionChunk(record, chunk);
      MemoryStream stream(chunk.data(), chunk.size());
      note("host sets the session chunk");
      if (controller_->setState(&stream) != vst3::kResultOk) fail("a valid session chunk was refused");
    }
  }

  // The second editor switches slots or copies the playing slot over the stored one.
  void secondView(WalkChoices& c) {
    namespace L = zavo::nimbeleditor::layout;
    WalkView& second = views_[1];
    if (!second.attached) return;
    static constexpr RectF kButtons[] = {L::slotAButton, L::slotBButton, L::slotCopyButton};
    static constexpr const char* kNames[] = {"second editor: A", "second editor: B", "second editor: copy"};
    const std::uint32_t which = c.below(3);
    note(kNames[which]);
    const RectF r = kButtons[which];
    second.events().onButtonDownPixels(int(r.x + r.width / 2), int(r.y + r.height / 2), false, false);
    second.events().onButtonUp();
  }

  // Host automation reaching the controller (anything finite; the controller quantizes).
  void automation(WalkChoices& c) {
    const std::uint32_t count = 1 + c.below(3);
    for (std::uint32_t i = 0; i < count; ++i) {
      const int index = int(c.below(zavo::nimbellab::kParameterCount));
      double value = c.between(-0.2f, 1.2f);
      if (c.oneIn(4)) value = std::round(value);  // switches and choices flip
      if (c.oneIn(40)) value = std::nan("");      // refused
      note("automation " + std::to_string(index) + " = " + std::to_string(value));
      controller_->setParamNormalized(zavo::nimbellab::HostParameters::id(index), value);
    }
  }

  void focusOrCapture(WalkChoices& c) {
    if (c.oneIn(2)) {
      note("focus lost");
      editor().view->onFocus(0);
    } else if (editor().attached) {
      note("capture lost");
      editor().platform->captured = false;  // the window system took it
      editor().events().onCaptureLost();
    }
  }

  void paint() {
    if (!editor().attached) return;
    note("paint");
    NullSurface surface;
    const PixelRect placed = canvas();
    editor().events().onPaint(surface, placed.width, placed.height);
  }

  // Undo on the editor's button and, where the button is there, redo: the undo must bring
  // back values the playing slot held, and redo the values from before the undo. In a canvas
  // drawn a few pixels small a button may be out of every pixel's reach (the pixel nearest
  // to it lands on its neighbour): the user cannot press it there, and neither does the walk.
  void undoThenRedo() {
    namespace L = zavo::nimbeleditor::layout;
    if (!editorTakesInput()) return;
    buttonUp();                          // a drag's own step would otherwise come first
    editor().events().onFrameTick();     // the session as it is now
    RackWindowsView& rack = editor().rack();
    const ParameterValues before = values();
    if (!curveApplicable(before) || rack.undoDepth() == 0) return;
    const std::optional<WindowPixel> undoAt = pixelInside(canvas(), L::undoButton);
    if (!undoAt) {
      note("undo button out of reach in a canvas this small");
      return;
    }
    note("undo");
    const std::size_t undoDepth = rack.undoDepth();
    const auto press = [this](WindowPixel at) {
      editor().events().onButtonDownPixels(at.x, at.y, false, false);
      editor().events().onButtonUp();
    };
    recordStates_ = false;
    press(*undoAt);
    recordStates_ = true;
    const ParameterValues undone = values();
    if (rack.undoDepth() != undoDepth - 1 || rack.redoDepth() == 0) fail("undo did not move one step");
    if (lineages_[playingSlot()].count(bitsOf(undone)) == 0)
      fail("undo brought back values the playing slot never held");
    remember(undone);
    if (!curveApplicable(undone)) return;  // no redo button in this mode
    const std::optional<WindowPixel> redoAt = pixelInside(canvas(), L::redoButton);
    if (!redoAt) {
      note("redo button out of reach in a canvas this small");
      return;
    }
    note("redo");
    press(*redoAt);
    if (bitsOf(values()) != bitsOf(before)) fail("redo after undo did not restore the 57 values");
  }

  // --- What is followed and checked ------------------------------------------------------------

  vst3::tresult onHostCall(const HandlerCall& call) {
    switch (call.kind) {
      case HandlerCallKind::beginEdit:
        if (!openGestures_.insert(call.id).second) fail("beginEdit of a gesture already open");
        break;
      case HandlerCallKind::performEdit:
        if (openGestures_.count(call.id) == 0) fail("performEdit outside its gesture");
        if (!std::isfinite(call.value) || call.value < 0.0 || call.value > 1.0) fail("performEdit out of range");
        break;
      case HandlerCallKind::endEdit:
        if (openGestures_.erase(call.id) == 0) fail("endEdit without beginEdit");
        break;
      case HandlerCallKind::startGroupEdit: groupOpen_ = true; break;
      case HandlerCallKind::finishGroupEdit: groupOpen_ = false; break;
      default: break;
    }
    // Every state the playing slot passes through (a drag's origin is one) may come back
    // with an undo; the values half way through an A/B switch belong to neither slot.
    if (recordStates_ && !groupOpen_) remember(values());
    return vst3::kResultOk;
  }

  // Lineages: the states each slot has held since a host-applied state replaced its values
  // (a copy over a slot is one more of its states). Switches leave them alone: they travel
  // with their slot.
  void startLineages() {
    const zavo::nimbelsession::SessionSnapshot now = session();
    for (auto& lineage : lineages_) lineage.clear();
    ParameterValues stored = values();
    std::copy(now.record.otherSlotValues.begin(), now.record.otherSlotValues.end(), stored.begin());
    for (int i = 0; i < zavo::nimbelcompat::kSessionValueCount; ++i)
      stored[std::size_t(i)] = zavo::nimbellab::quantizeNormalized(i, stored[std::size_t(i)]);
    lineages_[now.record.activeSlot ? 0 : 1].insert(bitsOf(stored));
    lineages_[now.record.activeSlot ? 1 : 0].insert(bitsOf(values()));
  }

  void followSession(const zavo::nimbelsession::SessionSnapshot& before) {
    const zavo::nimbelsession::SessionSnapshot now = session();
    if (now.sessionStamp != before.sessionStamp) {
      startLineages();
      return;
    }
    // One step makes at most one copy, over the slot that is stored afterwards.
    for (std::size_t slot = 0; slot < 2; ++slot) {
      if (now.slotCopies[slot] == before.slotCopies[slot]) continue;
      ParameterValues copied = values();
      if (slot != playingSlot())
        std::copy(now.record.otherSlotValues.begin(), now.record.otherSlotValues.end(), copied.begin());
      lineages_[slot].insert(bitsOf(copied));  // what it held before stays: undo brings it back
    }
    remember(values());
  }

  void checkAfterStep() {
    const ParameterValues v = values();
    for (int i = 0; i < zavo::nimbellab::kParameterCount; ++i) {
      const float value = v[std::size_t(i)];
      if (!std::isfinite(value) || value < 0.0f || value > 1.0f)
        fail("parameter " + std::to_string(i) + " is not a normalized value");
      else if (zavo::nimbellab::quantizeNormalized(i, value) != value)
        fail("parameter " + std::to_string(i) + " is off its grid");
    }
    for (const float value : session().record.otherSlotValues)
      if (!std::isfinite(value) || value < 0.0f || value > 1.0f) fail("the stored slot holds a value out of range");
    bool dragging = false;
    for (const WalkView& view : views_) {
      dragging = dragging || view.rack().isDragging();
      if (view.rack().undoDepth() > kUndoDepth) fail("the history outgrew its depth");
      if (view.attached && view.platform->captured && !view.rack().isDragging())
        fail("the mouse stayed captured without a drag");
    }
    if (!dragging && !openGestures_.empty()) fail("a gesture stayed open without a drag");
  }

  // --- Helpers ---------------------------------------------------------------------------------

  ParameterValues values() const {
    ParameterValues out{};
    controller_->getParameterValues(&out);
    return out;
  }
  zavo::nimbelsession::SessionSnapshot session() const {
    zavo::nimbelsession::SessionSnapshot out;
    controller_->getSessionRecord(&out);
    return out;
  }
  std::size_t playingSlot() const { return session().record.activeSlot ? 1 : 0; }

  static SlotBits bitsOf(const ParameterValues& v) {
    SlotBits bits{};
    std::memcpy(bits.data(), v.data(), sizeof(bits));
    return bits;
  }
  void remember(const ParameterValues& v) { lineages_[playingSlot()].insert(bitsOf(v)); }

  void note(const std::string& what) {
    recent_.push_back(std::to_string(steps_) + ": " + what);
    if (recent_.size() > 40) recent_.pop_front();
  }
  void note(const std::string& what, PointF p) {
    note(what + " at " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
  }
  void fail(const std::string& what) {
    if (!failure_.empty()) return;
    failure_ = "step " + std::to_string(steps_) + ": " + what + "\nlast steps:";
    for (const std::string& line : recent_) failure_ += "\n  " + line;
  }

  RecordingComponentHandler handler_;
  FakeHostApplication* host_ = new FakeHostApplication;
  nimbelmodule::Controller* controller_ = new nimbelmodule::Controller(nullptr, &makeFakeView);
  FakeFrame frame_;
  std::array<WalkView, 2> views_{};  // the editor under test, and a second editor
  std::set<vst3::ParamID> openGestures_;
  std::array<std::set<SlotBits>, 2> lineages_;
  bool recordStates_ = true;
  bool groupOpen_ = false;
  std::deque<std::string> recent_;
  std::string failure_;
  int steps_ = 0;
};

// Runs up to maxSteps steps (fewer when the choices run out) and finishes; returns the first
// failure, or an empty text. `steps` receives the number of steps taken.
inline std::string runEditorWalk(WalkChoices& choices, int maxSteps, int* steps = nullptr) {
  EditorWalk walk;
  while (walk.steps() < maxSteps && !choices.exhausted() && walk.step(choices)) {
  }
  walk.finish();
  if (steps != nullptr) *steps = walk.steps();
  return walk.failure();
}

}  // namespace nimbeltest
