#pragma once
// The generated textures: three film-grain tiles and the brushed-metal face of the knobs,
// each 256 x 256 straight ARGB, made the same way on every machine.

#include <cstdint>

#include "editor/DrawingSurface.h"

namespace zavo::nimbeleditor {

inline constexpr int kTextureSize = 256;
inline constexpr std::uint32_t kGrainSeed = 0x4E494D42;     // "NIMB"
inline constexpr std::uint32_t kKnobFaceSeed = 0x4D455441;  // "META"

// One step of the 32-bit xorshift generator (13, 17, 5).
constexpr std::uint32_t xorshift32(std::uint32_t state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Grain: per pixel one generator step from the seed "NIMB", white when the state's top bit
// is set, else black, alpha round(((state >> 16) mod 10 + 2) * scale).
EditorImage makeGrainTexture(double scale);
// The editor's textures, made once per process on the first call (a call meanwhile from
// another thread waits for it) and kept until the module goes; every view shares them.
const EditorImage& makeGrainTexture50();  // scale 0.5, the chassis
const EditorImage& makeGrainTexture18();  // scale 0.18, the screens
const EditorImage& makeGrainTexture65();  // scale 0.65, the deck

// The textures' identities (EditorImage::identity).
inline constexpr std::uint64_t kGrainTexture50Identity = 1;
inline constexpr std::uint64_t kGrainTexture18Identity = 2;
inline constexpr std::uint64_t kGrainTexture65Identity = 3;
inline constexpr std::uint64_t kKnobFaceTextureIdentity = 4;

// A brushed-metal disc filling the tile, transparent outside it; made once like the grains.
const EditorImage& makeKnobFaceTexture();

}  // namespace zavo::nimbeleditor
