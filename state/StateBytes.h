#pragma once
// Byte-level helpers shared by the binary state chunks: little-endian 32-bit words,
// whatever the processor, and floats as their IEEE 754 single-precision bit patterns.

#include <bit>
#include <cstdint>

namespace zavo::nimbelcompat::detail {

inline uint32_t readLittleEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline void writeLittleEndian32(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

inline float readLittleEndianFloat(const uint8_t* bytes) {
    return std::bit_cast<float>(readLittleEndian32(bytes));
}

inline void writeLittleEndianFloat(uint8_t* bytes, float value) {
    writeLittleEndian32(bytes, std::bit_cast<uint32_t>(value));
}

// A normalized value that may be stored: finite (tested on the exponent bits, so that it
// holds even under relaxed floating-point options) and within [0, 1]. NaN fails.
inline bool isStorableNormalized(float value) {
    constexpr uint32_t kExponentBits = 0x7F800000u;
    const bool finite = (std::bit_cast<uint32_t>(value) & kExponentBits) != kExponentBits;
    return finite && value >= 0.0f && value <= 1.0f;
}

}  // namespace zavo::nimbelcompat::detail
