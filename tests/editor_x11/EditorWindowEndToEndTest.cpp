// The built bundle's editor opened as a Linux DAW opens it: an X11 parent window, a frame
// with a run loop, synthetic mouse input (XTest) under a private Xvfb; what the editor did
// is read where a host sees it, in the component handler's calls.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "editor/EditorModel.h"
#include "editor/EditorPicture.h"
#include "editor/Layout.h"
#include "hostkit/EditorWindowHost.h"
#include "hostkit/PluginInstance.h"
#include "hostkit/PluginModule.h"
#include "parameters/ParameterTable.h"
#include "parameters/ValueConversion.h"
#include "support/PollUntil.h"
#include "support/XvfbServer.h"

namespace {

using hostkit::EditorWindowHost;
using hostkit::HandlerCall;
using Kind = hostkit::HandlerCall::Kind;
using namespace zavo;

std::shared_ptr<hostkit::PluginModule> bundle() {
  static const auto module = hostkit::PluginModule::load(NIMBEL_BUNDLE_DIR);
  return module;
}

vst3::ParamID idOf(int index) { return nimbellab::HostParameters::id(index); }

std::vector<HandlerCall> callsFor(const std::vector<HandlerCall>& calls, vst3::ParamID id) {
  std::vector<HandlerCall> out;
  for (const HandlerCall& c : calls)
    if ((c.kind == Kind::beginEdit || c.kind == Kind::performEdit || c.kind == Kind::endEdit) && c.id == id)
      out.push_back(c);
  return out;
}

// Every performEdit inside a beginEdit/endEdit pair of its parameter.
void expectBracketed(const std::vector<HandlerCall>& calls) {
  std::vector<vst3::ParamID> open;
  for (const HandlerCall& c : calls) {
    if (c.kind == Kind::beginEdit) open.push_back(c.id);
    if (c.kind == Kind::performEdit) {
      EXPECT_NE(std::find(open.begin(), open.end(), c.id), open.end()) << "performEdit outside a gesture";
    }
    if (c.kind == Kind::endEdit) {
      const auto found = std::find(open.begin(), open.end(), c.id);
      ASSERT_NE(found, open.end()) << "endEdit without beginEdit";
      open.erase(found);
    }
  }
  EXPECT_TRUE(open.empty()) << "a gesture was left open";
}

// Waits for events are bounded generously: a sanitizer build on a loaded machine is slow,
// and a fast one does not wait longer than the event takes.
constexpr int kPatienceMs = 20000;
constexpr std::uint32_t kCanvasColour = 0x161916u;

class EditorWindow : public ::testing::Test {
protected:
  void SetUp() override {
    // The suite installs Xvfb: without it these tests cannot check anything, which is a failure.
    ASSERT_TRUE(xvfb.running()) << "Xvfb could not be started";
    plugin = std::make_unique<hostkit::PluginInstance>(bundle());
    host = std::make_unique<EditorWindowHost>();
  }
  void TearDown() override {
    host.reset();
    plugin.reset();
  }

  Window editorWindow() const {
    const auto children = host->children();
    return children.empty() ? 0 : children[0];
  }
  void moveTo(int x, int y) {
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(host->display(), host->parent(), DefaultRootWindow(host->display()), x, y, &rootX, &rootY,
                          &child);
    XTestFakeMotionEvent(host->display(), -1, rootX, rootY, CurrentTime);
    XSync(host->display(), False);
  }
  void button(unsigned which, bool down) {
    XTestFakeButtonEvent(host->display(), which, down ? True : False, CurrentTime);
    XSync(host->display(), False);
  }
  void click(unsigned which) {
    button(which, true);
    button(which, false);
  }

  // Runs the host's loop until `done` holds; false when it did not within kPatienceMs.
  template <class Predicate>
  bool waitFor(Predicate done) {
    return host->runUntil(done, kPatienceMs);
  }
  // The first paint rasters everything the editor keeps (slow in a sanitizer build); the
  // window shows it once its corner has the canvas colour (the parent's own is black).
  bool waitUntilShown() {
    return waitFor([&] { return host->pixelAt(0, 0) == kCanvasColour; });
  }
  // For checks that something does not happen: there is no event to wait for, so the loop
  // runs briefly and the check looks at what arrived meanwhile.
  void runBriefly() { host->runFor(50); }

