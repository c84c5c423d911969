// The controller's session chunk "ZNU1", the session derived from a processor state, and
// the controller state stream that accepts either.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "state/ControllerState.h"
#include "state/StateTestHelpers.h"
#include "support/MemoryStream.h"

namespace {

using namespace nimbeltest;
using namespace zavo::nimbelcompat;
using zavo::nimbellab::defaultParameterValues;
using zavo::nimbellab::ParameterValues;

// The tag and version take 8 bytes and the 57 slot values 228, which puts the settings at 236.
// Eight settings words of 4 bytes lead to the active slot at 268, and its word to the checksum at
// 272. With the checksum's own 4 bytes the chunk is 276 long.
constexpr std::size_t kUiOffset = 236;
constexpr std::size_t kActiveSlotOffset = 268;
constexpr std::size_t kChecksumOffset = 272;

// The standard CRC-32 worked bit by bit, independent of the library the code uses.
uint32_t referenceCrc32(const uint8_t* data, std::size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // This is the reflected form, low bit first: when the bit shifted out is 1, the polynomial
        // is folded in. The register starts with all bits set and is inverted at the end, and both
        // steps are part of the standard result.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB88320u : 0u);
    }
    return ~crc;
}

// A refused record fails the test through EXPECT but still returns a chunk, so callers can use the
// result inside expressions.
Bytes encoded(const SessionRecord& record) {
    SessionChunk chunk{};
    EXPECT_TRUE(encodeSessionChunk(record, chunk));
    return Bytes(chunk.begin(), chunk.end());
}

// Patches a field and seals the chunk again, so that the field check, not the checksum,
// is what a test exercises.
Bytes resealed(Bytes chunk, std::size_t offset, uint32_t word) {
    // The word has to be written before the sum is taken over the first 272 bytes. The chunk is
    // passed by value, so the caller's good copy stays intact for the next case.
    putWord(chunk, offset, word);
    putWord(chunk, kChecksumOffset, referenceCrc32(chunk.data(), kChecksumOffset));
    return chunk;
}

// Each of the eight settings and the active slot differ from their defaults, so a field that was
// dropped or left at its default breaks the round trip.
SessionRecord unusualRecord() {
    SessionRecord record = defaultSessionRecord();
    const ParameterValues values = randomGridValues(21);
    // The parameter set is longer than a slot, so the copy stops at kSessionValueCount.
    std::copy_n(values.begin(), kSessionValueCount, record.otherSlotValues.begin());
    record.otherSlotValues[4] = 0.123456f;  // off the grid: session values are kept as stored
    record.uiState = {1680, 16, 32, 500, 1, 6, 6, 11};
    record.activeSlot = true;
    return record;
}

// The width of 999 and the values of 0.5 are storable but differ from the default record, so a
// decoder that writes to its output before refusing a chunk is noticed.
SessionRecord sentinelRecord() {
    SessionRecord record = defaultSessionRecord();
    record.uiState.editorWidth = 999;
    record.otherSlotValues.fill(0.5f);
    return record;
}

TEST(SessionChunk, DefaultRecordLayoutAndRoundTrip) {
    const SessionRecord record = defaultSessionRecord();
    const ParameterValues defaults = defaultParameterValues();
    EXPECT_TRUE(std::equal(record.otherSlotValues.begin(), record.otherSlotValues.end(), defaults.begin()));

    const Bytes chunk = encoded(record);
    ASSERT_EQ(chunk.size(), 276u);
    EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "ZNU1");
    EXPECT_EQ(wordAt(chunk, 4), 1u);
    // The nine words are the eight settings in the order of EditorUiState, followed by the active
    // slot, whose word lies at 236 + 4 * 8 = 268.
    const uint32_t expectedWords[] = {1120, 0, 0, 2000, 0, 0, 0, 1, 0};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(wordAt(chunk, kUiOffset + 4 * i), expectedWords[i]) << "word " << i;
    for (int index = 0; index < kSessionValueCount; ++index) EXPECT_EQ(floatAt(chunk, 8 + 4 * index), defaults[index]);
    EXPECT_EQ(wordAt(chunk, kChecksumOffset), referenceCrc32(chunk.data(), kChecksumOffset));

    // Decoding over a record that already differs shows that the width and slot values come from
    // the chunk and weren't just defaults left in place.
    SessionRecord decoded = sentinelRecord();
    ASSERT_TRUE(decodeSessionChunk(chunk.data(), chunk.size(), decoded));
    EXPECT_EQ(decoded, record);
}

