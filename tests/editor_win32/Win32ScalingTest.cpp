// The editor on a Windows screen with display scaling: a host that learns the scale from the
// system (the user's LogPixels) and talks to the view in the order of the SDK's host —
// getSize, its window sized to it, setFrame, setContentScaleFactor, attached — at 100, 150
// and 200 %, in that order. Windows reads its scaling when a process starts, so each scale
// runs in a process of its own (this program again, with only the scaled host's test); the
// test sets LogPixels for it and puts the user's value back afterwards.
//
// The scaled host writes what it saw into a report (key value lines) and the window's
// picture beside it (scaled-host-<percent>.bmp, in the test's working folder).

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controller/Controller.h"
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

constexpr const char* kReportVariable = "NIMBEL_SCALED_HOST_REPORT";
constexpr COLORREF kHostBackground = RGB(255, 0, 255);  // no colour of the editor's


// Everything queued, paints included.
void pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_TIMER && message.hwnd != nullptr) continue;  // the editor's frame ticks
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// The host's frame: its window takes the size asked for, and the view is told.
class HostFrame final : public vst3::IPlugFrame {
public:
  vst3::tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) override {
    if (obj == nullptr) return vst3::kInvalidArgument;
    if (vst3::sameId(iid, vst3::IPlugFrame::kIid) || vst3::sameId(iid, vst3::FUnknown::kIid)) {
      *obj = this;
      return vst3::kResultOk;
    }
    *obj = nullptr;
    return vst3::kNoInterface;
  }
  vst3::uint32 VST3_API addRef() override { return 2; }
  vst3::uint32 VST3_API release() override { return 1; }
  vst3::tresult VST3_API resizeView(vst3::IPlugView* view, vst3::ViewRect* size) override {
    ++requests;
    SetWindowPos(window, nullptr, 0, 0, size->getWidth(), size->getHeight(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return view->onSize(size);
  }
  HWND window = nullptr;
  int requests = 0;
};

// The window's client area as 0x00RRGGBB words, row by row, through a print request (the
// window may be larger than the screen).
std::vector<std::uint32_t> printedPixels(HWND window, int width, int height) {
  BITMAPINFO info = topDownPixelsInfo(width, height);
  HDC device = CreateCompatibleDC(nullptr);
  std::uint32_t* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(device, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  std::vector<std::uint32_t> pixels;
  if (bitmap != nullptr) {
    HGDIOBJ previous = SelectObject(device, bitmap);
    SendMessageA(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(device), PRF_CLIENT);
    GdiFlush();
    pixels.assign(bits, bits + std::size_t(width) * std::size_t(height));
    for (std::uint32_t& p : pixels) p &= 0xFFFFFFu;
    SelectObject(device, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(device);
  return pixels;
}

void writeBmp(const std::string& path, const std::vector<std::uint32_t>& pixels, int width, int height) {
  std::ofstream out(path, std::ios::binary);
  const std::uint32_t imageBytes = std::uint32_t(pixels.size() * 4);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  file.bfSize = file.bfOffBits + imageBytes;
  BITMAPINFOHEADER header = topDownPixelsInfo(width, height).bmiHeader;
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&header), sizeof header);
  out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(imageBytes));
}

// Where the zoom menu's window opened, found while it runs, then dismissed.
RECT menuRect{};
void CALLBACK measureAndDismissMenu(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND menu = FindWindowA("#32768", nullptr);
  if (menu == nullptr) return;  // not shown yet: the next tick
  KillTimer(nullptr, timer);
  GetWindowRect(menu, &menuRect);
  EndMenu();
}

class Report {
public:
  void add(const std::string& key, long long value) { lines_ << key << ' ' << value << '\n'; }
  void addColour(const std::string& key, const std::vector<std::uint32_t>& pixels, int width, PointF at, float scale) {
    const int x = int(std::lround(at.x * scale)), y = int(std::lround(at.y * scale));
    add(key, std::size_t(y) * std::size_t(width) + std::size_t(x) < pixels.size()
                 ? (long long)pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]
                 : -1);
  }
  void write(const std::string& path) const { std::ofstream(path) << lines_.str(); }

private:
  std::ostringstream lines_;
};

// Logical points of the right-hand controls: the Live tab's fill (left of its text), its
// bar (the accent when selected), and the right end of the meter strip.
constexpr PointF kLiveTabFill{1024, 30};
constexpr PointF kLiveTabBar{1056, 57};
constexpr PointF kMeterRightEnd{1088, 712};

