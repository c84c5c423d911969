#pragma once
// The processor's binary state and the stream helpers that move it in and out of the host.
//
// A processor state is either a bare parameter chunk ("ZNL1", 240 bytes: tag, count 58,
// 58 normalized floats) or, while an earlier-edition state is being carried along, a blob
// chunk ("ZSB1": tag, blob length L, a complete parameter chunk, then the L earlier-edition
// bytes verbatim). Anything else is read as an earlier-edition state. All numbers are
// little-endian; floats are stored as their IEEE 754 single-precision bit patterns.
//
// Every function here returns false on failure and never throws: malformed input, a
// failing stream and allocation failure all end up as a plain false.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "parameters/ParameterTable.h"
#include "state/StateImage.h"
#include "vst3/stream.h"

namespace zavo::nimbelcompat {

// Tags are four ASCII bytes in file order, compared as their 32-bit little-endian value.
constexpr uint32_t makeStateTag(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

inline constexpr uint32_t kParameterChunkTag = makeStateTag('Z', 'N', 'L', '1');
inline constexpr uint32_t kBlobChunkTag = makeStateTag('Z', 'S', 'B', '1');
inline constexpr uint32_t kSessionChunkTag = makeStateTag('Z', 'N', 'U', '1');

inline constexpr std::size_t kParameterChunkSize = 8 + 4 * nimbellab::kParameterCount;  // 240
inline constexpr std::size_t kBlobChunkHeaderSize = 8 + kParameterChunkSize;            // 248
inline constexpr std::size_t kMaxProcessorStateSize = kBlobChunkHeaderSize + kMaxLegacyBlobSize;  // 33016
inline constexpr int32_t kStreamReadPieceSize = 512;
static_assert(kParameterChunkSize == 240 && kMaxProcessorStateSize == 33016);

using ParameterChunk = std::array<uint8_t, kParameterChunkSize>;

// Fails (out untouched) when a value is not finite or lies outside [0, 1].
bool encodeParameterChunk(const nimbellab::ParameterValues& values, ParameterChunk& out);

// Reads the 240 bytes at bytes240. Fails on a wrong tag or count, or a value that is not
// finite or outside [0, 1]. The values come out as stored; callers quantize them.
bool decodeParameterChunk(const uint8_t* bytes240, nimbellab::ParameterValues& out);

// "ZSB1" chunk carrying the values and blob. Fails when the blob is longer than
// kMaxLegacyBlobSize, when a non-empty blob is not a readable earlier-edition state (so
// every chunk written can be read back), or when the values cannot be encoded.
bool encodeBlobChunk(const nimbellab::ParameterValues& values, const std::vector<uint8_t>& blob,
                     std::vector<uint8_t>& out);

// Any processor state (parameter chunk, blob chunk or earlier-edition state) into a
// StateImage with quantized values. out is left untouched on failure.
bool decodeProcessorState(const uint8_t* data, std::size_t size, StateImage& out);

// Reads the stream from where it stands to its end in 512-byte pieces, refusing more than
// kMaxProcessorStateSize bytes. Read results kResultOk and kResultFalse are both accepted
// (hosts report the end of data either way); any other result fails.
bool readStateStream(vst3::IBStream* stream, std::vector<uint8_t>& out);

// Writes all size bytes, calling write again as long as the stream accepts only part.
bool writeFully(vst3::IBStream* stream, const uint8_t* data, std::size_t size);

}  // namespace zavo::nimbelcompat
