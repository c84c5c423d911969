#pragma once
// The edit controller's own state: the A/B session record (the values of the slot that is
// not playing, which slot plays, and the editor's persisted settings) in the 276-byte
// "ZNU1" session chunk, protected by a CRC-32.
//
// Usage from the controller:
//   getState:           SessionChunk chunk;
//                       if (!encodeSessionChunk(record, chunk) ||
//                           !writeFully(stream, chunk.data(), chunk.size())) -> kResultFalse
//                       (or simply writeSessionChunk(stream, record))
//   setState:           ControllerStateRead read;
//                       if (!readControllerStateStream(stream, read)) -> kResultFalse, no change
//                       read.session is the record to adopt; read.wasSessionChunk tells whether
//                       the stream held a session chunk (read.image is then a fresh image) or a
//                       processor state (read.image is its decoded form).
//   setComponentState:  decodeProcessorState(...) and then sessionFromImage(image).

#include <array>
#include <cstddef>
#include <cstdint>

#include "parameters/ParameterTable.h"
#include "state/StateImage.h"
#include "vst3/stream.h"

namespace zavo::nimbelcompat {

// The editor's eight persisted settings, in chunk order.
struct EditorUiState {
    uint32_t editorWidth = 1120;       // 560..1680 pixels
    uint32_t syncGridDivisions = 0;    // 0 (free), 4, 8, 16
    uint32_t pointGridDivisions = 0;   // 0 (free), 8, 16, 32
    uint32_t scopeWindowMs = 2000;     // 500, 1000, 2000; written back as read
    uint32_t showReference = 0;        // 0, 1
    uint32_t reserved1 = 0;            // 0..6; written back as read
    uint32_t reserved2 = 0;            // 0..6; written back as read
    uint32_t selectedPoint = 1;        // 0..11

    friend bool operator==(const EditorUiState&, const EditorUiState&) = default;
};

inline constexpr uint32_t kMinEditorWidth = 560;
inline constexpr uint32_t kMaxEditorWidth = 1680;
inline constexpr uint32_t kDefaultEditorWidth = 1120;

bool isValidEditorUiState(const EditorUiState& ui);

// Every parameter but labBypass, which is never part of an A/B slot.
inline constexpr int kSessionValueCount = nimbellab::kParameterCount - 1;  // 57
static_assert(nimbellab::kLabBypass == kSessionValueCount, "labBypass must be the last row");
using SessionSlotValues = std::array<float, kSessionValueCount>;

struct SessionRecord {
    SessionSlotValues otherSlotValues{};  // the slot that is not playing
    EditorUiState uiState;
    bool activeSlot = false;  // false: slot A plays, true: slot B plays

    friend bool operator==(const SessionRecord&, const SessionRecord&) = default;
};

// The record of a new controller: both slots at the defaults, slot A playing.
SessionRecord defaultSessionRecord();

inline constexpr std::size_t kSessionChunkSize = 276;
using SessionChunk = std::array<uint8_t, kSessionChunkSize>;

// Fails (out untouched) when the settings are out of range or a value is not finite or
// outside [0, 1].
bool encodeSessionChunk(const SessionRecord& record, SessionChunk& out);

// Strict: the exact length, tag, version, checksum and every field must be right; out is
// left untouched on failure. Values come out as stored.
bool decodeSessionChunk(const uint8_t* data, std::size_t size, SessionRecord& out);

// The session implied by a processor state: the imported comparison slot if there was one
// (else the current values), the imported editor settings with the width clamped.
SessionRecord sessionFromImage(const StateImage& image);

struct ControllerStateRead {
    SessionRecord session = defaultSessionRecord();
    StateImage image;              // fresh when the stream held a session chunk
    bool wasSessionChunk = false;
};

// Reads a controller state stream: a session chunk, or a processor state in its place.
// A stream that starts with "ZNU1" must be a valid session chunk; it is never retried as a
// processor state. out is left untouched on failure. Never throws.
bool readControllerStateStream(vst3::IBStream* stream, ControllerStateRead& out);

// Encodes the record and writes the whole chunk to the stream.
bool writeSessionChunk(vst3::IBStream* stream, const SessionRecord& record);

}  // namespace zavo::nimbelcompat
