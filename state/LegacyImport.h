#pragma once
// Import of states saved by the earlier edition (0.4.1) of the plug-in: an XML parameter
// document, either plain or in the "VC2!" byte wrapping with its trailer, optionally held
// in a "VST3PluginState" container. The result carries the current values, the second A/B
// slot, the editor settings and the bypass flag, plus the input bytes themselves so that
// they can be written back unchanged with every later state.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "state/StateImage.h"

namespace zavo::nimbelcompat {

// Decodes an earlier-edition state into out. Returns false, leaving out untouched, for
// anything that is not a well-formed earlier-edition state (including size 0 and sizes
// above kMaxLegacyBlobSize). Never throws. On success out.legacyBlob is a copy of all
// size bytes.
bool importLegacyState(const uint8_t* data, std::size_t size, StateImage& out);

namespace detail {

// The memory-block text "<byte count>.<6-bit characters>" that the earlier edition used
// to embed binary data in XML. Throws Invalid for any malformed text.
std::vector<uint8_t> decodeMemoryBlock(std::string_view text);

// An optional minus sign and decimal digits fitting a signed 32-bit integer; anything
// else (empty, blanks, plus sign, overflow) gives fallback.
int32_t parseLegacyInt(std::string_view text, int32_t fallback);

}  // namespace detail

}  // namespace zavo::nimbelcompat
