// Basic types, result codes, interface IDs and FUnknown of the VST 3 binary interface.
//
// Everything that differs between Windows and Linux on x86-64 is decided here, once:
// the result code values, the byte order of 16-byte IDs and the method macro.
// Record layouts are identical on both platforms; every header checks its records
// with static_asserts right beside them.
//
// Conventions of this layer (all headers):
// - Each interface carries its ID as `static constexpr InterfaceId kIid`. (Not `iid`:
//   that name would be shadowed by the `iid` parameter of every queryInterface override.)
// - Parameters that are C++ references in the binary contract are declared as pointers,
//   which is the same ABI and lets implementations reject a null a host might pass.
// - Interfaces hold pure virtual methods in vtable slot order, no data, no overloads and a
//   protected non-virtual destructor (a virtual one would add vtable slots). Objects are
//   destroyed through `release`, never through an interface pointer; implementation
//   classes should be `final` or declare their own virtual destructor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Method macro for interface declarations. x86-64 has a single calling convention per
// platform (Windows ignores __stdcall there), so it is empty on both.
#define VST3_API

namespace vst3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using char8 = char;
using uchar = unsigned char;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TSize = int64;
using TPtrInt = std::uint64_t;
using TBool = uint8;  // 0 false, anything else true
using tresult = int32;

using char16 = char16_t;  // UTF-16 code unit; wchar_t is 4 bytes on Linux
using TChar = char16;
using String128 = TChar[128];  // zero-terminated inside the 128 units
using CString = const char8*;
using FIDString = const char8*;
using TUID = char[16];

using UCoord = int32;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using KnobMode = int32;
using ParamID = uint32;
using ParamValue = double;  // normalized 0..1
using CtrlNumber = int16;
using TQuarterNotes = double;
using TSamples = int64;
using ColorSpec = uint32;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using SpeakerArrangement = uint64;  // bit set of speakers
using Speaker = uint64;

static_assert(sizeof(TBool) == 1 && sizeof(char16) == 2 && sizeof(tresult) == 4);
static_assert(sizeof(String128) == 256 && sizeof(TUID) == 16);
static_assert(sizeof(ParamValue) == 8 && sizeof(TSamples) == 8 && sizeof(SpeakerArrangement) == 8);
static_assert(sizeof(void*) == 8, "this layer describes the x86-64 binary interface only");

// --- Result codes -----------------------------------------------------------------------
// Only ok/true (0) and false (1) agree across platforms; Windows uses COM HRESULT values.
#ifdef _WIN32
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);      // E_NOINTERFACE
inline constexpr tresult kResultOk = 0;                                          // S_OK
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;                                       // S_FALSE
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);  // E_INVALIDARG
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);   // E_NOTIMPL
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);    // E_FAIL
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);   // E_UNEXPECTED
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);      // E_OUTOFMEMORY
#else
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif

// --- 16-byte IDs ------------------------------------------------------------------------
// IDs are written as four 32-bit words l1 l2 l3 l4. Windows lays them out as a COM GUID
// (Data1 = l1 and Data2/Data3 = the halves of l2, little-endian; l3 and l4 big-endian);
// Linux stores all four words big-endian.
enum class IdByteOrder { comGuid, bigEndianWords };

#ifdef _WIN32
inline constexpr IdByteOrder kPlatformIdByteOrder = IdByteOrder::comGuid;
#else
inline constexpr IdByteOrder kPlatformIdByteOrder = IdByteOrder::bigEndianWords;
#endif

// The 16 bytes hosts compare; layout-compatible with TUID, so `bytes` can be passed
// wherever a TUID is expected.
struct InterfaceId {
    char bytes[16];
};
static_assert(sizeof(InterfaceId) == 16 && alignof(InterfaceId) == 1);

struct IdWords {
    uint32 l1, l2, l3, l4;
};

