// The Linux window layer under a private Xvfb, driven by synthetic X input (XTest), with a
// recording stand-in for the view's logic and the host kit's parent window and run loop.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/EditorPaint.h"
#include "editor/cairo/EditorImageSet.h"
#include "editor/x11/X11ViewPlatform.h"
#include "parameters/ParameterTable.h"
#include "parameters/ValueConversion.h"
#include "hostkit/EditorWindowHost.h"
#include "support/XvfbServer.h"

namespace zavo::nimbeleditor {
namespace {

using hostkit::EditorWindowHost;
using x11::X11ViewPlatform;

struct Press {
  int x, y;
  bool right, isDouble;
};

// Stands in for the view: records what the platform reports and paints the editor.
class RecordingEvents final : public ViewEvents {
public:
  void onButtonDownPixels(int x, int y, bool isRight, bool isDouble) override { presses.push_back({x, y, isRight, isDouble}); }
  void onPointerMovePixels(int x, int y) override { lastMove = {x, y}; ++moves; }
  void onButtonUp() override { ++buttonUps; }
  void onCaptureLost() override { ++captureLosses; }
  bool onWindowKeyDown(int keyCode) override {
    keys.push_back(keyCode);
    return keyCode == kKeyDelete || keyCode == kKeyEscape;
  }
  void onWheelPixels(int delta, int, int) override { wheel.push_back(delta); }
  void onFrameTick() override {
    ++ticks;
    if (platform != nullptr) platform->invalidate();
  }
  void onPaint(DrawingSurface& surface, int width, int height) override {
    ++paints;
    PaintInput input;
    input.viewWidth = width;
    input.viewHeight = height;
    input.images = images.view();
    input.values = nimbellab::defaultParameterValues();
    input.values[nimbellab::kDepth] = nimbellab::toNormalized(nimbellab::kDepth, depth);
    paintEditor(surface, input);
  }
  void onWindowDestroyed() override { ++windowDestroyed; }

  ViewPlatform* platform = nullptr;
  float depth = 24.0f;  // the Depth knob as painted
  cairo::EditorImageSet images = cairo::EditorImageSet::make();
  std::vector<Press> presses;
  std::pair<int, int> lastMove{};
  int moves = 0, buttonUps = 0, captureLosses = 0, ticks = 0, paints = 0, windowDestroyed = 0;
  std::vector<int> keys, wheel;
};

// Waits for events are bounded generously: a sanitizer build on a loaded machine is slow,
// and a fast one does not wait longer than the event takes.
constexpr int kPatienceMs = 20000;

// The pixels of `shot` (a width x height screenshot) that differ from the painter's picture.
int pixelsDifferingFrom(const cairo::FramePainter& painter, const std::vector<std::uint32_t>& shot, int width, int height) {
  if (shot.size() != std::size_t(width) * std::size_t(height) || painter.pixels() == nullptr) return width * height;
  int differing = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      differing += (painter.pixels()[y * painter.rowWords() + x] & 0xFFFFFF) != shot[std::size_t(y * width + x)];
  return differing;
}

class X11Platform : public ::testing::Test {
protected:
  void SetUp() override {
    // The suite installs Xvfb: without it these tests cannot check anything, which is a failure.
    ASSERT_TRUE(xvfb.running()) << "Xvfb could not be started";
    host = std::make_unique<EditorWindowHost>();
    platform = std::make_unique<X11ViewPlatform>(events);
    events.platform = platform.get();
    platform->setHostFrame(&host->frame());
  }
  void TearDown() override {
    if (platform) platform->destroyWindow();
    platform.reset();
    host.reset();
  }

  void* parentHandle() const { return reinterpret_cast<void*>(std::uintptr_t(host->parent())); }
  void open(int width = 1120, int height = 776) {
    host->resizeParent(width, height);
    ASSERT_EQ(platform->createWindow(parentHandle(), width, height), WindowCreation::Created);
  }
  // Runs the host's loop until `done` holds; false when it did not within kPatienceMs.
  template <class Predicate>
  bool waitFor(Predicate done) {
    return host->runUntil(done, kPatienceMs);
  }
  // The first paint rasters everything the editor keeps: slow in a sanitizer build.
  bool waitForFirstPaint() {
    return waitFor([&] { return events.paints >= 1; });
  }
  // For checks that something does not happen: there is no event to wait for, so the loop
  // runs briefly and the check looks at what arrived meanwhile.
  void runBriefly() { host->runFor(50); }

