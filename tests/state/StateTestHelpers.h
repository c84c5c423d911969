/*
 * Builds state chunks byte by byte and patches single words in them, so that tests can make both
 * valid and deliberately damaged input. The word functions fix the little-endian layout, the float
 * functions sit on top of them, and the chunk builders use both. A blob chunk wraps a finished
 * parameter chunk, so a patched one can be passed straight in.
 */
#pragma once
// Small helpers for building and patching state bytes in the state tests.

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string_view>
#include <vector>

#include "parameters/ParameterTable.h"
#include "parameters/ValueConversion.h"
#include "state/ProcessorState.h"
#include "support/LegacyStates.h"

namespace nimbeltest {

// Lowest byte first, whatever the machine's own order: 58 becomes 3A 00 00 00. The four bytes must
// already exist, because nothing here grows the vector.
inline void putWord(Bytes& bytes, std::size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t wordAt(const Bytes& bytes, std::size_t offset) {
    uint32_t value = 0;
    // The cast comes before the shift so that a top byte of 0x80 or more is not shifted into the
    // sign bit of an int.
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

inline void putFloat(Bytes& bytes, std::size_t offset, float value) { putWord(bytes, offset, std::bit_cast<uint32_t>(value)); }
inline float floatAt(const Bytes& bytes, std::size_t offset) { return std::bit_cast<float>(wordAt(bytes, offset)); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A parameter chunk written by hand, so that tests of the reader do not depend on the writer.
inline Bytes handWrittenParameterChunk(const zavo::nimbellab::ParameterValues& values) {
    // 8 bytes of header and 58 words of 4 bytes make 240. Any word not filled below stays zero.
    Bytes chunk(240, 0);
    chunk[0] = 'Z'; chunk[1] = 'N'; chunk[2] = 'L'; chunk[3] = '1';
    putWord(chunk, 4, 58);
    for (int index = 0; index < zavo::nimbellab::kParameterCount; ++index) putFloat(chunk, 8 + 4 * index, values[index]);
    return chunk;
}

inline Bytes defaultsChunk() { return handWrittenParameterChunk(zavo::nimbellab::defaultParameterValues()); }

// The value is stored bit for bit, with no clamping or quantizing, so NaN or 1.5 reaches the
// reader as given. Index 3 lands at offset 20.
inline Bytes chunkWithValueAt(int index, float value) {
    Bytes chunk = defaultsChunk();
    putFloat(chunk, 8 + 4 * index, value);
    return chunk;
}

// `declaredLength` is written independently of blob.size(), which lets a test declare a length
// that does not match the bytes that follow.
inline Bytes handWrittenBlobChunk(uint32_t declaredLength, const Bytes& parameterChunk, const Bytes& blob) {
    Bytes header = {'Z', 'S', 'B', '1', 0, 0, 0, 0};
    putWord(header, 4, declaredLength);
    return concat({header, parameterChunk, blob});
}

// Values on every parameter's grid, different from the defaults, reproducible per seed.
inline zavo::nimbellab::ParameterValues randomGridValues(unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    zavo::nimbellab::ParameterValues values{};
    for (int index = 0; index < zavo::nimbellab::kParameterCount; ++index)
        values[index] = zavo::nimbellab::quantizeNormalized(index, unit(generator));
    return values;
}

inline Bytes toVector(const zavo::nimbelcompat::ParameterChunk& chunk) { return Bytes(chunk.begin(), chunk.end()); }

}  // namespace nimbeltest