  // Calls of `kind` the component handler has had for `id`.
  std::size_t handlerCalls(vst3::ParamID id, Kind kind) const {
    const auto calls = callsFor(plugin->componentHandler().calls(), id);
    return std::size_t(std::count_if(calls.begin(), calls.end(), [&](const HandlerCall& c) { return c.kind == kind; }));
  }
  // The popup menu a view opened: an override-redirect top-level window of the editor's
  // connection (0 when none is mapped).
  Window mappedMenu() const {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(host->display(), DefaultRootWindow(host->display()), &root, &parent, &children, &count) == 0) return 0;
    Window menu = 0;
    for (unsigned i = 0; i < count && menu == 0; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(host->display(), children[i], &attributes) != 0 && attributes.override_redirect &&
          attributes.map_state == IsViewable)
        menu = children[i];
    }
    if (children != nullptr) XFree(children);
    return menu;
  }

  testsupport::XvfbServer xvfb;
  std::unique_ptr<hostkit::PluginInstance> plugin;
  std::unique_ptr<EditorWindowHost> host;
};

TEST_F(EditorWindow, OpensWithItsWindowAndRunLoopHandlersAndClosesWithoutThem) {
  EXPECT_EQ(host->frame().eventHandlerCount(), 0u);
  ASSERT_EQ(host->open(plugin->controller()), vst3::kResultOk);
  // Right after attached, without running the loop.
  ASSERT_EQ(host->children().size(), 1u);
  EXPECT_EQ(host->parentWidth(), 1120);
  EXPECT_EQ(host->parentHeight(), 776);
  EXPECT_EQ(host->frame().eventHandlerCount(), 1u);
  EXPECT_EQ(host->frame().timerCount(), 1u);
  EXPECT_EQ(host->view()->isPlatformTypeSupported("X11EmbedWindowID"), vst3::kResultTrue);
  EXPECT_EQ(host->view()->isPlatformTypeSupported("HWND"), vst3::kResultFalse);
  EXPECT_EQ(host->view()->attached(reinterpret_cast<void*>(std::uintptr_t(host->parent())), "X11EmbedWindowID"),
            vst3::kInvalidArgument)
      << "attached twice without removed";
  ASSERT_TRUE(waitUntilShown());

  host->view()->removed();
  EXPECT_EQ(host->frame().eventHandlerCount(), 0u);
  EXPECT_EQ(host->frame().timerCount(), 0u);
  EXPECT_TRUE(host->children().empty());
  EXPECT_EQ(host->view()->removed(), vst3::kResultOk) << "removed without attached";
  // attached again on the same view.
  EXPECT_EQ(host->view()->attached(reinterpret_cast<void*>(std::uintptr_t(host->parent())), "X11EmbedWindowID"),
            vst3::kResultOk);
  EXPECT_EQ(host->children().size(), 1u);
  EXPECT_EQ(host->frame().eventHandlerCount(), 1u);
  ASSERT_TRUE(waitUntilShown()) << "the second window shows the editor too";
  host->close();
  EXPECT_EQ(host->frame().eventHandlerCount(), 0u);
  EXPECT_EQ(host->frame().timerCount(), 0u);
}

TEST_F(EditorWindow, BadParentsAndTypesFailCleanly) {
  vst3::IPlugView* made = plugin->controller().createView("editor");
  ASSERT_NE(made, nullptr);
  auto view = hostkit::ComPtr<vst3::IPlugView>::adopt(made);
  view->setFrame(&host->frame());
  EXPECT_EQ(view->attached(nullptr, "X11EmbedWindowID"), vst3::kInvalidArgument);
  EXPECT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t(0x7FFFFF0)), "X11EmbedWindowID"),
            vst3::kInvalidArgument);
  EXPECT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t(host->parent())), "HWND"), vst3::kInvalidArgument);
  EXPECT_EQ(host->frame().eventHandlerCount(), 0u);
  EXPECT_EQ(host->frame().timerCount(), 0u);
  EXPECT_TRUE(host->children().empty());
  view->setFrame(nullptr);
}

