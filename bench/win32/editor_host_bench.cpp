// What an open editor costs its host on Windows: the processor time the host's user-interface
// thread spends per second of wall time with the bundle's editor open at 1120 x 776, in a
// host of our own (a top-level window holding the editor's window, audio processed at the
// pace of real time on a thread of its own, as a DAW does), run under Wine in the test suite.
// Kick mode with the scope live, and the editor idle (no audio: the scope paused).
//
// The benchmark's time is the thread's processor time per second; ui_core_percent is the
// share of one core. The bundle is the one of this build (found beside this program's
// folders), or the one NIMBEL_BENCH_BUNDLE names.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "hostkit/LiveSignal.h"
#include "hostkit/PluginInstance.h"
#include "hostkit/PluginModule.h"
#include "parameters/ParameterTable.h"
#include "parameters/ValueConversion.h"

namespace {

using namespace zavo;

std::filesystem::path bundlePath() {
  if (const char* other = std::getenv("NIMBEL_BENCH_BUNDLE")) return other;
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // <build>/bench/win32/nimbel_win32_editor_bench.exe -> <build>/<bundle>
  return std::filesystem::path(self).parent_path().parent_path().parent_path() / NIMBEL_BUNDLE_NAME;
}

std::shared_ptr<hostkit::PluginModule> bundle() {
  static const auto module = hostkit::PluginModule::load(bundlePath());
  return module;
}

// The host's window that holds the editor.
class HostWindow {
public:
  HostWindow(int width, int height) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"NimbelBenchHost";
    RegisterClassExW(&windowClass);  // may be registered already
    RECT frame{0, 0, width, height};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    handle = CreateWindowExW(0, L"NimbelBenchHost", L"editor host", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN,
                             0, 0, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  }
  ~HostWindow() {
    if (handle != nullptr) DestroyWindow(handle);
  }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;
  HWND handle = nullptr;
};

// Dispatches the window messages for `ms` milliseconds, as a host's message loop does.
void runMessages(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    MSG message;
    // An editor that cannot keep up fills the queue as fast as it is emptied: the time is
    // checked after every message.
    while (std::chrono::steady_clock::now() < end && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(left.count()), QS_ALLINPUT);
  }
}

double threadCpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0.0;
  const auto ticks = [](const FILETIME& t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return double(ticks(kernel) + ticks(user)) * 1e-7;  // 100 ns units
}

void openEditor(benchmark::State& state, bool audio) {
  hostkit::PluginInstance plugin(bundle());
  plugin.configure({2, 2}, {48000.0, 512});
  plugin.setParameter(nimbellab::HostParameters::id(nimbellab::kMode),
                      nimbellab::toNormalized(nimbellab::kMode, 1.0f));  // Kick: the scope shows
  plugin.start();
  plugin.process(0);  // the mode reaches the processor before the audio thread starts

  std::atomic<bool> playing{audio};
  std::thread audioThread([&] {
    hostkit::LiveSignal signal(plugin);
    while (playing.load()) {
      signal.processDueBlocks();
      Sleep(2);
    }
  });

  HostWindow host(1120, 776);
  vst3::IPlugView* view = plugin.controller().createView("editor");
  if (view == nullptr || host.handle == nullptr || view->attached(host.handle, "HWND") != vst3::kResultOk) {
    playing = false;
    audioThread.join();
    if (view != nullptr) view->release();
    state.SkipWithError("the editor did not open");
    return;
  }
  runMessages(6000);  // the first complete paint, and the frames settling

  double cpuSeconds = 0.0, wallSeconds = 0.0;
  for (auto _ : state) {
    const double cpuBefore = threadCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    runMessages(2000);
    const double cpu = threadCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    state.SetIterationTime(cpu / wall);
    cpuSeconds += cpu;
    wallSeconds += wall;
  }
  view->removed();
  view->release();
  playing = false;
  audioThread.join();
  plugin.stop();
  state.counters["ui_core_percent"] = wallSeconds > 0.0 ? 100.0 * cpuSeconds / wallSeconds : 0.0;
}

void BM_Win32Editor_KickScopeLive(benchmark::State& state) { openEditor(state, true); }
void BM_Win32Editor_Idle(benchmark::State& state) { openEditor(state, false); }

// Goals under Wine: at most 5 % of one core with the scope live, at most 1 % idle.
BENCHMARK(BM_Win32Editor_KickScopeLive)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Win32Editor_Idle)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
