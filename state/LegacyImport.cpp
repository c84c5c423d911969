#include "state/LegacyImport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "state/XmlReader.h"

namespace zavo::nimbelcompat {
namespace detail {
namespace {

using nimbellab::HostParameters;

constexpr int kLegacyParameterCount = nimbellab::patternCurveIndex(nimbellab::kPatternPointCount - 1) + 1;  // 53
constexpr std::size_t kWrapHeaderSize = 8;  // "VC2!" and the 32-bit text length

// The trailer the earlier edition's host wrapper appended: a private value tree holding
// the bypass flag. Byte kBypassMarkerOffset is 0x02 (bypassed) or 0x03 (not bypassed).
constexpr std::size_t kPrivateDataSize = 61;
constexpr std::size_t kBypassMarkerOffset = 36;
constexpr uint8_t kBypassOn = 0x02;
constexpr uint8_t kBypassOff = 0x03;
constexpr std::array<uint8_t, kPrivateDataSize> kPrivateDataTemplate = {
    0x00,                                            // terminator of the XML text
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 64-bit zero
    'J', 'U', 'C', 'E', 'P', 'r', 'i', 'v', 'a', 't', 'e', 'D', 'a', 't', 'a', 0x00,
    0x01, 0x01,                                      // one property
    'B', 'y', 'p', 'a', 's', 's', 0x00,
    0x01, 0x01,                                      // value size 1
    kBypassOff,                                      // the bypass marker (either value passes)
    0x00,                                            // no child trees
    0x1D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // tree size 29, 64-bit
    'J', 'U', 'C', 'E', 'P', 'r', 'i', 'v', 'a', 't', 'e', 'D', 'a', 't', 'a',
};

// The 6-bit alphabet of the memory-block text; a character's position is its value.
constexpr std::string_view kMemoryBlockAlphabet =
    ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
constexpr std::size_t kMaxMemoryBlockCountDigits = 6;

// The parameters a comparison slot carries, in stored order; version v carries the first
// kComparisonCounts[v - 1] of them.
constexpr std::array<int, kLegacyParameterCount> makeComparisonOrder() {
    using namespace nimbellab;
    constexpr int kNamedCount = 17;
    std::array<int, kLegacyParameterCount> order{
        kSyncHold, kSyncReturn, kShape, kDivision, kDepth, kRecovery, kThreshold, kCustomShape, kMode,
        kSyncOffset, kSyncNodeEnabled, kSyncNodePosition, kSyncNodeDepth, kSyncInvert, kKickBehavior, kPatternEnabled,
        kPatternCount};
    for (int i = 0; i < 3 * kPatternPointCount; ++i) order[kNamedCount + i] = kPatternFirstPoint + i;
    return order;
}
constexpr std::array<int, kLegacyParameterCount> kComparisonOrder = makeComparisonOrder();
constexpr std::array<std::size_t, 6> kComparisonCounts = {9, 10, 13, 14, 15, 53};

enum class Trailer { None, SingleZero, PrivateData };

struct SplitInput {
    std::string_view xmlText;
    bool wrapped = false;
    Trailer trailer = Trailer::None;
    bool bypassed = false;  // meaningful for Trailer::PrivateData only
};

uint32_t readLittleEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

std::string_view asText(const uint8_t* bytes, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(bytes), size);
}

// A wrapped document always ends in a trailer: the text's terminating zero byte alone, or
// the private data that starts with it. An empty trailer means a truncated state.
Trailer classifyTrailer(const uint8_t* bytes, std::size_t size, bool& bypassed) {
    if (size == 1 && bytes[0] == 0x00) return Trailer::SingleZero;
    if (size != kPrivateDataSize) throw Invalid{};
    for (std::size_t i = 0; i < kPrivateDataSize; ++i) {
        if (i == kBypassMarkerOffset) continue;
        if (bytes[i] != kPrivateDataTemplate[i]) throw Invalid{};
    }
    const uint8_t marker = bytes[kBypassMarkerOffset];
    if (marker != kBypassOn && marker != kBypassOff) throw Invalid{};
    bypassed = marker == kBypassOn;
    return Trailer::PrivateData;
}

// Separates the XML text from the "VC2!" header and the trailer, if the input is wrapped.
SplitInput splitInput(const uint8_t* bytes, std::size_t size) {
    SplitInput split;
    if (size < kWrapHeaderSize || std::memcmp(bytes, "VC2!", 4) != 0) {
        split.xmlText = asText(bytes, size);
        return split;
    }
    const uint32_t textLength = readLittleEndian32(bytes + 4);
    if (textLength == 0 || textLength > size - kWrapHeaderSize) throw Invalid{};
    split.wrapped = true;
    split.xmlText = asText(bytes + kWrapHeaderSize, textLength);
    const std::size_t trailerStart = kWrapHeaderSize + textLength;
    split.trailer = classifyTrailer(bytes + trailerStart, size - trailerStart, split.bypassed);
    return split;
}

int findLegacyParameter(std::string_view key) {
    for (int index = 0; index < kLegacyParameterCount; ++index) {
        if (key == HostParameters::spec(index).key) return index;
    }
    return -1;
}

// A value text in the locale-independent float syntax of the value texts.
bool parseFloatText(const std::string& text, float& value) {
    return !text.empty() && nimbellab::parseValueText(text.c_str(), value);
}

const std::string& attributeOrEmpty(const XmlElement& element, std::string_view name) {
    static const std::string empty;
    const std::string* value = element.findAttribute(name);
    return value != nullptr ? *value : empty;
}

// Which sections a parameter document has already supplied; each may appear only once.
struct SeenSections {
    std::array<bool, kLegacyParameterCount> parameters{};
    bool editor = false;
    bool comparison = false;
};

void applyParam(const XmlElement& param, StateImage& image, SeenSections& seen) {
    if (!param.children.empty() || !isXmlBlank(param.text)) throw Invalid{};
    const std::string* id = param.findAttribute("id");
    if (id == nullptr || id->empty()) throw Invalid{};
    const int index = findLegacyParameter(*id);
    if (index < 0) return;  // a key this edition does not take from old documents
    if (seen.parameters[index]) throw Invalid{};
    seen.parameters[index] = true;
    const std::string* text = param.findAttribute("value");
    float plain = 0.0f;
    if (text == nullptr || !parseFloatText(*text, plain)) throw Invalid{};
    const nimbellab::ParameterSpec& spec = HostParameters::spec(index);
    if (!(plain >= spec.minValue && plain <= spec.maxValue)) throw Invalid{};
    image.values[index] = nimbellab::toNormalized(index, plain);
}

// Editor settings are optional: an unknown version drops them, a value outside its set
// leaves the setting as it was.
void applyEditor(const XmlElement& editor, StateImage& image) {
    if (attributeOrEmpty(editor, "version") != "1") return;
    const auto setting = [&editor](std::string_view name, int32_t fallback) {
        return parseLegacyInt(attributeOrEmpty(editor, name), fallback);
    };
    const int32_t width = setting("width", 0);
    image.importedWidth = width > 0 ? static_cast<uint32_t>(width) : 0;
    const int32_t snap = setting("snap", 0);
    if (snap == 4 || snap == 8 || snap == 16) image.syncGridDivisions = static_cast<uint32_t>(snap);
    const int32_t patternSnap = setting("patternSnap", 0);
    if (patternSnap == 8 || patternSnap == 16 || patternSnap == 32) {
        image.pointGridDivisions = static_cast<uint32_t>(patternSnap);
    }
    const int32_t scopeMs = setting("scopeMs", 2000);
    if (scopeMs == 500 || scopeMs == 1000 || scopeMs == 2000) image.scopeWindowMs = static_cast<uint32_t>(scopeMs);
    image.showReference = setting("showReference", 0) == 1 ? 1 : 0;
    const int32_t waveform = setting("waveform", 0);
    if (waveform >= 1 && waveform <= 6) image.reserved1 = static_cast<uint32_t>(waveform);
    image.reserved2 = static_cast<uint32_t>(std::clamp(setting("kickWaveform", 0), 0, 6));
}

// The comparison slot is optional too: an unknown version or "active" value, or any value
// that is missing or unusable, drops the whole element and leaves the image as it was.
void applyComparison(const XmlElement& comparison, StateImage& image) {
    const std::string* version = comparison.findAttribute("version");
    if (version == nullptr || version->size() != 1) return;
    const int32_t versionNumber = parseLegacyInt(*version, 0);
    if (versionNumber < 1 || versionNumber > static_cast<int32_t>(kComparisonCounts.size())) return;
    const std::string* active = comparison.findAttribute("active");
    if (active == nullptr || (*active != "A" && *active != "B")) return;

    nimbellab::ParameterValues slot = nimbellab::defaultParameterValues();
    for (std::size_t i = 0; i < kComparisonCounts[versionNumber - 1]; ++i) {
        const int index = kComparisonOrder[i];
        const std::string* text = comparison.findAttribute(HostParameters::spec(index).key);
        float normalized = 0.0f;
        if (text == nullptr || !parseFloatText(*text, normalized)) return;
        if (!(normalized >= 0.0f && normalized <= 1.0f)) return;
        slot[index] = normalized;
    }
    image.comparisonValues = slot;
    image.comparisonPresent = true;
    image.comparisonActiveIsB = *active == "B";
}

void applyParameterDocument(const XmlElement& root, StateImage& image) {
    if (root.name != "NIMBEL" || !isXmlBlank(root.text)) throw Invalid{};
    SeenSections seen;
    for (const XmlElement& child : root.children) {
        if (child.name == "PARAM") {
            applyParam(child, image, seen);
        } else if (child.name == "EDITOR") {
            if (seen.editor) throw Invalid{};
            seen.editor = true;
            applyEditor(child, image);
        } else if (child.name == "COMPARISON") {
            if (seen.comparison) throw Invalid{};
            seen.comparison = true;
            applyComparison(child, image);
        }
        // Any other element is something this edition does not use.
    }
}

void importDocument(const uint8_t* bytes, std::size_t size, StateImage& image, int depth);

// A container holds one complete earlier-edition state as memory-block text, and may not
// hold another container.
void importContainer(const XmlElement& root, const SplitInput& split, StateImage& image, int depth) {
    if (depth != 0 || root.children.size() != 1 || !isXmlBlank(root.text)) throw Invalid{};
    const XmlElement& component = root.children.front();
    if (component.name != "IComponent" || !component.children.empty()) throw Invalid{};
    if (split.wrapped && split.trailer != Trailer::SingleZero) throw Invalid{};
    const std::vector<uint8_t> inner = decodeMemoryBlock(component.text);
    importDocument(inner.data(), inner.size(), image, depth + 1);
}

void importDocument(const uint8_t* bytes, std::size_t size, StateImage& image, int depth) {
    if (depth > 1 || size == 0 || size > kMaxLegacyBlobSize) throw Invalid{};
    const SplitInput split = splitInput(bytes, size);
    const XmlElement root = readXmlDocument(split.xmlText);
    if (root.name == "VST3PluginState") {
        importContainer(root, split, image, depth);
        return;
    }
    applyParameterDocument(root, image);
    // Only the host wrapper's private data knows whether the old instance was bypassed.
    if (split.trailer == Trailer::PrivateData) image.values[nimbellab::kLabBypass] = split.bypassed ? 1.0f : 0.0f;
}

}  // namespace

std::vector<uint8_t> decodeMemoryBlock(std::string_view text) {
    const std::size_t stop = text.find('.');
    if (stop == std::string_view::npos || stop == 0 || stop > kMaxMemoryBlockCountDigits) throw Invalid{};
    std::size_t byteCount = 0;
    for (char c : text.substr(0, stop)) {
        if (c < '0' || c > '9') throw Invalid{};
        byteCount = byteCount * 10 + static_cast<std::size_t>(c - '0');
    }
    if (byteCount == 0 || byteCount > kMaxLegacyBlobSize) throw Invalid{};
    const std::string_view encoded = text.substr(stop + 1);
    const std::size_t bitCount = 8 * byteCount;
    if (encoded.size() != (bitCount + 5) / 6) throw Invalid{};

    std::vector<uint8_t> bytes(byteCount, 0);
    for (std::size_t k = 0; k < encoded.size(); ++k) {
        const std::size_t value = kMemoryBlockAlphabet.find(encoded[k]);
        if (value == std::string_view::npos) throw Invalid{};
        for (std::size_t j = 0; j < 6; ++j) {
            if ((value & (std::size_t{1} << j)) == 0) continue;
            const std::size_t bit = 6 * k + j;
            if (bit >= bitCount) throw Invalid{};  // padding bits must be zero
            bytes[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
        }
    }
    return bytes;
}

int32_t parseLegacyInt(std::string_view text, int32_t fallback) {
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty()) return fallback;
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return fallback;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) return fallback;
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace detail

bool importLegacyState(const uint8_t* data, std::size_t size, StateImage& out) {
    if (data == nullptr || size == 0 || size > kMaxLegacyBlobSize) return false;
    try {
        StateImage image;
        detail::importDocument(data, size, image, 0);
        image.legacyBlob.assign(data, data + size);
        out = std::move(image);
        return true;
    } catch (...) {
        // Invalid for malformed input, or an allocation failure: either way, no import.
        return false;
    }
}

}  // namespace zavo::nimbelcompat
