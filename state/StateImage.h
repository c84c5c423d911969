#pragma once
// The decoded form of any processor state (current values, and what an earlier-edition
// state carried besides: its comparison slot and editor settings), and the exception the
// state parsers throw for malformed input. The entry points that call the parsers catch it.

#include <cstdint>
#include <vector>

#include "parameters/ParameterTable.h"
#include "parameters/ValueConversion.h"

namespace zavo::nimbelcompat {

namespace detail {
struct Invalid {};
}  // namespace detail

struct StateImage {
    nimbellab::ParameterValues values = nimbellab::defaultParameterValues();
    nimbellab::ParameterValues comparisonValues = nimbellab::defaultParameterValues();
    uint32_t importedWidth = 0;
    uint32_t syncGridDivisions = 0;
    uint32_t pointGridDivisions = 0;
    uint32_t scopeWindowMs = 2000;
    uint32_t showReference = 0;
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
    bool comparisonPresent = false;
    bool comparisonActiveIsB = false;
    std::vector<uint8_t> legacyBlob;
};

inline constexpr std::size_t kMaxLegacyBlobSize = 32768;

}  // namespace zavo::nimbelcompat
