// Event family: IEventList and the Event record it carries (notes, data, expressions).
#pragma once

#include "vst3/base.h"

namespace vst3 {

using NoteExpressionTypeID = uint32;
using NoteExpressionValue = double;

// Both bounds lie below -1, so an ID made up from this range can't be mistaken for the -1 that
// marks a note without an ID, nor for a non-negative one.
inline constexpr int32 kMinPluginNoteId = -10000;  // noteIds a plug-in may make up itself
inline constexpr int32 kMaxPluginNoteId = -1000;

#pragma pack(push, 16)

// The two 2-byte fields share the first four bytes and four 4-byte fields follow, which gives 4 +
// 16 = 20 bytes with no padding.
struct NoteOnEvent {
    int16 channel;
    int16 pitch;  // 0..127
    float tuning;  // cents
    float velocity;  // 0..1
    int32 length;  // samples, 0 if unknown
    int32 noteId;  // -1 if none
};
// These records cross a binary boundary between separately built modules. The asserts stop the
// build when a field is moved, resized or inserted, instead of letting the two sides read
// different bytes.
static_assert(sizeof(NoteOnEvent) == 20 && alignof(NoteOnEvent) == 4);
static_assert(offsetof(NoteOnEvent, channel) == 0);
static_assert(offsetof(NoteOnEvent, pitch) == 2);
static_assert(offsetof(NoteOnEvent, tuning) == 4);
static_assert(offsetof(NoteOnEvent, velocity) == 8);
static_assert(offsetof(NoteOnEvent, length) == 12);
static_assert(offsetof(NoteOnEvent, noteId) == 16);

// The order differs from NoteOnEvent: tuning sits at 12 here but at 4 there, and there is no
// length. Copy between the two field by field, not as raw memory.
struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};
static_assert(sizeof(NoteOffEvent) == 16 && alignof(NoteOffEvent) == 4);
static_assert(offsetof(NoteOffEvent, channel) == 0);
static_assert(offsetof(NoteOffEvent, pitch) == 2);
static_assert(offsetof(NoteOffEvent, velocity) == 4);
static_assert(offsetof(NoteOffEvent, noteId) == 8);
static_assert(offsetof(NoteOffEvent, tuning) == 12);

// Copying this record copies the pointer, not the data. A receiver that needs the bytes later must
// copy size bytes into its own storage.
struct DataEvent {
    static constexpr uint32 kMidiSysEx = 0;  // type

    uint32 size;
    uint32 type;
    const uint8* bytes;  // owned by the sender
};
// The size counts on 8-byte pointers: 4 + 4 + 8 = 16. With 4-byte pointers the record would be 12
// bytes and this assert would fail to compile.
static_assert(sizeof(DataEvent) == 16 && alignof(DataEvent) == 8);
static_assert(offsetof(DataEvent, size) == 0);
static_assert(offsetof(DataEvent, type) == 4);
static_assert(offsetof(DataEvent, bytes) == 8);

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};
static_assert(sizeof(PolyPressureEvent) == 12 && alignof(PolyPressureEvent) == 4);
static_assert(offsetof(PolyPressureEvent, channel) == 0);
static_assert(offsetof(PolyPressureEvent, pitch) == 2);
static_assert(offsetof(PolyPressureEvent, pressure) == 4);
static_assert(offsetof(PolyPressureEvent, noteId) == 8);

// With no channel or pitch here, noteId is the only field that ties the value to a note. The two
// 4-byte fields put the double at offset 8, its natural alignment.
struct NoteExpressionValueEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    NoteExpressionValue value;
};
static_assert(sizeof(NoteExpressionValueEvent) == 16 && alignof(NoteExpressionValueEvent) == 8);
static_assert(offsetof(NoteExpressionValueEvent, typeId) == 0);
static_assert(offsetof(NoteExpressionValueEvent, noteId) == 4);
static_assert(offsetof(NoteExpressionValueEvent, value) == 8);

// textLen ends at 12, but the pointer needs an 8-byte boundary, so four padding bytes follow and
// the record takes 24 bytes, the largest of the payloads.
struct NoteExpressionTextEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};
static_assert(sizeof(NoteExpressionTextEvent) == 24 && alignof(NoteExpressionTextEvent) == 8);
static_assert(offsetof(NoteExpressionTextEvent, typeId) == 0);
static_assert(offsetof(NoteExpressionTextEvent, noteId) == 4);
static_assert(offsetof(NoteExpressionTextEvent, textLen) == 8);
static_assert(offsetof(NoteExpressionTextEvent, text) == 16);