// The scaled host itself: runs only in the process the test below starts.
TEST(Win32ScaledHostProcess, OpensTheEditorAtTheSystemScale) {
  const char* reportPath = std::getenv(kReportVariable);
  if (reportPath == nullptr) GTEST_SKIP() << "runs in the process Win32ScalingTest starts";
  Report report;
  SetProcessDPIAware();
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  const float factor = float(dpi) / 96.0f;
  report.add("dpi", dpi);

  nimbeltest::RecordingComponentHandler handler;
  auto* host = new nimbeltest::FakeHostApplication;
  auto* controller = new nimbelmodule::Controller(nullptr, &makeWin32View);
  ASSERT_EQ(controller->initialize(host), vst3::kResultOk);
  ASSERT_EQ(controller->setComponentHandler(&handler), vst3::kResultOk);
  vst3::IPlugView* view = controller->createView("editor");
  ASSERT_NE(view, nullptr);
  Win32ViewPlatform* platform = lastPlatform;
  vst3::ViewRect size{};
  ASSERT_EQ(view->getSize(&size), vst3::kResultOk);

  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hbrBackground = CreateSolidBrush(kHostBackground);
  windowClass.lpszClassName = "NimbelScaledHostFrame";
  RegisterClassExA(&windowClass);
  HostFrame frame;
  frame.window = CreateWindowExA(0, "NimbelScaledHostFrame", "host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                 size.getWidth(), size.getHeight(), nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(frame.window, nullptr);
  SetForegroundWindow(frame.window);
  pump();

  vst3::IPlugViewContentScaleSupport* scaling = nullptr;
  ASSERT_EQ(view->queryInterface(vst3::IPlugViewContentScaleSupport::kIid.bytes, reinterpret_cast<void**>(&scaling)),
            vst3::kResultOk);
  ASSERT_EQ(view->setFrame(&frame), vst3::kResultOk);
  ASSERT_EQ(scaling->setContentScaleFactor(factor), vst3::kResultOk);
  ASSERT_EQ(view->attached(frame.window, "HWND"), vst3::kResultOk);
  pump();

  RECT client{};
  GetClientRect(frame.window, &client);
  const PixelRect canvas = platform->canvasPlacement();
  report.add("requests", frame.requests);
  report.add("window.width", client.right);
  report.add("window.height", client.bottom);
  report.add("canvas.x", canvas.x);
  report.add("canvas.y", canvas.y);
  report.add("canvas.width", canvas.width);
  report.add("canvas.height", canvas.height);
  RECT childClient{};
  GetClientRect(platform->window(), &childClient);
  report.add("child.width", childClient.right);
  report.add("child.height", childClient.bottom);
  std::vector<std::uint32_t> shown = printedPixels(platform->window(), client.right, client.bottom);
  report.addColour("liveTabFill", shown, client.right, kLiveTabFill, factor);
  report.addColour("liveTabBar", shown, client.right, kLiveTabBar, factor);
  report.addColour("meterRightEnd", shown, client.right, kMeterRightEnd, factor);

  // A click at the Live tab's scaled position.
  const RectF liveTab = layout::modeTab(2);
  const LPARAM at = MAKELPARAM(int((liveTab.x + liveTab.width / 2) * factor), int((liveTab.y + liveTab.height / 2) * factor));
  PostMessageA(platform->window(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(platform->window(), WM_LBUTTONUP, 0, at);
  pump();
  const float live = nimbellab::toPlain(nimbellab::kLiveDucking,
                                        float(controller->getParamNormalized(HostParameters::id(nimbellab::kLiveDucking))));
  report.add("liveAfterClick", live == 1.0f ? 1 : 0);
  SendMessageA(platform->window(), WM_TIMER, kFrameTimerId, 0);  // the frame that shows it
  pump();
  shown = printedPixels(platform->window(), client.right, client.bottom);
  report.addColour("liveTabBarAfterClick", shown, client.right, kLiveTabBar, factor);
  writeBmp(std::string(reportPath) + ".bmp", shown, client.right, client.bottom);

  // The zoom menu opens under the zoom box.
  const RectF zoom = layout::zoomBox;
  POINT expected{int(std::lround((zoom.x) * factor)), int(std::lround((zoom.y + zoom.height) * factor))};
  ClientToScreen(platform->window(), &expected);
  report.add("menuExpected.x", expected.x);
  report.add("menuExpected.y", expected.y);
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, &measureAndDismissMenu);
  PostMessageA(platform->window(), WM_LBUTTONDOWN, MK_LBUTTON,
               MAKELPARAM(int((zoom.x + zoom.width / 2) * factor), int((zoom.y + zoom.height / 2) * factor)));
  pump();
  KillTimer(nullptr, timer);
  report.add("menu.x", menuRect.left);
  report.add("menu.y", menuRect.top);
  report.add("menu.width", menuRect.right - menuRect.left);
  report.add("screen.width", GetSystemMetrics(SM_CXSCREEN));

  // The window moves to a screen of another scale: one request, the window at the new size.
  const int before = frame.requests;
  const float other = factor == 2.0f ? 1.5f : 2.0f;
  ASSERT_EQ(scaling->setContentScaleFactor(other), vst3::kResultOk);
  pump();
  GetClientRect(frame.window, &client);
  report.add("moved.requests", frame.requests - before);
  report.add("moved.window.width", client.right);
  report.add("moved.window.height", client.bottom);

  scaling->release();
  view->removed();
  view->setFrame(nullptr);
  view->release();
  DestroyWindow(frame.window);
  controller->terminate();
  controller->release();
  host->release();
  report.write(reportPath);
}

// The user's LogPixels for the time of one scaled host, put back when it ends.
class SystemScale {
public:
  explicit SystemScale(DWORD dpi) {
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                        nullptr) != ERROR_SUCCESS)
      return;
    DWORD size = sizeof previous_, type = 0;
    hadValue_ = RegQueryValueExA(key_, "LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&previous_), &size) ==
                    ERROR_SUCCESS &&
                type == REG_DWORD;
    set_ = RegSetValueExA(key_, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi) ==
           ERROR_SUCCESS;
  }
  ~SystemScale() {
    if (key_ == nullptr) return;
    if (hadValue_)
      RegSetValueExA(key_, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&previous_), sizeof previous_);
    else
      RegDeleteValueA(key_, "LogPixels");
    RegCloseKey(key_);
  }
  SystemScale(const SystemScale&) = delete;
  SystemScale& operator=(const SystemScale&) = delete;
  bool set() const { return set_; }

private:
  HKEY key_ = nullptr;
  DWORD previous_ = 0;
  bool hadValue_ = false, set_ = false;
};