TEST_F(EditorWindow, ClicksDragsAndScrollsReachTheHostAsGestures) {
  ASSERT_EQ(host->open(plugin->controller()), vst3::kResultOk);
  ASSERT_TRUE(waitUntilShown());
  plugin->componentHandler().clearCalls();

  // The Kick tab.
  const auto tab = nimbeleditor::layout::modeTab(1);
  const vst3::ParamID mode = idOf(nimbellab::kMode);
  moveTo(int(tab.x + tab.width / 2), int(tab.y + tab.height / 2));
  click(Button1);
  ASSERT_TRUE(waitFor([&] { return handlerCalls(mode, Kind::endEdit) > 0; })) << "the click on the Kick tab reached no gesture";
  const auto modeCalls = callsFor(plugin->componentHandler().calls(), idOf(nimbellab::kMode));
  ASSERT_FALSE(modeCalls.empty()) << "the click on the Kick tab reached no gesture";
  EXPECT_EQ(modeCalls.front().kind, Kind::beginEdit);
  EXPECT_EQ(modeCalls.back().kind, Kind::endEdit);
  EXPECT_NEAR(plugin->controller().getParamNormalized(idOf(nimbellab::kMode)), nimbellab::toNormalized(nimbellab::kMode, 1.0f),
              1e-6);

  // A knob dragged up by 90 pixels at full size: half its range.
  const auto controls = nimbeleditor::buildControlList(nimbellab::defaultParameterValues(), 1);
  const auto knob = std::find_if(controls.begin(), controls.end(),
                                 [](const auto& c) { return c.paramIndex == nimbellab::kDepth; });
  ASSERT_NE(knob, controls.end());
  const vst3::ParamID depth = idOf(nimbellab::kDepth);
  const double before = plugin->controller().getParamNormalized(depth);
  plugin->componentHandler().clearCalls();
  const int kx = int(knob->centerX), ky = int(knob->centerY);
  moveTo(kx, ky);
  button(Button1, true);
  ASSERT_TRUE(waitFor([&] { return handlerCalls(depth, Kind::beginEdit) > 0; }));
  // Each step of the drag is handled before the next: every one moves the knob.
  for (int step = 1; step <= 9; ++step) {
    const std::size_t edits = handlerCalls(depth, Kind::performEdit);
    moveTo(kx, ky - 10 * step);
    ASSERT_TRUE(waitFor([&] { return handlerCalls(depth, Kind::performEdit) > edits; })) << "step " << step;
  }
  moveTo(kx + 300, ky - 90);  // sideways, even outside the knob, changes nothing more
  button(Button1, false);
  ASSERT_TRUE(waitFor([&] { return handlerCalls(depth, Kind::endEdit) > 0; }));
  const double after = plugin->controller().getParamNormalized(depth);
  EXPECT_NEAR(after, std::min(before + 0.5, 1.0), 0.02);
  const auto dragCalls = callsFor(plugin->componentHandler().calls(), depth);
  ASSERT_GE(dragCalls.size(), 3u);
  EXPECT_EQ(dragCalls.front().kind, Kind::beginEdit);
  EXPECT_EQ(dragCalls.back().kind, Kind::endEdit);

  // One wheel notch down on the same knob.
  plugin->componentHandler().clearCalls();
  moveTo(kx, ky);
  click(Button5);
  EXPECT_TRUE(waitFor([&] { return plugin->controller().getParamNormalized(depth) < after; }));
  EXPECT_FALSE(callsFor(plugin->componentHandler().calls(), depth).empty());
  expectBracketed(plugin->componentHandler().calls());
}