TEST(SessionChunk, NonDefaultRecordRoundTripsExactly) {
    const SessionRecord record = unusualRecord();
    const Bytes chunk = encoded(record);
    SessionRecord decoded;
    ASSERT_TRUE(decodeSessionChunk(chunk.data(), chunk.size(), decoded));
    EXPECT_EQ(decoded, record);
}

TEST(SessionChunk, EncoderRefusesRecordsThatCannotBeStored) {
    struct Case {
        const char* name;
        void (*spoil)(SessionRecord&);
    };
    // Each entry spoils one field of an otherwise valid record, so a refusal can be traced to that
    // field. The widths lie one step outside 560 to 1680, and index 56 is the last slot value. The
    // point grid refuses 4 although the sync grid accepts it, so the two need separate lists.
    const Case cases[] = {
        {"width 559", [](SessionRecord& r) { r.uiState.editorWidth = 559; }},
        {"width 1681", [](SessionRecord& r) { r.uiState.editorWidth = 1681; }},
        {"sync grid 12", [](SessionRecord& r) { r.uiState.syncGridDivisions = 12; }},
        {"point grid 4", [](SessionRecord& r) { r.uiState.pointGridDivisions = 4; }},
        {"scope 1500", [](SessionRecord& r) { r.uiState.scopeWindowMs = 1500; }},
        {"show reference 2", [](SessionRecord& r) { r.uiState.showReference = 2; }},
        {"reserved1 7", [](SessionRecord& r) { r.uiState.reserved1 = 7; }},
        {"reserved2 7", [](SessionRecord& r) { r.uiState.reserved2 = 7; }},
        {"selected point 12", [](SessionRecord& r) { r.uiState.selectedPoint = 12; }},
        {"NaN value", [](SessionRecord& r) { r.otherSlotValues[56] = std::numeric_limits<float>::quiet_NaN(); }},
        {"value above 1", [](SessionRecord& r) { r.otherSlotValues[0] = 1.5f; }},
        {"negative value", [](SessionRecord& r) { r.otherSlotValues[20] = -0.25f; }},
    };
    for (const Case& c : cases) {
        SessionRecord record = defaultSessionRecord();
        c.spoil(record);
        SessionChunk chunk{};
        // The fill value shows whether the encoder began writing before it had finished checking.
        chunk.fill(0xCD);
        EXPECT_FALSE(encodeSessionChunk(record, chunk)) << c.name;
        EXPECT_EQ(chunk[0], 0xCD) << c.name;
    }
}