// Runs the scaled host in a process of its own at the given scale; its report, or empty.
std::map<std::string, long long> runScaledHost(int percent) {
  const SystemScale scale(DWORD(96 * percent / 100));
  EXPECT_TRUE(scale.set());
  const std::string report = "scaled-host-" + std::to_string(percent);
  DeleteFileA(report.c_str());
  SetEnvironmentVariableA(kReportVariable, report.c_str());
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command = std::string("\"") + self + "\" --gtest_filter=Win32ScaledHostProcess.*";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                      &process);
  SetEnvironmentVariableA(kReportVariable, nullptr);
  EXPECT_TRUE(started);
  if (!started) return {};
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(exitCode, 0u) << "the scaled host at " << percent << " % failed";
  std::map<std::string, long long> values;
  std::ifstream in(report);
  std::string key;
  long long value = 0;
  while (in >> key >> value) values[key] = value;
  return values;
}

bool closeColours(long long a, long long b) {
  if (a < 0 || b < 0) return false;
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 6) return false;
  return true;
}

TEST(Win32ScalingTest, TheEditorFillsTheHostWindowAt100And150And200Percent) {
  std::map<std::string, long long> atFull;
  for (const int percent : {100, 150, 200}) {
    SCOPED_TRACE(std::to_string(percent) + " %");
    std::map<std::string, long long> r = runScaledHost(percent);
    ASSERT_FALSE(r.empty()) << "no report";
    const int width = 1120 * percent / 100, height = int(std::lround(width * 776.0 / 1120.0));
    EXPECT_EQ(r["dpi"], 96 * percent / 100);
    EXPECT_EQ(r["requests"], percent == 100 ? 0 : 1);
    EXPECT_EQ(r["window.width"], width);
    EXPECT_EQ(r["window.height"], height);
    EXPECT_EQ(r["canvas.x"], 0);
    EXPECT_EQ(r["canvas.y"], 0);
    EXPECT_EQ(r["canvas.width"], width);
    EXPECT_EQ(r["canvas.height"], height);
    EXPECT_EQ(r["child.width"], width) << "the editor's window covers the host's";
    EXPECT_EQ(r["child.height"], height);
    EXPECT_EQ(r["liveAfterClick"], 1);
    EXPECT_EQ(r["liveTabBarAfterClick"], (long long)(palette::accent & 0xFFFFFFu));
    EXPECT_NE(r["liveTabBar"], (long long)(palette::accent & 0xFFFFFFu)) << "Sync was selected before the click";
    // Under the zoom box, or moved left as far as the screen's edge makes the system move it.
    const long long menuX = std::min(r["menuExpected.x"], r["screen.width"] - r["menu.width"]);
    EXPECT_LE(std::abs(r["menu.x"] - menuX), 2);
    EXPECT_LE(std::abs(r["menu.y"] - r["menuExpected.y"]), 2);
    EXPECT_EQ(r["moved.requests"], 1);
    EXPECT_EQ(r["moved.window.width"], percent == 200 ? 1680 : 2240);
    if (percent == 100) {
      atFull = r;
    } else {
      // The right-hand controls have the colours they have at 100 %.
      EXPECT_TRUE(closeColours(r["liveTabFill"], atFull["liveTabFill"])) << std::hex << r["liveTabFill"];
      EXPECT_TRUE(closeColours(r["meterRightEnd"], atFull["meterRightEnd"])) << std::hex << r["meterRightEnd"];
    }
    for (const char* key : {"window.width", "window.height", "liveTabFill", "liveTabBar", "liveTabBarAfterClick",
                            "meterRightEnd", "menu.x", "menu.y", "menuExpected.x", "menuExpected.y"})
      std::printf("%d %%: %s = %lld (0x%06llx)\n", percent, key, r[key], r[key] & 0xFFFFFF);
  }
}

}  // namespace
}  // namespace zavo::nimbeleditor::win32
