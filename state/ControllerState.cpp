/*
 * Converts the controller's session record to and from a fixed 276-byte chunk, and restores a
 * record from a stream holding either that chunk or a processor state. The first four bytes decide
 * which decoder runs; a processor state is turned into a session by sessionFromImage. Encoding and
 * decoding share the offsets, the settings table and the validity checks, so a change to one side
 * must fit the other. Results are built in locals and assigned last, which leaves the caller's
 * output unchanged on failure.
 */
#include "state/ControllerState.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <zlib.h>

#include "parameters/ValueConversion.h"
#include "state/ProcessorState.h"
#include "state/StateBytes.h"

namespace zavo::nimbelcompat {

namespace {

using detail::readLittleEndian32;
using detail::readLittleEndianFloat;
using detail::writeLittleEndian32;
using detail::writeLittleEndianFloat;

// The decoder accepts only this exact number, so raising it makes chunks saved with the earlier
// number unreadable unless the decoder is extended.
constexpr uint32_t kSessionChunkVersion = 1;
constexpr std::size_t kSessionValuesOffset = 8;
constexpr std::size_t kUiStateOffset = kSessionValuesOffset + 4 * kSessionValueCount;  // 236
constexpr std::size_t kUiStateWordCount = 8;
constexpr std::size_t kActiveSlotOffset = kUiStateOffset + 4 * kUiStateWordCount;     // 268
constexpr std::size_t kChecksumOffset = kActiveSlotOffset + 4;                         // 272
static_assert(kChecksumOffset + 4 == kSessionChunkSize);
// No settings word of a valid chunk exceeds the largest scope window.
constexpr uint32_t kLargestSettingsWord = 2000;

// The settings in chunk order, so that reading and writing walk the same list.
constexpr uint32_t EditorUiState::*kUiStateFields[kUiStateWordCount] = {
    &EditorUiState::editorWidth,   &EditorUiState::syncGridDivisions,
    &EditorUiState::pointGridDivisions, &EditorUiState::scopeWindowMs,
    &EditorUiState::showReference, &EditorUiState::reserved1,
    &EditorUiState::reserved2,     &EditorUiState::selectedPoint,
};

bool isOneOf(uint32_t value, std::initializer_list<uint32_t> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// Standard CRC-32 (zlib, PNG, IEEE 802.3) of the bytes before the checksum field.
uint32_t sessionChecksum(const uint8_t* chunk) {
    // With a null buffer, zlib's crc32 returns the starting value for a new checksum. The next
    // call covers bytes 0 to 271, leaving out the checksum field itself.
    const uLong initial = crc32(0L, Z_NULL, 0);
    return static_cast<uint32_t>(crc32(initial, chunk, static_cast<uInt>(kChecksumOffset)));
}

// Relies on labBypass being the last parameter: copying the first 57 values drops exactly that
// one.
SessionSlotValues firstSessionValues(const nimbellab::ParameterValues& values) {
    SessionSlotValues slot{};
    std::copy_n(values.begin(), kSessionValueCount, slot.begin());
    return slot;
}

uint32_t clampedEditorWidth(uint32_t importedWidth) {
    // Zero is handled before clamping, which would turn it into the minimum: 0 gives 1120, while
    // 400 gives 560 and 2000 gives 1680.
    if (importedWidth == 0) return kDefaultEditorWidth;
    return std::clamp(importedWidth, kMinEditorWidth, kMaxEditorWidth);
}

bool decodeSessionChunkChecked(const uint8_t* data, std::size_t size, SessionRecord& out) {
    // The reads below use fixed offsets without further length checks, so the size must be
    // verified first.
    if (data == nullptr || size != kSessionChunkSize) return false;
    if (readLittleEndian32(data) != kSessionChunkTag) return false;
    if (readLittleEndian32(data + 4) != kSessionChunkVersion) return false;
    if (readLittleEndian32(data + kChecksumOffset) != sessionChecksum(data)) return false;

    SessionRecord record;
    for (int index = 0; index < kSessionValueCount; ++index) {
        record.otherSlotValues[index] = readLittleEndianFloat(data + kSessionValuesOffset + 4 * index);
        // A matching checksum shows only that the bytes are unchanged since it was computed, so
        // each value still needs its own check.
        if (!detail::isStorableNormalized(record.otherSlotValues[index])) return false;
    }
    // The inclusive bound is intended: the ninth word, at offset 236 + 32 = 268, is the active
    // slot, which follows directly after the eight settings.
    for (std::size_t word = 0; word <= kUiStateWordCount; ++word) {
        if (readLittleEndian32(data + kUiStateOffset + 4 * word) > kLargestSettingsWord) return false;
    }
    for (std::size_t field = 0; field < kUiStateWordCount; ++field)
        record.uiState.*kUiStateFields[field] = readLittleEndian32(data + kUiStateOffset + 4 * field);
    const uint32_t activeSlotWord = readLittleEndian32(data + kActiveSlotOffset);
    // A slot word of 2 is refused rather than read as slot B.
    if (!isValidEditorUiState(record.uiState) || activeSlotWord > 1) return false;
    record.activeSlot = activeSlotWord == 1;
    out = record;
    return true;
}

}  // namespace

// Applied both before writing and after reading, so the encoder can't produce settings that the
// decoder would refuse. Listed choices must match exactly: a scope window of 1500 fails although
// it lies between two valid ones.
bool isValidEditorUiState(const EditorUiState& ui) {
    return ui.editorWidth >= kMinEditorWidth && ui.editorWidth <= kMaxEditorWidth &&
           isOneOf(ui.syncGridDivisions, {0, 4, 8, 16}) && isOneOf(ui.pointGridDivisions, {0, 8, 16, 32}) &&
           isOneOf(ui.scopeWindowMs, {500, 1000, 2000}) && ui.showReference <= 1 && ui.reserved1 <= 6 &&
           ui.reserved2 <= 6 && ui.selectedPoint <= 11;
}

// Only the slot values need filling in; the settings and the active slot already get their
// defaults from the member initialisers.
SessionRecord defaultSessionRecord() {
    SessionRecord record;
    record.otherSlotValues = firstSessionValues(nimbellab::defaultParameterValues());
    return record;
}

bool encodeSessionChunk(const SessionRecord& record, SessionChunk& out) {
    if (!isValidEditorUiState(record.uiState)) return false;
    SessionChunk chunk{};
    writeLittleEndian32(chunk.data(), kSessionChunkTag);
    writeLittleEndian32(chunk.data() + 4, kSessionChunkVersion);
    for (int index = 0; index < kSessionValueCount; ++index) {
        if (!detail::isStorableNormalized(record.otherSlotValues[index])) return false;
        writeLittleEndianFloat(chunk.data() + kSessionValuesOffset + 4 * index, record.otherSlotValues[index]);
    }
    for (std::size_t field = 0; field < kUiStateWordCount; ++field)
        writeLittleEndian32(chunk.data() + kUiStateOffset + 4 * field, record.uiState.*kUiStateFields[field]);
    writeLittleEndian32(chunk.data() + kActiveSlotOffset, record.activeSlot ? 1u : 0u);
    // Must be the last write, since the checksum covers the tag, version, values, settings and
    // slot word before it.
    writeLittleEndian32(chunk.data() + kChecksumOffset, sessionChecksum(chunk.data()));
    out = chunk;
    return true;
}

// Turns any exception from the checked decoder into an ordinary failure, so callers have just one
// kind of error to handle.
bool decodeSessionChunk(const uint8_t* data, std::size_t size, SessionRecord& out) {
    try {
        return decodeSessionChunkChecked(data, size, out);
    } catch (...) {
        return false;
    }
}

SessionRecord sessionFromImage(const StateImage& image) {
    SessionRecord record;
    // An imported comparison slot is the one that was not playing; without one both slots
    // start out equal.
    record.otherSlotValues = firstSessionValues(image.comparisonPresent ? image.comparisonValues : image.values);
    // Without a comparison slot the result is slot A, whatever comparisonActiveIsB says.
    record.activeSlot = image.comparisonPresent && image.comparisonActiveIsB;
    // Only the width is adjusted. The other imported settings are copied as they are, and
    // encodeSessionChunk checks them before they can be written.
    record.uiState.editorWidth = clampedEditorWidth(image.importedWidth);
    record.uiState.syncGridDivisions = image.syncGridDivisions;
    record.uiState.pointGridDivisions = image.pointGridDivisions;
    record.uiState.scopeWindowMs = image.scopeWindowMs;
    record.uiState.showReference = image.showReference;
    record.uiState.reserved1 = image.reserved1;
    record.uiState.reserved2 = image.reserved2;
    // Set to the same value as the EditorUiState default instead of being taken from the image.
    record.uiState.selectedPoint = 1;
    return record;
}

bool readControllerStateStream(vst3::IBStream* stream, ControllerStateRead& out) {
    try {
        std::vector<uint8_t> bytes;
        if (!readStateStream(stream, bytes)) return false;
        ControllerStateRead read;
        // The length test guards the four-byte read; a shorter stream goes to the processor state
        // decoder instead.
        if (bytes.size() >= 4 && readLittleEndian32(bytes.data()) == kSessionChunkTag) {
            // A damaged session chunk is refused as a whole, never reinterpreted.
            if (!decodeSessionChunk(bytes.data(), bytes.size(), read.session)) return false;
            read.wasSessionChunk = true;
        } else {
            if (!decodeProcessorState(bytes.data(), bytes.size(), read.image)) return false;
            read.session = sessionFromImage(read.image);
        }
        // Reached only after one of the decoders has succeeded, so a failed read can't leave out
        // half replaced.
        out = std::move(read);
        return true;
    } catch (...) {
        return false;
    }
}

bool writeSessionChunk(vst3::IBStream* stream, const SessionRecord& record) {
    SessionChunk chunk{};
    // The encoder runs first, so an invalid record fails before anything is written to the stream.
    return encodeSessionChunk(record, chunk) && writeFully(stream, chunk.data(), chunk.size());
}

}  // namespace zavo::nimbelcompat
