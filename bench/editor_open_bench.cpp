// How long a user waits for the editor: the time from createView to the first complete
// frame on the window, in a fresh process (the first open after a host loads the plug-in:
// fonts, images, textures and every layer made for the first time) and for a second open
// in the same process, at 1120 x 776 and, through a content scale of 1.5, at 1680 x 1164.
//
// Each iteration forks a child that loads the bundle, opens the editor twice in a private
// Xvfb and reports both times; the benchmark's time is the one its name asks for. The frame
// has reached the window when the window's bottom-right pixel shows the canvas colour: the
// first paint goes to the server as one picture. NIMBEL_BENCH_BUNDLE names another bundle to
// measure (an earlier build, for a comparison).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "hostkit/EditorWindowHost.h"
#include "hostkit/PluginInstance.h"
#include "hostkit/PluginModule.h"
#include "support/XvfbServer.h"

namespace {

constexpr std::uint32_t kCanvasColour = 0x161916;

struct OpenTimes {
  double firstSeconds = -1, secondSeconds = -1;
};

// createView to the first complete frame on the window; negative when it never came.
double timeOneOpen(hostkit::EditorWindowHost& host, hostkit::PluginInstance& plugin, float scale, int width,
                   int height) {
  const auto start = std::chrono::steady_clock::now();
  if (host.open(plugin.controller(), scale) != vst3::kResultOk) return -1;
  const bool shown = host.runUntil([&] { return host.pixelAt(width - 1, height - 1) == kCanvasColour; }, 10000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  host.close();
  host.runFor(50);  // the server forgets the window before the next open
  return shown ? seconds : -1;
}

// In the child: the bundle loaded as a host loads it, then two opens.
OpenTimes measureInThisProcess(float scale) {
  OpenTimes times;
  const char* other = std::getenv("NIMBEL_BENCH_BUNDLE");  // another build's bundle, to compare
  auto module = hostkit::PluginModule::load(other != nullptr ? other : NIMBEL_BUNDLE_DIR);
  hostkit::PluginInstance plugin(module);
  hostkit::EditorWindowHost host;
  const int width = int(1120 * scale + 0.5f), height = int(776 * scale + 0.5f);
  times.firstSeconds = timeOneOpen(host, plugin, scale, width, height);
  times.secondSeconds = timeOneOpen(host, plugin, scale, width, height);
  return times;
}

// Runs the measurement in a fresh child process.
bool measureInFreshProcess(float scale, OpenTimes& times) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(fds[0]);
    OpenTimes measured;
    try {
      measured = measureInThisProcess(scale);
    } catch (...) {
    }
    const ssize_t written = write(fds[1], &measured, sizeof measured);
    _exit(written == ssize_t(sizeof measured) ? 0 : 1);
  }
  close(fds[1]);
  const bool read = ::read(fds[0], &times, sizeof times) == ssize_t(sizeof times);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return read && WIFEXITED(status) && WEXITSTATUS(status) == 0 && times.firstSeconds >= 0 &&
         times.secondSeconds >= 0;
}

void openEditor(benchmark::State& state, bool second) {
  const float scale = float(state.range(0)) / 1120.0f;
  testsupport::XvfbServer xvfb;
  if (!xvfb.running()) {
    state.SkipWithError("Xvfb could not be started");
    return;
  }
  for (auto _ : state) {
    OpenTimes times;
    if (!measureInFreshProcess(scale, times)) {
      state.SkipWithError("the editor did not open");
      return;
    }
    state.SetIterationTime(second ? times.secondSeconds : times.firstSeconds);
  }
}

void BM_EditorOpenFirst(benchmark::State& state) { openEditor(state, false); }
void BM_EditorOpenSecond(benchmark::State& state) { openEditor(state, true); }

// Goals on Linux: the first open within 150 ms at 1120 x 776 and 300 ms at 1680 x 1164; a
// second open within half of that.
BENCHMARK(BM_EditorOpenFirst)->Arg(1120)->Arg(1680)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorOpenSecond)->Arg(1120)->Arg(1680)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