  // Synthetic input at a position inside the editor's window.
  void moveTo(int x, int y) {
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(host->display(), platform->window(), DefaultRootWindow(host->display()), x, y, &rootX,
                          &rootY, &child);
    XTestFakeMotionEvent(host->display(), -1, rootX, rootY, CurrentTime);
    XSync(host->display(), False);
  }
  void button(unsigned which, bool down) {
    XTestFakeButtonEvent(host->display(), which, down ? True : False, CurrentTime);
    XSync(host->display(), False);
  }
  void click(unsigned which, int x, int y) {
    moveTo(x, y);
    button(which, true);
    button(which, false);
  }
  void key(KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(host->display(), symbol);
    XTestFakeKeyEvent(host->display(), code, True, CurrentTime);
    XTestFakeKeyEvent(host->display(), code, False, CurrentTime);
    XSync(host->display(), False);
  }

  testsupport::XvfbServer xvfb;
  RecordingEvents events;
  std::unique_ptr<EditorWindowHost> host;
  std::unique_ptr<X11ViewPlatform> platform;
};

TEST_F(X11Platform, TheChildWindowExistsWithItsXEmbedInfoWhenCreateReturns) {
  EXPECT_TRUE(platform->supportsPlatformType("X11EmbedWindowID"));
  EXPECT_FALSE(platform->supportsPlatformType("HWND"));
  EXPECT_FALSE(platform->supportsPlatformType("X11EmbedWindowIDx"));
  EXPECT_FALSE(platform->supportsPlatformType(nullptr));
  open();
  // Looked at through the host's own connection, without running any loop first.
  const std::vector<Window> children = host->children();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0], platform->window());
  const Atom info = XInternAtom(host->display(), "_XEMBED_INFO", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(host->display(), children[0], info, 0, 2, False, info, &type, &format, &count, &after,
                               &data),
            Success);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(reinterpret_cast<long*>(data)[1] & 1, 1) << "XEMBED_MAPPED";
  XFree(data);
  XWindowAttributes attributes{};
  XGetWindowAttributes(host->display(), children[0], &attributes);
  EXPECT_EQ(attributes.width, 1120);
  EXPECT_EQ(attributes.map_state, IsViewable);
  EXPECT_EQ(host->frame().eventHandlerCount(), 1u);

  EXPECT_EQ(platform->createWindow(parentHandle(), 1120, 776), WindowCreation::Failed) << "one window at most";
  EXPECT_EQ(host->children().size(), 1u);
}

TEST_F(X11Platform, TimerAndConnectionGoThroughTheHostRunLoopAndAreGoneAfterDestroy) {
  open();
  ASSERT_TRUE(platform->startFrameTimer(33));
  EXPECT_EQ(host->frame().timerCount(), 1u);
  // Ticks come at most every 33 ms (a loaded machine may make them later, never earlier).
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(waitFor([&] { return events.ticks >= 5; }));
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LE(events.ticks, elapsedMs / 33 + 1);
  EXPECT_GE(events.paints, 1);
  platform->stopFrameTimer();
  EXPECT_EQ(host->frame().timerCount(), 0u);
  ASSERT_TRUE(platform->startFrameTimer(33));
  platform->destroyWindow();
  EXPECT_EQ(host->frame().timerCount(), 0u);
  EXPECT_EQ(host->frame().eventHandlerCount(), 0u);
  EXPECT_TRUE(host->children().empty());
  EXPECT_FALSE(platform->hasWindow());
  platform->destroyWindow();  // twice is harmless
  // And it opens again.
  open();
  EXPECT_EQ(host->frame().eventHandlerCount(), 1u);
}

TEST_F(X11Platform, TheWindowShowsExactlyTheOffScreenPicture) {
  open();
  ASSERT_TRUE(waitForFirstPaint());
  // The picture goes to the server through the platform's own connection: the window shows
  // it once the server has taken it.
  std::vector<std::uint32_t> shot;
  const auto& painter = platform->painter();
  waitFor([&] {
    shot = host->screenshot();
    return pixelsDifferingFrom(painter, shot, 1120, 776) == 0;
  });
  ASSERT_EQ(shot.size(), 1120u * 776u);
  ASSERT_NE(painter.pixels(), nullptr);
  EXPECT_EQ(pixelsDifferingFrom(painter, shot, 1120, 776), 0);
  // A few probes against fixed colours of the picture: the canvas fill in the corner.
  EXPECT_EQ(shot[0], 0x161916u);
}

