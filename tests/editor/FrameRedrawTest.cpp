// Which operations a frame redraws, on pictures that only count: the kept level pictures
// must follow the readouts that change, so that a changing readout is redrawn from a picture
// just below it and not from far back in the paint.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/FrameRedraw.h"

namespace zavo::nimbeleditor {
namespace {

class CountingPictures final : public FramePictures {
public:
  std::size_t operationsDrawn = 0;

  bool resize(int, int) override { return true; }
  bool make(Picture) override { return true; }
  void drop(Picture) override {}
  void clear(Picture, const PixelRect&) override {}
  void copy(Picture, Picture, const PixelRect&) override {}
  void draw(Picture, const PixelRect&, const PaintList& list, std::span<const RectF> areas, std::size_t first,
            std::size_t end) override {
    const auto operations = list.operations();
    for (std::size_t i = first; i < std::min(end, operations.size()); ++i)
      if (areas.empty() || meets(operations[i].bounds, areas[0])) ++operationsDrawn;
  }
  bool drawsTheSameUnderAnyClip(const PaintOperation&) const override { return true; }
};

// A strip of many fills under two readouts close together in paint order, then more fills.
void paintStrip(DrawingSurface& s, const std::string& first, const std::string& second) {
  s.fillRect({0, 0, 1120, 776}, 0xFF161916, 0);
  for (int i = 0; i < 80; ++i) s.fillRect({480.0f + 8.0f * float(i), 670, 6, 60}, 0xFF202420, 0);
  s.text({560, 680, 140, 22}, first, TextStyle{});
  for (int i = 0; i < 8; ++i) s.line({100.0f + 10.0f * float(i), 100}, {100.0f + 10.0f * float(i), 200}, 0xFF808080, 1);
  s.text({910, 680, 140, 22}, second, TextStyle{});
  s.fillRect({0, 760, 1120, 16}, 0xFF202420, 0);
}

TEST(FrameRedraw, ALevelMovesBackToAReadoutThatBeganChangingJustBeforeIt) {
  CountingPictures pictures;
  FrameRedraw redraw;
  const auto frame = [&](const std::string& first, const std::string& second) {
    pictures.operationsDrawn = 0;
    redraw.paint(pictures, 1120, 776, [&](DrawingSurface& s) { paintStrip(s, first, second); });
    return pictures.operationsDrawn;
  };
  frame("-1.0 dBFS", "-1.0 dBFS");
  // The second readout alone changes for a while: a level comes right below it.
  for (int i = 0; i < 40; ++i) frame("-1.0 dBFS", std::to_string(i) + " dBFS");
  // Then the first one changes in every frame, the second now and then: the first one's
  // redraws must come to start just below it too.
  std::size_t drawn = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string second = std::to_string(100 + i / 4) + " dBFS";
    if (i % 4 != 0) drawn = frame(std::to_string(i) + " dBFS", second);
    else frame(std::to_string(i) + " dBFS", second);
  }
  EXPECT_LE(drawn, 3u) << "the first readout is redrawn from far back in the paint";
  EXPECT_GE(redraw.levelsDrawn(), 2);
}

}  // namespace
}  // namespace zavo::nimbeleditor