TEST(SessionChunk, DecoderRejectsDamagedOrOutOfRangeChunks) {
    const Bytes good = encoded(defaultSessionRecord());
    Bytes wrongChecksum = good;
    // Flipping one bit guarantees a stored sum that differs from the right one, whatever that is.
    putWord(wrongChecksum, kChecksumOffset, wordAt(good, kChecksumOffset) ^ 1u);
    Bytes wrongTag = good;
    wrongTag[3] = '2';
    Bytes nanValue = good;
    putFloat(nanValue, 8, std::numeric_limits<float>::quiet_NaN());
    // Version 1 is already in place, so this call changes nothing but the checksum. Without it the
    // NaN would be refused for its sum and the value check would never be reached.
    nanValue = resealed(nanValue, 4, 1);
    Bytes valueAboveOne = good;
    // Index 56 puts the bad float at byte 232, directly before the settings, so a value loop that
    // ends one short would let it through.
    putFloat(valueAboveOne, 8 + 4 * 56, 1.25f);
    valueAboveOne = resealed(valueAboveOne, 4, 1);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The length has to match exactly, so one byte more fails just as one byte less does. Most of
    // the field cases are resealed, which leaves the field itself as the reason for refusal. The
    // values near 2^32 and 2^31 would turn negative if they were read as signed numbers.
    const Case cases[] = {
        {"277 bytes", concat({good, {0}})},
        {"275 bytes", Bytes(good.begin(), good.end() - 1)},
        {"empty", {}},
        {"version 2", resealed(good, 4, 2)},
        {"version 0", resealed(good, 4, 0)},
        {"wrong tag", resealed(wrongTag, 4, 1)},
        {"wrong checksum", wrongChecksum},
        {"NaN value", nanValue},
        {"value above 1", valueAboveOne},
        {"width 559", resealed(good, kUiOffset, 559)},
        {"width 1681", resealed(good, kUiOffset, 1681)},
        {"width 2^32 - 1", resealed(good, kUiOffset, 0xFFFFFFFFu)},
        {"sync grid 2", resealed(good, kUiOffset + 4, 2)},
        {"point grid 12", resealed(good, kUiOffset + 8, 12)},
        {"scope 1500", resealed(good, kUiOffset + 12, 1500)},
        {"scope 2001", resealed(good, kUiOffset + 12, 2001)},
        {"show reference 2", resealed(good, kUiOffset + 16, 2)},
        {"reserved1 7", resealed(good, kUiOffset + 20, 7)},
        {"reserved2 2^31", resealed(good, kUiOffset + 24, 0x80000000u)},
        {"selected point 12", resealed(good, kUiOffset + 28, 12)},
        {"active slot 2", resealed(good, kActiveSlotOffset, 2)},
        {"active slot 2^32 - 1", resealed(good, kActiveSlotOffset, 0xFFFFFFFFu)},
    };
    for (const Case& c : cases) {
        SessionRecord out = sentinelRecord();
        // An empty vector may return a null data pointer, so the decoder has to check the size
        // before it reads the tag.
        EXPECT_FALSE(decodeSessionChunk(c.bytes.data(), c.bytes.size(), out)) << c.name;
        EXPECT_EQ(out, sentinelRecord()) << c.name;
    }
}

TEST(SessionChunk, EverySingleFlippedBitIsRejected) {
    const Bytes good = encoded(unusualRecord());
    // All 2208 bits are tried without resealing. A flip before byte 272 changes the computed sum,
    // because CRC-32 detects any single-bit error, and a flip after it changes the stored one.
    for (std::size_t bit = 0; bit < 8 * good.size(); ++bit) {
        Bytes damaged = good;
        damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        SessionRecord out;
        EXPECT_FALSE(decodeSessionChunk(damaged.data(), damaged.size(), out)) << "bit " << bit;
    }
}

TEST(SessionChunk, EveryAllowedSettingIsAcceptedBothWays) {
    // The pointer to member lets one loop set any of the settings by name, which requires them all
    // to be uint32_t.
    struct Field {
        uint32_t EditorUiState::*member;
        std::vector<uint32_t> allowed;
    };
    // These lists are the counterpart of the refusal cases: 560 and 1680 must pass where 559 and
    // 1681 fail. Both directions are tested, since an encoder stricter or looser than the decoder
    // could lose a session.
    const Field fields[] = {
        {&EditorUiState::editorWidth, {560, 561, 1120, 1679, 1680}},
        {&EditorUiState::syncGridDivisions, {0, 4, 8, 16}},
        {&EditorUiState::pointGridDivisions, {0, 8, 16, 32}},
        {&EditorUiState::scopeWindowMs, {500, 1000, 2000}},
        {&EditorUiState::showReference, {0, 1}},
        {&EditorUiState::reserved1, {0, 3, 6}},
        {&EditorUiState::reserved2, {0, 6}},
        {&EditorUiState::selectedPoint, {0, 5, 11}},
    };
    for (const Field& field : fields) {
        for (uint32_t value : field.allowed) {
            // A fresh record for each value keeps the other settings at their defaults, so a
            // failure belongs to the value printed.
            SessionRecord record = defaultSessionRecord();
            record.uiState.*field.member = value;
            SessionChunk chunk{};
            ASSERT_TRUE(encodeSessionChunk(record, chunk)) << value;
            SessionRecord decoded;
            ASSERT_TRUE(decodeSessionChunk(chunk.data(), chunk.size(), decoded)) << value;
            EXPECT_EQ(decoded, record) << value;
        }
    }
}