TEST_F(X11Platform, ClicksDoubleClicksWheelAndKeysReachTheView) {
  open();
  ASSERT_TRUE(waitForFirstPaint());
  click(Button1, 200, 150);
  click(Button1, 201, 151);  // quick and close: a double click
  click(Button1, 201, 151);  // a third press starts over
  click(Button3, 300, 300);
  click(Button3, 300, 300);  // a quick second right press is dropped
  click(Button1, 500, 500);
  click(Button1, 520, 500);  // too far apart for a double click
  click(Button4, 400, 400);
  click(Button5, 400, 400);
  // The server delivers one client's events in order: once the last wheel notch is in, so
  // are the presses before it.
  ASSERT_TRUE(waitFor([&] { return events.wheel.size() >= 2; }));
  ASSERT_EQ(events.presses.size(), 6u);
  EXPECT_FALSE(events.presses[0].isDouble);
  EXPECT_EQ(events.presses[0].x, 200);
  EXPECT_EQ(events.presses[0].y, 150);
  EXPECT_TRUE(events.presses[1].isDouble);
  EXPECT_FALSE(events.presses[2].isDouble);
  EXPECT_TRUE(events.presses[3].right);
  EXPECT_FALSE(events.presses[3].isDouble);
  EXPECT_FALSE(events.presses[4].right);
  EXPECT_FALSE(events.presses[5].isDouble);
  EXPECT_EQ(events.buttonUps, 5);
  EXPECT_EQ(events.wheel, (std::vector<int>{x11::kWheelNotch, -x11::kWheelNotch}));
}

// Only Delete (also the keypad's) and Escape arrive as the view's codes: a key whose X
// keysym happens to be 46 or 27 ('.' is 0x2E) must not delete a point. The keys the view
// does not handle go on to the host's window, as they would without the editor.
TEST_F(X11Platform, OnlyDeleteAndEscapeReachTheViewAsItsKeyCodes) {
  open();
  ASSERT_TRUE(waitForFirstPaint());
  // A second client watches the host's parent window for the keys passed on to it.
  Display* watcher = XOpenDisplay(nullptr);
  ASSERT_NE(watcher, nullptr);
  XSelectInput(watcher, host->parent(), KeyPressMask);
  XSync(watcher, False);
  platform->takeKeyboardFocus();
  // The focus request goes through the platform's connection, the keys through the host's.
  ASSERT_TRUE(waitFor([&] {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(host->display(), &focus, &revert);
    return focus == platform->window();
  }));

  const KeySym pressed[] = {XK_period, XK_comma, XK_Escape, XK_Delete, XK_KP_Delete, XK_a};
  for (const KeySym symbol : pressed) {
    ASSERT_NE(XKeysymToKeycode(host->display(), symbol), 0) << "no key for keysym " << symbol;
    key(symbol);
  }
  ASSERT_TRUE(waitFor([&] { return events.keys.size() >= 6; }));
  runBriefly();  // no key arrives twice
  ASSERT_EQ(events.keys.size(), 6u);
  for (const std::size_t other : {0u, 1u, 5u}) {
    EXPECT_NE(events.keys[other], kKeyDelete) << "key " << other;
    EXPECT_NE(events.keys[other], kKeyEscape) << "key " << other;
  }
  EXPECT_EQ(events.keys[2], kKeyEscape);
  EXPECT_EQ(events.keys[3], kKeyDelete);
  EXPECT_EQ(events.keys[4], kKeyDelete);

  // The view handled Escape and the Deletes (RecordingEvents says so); the rest reach the host.
  std::vector<KeySym> passedOn;
  waitFor([&] {
    XSync(watcher, False);
    while (XPending(watcher) > 0) {
      XEvent event;
      XNextEvent(watcher, &event);
      if (event.type == KeyPress) passedOn.push_back(XLookupKeysym(&event.xkey, 0));
    }
    return passedOn.size() >= 3;
  });
  EXPECT_EQ(passedOn, (std::vector<KeySym>{XK_period, XK_comma, XK_a}));
  XCloseDisplay(watcher);
}

