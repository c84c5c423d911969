#include "editor/Textures.h"

#include <algorithm>
#include <cmath>

namespace zavo::nimbeleditor {

namespace {

EditorImage blankTexture() {
  EditorImage image;
  image.width = kTextureSize;
  image.height = kTextureSize;
  image.pixels.assign(std::size_t(kTextureSize) * kTextureSize, 0);
  return image;
}

// A channel fraction to 0..255, clamped, rounded half away from zero.
std::uint32_t channel(double fraction) {
  return std::uint32_t(std::round(std::clamp(fraction, 0.0, 1.0) * 255.0));
}

}  // namespace

EditorImage makeGrainTexture(double scale) {
  EditorImage image = blankTexture();
  std::uint32_t state = kGrainSeed;
  for (Argb& pixel : image.pixels) {
    state = xorshift32(state);
    const double strength = double((state >> 16) % 10 + 2) * scale;
    const std::uint32_t alpha = std::uint32_t(std::clamp(std::round(strength), 0.0, 255.0));
    const std::uint32_t colour = (state & 0x80000000u) != 0 ? 0xFFFFFFu : 0u;
    pixel = (alpha << 24) | colour;
  }
  return image;
}

// Every view needs the same four textures: each is made once per process and shared, with
// an identity, so that what a surface keeps of one serves every view too.
namespace {

EditorImage withIdentity(EditorImage image, std::uint64_t identity) {
  image.identity = identity;
  return image;
}

}  // namespace

const EditorImage& makeGrainTexture50() {
  static const EditorImage made = withIdentity(makeGrainTexture(0.5), kGrainTexture50Identity);
  return made;
}
const EditorImage& makeGrainTexture18() {
  static const EditorImage made = withIdentity(makeGrainTexture(0.18), kGrainTexture18Identity);
  return made;
}
const EditorImage& makeGrainTexture65() {
  static const EditorImage made = withIdentity(makeGrainTexture(0.65), kGrainTexture65Identity);
  return made;
}

namespace {

EditorImage generateKnobFaceTexture() {
  EditorImage image = blankTexture();
  std::uint32_t state = kKnobFaceSeed;
  const double half = kTextureSize / 2.0;
  for (int row = 0; row < kTextureSize; ++row) {
    for (int column = 0; column < kTextureSize; ++column) {
      const double nx = (column + 0.5 - half) / half;
      const double ny = (row + 0.5 - half) / half;
      const double d = std::sqrt(nx * nx + ny * ny);
      if (d > 1.0) continue;  // outside the disc: transparent, and the grain does not advance
      const double angle = std::atan2(ny, nx);
      state = xorshift32(state);
      // Fine turning rings, a little grain, a top-lit shade and two sheen lobes.
      const double rings = std::sin(1810.0 * d) * 0.005 + std::sin(730.0 * d) * 0.003;
      const double grain = (double(state >> 8) / 16777216.0 - 0.5) * 0.012;
      const double shade = (1.0 - ny) * 0.035 + 0.105;
      const double light = 0.19 * std::pow(std::max(std::cos(angle + 2.38), 0.0), 10) +
                           0.1 * std::pow(std::max(std::cos(angle - 0.76), 0.0), 12);
      const double v = std::clamp(light * (0.75 * d + 0.25) + shade + grain + rings, 0.025, 0.42);
      const double alpha = std::clamp((1.0 - d) * 256.0, 0.0, 1.0);
      image.pixels[std::size_t(row) * kTextureSize + std::size_t(column)] =
          (channel(alpha) << 24) | (channel(v) << 16) | (channel(v * 1.008) << 8) | channel(v * 0.98);
    }
  }
  return image;
}

}  // namespace

const EditorImage& makeKnobFaceTexture() {
  static const EditorImage made = withIdentity(generateKnobFaceTexture(), kKnobFaceTextureIdentity);
  return made;
}

}  // namespace zavo::nimbeleditor