namespace detail {
constexpr char byteOf(uint32 word, int shift) { return static_cast<char>((word >> shift) & 0xFFu); }
constexpr uint32 wordByte(const InterfaceId& id, int index, int shift) {
    return static_cast<uint32>(static_cast<unsigned char>(id.bytes[index])) << shift;
}
}  // namespace detail

constexpr InterfaceId makeIdInOrder(IdByteOrder order, uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
    using detail::byteOf;
    InterfaceId id{};
    if (order == IdByteOrder::comGuid) {
        const char head[8] = {byteOf(l1, 0),  byteOf(l1, 8), byteOf(l1, 16), byteOf(l1, 24),
                              byteOf(l2, 16), byteOf(l2, 24), byteOf(l2, 0), byteOf(l2, 8)};
        for (int i = 0; i < 8; ++i) id.bytes[i] = head[i];
    } else {
        const uint32 words[2] = {l1, l2};
        for (int i = 0; i < 8; ++i) id.bytes[i] = byteOf(words[i / 4], 24 - 8 * (i % 4));
    }
    const uint32 tail[2] = {l3, l4};  // big-endian on every platform
    for (int i = 0; i < 8; ++i) id.bytes[8 + i] = byteOf(tail[i / 4], 24 - 8 * (i % 4));
    return id;
}

constexpr InterfaceId makeId(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
    return makeIdInOrder(kPlatformIdByteOrder, l1, l2, l3, l4);
}

// Recovers the four words from bytes laid out in this platform's order.
constexpr IdWords idWords(const InterfaceId& id) {
    using detail::wordByte;
    const auto bigEndianWord = [&id](int first) {
        return wordByte(id, first, 24) | wordByte(id, first + 1, 16) | wordByte(id, first + 2, 8) |
               wordByte(id, first + 3, 0);
    };
    IdWords words{0, 0, bigEndianWord(8), bigEndianWord(12)};
    if (kPlatformIdByteOrder == IdByteOrder::comGuid) {
        words.l1 = wordByte(id, 0, 0) | wordByte(id, 1, 8) | wordByte(id, 2, 16) | wordByte(id, 3, 24);
        words.l2 = wordByte(id, 4, 16) | wordByte(id, 5, 24) | wordByte(id, 6, 0) | wordByte(id, 7, 8);
    } else {
        words.l1 = bigEndianWord(0);
        words.l2 = bigEndianWord(4);
    }
    return words;
}

// The text form hosts and moduleinfo.json use: 32 upper-case hex digits of l1 l2 l3 l4,
// identical on every platform. The array holds a terminating zero.
constexpr std::array<char, 33> idToHex(const InterfaceId& id) {
    constexpr char digits[] = "0123456789ABCDEF";
    const IdWords words = idWords(id);
    const uint32 ordered[4] = {words.l1, words.l2, words.l3, words.l4};
    std::array<char, 33> text{};
    for (int i = 0; i < 32; ++i) text[i] = digits[(ordered[i / 8] >> (28 - 4 * (i % 8))) & 0xFu];
    text[32] = '\0';
    return text;
}

// Compares all 16 bytes; a null pointer (a host passing no ID) never matches.
inline bool sameId(const void* candidate, const InterfaceId& id) {
    return candidate != nullptr && std::memcmp(candidate, id.bytes, sizeof id.bytes) == 0;
}

inline bool operator==(const InterfaceId& a, const InterfaceId& b) { return sameId(a.bytes, b); }

// Writes an ID into a TUID out-parameter (e.g. getControllerClassId).
inline void copyId(const InterfaceId& id, TUID destination) {
    std::memcpy(destination, id.bytes, sizeof id.bytes);
}

// --- FUnknown ---------------------------------------------------------------------------
class FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

    // On success *obj holds one reference for the caller; on failure *obj is null.
    virtual tresult VST3_API queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 VST3_API addRef() = 0;   // returns the new count
    virtual uint32 VST3_API release() = 0;  // returns the new count; the object dies at 0

protected:
    ~FUnknown() = default;
};

}  // namespace vst3