// --- Session from a processor state ---------------------------------------------------

TEST(SessionFromImage, WidthIsClampedAndDefaultsWhenNoneWasImported) {
    // Zero stands for no imported width and gives 1120, while 1 is a real width and is raised to
    // 560. The largest 32-bit value must come down to 1680, which a signed comparison would miss
    // by taking it for -1.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1120}, {1, 560}, {300, 560}, {560, 560}, {900, 900},
                                                   {1680, 1680}, {2000, 1680}, {0xFFFFFFFFu, 1680}};
    for (const auto& [imported, expected] : cases) {
        StateImage image;
        image.importedWidth = imported;
        EXPECT_EQ(sessionFromImage(image).uiState.editorWidth, expected) << imported;
    }
}

TEST(SessionFromImage, TakesTheComparisonSlotOnlyWhenOneWasImported) {
    StateImage image;
    image.values = randomGridValues(1);
    image.comparisonValues = randomGridValues(2);
    image.comparisonActiveIsB = true;  // means nothing without a comparison
    image.syncGridDivisions = 16;
    image.pointGridDivisions = 8;
    image.scopeWindowMs = 1000;
    image.showReference = 1;
    image.reserved1 = 3;
    image.reserved2 = 4;

    // With no comparison marked present, the other slot starts as a copy of the current values,
    // and the active flag set above is ignored.
    SessionRecord withoutComparison = sessionFromImage(image);
    EXPECT_TRUE(std::equal(withoutComparison.otherSlotValues.begin(), withoutComparison.otherSlotValues.end(),
                           image.values.begin()));
    EXPECT_FALSE(withoutComparison.activeSlot);
    // The width of 1120 and the selected point of 1 are defaults; the six settings between them
    // come from the image.
    EXPECT_EQ(withoutComparison.uiState, (EditorUiState{1120, 16, 8, 1000, 1, 3, 4, 1}));

    // Changing this one flag switches both the source of the values and the active slot, though
    // the comparison data was there all along.
    image.comparisonPresent = true;
    const SessionRecord withComparison = sessionFromImage(image);
    EXPECT_TRUE(std::equal(withComparison.otherSlotValues.begin(), withComparison.otherSlotValues.end(),
                           image.comparisonValues.begin()));
    EXPECT_TRUE(withComparison.activeSlot);
}

// --- Controller state stream ------------------------------------------------------------

bool readFrom(const Bytes& bytes, ControllerStateRead& out) {
    // A new stream for each call means that reading starts at the first byte.
    MemoryStream stream(bytes);
    return readControllerStateStream(&stream, out);
}

TEST(ControllerStateStream, SessionChunkIsReadAsIs) {
    const SessionRecord record = unusualRecord();
    MemoryStream stream;
    // With pieces of at most 100 bytes, a chunk of 276 needs at least three writes, so the writer
    // has to carry on after a partial one.
    stream.setWritePieceLimit(100);
    ASSERT_TRUE(writeSessionChunk(&stream, record));
    ASSERT_EQ(stream.bytes(), encoded(record));

    ControllerStateRead read;
    // The stale width shows that reading a session chunk also replaces the image, which would
    // otherwise keep data from an earlier read.
    read.image.importedWidth = 5;
    ASSERT_TRUE(readFrom(stream.bytes(), read));
    EXPECT_TRUE(read.wasSessionChunk);
    EXPECT_EQ(read.session, record);
    EXPECT_EQ(read.image.importedWidth, 0u) << "the image must be a fresh one";
    EXPECT_EQ(read.image.values, defaultParameterValues());
}

TEST(ControllerStateStream, BareParameterChunkGivesDefaultSettingsAndQuantizedValues) {
    // Parameter 1 moves in thirds: 0.49 * 3 = 1.47, which rounds to 1 and so gives 1/3. Values
    // from a parameter chunk are snapped like this, unlike those of a session chunk.
    Bytes chunk = chunkWithValueAt(1, 0.49f);
    // Slots end at index 56, so the value at 57 must show up in the image and nowhere in the
    // session.
    putFloat(chunk, 8 + 4 * 57, 1.0f);  // labBypass is not part of a slot
    ControllerStateRead read;
    ASSERT_TRUE(readFrom(chunk, read));
    EXPECT_FALSE(read.wasSessionChunk);
    EXPECT_EQ(read.session.uiState, EditorUiState{});
    EXPECT_FALSE(read.session.activeSlot);
    EXPECT_EQ(read.session.otherSlotValues[1], 1.0f / 3.0f);
    for (int index = 0; index < kSessionValueCount; ++index)
        EXPECT_EQ(read.session.otherSlotValues[index], read.image.values[index]);
    EXPECT_EQ(read.image.values[57], 1.0f);
}