TEST_F(EditorWindow, TheDivisionMenuOpensUnderItsButtonAndItsChoiceArrivesLater) {
  ASSERT_EQ(host->open(plugin->controller()), vst3::kResultOk);
  ASSERT_TRUE(waitUntilShown());
  const vst3::ParamID division = idOf(nimbellab::kDivision);
  const auto anchor = nimbeleditor::layout::divisionButton;
  const int menuLeft = int(anchor.x), menuTop = int(anchor.y + anchor.height);
  // True once the menu is mapped (it holds the pointer and keyboard from then on).
  const auto openMenu = [&] {
    moveTo(int(anchor.x + 20), int(anchor.y + 10));
    click(Button1);
    return waitFor([&] { return mappedMenu() != 0; });
  };
  const auto itemCentreY = [&](int item) { return menuTop + 4 + 26 * item + 13; };

  // Escape leaves the division as it was.
  const double before = plugin->controller().getParamNormalized(division);
  ASSERT_TRUE(openMenu());
  const KeyCode escape = XKeysymToKeycode(host->display(), XK_Escape);
  XTestFakeKeyEvent(host->display(), escape, True, CurrentTime);
  XTestFakeKeyEvent(host->display(), escape, False, CurrentTime);
  XSync(host->display(), False);
  ASSERT_TRUE(waitFor([&] { return mappedMenu() == 0; }));
  EXPECT_EQ(plugin->controller().getParamNormalized(division), before);

  // "Bar", the last item.
  plugin->componentHandler().clearCalls();
  ASSERT_TRUE(openMenu());
  moveTo(menuLeft + 40, itemCentreY(3));
  click(Button1);
  ASSERT_TRUE(waitFor([&] { return handlerCalls(division, Kind::endEdit) > 0; }));
  EXPECT_NEAR(plugin->controller().getParamNormalized(division), nimbellab::toNormalized(nimbellab::kDivision, 3.0f),
              1e-6);
  const auto calls = callsFor(plugin->componentHandler().calls(), division);
  ASSERT_FALSE(calls.empty());
  expectBracketed(plugin->componentHandler().calls());

  // A menu left open when the view goes is closed with it, and answers nothing.
  ASSERT_TRUE(openMenu());
  host->close();
  ASSERT_TRUE(waitFor([&] { return mappedMenu() == 0; }));
  moveTo(menuLeft + 40, itemCentreY(0));
  click(Button1);
  runBriefly();  // nothing answers the click, now or a little later
  EXPECT_NEAR(plugin->controller().getParamNormalized(division), nimbellab::toNormalized(nimbellab::kDivision, 3.0f),
              1e-6);
}

TEST_F(EditorWindow, TwoViewsOfOneControllerCoexist) {
  EditorWindowHost second;
  ASSERT_EQ(host->open(plugin->controller()), vst3::kResultOk);
  ASSERT_EQ(second.open(plugin->controller()), vst3::kResultOk);
  for (int i = 0; i < 10; ++i) {
    host->runOnce(20);
    second.runOnce(20);
  }
  EXPECT_EQ(host->children().size(), 1u);
  EXPECT_EQ(second.children().size(), 1u);
  EXPECT_EQ(second.frame().timerCount(), 1u);
  host->close();
  // Nothing closes the other view, now or a little later.
  second.runFor(50);
  EXPECT_EQ(second.children().size(), 1u) << "closing one leaves the other open";
  EXPECT_EQ(second.frame().eventHandlerCount(), 1u);
  second.close();
}

TEST_F(EditorWindow, TheWindowShowsTheOffScreenPictureOfTheSameState) {
  ASSERT_EQ(host->open(plugin->controller()), vst3::kResultOk);
  ASSERT_TRUE(waitUntilShown());
  const std::vector<std::uint32_t> shot = host->screenshot();
  ASSERT_EQ(shot.size(), 1120u * 776u);

  auto picture = hostkit::ComPtr<vst3::FUnknown>::share(&plugin->controller()).query<nimbeleditor::IEditorPicture>();
  ASSERT_TRUE(picture);
  std::vector<vst3::uint32> offscreen(1120u * 776u);
  ASSERT_EQ(picture->paint(1120, 776, offscreen.data(), 1120), vst3::kResultOk);
  // Probes away from the scope and the meters (they show time-dependent states): corners,
  // the header, logos, buttons, a knob, the deck and the footer.
  const int probes[][2] = {{3, 3},     {60, 35},   {300, 40},  {550, 40},  {900, 40},  {1100, 60},
                           {200, 140}, {560, 200}, {150, 560}, {380, 560}, {700, 620}, {560, 765}};
  for (const auto& [x, y] : probes)
    EXPECT_EQ(shot[std::size_t(y * 1120 + x)], offscreen[std::size_t(y * 1120 + x)] & 0xFFFFFFu)
        << "at " << x << ", " << y;
  host->close();
}

