// What an open editor costs its host: the processor time the host's UI thread spends in
// the editor's run-loop callbacks (frame timer, X events, painting), per second of wall
// time, with the editor open at 1120 x 776 in a private Xvfb, the frame timer running and
// the scope live (Kick mode, audio processed at the pace of real time). The benchmark's
// time is that processor time per second; ui_core_percent is the share of one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "hostkit/EditorWindowHost.h"
#include "hostkit/LiveSignal.h"
#include "hostkit/PluginInstance.h"
#include "hostkit/PluginModule.h"
#include "parameters/ParameterTable.h"
#include "parameters/ValueConversion.h"
#include "support/XvfbServer.h"

namespace {

using namespace zavo;

// Loaded once, as a host keeps a module loaded: this build's bundle, or the one
// NIMBEL_BENCH_BUNDLE names (an earlier build, for a comparison).
std::shared_ptr<hostkit::PluginModule> bundle() {
  static const auto module = [] {
    const char* other = std::getenv("NIMBEL_BENCH_BUNDLE");
    return hostkit::PluginModule::load(other != nullptr ? other : NIMBEL_BUNDLE_DIR);
  }();
  return module;
}

void openEditorWithLiveScope(benchmark::State& state, float mode) {
  testsupport::XvfbServer xvfb;
  if (!xvfb.running()) {
    state.SkipWithError("Xvfb could not be started");
    return;
  }
  hostkit::PluginInstance plugin(bundle());
  plugin.configure({2, 2}, {48000.0, 512});
  plugin.start();
  plugin.setParameter(nimbellab::HostParameters::id(nimbellab::kMode),
                      nimbellab::toNormalized(nimbellab::kMode, mode));
  hostkit::LiveSignal signal(plugin);
  hostkit::EditorWindowHost host;
  host.setIdleWork([&] { signal.processDueBlocks(); });
  if (host.open(plugin.controller()) != vst3::kResultOk) {
    state.SkipWithError("the editor did not open");
    return;
  }
  host.runFor(500);  // first complete paint and the scope filling up

  double cpuSeconds = 0.0, wallSeconds = 0.0;
  for (auto _ : state) {
    const auto cpuBefore = host.frame().callbackCpuTime();
    const auto wallBefore = std::chrono::steady_clock::now();
    host.runFor(1000);
    const double cpu = std::chrono::duration<double>(host.frame().callbackCpuTime() - cpuBefore).count();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    state.SetIterationTime(cpu / wall);
    cpuSeconds += cpu;
    wallSeconds += wall;
  }
  host.close();
  state.counters["ui_core_percent"] = wallSeconds > 0.0 ? 100.0 * cpuSeconds / wallSeconds : 0.0;
  state.counters["audio_seconds"] = double(signal.samplesProcessed()) / 48000.0;
}

void BM_OpenEditor_KickScopeLive(benchmark::State& state) { openEditorWithLiveScope(state, 1.0f); }
void BM_OpenEditor_SyncEnvelope(benchmark::State& state) { openEditorWithLiveScope(state, 0.0f); }

BENCHMARK(BM_OpenEditor_KickScopeLive)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenEditor_SyncEnvelope)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
