// The editor's paint on Windows, with GDI+ (run under Wine in the test suite): one complete
// paint at the initial size and at the largest, and the frames of a playing session redrawn
// where they changed, as the open editor's window paints them every 33 ms. The scenes are
// those of the Cairo benchmarks.
#include <benchmark/benchmark.h>

#include <windows.h>

#include "PaintScenes.h"
#include "editor/Textures.h"
#include "editor/resources/LogoImages.h"
#include "editor/win32/GdiplusFramePainter.h"
#include "editor/win32/GdiplusImages.h"
#include "editor/win32/GdiplusObjects.h"

namespace {

using namespace zavo::nimbeleditor;
using namespace zavo::nimbeleditor::win32;
using namespace benchscenes;

// GDI+ running, and the editor's six images (the logos decoded by GDI+).
struct Graphics {
  GdiplusLibrary library;
  EditorImage productLogo, makerLogo, grain50, grain18, grain65, knobFace;
  EditorImages images;
  Graphics() {
    library.start();
    GdiplusObjects decoder;
    decoder.images().decode(productLogoPng(), productLogo);
    decoder.images().decode(makerLogoPng(), makerLogo);
    grain50 = makeGrainTexture50(), grain18 = makeGrainTexture18(), grain65 = makeGrainTexture65();
    knobFace = makeKnobFaceTexture();
    images = {&productLogo, &makerLogo, &grain50, &grain18, &grain65, &knobFace};
  }
};

Graphics& graphics() {
  static Graphics kept;
  return kept;
}

// One complete paint into the window's kept picture (the objects kept from paint to paint,
// as in an open window).
void paintComplete(benchmark::State& state, void (*setUp)(PaintScene&)) {
  const int width = int(state.range(0));
  const int height = pictureHeightFor(width);
  const auto scene = sceneFor(width, setUp, graphics().images);
  GdiplusObjects objects;
  GdiplusFramePainter painter(objects);
  for (auto _ : state) {
    painter.forget();
    const auto outcome =
        painter.paint(width, height, [&](DrawingSurface& surface) { paintEditor(surface, scene->input); });
    if (!outcome.drawn) state.SkipWithError("no picture");
  }
}

void BM_GdiplusPaintSyncWithReference(benchmark::State& state) { paintComplete(state, setUpSyncWithReference); }
void BM_GdiplusPaintLiveFullScope(benchmark::State& state) { paintComplete(state, setUpLiveWithFullScope); }
BENCHMARK(BM_GdiplusPaintSyncWithReference)->Arg(1120)->Arg(1680)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdiplusPaintLiveFullScope)->Arg(1120)->Arg(1680)->Unit(benchmark::kMillisecond);

constexpr int kSettlingFrames = 24;

// The frames of a playing session; `complete`: every frame painted whole, as the window
// did before it kept its picture.
void paintLiveFrames(benchmark::State& state, float mode, bool complete) {
  const int width = int(state.range(0));
  const int height = pictureHeightFor(width);
  LiveFrames frames(width, mode, graphics().images);
  GdiplusObjects objects;
  GdiplusFramePainter painter(objects);
  const auto paintNextFrame = [&] {
    PaintInput& input = frames.next();
    if (complete) painter.forget();
    benchmark::DoNotOptimize(painter.paint(width, height, [&](DrawingSurface& surface) { paintEditor(surface, input); }));
  };
  // The editor opening (a complete paint, then the kept pictures made as the frames show where
  // they change) is not what an open editor costs.
  for (int frame = 0; frame < kSettlingFrames; ++frame) paintNextFrame();
  for (auto _ : state) paintNextFrame();
}

void BM_GdiplusFramesKickScope(benchmark::State& state) { paintLiveFrames(state, 1.0f, false); }
void BM_GdiplusFramesSync(benchmark::State& state) { paintLiveFrames(state, 0.0f, false); }
void BM_GdiplusFramesKickScopeComplete(benchmark::State& state) { paintLiveFrames(state, 1.0f, true); }
// At 30 frames a second, 1.7 ms a frame is 5 % of one core.
BENCHMARK(BM_GdiplusFramesKickScope)->Arg(1120)->Arg(1680)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdiplusFramesSync)->Arg(1120)->Arg(1680)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdiplusFramesKickScopeComplete)->Arg(1120)->Unit(benchmark::kMillisecond);

}  // namespace