TEST_F(X11Platform, ACapturedDragFollowsThePointerOutsideTheWindow) {
  open(560, 388);
  ASSERT_TRUE(waitForFirstPaint());
  moveTo(100, 100);
  button(Button1, true);
  ASSERT_TRUE(waitFor([&] { return events.presses.size() == 1; }));
  platform->captureMouse();
  EXPECT_TRUE(platform->hasMouseCapture());
  moveTo(700, 450);  // beyond the window's right and bottom edges
  EXPECT_TRUE(waitFor([&] { return events.lastMove == std::pair<int, int>{700, 450}; }))
      << "last move at " << events.lastMove.first << ", " << events.lastMove.second;
  button(Button1, false);
  ASSERT_TRUE(waitFor([&] { return events.buttonUps >= 1; }));
  EXPECT_EQ(events.buttonUps, 1);
  platform->releaseMouse();
  EXPECT_FALSE(platform->hasMouseCapture());
}

TEST_F(X11Platform, PopupMenusAnswerThroughTheirContinuation) {
  open();
  ASSERT_TRUE(waitForFirstPaint());
  std::vector<int> outcomes;
  const auto remember = [&](int item) { outcomes.push_back(item); };
  const auto menu = [] {
    PopupMenuRequest request;
    request.items = {"1/8", "1/4", "1/2", "Bar"};
    request.checkedItem = 1;
    request.pixelX = 100;
    request.pixelY = 120;
    return request;
  };

  // A click on the third item chooses it; the call itself returned at once, with the menu
  // mapped and holding the pointer and keyboard (its grabs are answered requests).
  platform->showPopupMenu(menu(), remember);
  EXPECT_TRUE(outcomes.empty());
  ASSERT_NE(platform->popupWindow(), 0u);
  click(Button1, 100 + 40, 120 + 4 + 26 * 2 + 10);
  ASSERT_TRUE(waitFor([&] { return outcomes.size() == 1; }));
  EXPECT_EQ(outcomes, (std::vector<int>{2}));
  EXPECT_EQ(platform->popupWindow(), 0u);
  EXPECT_TRUE(events.presses.empty()) << "a click on the menu is no click on the editor";

  // Escape dismisses.
  platform->showPopupMenu(menu(), remember);
  key(XK_Escape);
  ASSERT_TRUE(waitFor([&] { return outcomes.size() == 2; }));
  EXPECT_EQ(outcomes.back(), -1);

  // A click outside dismisses, and does not reach the editor either.
  platform->showPopupMenu(menu(), remember);
  click(Button1, 900, 700);
  ASSERT_TRUE(waitFor([&] { return outcomes.size() == 3; }));
  runBriefly();  // the click does not reach the editor later either
  EXPECT_EQ(outcomes.back(), -1);
  EXPECT_TRUE(events.presses.empty());
  EXPECT_EQ(outcomes.size(), 3u);

  // A second menu dismisses the first.
  platform->showPopupMenu(menu(), remember);
  platform->showPopupMenu(menu(), remember);
  EXPECT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(outcomes.back(), -1);

  // Closing the window closes the menu without an answer, now or later.
  platform->destroyWindow();
  runBriefly();
  EXPECT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(platform->popupWindow(), 0u);
}

// A window without a colormap makes screen capture tools (and some compositors) fail with
// BadColor: the menu's colormap lives as long as its window.
TEST_F(X11Platform, AnOpenPopupMenuHasAColormapAndTheScreenCanBeCaptured) {
  open();
  ASSERT_TRUE(waitForFirstPaint());
  int outcome = -2;
  // The menu is mapped when the call returns.
  platform->showPopupMenu(PopupMenuRequest{{"50%", "100%", "150%"}, -1, 100, 100}, [&](int item) { outcome = item; });
  ASSERT_NE(platform->popupWindow(), 0u);
  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(host->display(), platform->popupWindow(), &attributes), 0);
  EXPECT_NE(attributes.colormap, Colormap(None));
  // xwd (x11-apps) reads every window's colormap; $DISPLAY is the private server.
  EXPECT_EQ(std::system("xwd -root -silent > /dev/null 2>&1"), 0) << "xwd -root failed while a menu was open";
  key(XK_Escape);
  ASSERT_TRUE(waitFor([&] { return outcome == -1; }));
  EXPECT_EQ(std::system("xwd -root -silent > /dev/null 2>&1"), 0);
}