TEST(ControllerStateStream, EarlierEditionStateBringsItsSettingsAndComparison) {
    // The second literal begins with a space because adjacent literals are joined directly, and
    // the attributes must stay separated.
    const std::string comparison =
        R"(<COMPARISON version="1" active="B" syncHold="0.5" syncReturn="0.25" shape="1" division="0")"
        R"( depth="0.75" recovery="0.5" threshold="0.5" customShape="0" mode="0.5"/>)";
    const std::string document = legacyParameterDocument(
        R"(<PARAM id="depth" value="12"/><EDITOR version="1" width="300" snap="16" patternSnap="8"/>)" + comparison);
    ControllerStateRead read;
    ASSERT_TRUE(readFrom(toBytes(document), read));
    EXPECT_FALSE(read.wasSessionChunk);
    // The width of 300 is raised to 560, snap gives the sync grid of 16 and patternSnap the point
    // grid of 8. The settings the document doesn't mention keep their defaults, such as the 2000
    // ms scope window.
    EXPECT_EQ(read.session.uiState, (EditorUiState{560, 16, 8, 2000, 0, 0, 0, 1}));
    EXPECT_TRUE(read.session.activeSlot);
    // The 0.75 is the comparison's depth; the PARAM element's 12 belongs to the current values and
    // must not end up in the other slot.
    EXPECT_EQ(read.session.otherSlotValues[zavo::nimbellab::kDepth], 0.75f);
    EXPECT_EQ(read.image.legacyBlob, toBytes(document));

    SessionChunk chunk{};
    EXPECT_TRUE(encodeSessionChunk(read.session, chunk)) << "a derived session must be writable";
}

TEST(ControllerStateStream, RefusesBadStreamsWithoutFallingBackOrTouchingOutput) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Bytes session = encoded(defaultSessionRecord());
    Bytes brokenChecksum = session;
    // A stream that begins with ZNU1 but fails its checks must be refused outright and not tried
    // again as a processor state.
    brokenChecksum[kChecksumOffset] ^= 0x80;
    const Case cases[] = {
        {"empty stream", {}},
        {"ZNU1 cut to 100 bytes", Bytes(session.begin(), session.begin() + 100)},
        {"ZNU1 with a trailing byte", concat({session, {0}})},
        {"ZNU1 with its checksum broken", brokenChecksum},
        {"bad parameter chunk", chunkWithValueAt(17, 1.5f)},
        {"33017 bytes", padWithBlanks(legacyParameterDocument(), 33017)},
        {"no state at all", toBytes("hello")},
    };
    for (const Case& c : cases) {
        ControllerStateRead read;
        // The session and the flag both start away from their defaults, so a reader that resets
        // its output before failing is caught as well.
        read.session = sentinelRecord();
        read.wasSessionChunk = true;
        EXPECT_FALSE(readFrom(c.bytes, read)) << c.name;
        EXPECT_EQ(read.session, sentinelRecord()) << c.name;
        EXPECT_TRUE(read.wasSessionChunk) << c.name;
    }
}

TEST(ControllerStateStream, NullAndFailingStreamsFail) {
    ControllerStateRead read;
    EXPECT_FALSE(readControllerStateStream(nullptr, read));
    // The bytes behind this stream are a valid chunk, so the read result is the sole reason for
    // failure.
    MemoryStream failing(encoded(defaultSessionRecord()));
    failing.setReadResult(vst3::kInternalError);
    EXPECT_FALSE(readControllerStateStream(&failing, read));
    EXPECT_FALSE(writeSessionChunk(nullptr, defaultSessionRecord()));
}

}  // namespace
