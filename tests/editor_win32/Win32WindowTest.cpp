// The editor's Win32 window under Wine or Windows: a host's parent window, the view attached
// with its HWND, window messages posted to the child as the window system would send them,
// and what reached the host's component handler. Also the window class (its name, its
// style, one per view, gone after removed), the frame timer, the modal popup menu, the paint
// of a print request, and the refusals of bad input.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controller/Controller.h"
#include "editor/EditorModel.h"
#include "editor/Layout.h"
#include "editor/RackWindowsView.h"
#include "editor/win32/GdiplusImages.h"
#include "editor/win32/Win32ViewPlatform.h"
#include "parameters/ValueConversion.h"
#include "support/FakeComponentHandler.h"
#include "support/FakeHost.h"
#include "RecordedWin32View.h"

namespace zavo::nimbeleditor::win32 {
namespace {

using nimbellab::HostParameters;
using nimbeltest::HandlerCallKind;


// A plain top-level window standing in for the host's editor frame.
class ParentWindow {
public:
  ParentWindow() {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "NimbelTestHostFrame";
    RegisterClassExA(&windowClass);  // may already exist from an earlier test
    handle = CreateWindowExA(0, "NimbelTestHostFrame", "host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1120,
                             776, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetForegroundWindow(handle);
  }
  ~ParentWindow() {
    if (IsWindow(handle)) DestroyWindow(handle);
  }
  ParentWindow(const ParentWindow&) = delete;
  ParentWindow& operator=(const ParentWindow&) = delete;
  HWND handle = nullptr;
};

bool classRegistered(const std::string& name) {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&createWin32ViewPlatform), &module);
  WNDCLASSEXA info{};
  info.cbSize = sizeof info;
  return GetClassInfoExA(module, name.c_str(), &info) != 0;
}

// Dispatches what is queued. Timer ticks are counted, not run, and paint requests are
// acknowledged without painting: a full paint takes seconds under Wine.
int pumpMessages() {
  int ticks = 0;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_TIMER) {
      ++ticks;
    } else if (message.message == WM_PAINT) {
      ValidateRect(message.hwnd, nullptr);
    } else {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  return ticks;
}

LPARAM at(float x, float y) { return MAKELPARAM(int(x), int(y)); }

// Dispatches what is queued, paints and frames included (timer ticks are counted, not run).
int pumpAndPaint() {
  int ticks = 0;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_TIMER) {
      ++ticks;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return ticks;
}

// What the window shows (0x00RRGGBB, row by row), read from the screen.
std::vector<std::uint32_t> windowPixels(HWND window, int width, int height) {
  BITMAPINFO info = topDownPixelsInfo(width, height);
  HDC device = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(device, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ before = SelectObject(device, section);
  HDC screen = GetDC(window);
  BitBlt(device, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  ReleaseDC(window, screen);
  GdiFlush();
  std::vector<std::uint32_t> pixels(static_cast<const std::uint32_t*>(bits),
                                    static_cast<const std::uint32_t*>(bits) + std::size_t(width) * height);
  SelectObject(device, before);
  DeleteObject(section);
  DeleteDC(device);
  for (std::uint32_t& p : pixels) p &= 0xFFFFFFu;
  return pixels;
}

// The rectangle (x, y, width, height) of a picture `pictureWidth` wide.
std::vector<std::uint32_t> part(const std::vector<std::uint32_t>& picture, int pictureWidth, int x, int y, int width,
                                int height) {
  std::vector<std::uint32_t> out;
  for (int row = y; row < y + height; ++row)
    out.insert(out.end(), picture.begin() + std::ptrdiff_t(row) * pictureWidth + x,
               picture.begin() + std::ptrdiff_t(row) * pictureWidth + x + width);
  return out;
}

constexpr std::uint32_t kCanvasColour = palette::canvasFill & 0xFFFFFFu;

void CALLBACK dismissMenu(HWND, UINT, UINT_PTR timer, DWORD);

class Win32WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(controller->initialize(host), vst3::kResultOk);
    ASSERT_EQ(controller->setComponentHandler(&handler), vst3::kResultOk);
    view = controller->createView("editor");
    ASSERT_NE(view, nullptr);
    platform = lastPlatform;
    ASSERT_NE(parent.handle, nullptr);
  }
  void TearDown() override {
    if (view != nullptr) {
      view->removed();
      view->release();
    }
    controller->terminate();
    controller->release();
    host->release();
  }

  void setPlain(int index, float plain) {
    controller->setParamNormalized(HostParameters::id(index), nimbellab::toNormalized(index, float(plain)));
  }
  float plain(int index) const {
    return nimbellab::toPlain(index, float(controller->getParamNormalized(HostParameters::id(index))));
  }
  int performsOf(int index) const {
    int count = 0;
    for (const auto& call : handler.calls())
      count += call.kind == HandlerCallKind::performEdit && call.id == HostParameters::id(index) ? 1 : 0;
    return count;
  }
  int callsOf(HandlerCallKind kind, int index) const {
    int count = 0;
    for (const auto& call : handler.calls()) count += call.kind == kind && call.id == HostParameters::id(index) ? 1 : 0;
    return count;
  }
  ControlSpec knobOf(int index) const {
    nimbellab::ParameterValues values{};
    for (int i = 0; i < nimbellab::kParameterCount; ++i)
      values[std::size_t(i)] = float(controller->getParamNormalized(HostParameters::id(i)));
    for (const ControlSpec& control : buildControlList(values, 1))
      if (control.paramIndex == index) return control;
    ADD_FAILURE() << "no knob for parameter " << index;
    return {};
  }
  HWND child() const { return platform->window(); }
  void post(UINT message, WPARAM wParam, LPARAM lParam) {
    PostMessageA(child(), message, wParam, lParam);
    pumpMessages();
  }

  nimbeltest::RecordingComponentHandler handler;
  nimbeltest::FakeHostApplication* host = new nimbeltest::FakeHostApplication;
  nimbelmodule::Controller* controller = new nimbelmodule::Controller(nullptr, &makeWin32View);
  vst3::IPlugView* view = nullptr;
  Win32ViewPlatform* platform = nullptr;
  ParentWindow parent;
};

TEST(Win32WindowClassTest, NameFollowsTheFormatAndDiffersPerView) {
  int first = 0, second = 0;
  const std::string a = windowClassNameFor(&first), b = windowClassNameFor(&second);
  char expected[96];
  std::snprintf(expected, sizeof expected, "ZavoNimbelRackPreview-%p", static_cast<void*>(&first));
  EXPECT_EQ(a, expected);
  EXPECT_EQ(a.rfind("ZavoNimbelRackPreview-", 0), 0u);
  EXPECT_NE(a, b);
}

TEST_F(Win32WindowTest, AttachedMakesAChildWindowOfItsOwnClassAndRemovedTakesItAway) {
  EXPECT_EQ(view->isPlatformTypeSupported("HWND"), vst3::kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported("HWNDX"), vst3::kResultFalse);
  ASSERT_EQ(view->attached(parent.handle, "HWND"), vst3::kResultOk);
  ASSERT_TRUE(IsWindow(child()));
  EXPECT_EQ(GetParent(child()), parent.handle);
  const LONG style = GetWindowLongA(child(), GWL_STYLE);
  for (LONG flag : {LONG(WS_CHILD), LONG(WS_VISIBLE), LONG(WS_CLIPSIBLINGS), LONG(WS_TABSTOP)})
    EXPECT_EQ(style & flag, flag) << std::hex << flag;
  RECT client{};
  GetClientRect(child(), &client);
  EXPECT_EQ(client.right, 1120);
  EXPECT_EQ(client.bottom, 776);
  RECT placed{};
  GetWindowRect(child(), &placed);
  POINT origin{placed.left, placed.top};
  ScreenToClient(parent.handle, &origin);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);