// A host that sizes the window to another shape without asking (as some DAWs do when the
// user drags the corner): the whole editor, centred, the rest in the canvas colour; once the
// size settles the host is asked for the size that fits, and a host that allows it snaps.
TEST_F(EditorWindow, AWindowOfAnotherShapeShowsTheWholeEditorCentred) {
  ASSERT_EQ(host->open(plugin->controller()), vst3::kResultOk);
  host->frame().setRefuseResize(true);
  ASSERT_TRUE(waitUntilShown());
  host->resizeParent(1300, 1000);
  vst3::ViewRect offAspect{0, 0, 1300, 1000};
  ASSERT_EQ(host->view()->onSize(&offAspect), vst3::kResultOk);
  std::vector<std::uint32_t> shot;
  ASSERT_TRUE(host->runUntil(
      [&] {
        shot = host->screenshot();
        return shot.size() == 1300u * 1000u && shot[std::size_t(10 * 1300 + 650)] == kCanvasColour &&
               shot[std::size_t(995 * 1300 + 650)] == kCanvasColour && shot[std::size_t(49 * 1300 + 3)] == kCanvasColour;
      },
      kPatienceMs))
      << "the margins above and below the canvas";
  auto picture = hostkit::ComPtr<vst3::FUnknown>::share(&plugin->controller()).query<nimbeleditor::IEditorPicture>();
  ASSERT_TRUE(picture);
  std::vector<vst3::uint32> offscreen(1300u * 901u);
  ASSERT_EQ(picture->paint(1300, 901, offscreen.data(), 1300), vst3::kResultOk);
  // Probes away from the scope and the meters: the canvas lies 49 pixels down.
  const int probes[][2] = {{60, 35}, {300, 40}, {550, 40}, {1250, 60}, {200, 140}, {180, 600}, {650, 890}};
  for (const auto& [x, y] : probes)
    EXPECT_EQ(shot[std::size_t((y + 49) * 1300 + x)], offscreen[std::size_t(y * 1300 + x)] & 0xFFFFFFu)
        << "at " << x << ", " << y;

  // Once the size has settled the host is asked for the size that fits; a host that allows
  // it makes the window the canvas's size.
  host->frame().setRefuseResize(false);
  const int asked = host->frame().resizeRequests();
  vst3::ViewRect again{0, 0, 1300, 1001};
  ASSERT_EQ(host->view()->onSize(&again), vst3::kResultOk);
  ASSERT_TRUE(waitFor([&] { return host->frame().resizeRequests() > asked; }));
  vst3::ViewRect size{};
  host->view()->getSize(&size);
  EXPECT_EQ(size.getWidth(), 1300);
  EXPECT_EQ(size.getHeight(), 901);
  host->close();
}

TEST_F(EditorWindow, AParentDestroyedBeforeRemovedLeavesNothingBehind) {
  ASSERT_EQ(host->open(plugin->controller()), vst3::kResultOk);
  ASSERT_TRUE(waitUntilShown());
  host->destroyParent();
  // The editor learns of it through its connection.
  EXPECT_TRUE(waitFor([&] { return host->frame().eventHandlerCount() == 0 && host->frame().timerCount() == 0; }));
  EXPECT_EQ(host->frame().eventHandlerCount(), 0u);
  EXPECT_EQ(host->frame().timerCount(), 0u);
  EXPECT_EQ(host->view()->removed(), vst3::kResultOk);
  host->close();
}

TEST_F(EditorWindow, AHostWithoutRunLoopStillGetsAPaintedEditor) {
  host->frame().setOffersRunLoop(false);
  ASSERT_EQ(host->open(plugin->controller()), vst3::kResultOk);
  EXPECT_EQ(host->children().size(), 1u);
  const std::vector<std::uint32_t> shot = host->screenshot();
  ASSERT_FALSE(shot.empty());
  EXPECT_EQ(shot[0], kCanvasColour) << "the canvas was painted once";
  host->close();
}