TEST_F(X11Platform, BadParentsCreateNothing) {
  EXPECT_EQ(platform->createWindow(nullptr, 1120, 776), WindowCreation::InvalidParent);
  EXPECT_EQ(platform->createWindow(reinterpret_cast<void*>(std::uintptr_t(0x7FFFFF0)), 1120, 776),
            WindowCreation::InvalidParent);
  EXPECT_FALSE(platform->hasWindow());
  EXPECT_EQ(host->frame().eventHandlerCount(), 0u);
  EXPECT_EQ(host->frame().timerCount(), 0u);
  open();
}

TEST_F(X11Platform, AParentDestroyedFirstIsSurvivedAndCleanedUp) {
  open();
  ASSERT_TRUE(platform->startFrameTimer(33));
  ASSERT_TRUE(waitFor([&] { return events.paints >= 1 && events.ticks >= 1; }));
  host->destroyParent();
  ASSERT_TRUE(waitFor([&] { return events.windowDestroyed >= 1; }));
  EXPECT_EQ(events.windowDestroyed, 1);
  EXPECT_FALSE(platform->hasWindow());
  EXPECT_EQ(host->frame().eventHandlerCount(), 0u);
  EXPECT_EQ(host->frame().timerCount(), 0u);
  platform->destroyWindow();  // the host's removed() comes later: harmless
}

TEST_F(X11Platform, AParentDestroyedJustBeforeDestroyIsHarmless) {
  open();
  ASSERT_TRUE(waitForFirstPaint());
  host->destroyParent();
  platform->destroyWindow();  // our window is gone already: the X error stays ours
  EXPECT_EQ(host->frame().eventHandlerCount(), 0u);
  // The host's connection still works.
  EXPECT_NE(XInternAtom(host->display(), "WM_NAME", False), Atom(None));
}

TEST_F(X11Platform, WithoutARunLoopTheEditorStillOpensAndPaints) {
  host->frame().setOffersRunLoop(false);
  open();
  EXPECT_FALSE(platform->startFrameTimer(33));
  platform->invalidate();
  EXPECT_EQ(events.paints, 1);
  EXPECT_NE(platform->painter().pixels(), nullptr);
  int answer = 0;
  platform->showPopupMenu(PopupMenuRequest{{"a"}, -1, 0, 0}, [&](int item) { answer = item; });
  EXPECT_EQ(answer, -1) << "no menu can be answered without a run loop";
}

}  // namespace

// Frames after the first reach the window as the changed rectangles: through memory shared
// with the server where it offers that, and through the connection where it does not.
TEST(X11PlatformFrames, ChangedFramesReachTheWindowWhetherOrNotTheServerSharesMemory) {
  for (const bool sharedMemory : {true, false}) {
    SCOPED_TRACE(sharedMemory ? "with shared memory" : "without shared memory");
    const std::vector<std::string> arguments =
        sharedMemory ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "MIT-SHM"};
    testsupport::XvfbServer xvfb(1920, 1200, arguments);
    ASSERT_TRUE(xvfb.running()) << "Xvfb could not be started";
    RecordingEvents events;
    EditorWindowHost host;
    X11ViewPlatform platform(events);
    events.platform = &platform;
    platform.setHostFrame(&host.frame());
    host.resizeParent(1120, 776);
    ASSERT_EQ(platform.createWindow(reinterpret_cast<void*>(std::uintptr_t(host.parent())), 1120, 776),
              WindowCreation::Created);
    ASSERT_TRUE(host.runUntil([&] { return events.paints >= 1; }, kPatienceMs));
    for (const float depth : {6.0f, 40.0f}) {
      events.depth = depth;
      const int paintsBefore = events.paints;
      platform.invalidate();
      ASSERT_TRUE(host.runUntil([&] { return events.paints > paintsBefore; }, kPatienceMs));
      // The frame reaches the server through the platform's connection: the window shows
      // it once the server has taken it.
      std::vector<std::uint32_t> shot;
      host.runUntil(
          [&] {
            shot = host.screenshot();
            return pixelsDifferingFrom(platform.painter(), shot, 1120, 776) == 0;
          },
          kPatienceMs);
      ASSERT_EQ(shot.size(), 1120u * 776u);
      EXPECT_EQ(pixelsDifferingFrom(platform.painter(), shot, 1120, 776), 0) << "depth " << depth;
    }
    EXPECT_EQ(platform.painter().completePaints(), 1) << "the later frames were partial";
    EXPECT_EQ(platform.framesGoThroughSharedMemory(), sharedMemory);
    platform.destroyWindow();
  }
}

}  // namespace zavo::nimbeleditor
