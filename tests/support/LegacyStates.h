#pragma once
// Builders of earlier-edition (0.4.1) states for tests, benchmarks and fuzz seeds: the XML
// parameter document, its "VC2!" byte wrapping and the "VST3PluginState" container whose
// IComponent text is the memory-block encoding of an inner state.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nimbeltest {

using Bytes = std::vector<uint8_t>;

inline Bytes toBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A parameter document; the default sets depth to 12 dB and leaves the rest at defaults.
inline std::string legacyParameterDocument(std::string_view children = R"(<PARAM id="depth" value="12"/>)") {
    return "<NIMBEL>" + std::string(children) + "</NIMBEL>";
}

// Whitespace after the root element is allowed, so padding keeps a document valid while
// bringing it to an exact size.
inline Bytes padWithBlanks(std::string text, std::size_t totalSize) {
    if (text.size() > totalSize) throw std::length_error("document longer than the requested size");
    text.append(totalSize - text.size(), ' ');
    return toBytes(text);
}

// "VC2!", the 32-bit little-endian text length, the text, then the trailer.
inline Bytes wrapLegacyDocument(std::string_view xml, const Bytes& trailer = Bytes{0x00}) {
    Bytes out = {'V', 'C', '2', '!'};
    const auto length = static_cast<uint32_t>(xml.size());
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(length >> shift));
    out.insert(out.end(), xml.begin(), xml.end());
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// "<byte count>.<characters>": character k carries data bits 6k to 6k + 5, least
// significant first, in the alphabet below.
inline std::string encodeMemoryBlock(const Bytes& data) {
    constexpr std::string_view kAlphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const std::size_t bitCount = 8 * data.size();
    const std::size_t characterCount = (bitCount + 5) / 6;
    std::string text = std::to_string(data.size()) + ".";
    for (std::size_t k = 0; k < characterCount; ++k) {
        unsigned value = 0;
        for (unsigned j = 0; j < 6; ++j) {
            const std::size_t bit = 6 * k + j;
            if (bit < bitCount && ((data[bit / 8] >> (bit % 8)) & 1u) != 0) value |= 1u << j;
        }
        text.push_back(kAlphabet[value]);
    }
    return text;
}

inline std::string legacyContainerDocument(const Bytes& innerState) {
    return "<VST3PluginState><IComponent>" + encodeMemoryBlock(innerState) + "</IComponent></VST3PluginState>";
}

// The largest container that still fits the 32768-byte limit: an inner parameter document
// padded so that its encoding fills nearly all of it, then blank padding to the exact size.
inline Bytes largestLegacyContainer(std::size_t totalSize = 32768) {
    // Both tags (60 bytes), the decimal count and its full stop (at most 7), and slack.
    constexpr std::size_t kContainerOverhead = 72;
    const std::size_t innerSize = (totalSize - kContainerOverhead) * 6 / 8;
    const Bytes inner = padWithBlanks(legacyParameterDocument(), innerSize);
    return padWithBlanks(legacyContainerDocument(inner), totalSize);
}

}  // namespace nimbeltest