// A host that resizes the window and then tells the view (as Ardour does): the window shows
// the frame of the new size as soon as the server has the view's requests, never a part of
// the earlier frame, even before the host's run loop calls the editor again.
TEST_F(EditorWindow, AResizedWindowNeverShowsTheEarlierFrame) {
  ASSERT_EQ(host->open(plugin->controller()), vst3::kResultOk);
  ASSERT_TRUE(host->runUntil(
      [&] {
        const std::vector<std::uint32_t> shot = host->screenshot();
        return !shot.empty() && shot[0] == 0x161916u;
      },
      10000));
  auto picture = hostkit::ComPtr<vst3::FUnknown>::share(&plugin->controller()).query<nimbeleditor::IEditorPicture>();
  ASSERT_TRUE(picture);
  std::vector<vst3::uint32> offscreen(1680u * 1164u);
  ASSERT_EQ(picture->paint(1680, 1164, offscreen.data(), 1680), vst3::kResultOk);

  host->resizeParent(1680, 1164);
  vst3::ViewRect larger{0, 0, 1680, 1164};
  ASSERT_EQ(host->view()->onSize(&larger), vst3::kResultOk);
  // Probes away from the scope and the meters, in the part the earlier frame covered and
  // beyond it.
  const int probes[][2] = {{90, 52},  {450, 60},  {825, 60},  {1650, 90}, {300, 210},
                           {225, 840}, {570, 840}, {1050, 930}, {840, 1148}};
  std::vector<std::uint32_t> shot;
  const auto showsTheNewFrame = [&] {
    shot = host->screenshot();
    if (shot.size() != 1680u * 1164u) return false;
    for (const auto& [x, y] : probes)
      if (shot[std::size_t(y * 1680 + x)] != (offscreen[std::size_t(y * 1680 + x)] & 0xFFFFFFu)) return false;
    return true;
  };
  // No run loop now: what the window shows comes from the resize itself, so the server is
  // only watched until it shows the new frame (a stale picture never goes away without one).
  testsupport::pollUntil(showsTheNewFrame, std::chrono::milliseconds(kPatienceMs), std::chrono::milliseconds(20));
  ASSERT_EQ(shot.size(), 1680u * 1164u);
  for (const auto& [x, y] : probes)
    EXPECT_EQ(shot[std::size_t(y * 1680 + x)], offscreen[std::size_t(y * 1680 + x)] & 0xFFFFFFu)
        << "at " << x << ", " << y;
  host->close();
}

// The user drags the corner of nimbel-editor's own window to a shape of its own: the editor
// is told the size and fits into it, whole and centred, instead of being cut off.
TEST_F(EditorWindow, TheHostWindowsOwnNewSizeGoesToTheEditor) {
  ASSERT_EQ(host->open(plugin->controller()), vst3::kResultOk);
  host->frame().setRefuseResize(true);  // the window keeps the user's size
  ASSERT_TRUE(waitUntilShown());
  XResizeWindow(host->display(), host->parent(), 1400, 700);  // as the window manager does
  XSync(host->display(), False);
  ASSERT_TRUE(host->runUntil(
      [&] {
        vst3::ViewRect size{};
        host->view()->getSize(&size);
        return size.getWidth() == 1400 && size.getHeight() == 700;
      },
      5000))
      << "the view never heard of the window's size";
  std::vector<std::uint32_t> shot;
  ASSERT_TRUE(host->runUntil(
      [&] {
        shot = host->screenshot();
        return shot.size() == 1400u * 700u && shot[std::size_t(350 * 1400 + 1395)] == 0x161916u &&
               shot[std::size_t(350 * 1400 + 4)] == 0x161916u;
      },
      10000))
      << "the margins left and right of the fitted editor";
  // The fitted editor lies from x = 195 to 1205 (1010 x 700); right of it, where the parent's
  // black showed, the margin has the canvas colour.
  const auto blackRightOfTheEditor = [&] {
    int black = 0;
    for (int y = 5; y < 700; y += 25)
      for (int x = 1210; x < 1400; x += 5) black += shot[std::size_t(y * 1400 + x)] == 0 ? 1 : 0;
    return black;
  };
  int black = -1;
  waitFor([&] {
    shot = host->screenshot();
    if (shot.size() != 1400u * 700u) return false;
    black = blackRightOfTheEditor();
    return black == 0;
  });
  ASSERT_EQ(shot.size(), 1400u * 700u);
  EXPECT_EQ(black, 0) << "pixels of the parent's background show right of the old width";
  for (int y = 5; y < 700; y += 50) EXPECT_EQ(shot[std::size_t(y * 1400 + 1300)], 0x161916u) << "margin at " << y;
  host->close();
}

// The host gives the content scale after setFrame, as the SDK's host does: the view asks for
// its scaled size, and the window ends at it.
TEST_F(EditorWindow, AScaleGivenAfterTheFrameSizesTheWindow) {
  ASSERT_EQ(host->open(plugin->controller(), 1.5f), vst3::kResultOk);
  EXPECT_EQ(host->frame().resizeRequests(), 1);
  EXPECT_EQ(host->parentWidth(), 1680);
  EXPECT_EQ(host->parentHeight(), 1164);
  vst3::ViewRect size{};
  host->view()->getSize(&size);
  EXPECT_EQ(size.getWidth(), 1680);
  EXPECT_EQ(size.getHeight(), 1164);
  host->close();
}

}  // namespace