// Four 2-byte fields fill exactly eight bytes, so the pointer follows without padding. textLen is
// 16 bits wide here, not 32 as in NoteExpressionTextEvent, so it can't exceed 65535.
struct ChordEvent {
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};
static_assert(sizeof(ChordEvent) == 16 && alignof(ChordEvent) == 8);
static_assert(offsetof(ChordEvent, root) == 0);
static_assert(offsetof(ChordEvent, bassNote) == 2);
static_assert(offsetof(ChordEvent, mask) == 4);
static_assert(offsetof(ChordEvent, textLen) == 6);
static_assert(offsetof(ChordEvent, text) == 8);

// Without a bassNote the 2-byte fields end at 6, and two padding bytes bring the pointer to 8. The
// mask is therefore at 2, not at 4 as in ChordEvent.
struct ScaleEvent {
    int16 root;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};
static_assert(sizeof(ScaleEvent) == 16 && alignof(ScaleEvent) == 8);
static_assert(offsetof(ScaleEvent, root) == 0);
static_assert(offsetof(ScaleEvent, mask) == 2);
static_assert(offsetof(ScaleEvent, textLen) == 4);
static_assert(offsetof(ScaleEvent, text) == 8);

// Single bytes throughout, hence alignment 1. The signed fields still hold the full 0..127 range
// of a MIDI data byte.
struct LegacyMIDICCOutEvent {
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};
static_assert(sizeof(LegacyMIDICCOutEvent) == 4 && alignof(LegacyMIDICCOutEvent) == 1);
static_assert(offsetof(LegacyMIDICCOutEvent, controlNumber) == 0);
static_assert(offsetof(LegacyMIDICCOutEvent, channel) == 1);
static_assert(offsetof(LegacyMIDICCOutEvent, value) == 2);
static_assert(offsetof(LegacyMIDICCOutEvent, value2) == 3);

// Check type before touching the union, since nothing else tells which member is valid. Reading
// noteOn from a note-off, for example, would take the bytes of noteId at payload offset 8 as the
// velocity.
struct Event {
    // flags
    static constexpr uint16 kIsLive = 1;
    static constexpr uint16 kUserReserved1 = 0x4000;
    static constexpr uint16 kUserReserved2 = 0x8000;
    // type: selects the member of the payload union
    static constexpr uint16 kNoteOnEvent = 0;
    static constexpr uint16 kNoteOffEvent = 1;
    static constexpr uint16 kDataEvent = 2;
    static constexpr uint16 kPolyPressureEvent = 3;
    static constexpr uint16 kNoteExpressionValueEvent = 4;
    static constexpr uint16 kNoteExpressionTextEvent = 5;
    static constexpr uint16 kChordEvent = 6;
    static constexpr uint16 kScaleEvent = 7;
    // The largest uint16, far from the run 0 to 7, so type can't index a small table directly.
    static constexpr uint16 kLegacyMIDICCOutEvent = 65535;

    int32 busIndex;
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    // type ends at 20, and the pointers and doubles inside need 8-byte alignment, so the payload
    // starts at 24. With its largest member of 24 bytes, Event comes to 48.
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};
static_assert(sizeof(Event) == 48 && alignof(Event) == 8);
static_assert(offsetof(Event, busIndex) == 0);
static_assert(offsetof(Event, sampleOffset) == 4);
static_assert(offsetof(Event, ppqPosition) == 8);
static_assert(offsetof(Event, flags) == 16);
static_assert(offsetof(Event, type) == 18);
static_assert(offsetof(Event, noteOn) == 24);
static_assert(offsetof(Event, noteOff) == 24);
static_assert(offsetof(Event, data) == 24);
static_assert(offsetof(Event, polyPressure) == 24);
static_assert(offsetof(Event, noteExpressionValue) == 24);
static_assert(offsetof(Event, noteExpressionText) == 24);
static_assert(offsetof(Event, chord) == 24);
static_assert(offsetof(Event, scale) == 24);
static_assert(offsetof(Event, midiCCOut) == 24);

#pragma pack(pop)

// The order of the methods is the binary contract: the three of FUnknown take slots 0 to 2, so
// numbering starts at 3. Reordering or inserting a method would make callers reach the wrong
// function.
class IEventList : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

    virtual int32 VST3_API getEventCount() = 0;                   // slot 3
    // The caller supplies the Event. Pointers in its payload, such as data.bytes, still refer to
    // memory the caller doesn't own.
    virtual tresult VST3_API getEvent(int32 index, Event* e) = 0;  // slot 4 (out)
    virtual tresult VST3_API addEvent(Event* e) = 0;               // slot 5

protected:
    // Protected and non-virtual: it prevents delete through the interface and adds no vtable
    // entry, which would shift the slots. Lifetime is governed by reference counting.
    ~IEventList() = default;
};

}  // namespace vst3