  const std::string name = platform->windowClassName();
  char className[128] = {};
  GetClassNameA(child(), className, sizeof className);
  EXPECT_EQ(name, className);
  EXPECT_EQ(name.rfind("ZavoNimbelRackPreview-", 0), 0u);
  EXPECT_EQ(GetClassLongA(child(), GCL_STYLE), LONG(CS_DBLCLKS));
  EXPECT_TRUE(platform->graphicsRunning());

  // Timer 1 ticks at about 33 ms: the thread sleeps until a timer is due, for ten seconds
  // at most (Wine on a loaded machine is slow).
  MSG tick;
  bool ticked = false;
  const ULONGLONG deadline = GetTickCount64() + 10000;
  for (;;) {
    ticked = PeekMessageA(&tick, child(), WM_TIMER, WM_TIMER, PM_REMOVE) != 0;
    const ULONGLONG now = GetTickCount64();
    if (ticked || now >= deadline) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(deadline - now), QS_TIMER);
  }
  ASSERT_TRUE(ticked);
  EXPECT_EQ(tick.wParam, kFrameTimerId);

  EXPECT_EQ(view->attached(parent.handle, "HWND"), vst3::kInvalidArgument);  // twice

  EXPECT_EQ(view->removed(), vst3::kResultOk);
  EXPECT_EQ(platform->window(), nullptr);
  EXPECT_FALSE(classRegistered(name));
  EXPECT_FALSE(platform->graphicsRunning());
  EXPECT_EQ(view->removed(), vst3::kResultOk);  // again: harmless

  // Attached again works, with a fresh class.
  ASSERT_EQ(view->attached(parent.handle, "HWND"), vst3::kResultOk);
  EXPECT_TRUE(IsWindow(child()));
  EXPECT_TRUE(classRegistered(platform->windowClassName()));
}

