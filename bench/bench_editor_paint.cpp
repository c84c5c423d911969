// One complete editor paint on the Cairo image surface, as the view's frame timer repaints
// about 30 times a second: Sync with the A/B reference curve shown, and Live with a full
// 512-record scope history, at the initial size and at the largest.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "PaintScenes.h"
#include "editor/cairo/CairoSurface.h"
#include "editor/cairo/EditorImageSet.h"
#include "editor/cairo/FramePainter.h"
#include "editor/cairo/OffscreenPicture.h"
#include "editor/cairo/PrivateFonts.h"

namespace {

using namespace zavo;
using namespace zavo::nimbeleditor;
using namespace benchscenes;

cairo::PrivateFonts& benchFonts() {
  static cairo::PrivateFonts fonts{NIMBEL_BUNDLE_FONT_DIR};
  return fonts;
}

const EditorImages& benchImages() {
  static const cairo::EditorImageSet images = cairo::EditorImageSet::make();
  static const EditorImages view = images.view();
  return view;
}

// `coldCache`: every paint starts without the layers the ones before kept.
void paintEditorOnce(benchmark::State& state, void (*setUp)(PaintScene&), bool coldCache = false) {
  const int width = int(state.range(0));
  const int height = pictureHeightFor(width);
  auto cache = std::make_unique<cairo::CairoDrawingCache>();
  const auto scene = sceneFor(width, setUp, benchImages());
  std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height));
  for (auto _ : state) {
    if (coldCache) cache = std::make_unique<cairo::CairoDrawingCache>();
    cairo::paintIntoPixels(scene->input, width, height, pixels.data(), width, benchFonts(), *cache);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
}

constexpr int kSettlingFrames = 24;

// The frames of a playing session, each redrawn by the frame painter where it changed.
void paintLiveFrames(benchmark::State& state, float mode) {
  const int width = int(state.range(0));
  const int height = pictureHeightFor(width);
  LiveFrames frames(width, mode, benchImages());
  cairo::CairoDrawingCache cache;
  cairo::FramePainter painter(benchFonts(), cache);
  const auto paintNextFrame = [&] {
    PaintInput& input = frames.next();
    benchmark::DoNotOptimize(
        painter.paint(width, height, [&](DrawingSurface& surface) { paintEditor(surface, input); }));
  };
  // The editor opening (a complete paint, then the kept pictures made as the frames show where
  // they change) is not what an open editor costs.
  for (int frame = 0; frame < kSettlingFrames; ++frame) paintNextFrame();
  for (auto _ : state) paintNextFrame();
}

void BM_EditorFramesKickScope(benchmark::State& state) { paintLiveFrames(state, 1.0f); }
void BM_EditorFramesSync(benchmark::State& state) { paintLiveFrames(state, 0.0f); }

// What the frames cost decides what an open editor costs its host: at 30 frames a second,
// 1.5 ms a frame is 4.5 % of one core.
BENCHMARK(BM_EditorFramesKickScope)->Arg(1120)->Arg(1680)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorFramesSync)->Arg(1120)->Arg(1680)->Unit(benchmark::kMicrosecond);

// The editor opening: the first paint, which rasters every layer, tile and text it keeps.
void BM_EditorFirstPaint(benchmark::State& state) { paintEditorOnce(state, setUpLiveWithFullScope, true); }
BENCHMARK(BM_EditorFirstPaint)->Arg(1120)->Arg(1680)->Unit(benchmark::kMillisecond);

void BM_EditorPaintSyncWithReference(benchmark::State& state) { paintEditorOnce(state, setUpSyncWithReference); }
void BM_EditorPaintLiveFullScope(benchmark::State& state) { paintEditorOnce(state, setUpLiveWithFullScope); }

// Goals: at most 8 ms at 1120 x 776 and 15 ms at 1680 x 1164 on one core.
BENCHMARK(BM_EditorPaintSyncWithReference)->Arg(1120)->Arg(1680)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorPaintLiveFullScope)->Arg(1120)->Arg(1680)->Unit(benchmark::kMillisecond);

}  // namespace
