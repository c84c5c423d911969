#pragma once
// The two logo images, PNG bytes built into the module: the product logo (856 x 192) and
// the maker logo (1024 x 294). Made by tools/logo-art; the build embeds the committed files.

#include <cstdint>
#include <span>

namespace zavo::nimbeleditor {

std::span<const std::uint8_t> productLogoPng();
std::span<const std::uint8_t> makerLogoPng();

// The identities (EditorImage::identity) of the logos decoded from these bytes.
inline constexpr std::uint64_t kProductLogoIdentity = 5;
inline constexpr std::uint64_t kMakerLogoIdentity = 6;

}  // namespace zavo::nimbeleditor