TEST_F(Win32WindowTest, TwoViewsAtOnceHaveTwoClasses) {
  ASSERT_EQ(view->attached(parent.handle, "HWND"), vst3::kResultOk);
  Win32ViewPlatform* firstPlatform = platform;
  vst3::IPlugView* second = controller->createView("editor");
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->attached(parent.handle, "HWND"), vst3::kResultOk);
  const std::string firstName = firstPlatform->windowClassName(), secondName = lastPlatform->windowClassName();
  EXPECT_NE(firstName, secondName);
  EXPECT_TRUE(classRegistered(firstName));
  EXPECT_TRUE(classRegistered(secondName));
  second->removed();
  second->release();
  EXPECT_FALSE(classRegistered(secondName));
  EXPECT_TRUE(classRegistered(firstName));
}

TEST_F(Win32WindowTest, BadInputIsRefusedAndLeavesNothingRegistered) {
  EXPECT_EQ(view->removed(), vst3::kResultOk);  // never attached
  int notAWindow = 0;
  EXPECT_EQ(view->attached(&notAWindow, "HWND"), vst3::kInvalidArgument);
  EXPECT_EQ(view->attached(nullptr, "HWND"), vst3::kInvalidArgument);
  EXPECT_EQ(view->attached(parent.handle, "X11EmbedWindowID"), vst3::kInvalidArgument);
  EXPECT_EQ(view->attached(parent.handle, nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(platform->window(), nullptr);
  EXPECT_TRUE(platform->windowClassName().empty());
  EXPECT_FALSE(platform->graphicsRunning());

  // GDI+ refuses to start: no window, no class, GDI+ not running.
  platform->setGdiplusVersionForTest(99);
  EXPECT_EQ(view->attached(parent.handle, "HWND"), vst3::kResultFalse);
  EXPECT_EQ(platform->window(), nullptr);
  EXPECT_TRUE(platform->windowClassName().empty());
  EXPECT_FALSE(platform->graphicsRunning());
  EXPECT_EQ(view->removed(), vst3::kResultOk);

  platform->setGdiplusVersionForTest(1);
  EXPECT_EQ(view->attached(parent.handle, "HWND"), vst3::kResultOk);
}

TEST_F(Win32WindowTest, HostDestroyingTheParentFirstLeavesACleanView) {
  ASSERT_EQ(view->attached(parent.handle, "HWND"), vst3::kResultOk);
  const std::string name = platform->windowClassName();
  DestroyWindow(parent.handle);
  EXPECT_EQ(platform->window(), nullptr);
  EXPECT_FALSE(platform->graphicsRunning());
  EXPECT_EQ(view->removed(), vst3::kResultOk);
  EXPECT_FALSE(classRegistered(name));
}

TEST_F(Win32WindowTest, PostedMessagesReachTheHostThroughTheView) {
  ASSERT_EQ(view->attached(parent.handle, "HWND"), vst3::kResultOk);
  pumpMessages();
  handler.clearCalls();

  // A click on the Kick tab.
  const RectF kickTab = layout::modeTab(1);
  post(WM_LBUTTONDOWN, MK_LBUTTON, at(kickTab.x + kickTab.width / 2, kickTab.y + kickTab.height / 2));
  post(WM_LBUTTONUP, 0, at(kickTab.x + kickTab.width / 2, kickTab.y + kickTab.height / 2));
  EXPECT_EQ(plain(nimbellab::kMode), 1.0f);
  EXPECT_EQ(performsOf(nimbellab::kMode), 1);
  EXPECT_EQ(GetFocus(), child());  // a click takes the keyboard focus

  // A knob drag upwards: capture while dragging, one gesture, released at the end.
  const ControlSpec depth = knobOf(nimbellab::kDepth);
  const float before = plain(nimbellab::kDepth);
  post(WM_LBUTTONDOWN, MK_LBUTTON, at(depth.centerX, depth.centerY));
  EXPECT_EQ(GetCapture(), child());
  post(WM_MOUSEMOVE, MK_LBUTTON, at(depth.centerX, depth.centerY - 40));
  post(WM_LBUTTONUP, 0, at(depth.centerX, depth.centerY - 40));
  EXPECT_NE(plain(nimbellab::kDepth), before);
  EXPECT_EQ(callsOf(HandlerCallKind::beginEdit, nimbellab::kDepth), 1);
  EXPECT_GE(performsOf(nimbellab::kDepth), 1);
  EXPECT_EQ(callsOf(HandlerCallKind::endEdit, nimbellab::kDepth), 1);
  EXPECT_NE(GetCapture(), child());

  // Escape during a drag closes the gesture and restores the value.
  const float dragged = plain(nimbellab::kDepth);
  post(WM_LBUTTONDOWN, MK_LBUTTON, at(depth.centerX, depth.centerY));
  post(WM_MOUSEMOVE, MK_LBUTTON, at(depth.centerX, depth.centerY - 30));
  EXPECT_NE(plain(nimbellab::kDepth), dragged);
  post(WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(plain(nimbellab::kDepth), dragged);
  EXPECT_EQ(callsOf(HandlerCallKind::beginEdit, nimbellab::kDepth), callsOf(HandlerCallKind::endEdit, nimbellab::kDepth));
  EXPECT_NE(GetCapture(), child());
  post(WM_LBUTTONUP, 0, at(depth.centerX, depth.centerY - 30));

  // One wheel notch away from the user over the knob, in screen coordinates.
  const float beforeWheel = plain(nimbellab::kDepth);
  POINT screen{LONG(depth.centerX), LONG(depth.centerY)};
  ClientToScreen(child(), &screen);
  post(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
  EXPECT_GT(plain(nimbellab::kDepth), beforeWheel);
}

TEST_F(Win32WindowTest, FocusLossOrCancelledModeDuringADragClosesTheGesture) {
  ASSERT_EQ(view->attached(parent.handle, "HWND"), vst3::kResultOk);
  pumpMessages();
  const ControlSpec depth = knobOf(nimbellab::kDepth);
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way == 0 ? "onFocus(false)" : "WM_CANCELMODE");
    handler.clearCalls();
    post(WM_LBUTTONDOWN, MK_LBUTTON, at(depth.centerX, depth.centerY));
    post(WM_MOUSEMOVE, MK_LBUTTON, at(depth.centerX, depth.centerY - 20));
    ASSERT_EQ(callsOf(HandlerCallKind::beginEdit, nimbellab::kDepth), 1);
    if (way == 0) {
      EXPECT_EQ(view->onFocus(false), vst3::kResultOk);
    } else {
      post(WM_CANCELMODE, 0, 0);
    }
    EXPECT_EQ(callsOf(HandlerCallKind::endEdit, nimbellab::kDepth), 1);
    const int performs = performsOf(nimbellab::kDepth);
    post(WM_MOUSEMOVE, MK_LBUTTON, at(depth.centerX, depth.centerY - 60));  // the drag is over
    EXPECT_EQ(performsOf(nimbellab::kDepth), performs);
    post(WM_LBUTTONUP, 0, at(depth.centerX, depth.centerY - 60));
  }
}

TEST_F(Win32WindowTest, DeleteRemovesAPointAndARightDoubleClickGoesToDefaultProcessing) {
  setPlain(nimbellab::kPatternEnabled, 1);
  setPlain(nimbellab::kPatternCount, 6);
  ASSERT_EQ(view->attached(parent.handle, "HWND"), vst3::kResultOk);
  pumpMessages();

  post(WM_KEYDOWN, VK_DELETE, 1);
  EXPECT_EQ(plain(nimbellab::kPatternCount), 5.0f);

  // A quick second right click arrives as WM_RBUTTONDBLCLK: only the first adds a point.
  const RectF add = layout::addPointButton;
  post(WM_RBUTTONDOWN, MK_RBUTTON, at(add.x + add.width / 2, add.y + add.height / 2));
  post(WM_RBUTTONUP, 0, at(add.x + add.width / 2, add.y + add.height / 2));
  post(WM_RBUTTONDBLCLK, MK_RBUTTON, at(add.x + add.width / 2, add.y + add.height / 2));
  post(WM_RBUTTONUP, 0, at(add.x + add.width / 2, add.y + add.height / 2));
  EXPECT_EQ(plain(nimbellab::kPatternCount), 6.0f);

  // A left double click reaches the editor as a click and then a double click.
  post(WM_LBUTTONDOWN, MK_LBUTTON, at(add.x + add.width / 2, add.y + add.height / 2));
  post(WM_LBUTTONUP, 0, at(add.x + add.width / 2, add.y + add.height / 2));
  post(WM_LBUTTONDBLCLK, MK_LBUTTON, at(add.x + add.width / 2, add.y + add.height / 2));
  post(WM_LBUTTONUP, 0, at(add.x + add.width / 2, add.y + add.height / 2));
  EXPECT_EQ(plain(nimbellab::kPatternCount), 8.0f);
}

TEST_F(Win32WindowTest, APrintRequestPaintsTheEditorIntoTheGivenDevice) {
  ASSERT_EQ(view->attached(parent.handle, "HWND"), vst3::kResultOk);
  pumpMessages();
  BITMAPINFO info = topDownPixelsInfo(1120, 776);
  HDC device = CreateCompatibleDC(nullptr);
  std::uint32_t* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(device, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  HGDIOBJ previous = SelectObject(device, bitmap);
  EXPECT_EQ(SendMessageA(child(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(device), PRF_CLIENT), 0);
  EXPECT_EQ(SendMessageA(child(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(device), 0), 1);
  GdiFlush();
  EXPECT_EQ(bits[0] & 0xFFFFFFu, palette::canvasFill & 0xFFFFFFu);
  // The selected (Sync) tab's accent bar.
  const RectF syncTab = layout::modeTab(0);
  const std::uint32_t accent = bits[std::size_t(syncTab.y + syncTab.height - 3) * 1120 + std::size_t(syncTab.x + 36)];
  EXPECT_EQ(accent & 0xFFFFFFu, palette::accent & 0xFFFFFFu);
  SelectObject(device, previous);
  DeleteObject(bitmap);
  DeleteDC(device);
}

// A thread timer that dismisses the open menu, standing in for the user.
void CALLBACK dismissMenu(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  EndMenu();
}

TEST_F(Win32WindowTest, PopupMenuIsModalAndCallsItsContinuationAtOnce) {
  ASSERT_EQ(view->attached(parent.handle, "HWND"), vst3::kResultOk);
  pumpMessages();
  int calls = 0, chosen = -2;
  const UINT_PTR timer = SetTimer(nullptr, 0, 200, &dismissMenu);
  ASSERT_NE(timer, 0u);
  platform->showPopupMenu(PopupMenuRequest{{"One", "Two", "Three"}, 1, 10, 10}, [&](int item) {
    ++calls;
    chosen = item;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(chosen, -1);  // dismissed

  view->removed();
  calls = 0;
  platform->showPopupMenu(PopupMenuRequest{{"One"}, -1, 0, 0}, [&](int item) {
    ++calls;
    chosen = item;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(chosen, -1);  // no window
}

// What the host does from inside the menu's modal loop, run by a thread timer.
std::function<void()> insideMenu;
void CALLBACK runInsideMenu(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (insideMenu) insideMenu();
  EndMenu();  // in case the menu is still open
}

TEST_F(Win32WindowTest, HostClosingTheEditorFromInsideTheMenuGetsNoChoiceAndNoCrash) {
  ASSERT_EQ(view->attached(parent.handle, "HWND"), vst3::kResultOk);
  pumpMessages();
  int calls = 0;
  // removed while the menu is open: the menu closes, the continuation is not called.
  insideMenu = [this] { view->removed(); };
  ASSERT_NE(SetTimer(nullptr, 0, 200, &runInsideMenu), 0u);
  platform->showPopupMenu(PopupMenuRequest{{"One", "Two"}, -1, 10, 10}, [&](int) { ++calls; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(platform->window(), nullptr);

  // The view released (and its platform destroyed) while the menu is open.
  ASSERT_EQ(view->attached(parent.handle, "HWND"), vst3::kResultOk);
  insideMenu = [this] {
    view->removed();
    view->release();
    view = nullptr;
  };
  ASSERT_NE(SetTimer(nullptr, 0, 200, &runInsideMenu), 0u);
  platform->showPopupMenu(PopupMenuRequest{{"One", "Two"}, -1, 10, 10}, [&](int) { ++calls; });
  insideMenu = nullptr;
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(view, nullptr);
}

// The window shows the kept picture; a change repaints what changed, giving the pixels of a
// complete paint; a tick that changes nothing invalidates nothing.
TEST_F(Win32WindowTest, TheWindowShowsTheKeptPictureRepaintedWhereItChanged) {
  ASSERT_EQ(view->attached(parent.handle, "HWND"), vst3::kResultOk);
  pumpAndPaint();
  GdiplusFramePainter& painter = platform->framePainter();
  ASSERT_TRUE(painter.holdsFrame());
  EXPECT_EQ(windowPixels(child(), 1120, 776), painter.pixels());

  setPlain(nimbellab::kDepth, 12.5f);  // automation: the next tick repaints the knob
  SendMessageA(child(), WM_TIMER, kFrameTimerId, 0);
  // The tick's changes reach the window at once, without a paint cycle.
  RECT invalid{};
  EXPECT_FALSE(GetUpdateRect(child(), &invalid, FALSE)) << "the tick left its changes to WM_PAINT";
  const std::vector<std::uint32_t> partly = painter.pixels();
  EXPECT_EQ(painter.completePaints(), 1);
  EXPECT_EQ(windowPixels(child(), 1120, 776), partly);
  pumpAndPaint();
  painter.forget();  // the same frame painted whole
  SendMessageA(child(), WM_PRINTCLIENT, 0, 0);  // no device: nothing happens
  InvalidateRect(child(), nullptr, FALSE);
  platform->invalidate();
  pumpAndPaint();
  EXPECT_EQ(painter.completePaints(), 2);
  EXPECT_TRUE(painter.pixels() == partly) << "a partial repaint differs from a complete one";

  // A menu opened over the window and closed: what it covered comes back from the picture.
  const UINT_PTR menuTimer = SetTimer(nullptr, 0, 300, &dismissMenu);
  ASSERT_NE(menuTimer, 0u);
  platform->showPopupMenu(PopupMenuRequest{{"One", "Two", "Three"}, -1, 100, 100}, [](int) {});
  pumpAndPaint();
  EXPECT_EQ(windowPixels(child(), 1120, 776), partly);

  SendMessageA(child(), WM_TIMER, kFrameTimerId, 0);  // nothing changed
  pumpAndPaint();
  EXPECT_FALSE(GetUpdateRect(child(), &invalid, FALSE)) << "an idle tick invalidated the window";
  EXPECT_EQ(painter.completePaints(), 2);
}

// A host that sizes the window to another shape without asking, or larger than any size
// before, and a paint with nothing to update: the editor's canvas lies centred, the rest of
// the window in the canvas colour, and nothing is left of an earlier picture.
TEST_F(Win32WindowTest, AWindowOfAnotherShapeOrSizeShowsTheWholeCanvas) {
  // Within the test's screen (1920 x 1080): the window shows only what is on screen.
  SetWindowPos(parent.handle, nullptr, 0, 0, 1600, 1070, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_EQ(view->attached(parent.handle, "HWND"), vst3::kResultOk);
  pumpAndPaint();
  vst3::ViewRect offAspect{0, 0, 1300, 1000};
  ASSERT_EQ(view->onSize(&offAspect), vst3::kResultOk);
  pumpAndPaint();
  const PixelRect canvas = platform->canvasPlacement();
  ASSERT_EQ(canvas, (PixelRect{0, 49, 1300, 901}));
  std::vector<std::uint32_t> shown = windowPixels(child(), 1300, 1000);
  EXPECT_EQ(shown[std::size_t(10 * 1300 + 650)], kCanvasColour) << "top margin";
  EXPECT_EQ(shown[std::size_t(990 * 1300 + 650)], kCanvasColour) << "bottom margin";
  EXPECT_TRUE(part(shown, 1300, 0, 49, 1300, 901) == platform->framePainter().pixels());

  // The host makes the child larger itself, with no onSize: the new area shows the margin.
  SetWindowPos(child(), nullptr, 0, 0, 1500, 1060, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  pumpAndPaint();
  shown = windowPixels(child(), 1500, 1060);
  EXPECT_EQ(shown[std::size_t(600 * 1500 + 1400)], kCanvasColour) << "right of the canvas";
  EXPECT_EQ(shown[std::size_t(1050 * 1500 + 700)], kCanvasColour) << "below the canvas";
  EXPECT_TRUE(part(shown, 1500, 0, 49, 1300, 901) == platform->framePainter().pixels());

  // A paint with an empty update region changes nothing.
  ValidateRect(child(), nullptr);
  SendMessageA(child(), WM_PAINT, 0, 0);
  EXPECT_EQ(windowPixels(child(), 1500, 1060), shown);
}

// A host that resizes the editor (the parent first, then onSize, as Ardour does) sees the
// frame of the new size at once: no part of the earlier frame stays in the window until a
// paint message comes.
TEST_F(Win32WindowTest, AResizedWindowNeverShowsTheEarlierFrame) {
  ASSERT_EQ(view->attached(parent.handle, "HWND"), vst3::kResultOk);
  pumpAndPaint();
  SetWindowPos(parent.handle, nullptr, 0, 0, 1400, 970, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  vst3::ViewRect larger{0, 0, 1400, 970};
  ASSERT_EQ(view->onSize(&larger), vst3::kResultOk);
  // Nothing dispatched since the resize.
  RECT waiting{};
  EXPECT_FALSE(GetUpdateRect(child(), &waiting, FALSE)) << "a part of the window waits for a paint";
  GdiplusFramePainter& painter = platform->framePainter();
  ASSERT_TRUE(painter.holdsFrame());
  EXPECT_EQ(painter.width(), 1400);
  EXPECT_EQ(painter.height(), 970);
  EXPECT_TRUE(windowPixels(child(), 1400, 970) == painter.pixels()) << "the window shows another picture";
}

// Without an off-screen picture (the system refuses the bitmap), every paint draws the whole
// editor directly, as the window always did before it kept one.
TEST_F(Win32WindowTest, WithoutAKeptPictureEveryPaintIsComplete) {
  ASSERT_EQ(view->attached(parent.handle, "HWND"), vst3::kResultOk);
  pumpAndPaint();
  const std::vector<std::uint32_t> kept = platform->framePainter().pixels();
  platform->framePainter().failPicturesForTest(true);
  platform->framePainter().release();
  InvalidateRect(child(), nullptr, FALSE);
  platform->invalidate();
  pumpAndPaint();
  EXPECT_FALSE(platform->framePainter().holdsFrame());
  EXPECT_TRUE(windowPixels(child(), 1120, 776) == kept) << "the direct paint differs from the kept picture";
}

// Every GDI and GDI+ object the window's paints made goes when the view is removed.
TEST_F(Win32WindowTest, RemovedReleasesEveryObjectThePaintsMade) {
  ASSERT_EQ(view->attached(parent.handle, "HWND"), vst3::kResultOk);
  for (int i = 0; i < 4; ++i) {
    setPlain(nimbellab::kDepth, 10.0f + float(i));
    platform->invalidate();
    pumpAndPaint();
  }
  EXPECT_GT(platform->gdiplusObjects().objectsAlive(), 0u);
  EXPECT_GT(platform->framePainter().gdiObjectsAlive(), 0);
  EXPECT_EQ(view->removed(), vst3::kResultOk);
  EXPECT_EQ(platform->gdiplusObjects().objectsAlive(), 0u);
  EXPECT_EQ(platform->gdiplusObjects().gdiObjectsAlive(), 0);
  EXPECT_EQ(platform->framePainter().gdiObjectsAlive(), 0);
  EXPECT_EQ(platform->gdiplusObjects().images().size(), 0u);
}

}  // namespace
}  // namespace zavo::nimbeleditor::win32
