// The processor state chunks: "ZNL1" parameter chunk, "ZSB1" blob chunk, and the
// dispatch to the earlier-edition import for anything else.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "state/ProcessorState.h"
#include "state/StateTestHelpers.h"

namespace {

using namespace nimbeltest;
using namespace zavo::nimbelcompat;
using zavo::nimbellab::defaultParameterValues;
using zavo::nimbellab::kParameterCount;
using zavo::nimbellab::ParameterValues;
using zavo::nimbellab::quantizeNormalized;
using zavo::nimbellab::toNormalized;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// An image that no decode produces, to see that a failed decode leaves its target alone.
StateImage sentinelImage() {
    StateImage image;
    image.values.fill(0.25f);
    image.importedWidth = 777;
    image.legacyBlob = {1, 2, 3};
    return image;
}

void expectSameImage(const StateImage& actual, const StateImage& expected) {
    EXPECT_EQ(actual.values, expected.values);
    EXPECT_EQ(actual.comparisonValues, expected.comparisonValues);
    EXPECT_EQ(actual.importedWidth, expected.importedWidth);
    EXPECT_EQ(actual.syncGridDivisions, expected.syncGridDivisions);
    EXPECT_EQ(actual.pointGridDivisions, expected.pointGridDivisions);
    EXPECT_EQ(actual.scopeWindowMs, expected.scopeWindowMs);
    EXPECT_EQ(actual.showReference, expected.showReference);
    EXPECT_EQ(actual.reserved1, expected.reserved1);
    EXPECT_EQ(actual.reserved2, expected.reserved2);
    EXPECT_EQ(actual.comparisonPresent, expected.comparisonPresent);
    EXPECT_EQ(actual.comparisonActiveIsB, expected.comparisonActiveIsB);
    EXPECT_EQ(actual.legacyBlob, expected.legacyBlob);
}

StateImage decodeOrFail(const Bytes& bytes) {
    StateImage image = sentinelImage();
    EXPECT_TRUE(decodeProcessorState(bytes.data(), bytes.size(), image));
    return image;
}

// --- Parameter chunk ----------------------------------------------------------------------

TEST(ParameterChunk, DefaultsAreWrittenAsTagCountAndLittleEndianBitPatterns) {
    ParameterChunk chunk{};
    ASSERT_TRUE(encodeParameterChunk(defaultParameterValues(), chunk));
    EXPECT_EQ(toVector(chunk), defaultsChunk());
    EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "ZNL1");
    EXPECT_EQ(wordAt(toVector(chunk), 4), 58u);
}

TEST(ParameterChunk, EncoderRefusesValuesThatCannotBeStored) {
    const float unstorable[] = {kNaN, kInfinity, -kInfinity, -0.001f, 1.0001f, std::nextafter(1.0f, 2.0f)};
    for (int index : {0, 17, kParameterCount - 1}) {
        for (float value : unstorable) {
            ParameterValues values = defaultParameterValues();
            values[index] = value;
            ParameterChunk chunk{};
            chunk.fill(0xAB);
            EXPECT_FALSE(encodeParameterChunk(values, chunk)) << "index " << index << " value " << value;
            EXPECT_EQ(chunk[0], 0xAB) << "a refused encode must not touch its output";
        }
    }
}

TEST(ParameterChunk, BoundaryValuesZeroAndOneAreStoredAndReadBack) {
    ParameterValues values{};
    for (int index = 0; index < kParameterCount; ++index) values[index] = index % 2 == 0 ? 0.0f : 1.0f;
    ParameterChunk chunk{};
    ASSERT_TRUE(encodeParameterChunk(values, chunk));
    ParameterValues decoded{};
    ASSERT_TRUE(decodeParameterChunk(chunk.data(), decoded));
    EXPECT_EQ(decoded, values);
}

TEST(ParameterChunk, DecoderRejectsMalformedChunksAndLeavesOutputAlone) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes wrongTag = defaultsChunk();
    wrongTag[3] = '2';
    Bytes count57 = defaultsChunk();
    putWord(count57, 4, 57);
    Bytes count59 = defaultsChunk();
    putWord(count59, 4, 59);
    const Case cases[] = {
        {"wrong tag", wrongTag},
        {"count 57", count57},
        {"count 59", count59},
        {"1.5 at index 17", chunkWithValueAt(17, 1.5f)},
        {"NaN at index 0", chunkWithValueAt(0, kNaN)},
        {"infinity at index 57", chunkWithValueAt(57, kInfinity)},
        {"negative at index 30", chunkWithValueAt(30, -0.5f)},
    };
    for (const Case& c : cases) {
        ParameterValues out{};
        out.fill(0.125f);
        EXPECT_FALSE(decodeParameterChunk(c.bytes.data(), out)) << c.name;
        EXPECT_EQ(out[0], 0.125f) << c.name;
    }
}

TEST(ParameterChunk, DecoderReturnsValuesUnquantized) {
    const Bytes chunk = chunkWithValueAt(1, 0.49f);
    ParameterValues out{};
    ASSERT_TRUE(decodeParameterChunk(chunk.data(), out));
    EXPECT_EQ(out[1], 0.49f);
}

// --- Whole processor states ---------------------------------------------------------------

struct DecodeCase {
    const char* name;
    Bytes bytes;
    bool accepted;
};

TEST(ProcessorStateDecode, AcceptsExactlyTheWellFormedStates) {
    const Bytes document = toBytes(legacyParameterDocument());
    const Bytes badBlob = toBytes("<NIMBEL><PARAM id=\"depth\" value=\"40\"/></NIMBEL>");
    const Bytes chunk = defaultsChunk();
    const DecodeCase cases[] = {
        {"bare parameter chunk", chunk, true},
        {"parameter chunk plus one byte", concat({chunk, {0}}), false},
        {"parameter chunk minus one byte", Bytes(chunk.begin(), chunk.end() - 1), false},
        {"parameter chunk with 1.5 at index 17", chunkWithValueAt(17, 1.5f), false},
        {"parameter chunk with NaN", chunkWithValueAt(5, kNaN), false},
        {"empty", {}, false},
        {"blob chunk, L 0, 248 bytes", handWrittenBlobChunk(0, chunk, {}), true},
        {"blob chunk with a document", handWrittenBlobChunk(uint32_t(document.size()), chunk, document), true},
        {"blob chunk, L 100 but 347 bytes", handWrittenBlobChunk(100, chunk, Bytes(99, ' ')), false},
        {"blob chunk, L 100 but 349 bytes", handWrittenBlobChunk(100, chunk, Bytes(101, ' ')), false},
        {"blob chunk, L 0 but 249 bytes", handWrittenBlobChunk(0, chunk, {' '}), false},
        {"blob chunk, L above 32768", handWrittenBlobChunk(32769, chunk, Bytes(32769, ' ')), false},
        {"blob chunk, L near 2^32", handWrittenBlobChunk(0xFFFFFF08u, chunk, {}), false},
        {"blob chunk whose blob is not an earlier state", handWrittenBlobChunk(uint32_t(badBlob.size()), chunk, badBlob), false},
        {"blob chunk whose parameter chunk is bad", handWrittenBlobChunk(uint32_t(document.size()), chunkWithValueAt(3, 2.0f), document), false},
        {"blob chunk header cut short", Bytes{'Z', 'S', 'B', '1', 0, 0, 0}, false},
        {"plain earlier-edition document", document, true},
        {"wrapped earlier-edition document", wrapLegacyDocument(legacyParameterDocument()), true},
        {"session chunk tag", concat({{'Z', 'N', 'U', '1'}, Bytes(272, 0)}), false},
        {"earlier-edition document of 32769 bytes", padWithBlanks(legacyParameterDocument(), 32769), false},
    };
    for (const DecodeCase& c : cases) {
        StateImage image = sentinelImage();
        EXPECT_EQ(decodeProcessorState(c.bytes.data(), c.bytes.size(), image), c.accepted) << c.name;
        if (!c.accepted) expectSameImage(image, sentinelImage());
    }
}

TEST(ProcessorStateDecode, ParameterChunkValuesAreQuantized) {
    const StateImage image = decodeOrFail(chunkWithValueAt(1, 0.49f));
    EXPECT_EQ(image.values[1], 1.0f / 3.0f);
    EXPECT_TRUE(image.legacyBlob.empty());
    EXPECT_FALSE(image.comparisonPresent);
}

TEST(ProcessorStateDecode, EmptyBlobChunkLeavesNoBlob) {
    const ParameterValues values = randomGridValues(7);
    const StateImage image = decodeOrFail(handWrittenBlobChunk(0, handWrittenParameterChunk(values), {}));
    EXPECT_EQ(image.values, values);
    EXPECT_TRUE(image.legacyBlob.empty());
}

TEST(ProcessorStateDecode, EarlierEditionStateIsImportedAndKeptAsBlob) {
    const Bytes document = toBytes(legacyParameterDocument());
    const StateImage image = decodeOrFail(document);
    ParameterValues expected = defaultParameterValues();
    expected[zavo::nimbellab::kDepth] = toNormalized(zavo::nimbellab::kDepth, 12.0f);
    EXPECT_EQ(image.values, expected);
    EXPECT_EQ(image.legacyBlob, document);
}

TEST(ProcessorStateDecode, ParameterChunkOverridesTheValuesOfItsBlob) {
    const std::string withEditorAndBypass =
        legacyParameterDocument(R"(<PARAM id="depth" value="12"/><EDITOR version="1" width="900" snap="8"/>)");
    Bytes privateData = {0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    for (char c : std::string_view("JUCEPrivateData")) privateData.push_back(uint8_t(c));
    privateData.insert(privateData.end(), {0x00, 0x01, 0x01});
    for (char c : std::string_view("Bypass")) privateData.push_back(uint8_t(c));
    privateData.insert(privateData.end(), {0x00, 0x01, 0x01, 0x02, 0x00, 0x1D, 0, 0, 0, 0, 0, 0, 0});
    for (char c : std::string_view("JUCEPrivateData")) privateData.push_back(uint8_t(c));
    ASSERT_EQ(privateData.size(), 61u);
    const Bytes blob = wrapLegacyDocument(withEditorAndBypass, privateData);

    const ParameterValues values = randomGridValues(3);
    const StateImage image = decodeOrFail(handWrittenBlobChunk(uint32_t(blob.size()), handWrittenParameterChunk(values), blob));
    EXPECT_EQ(image.values, values) << "bypass and depth of the blob must not win over the chunk";
    EXPECT_EQ(image.importedWidth, 900u);
    EXPECT_EQ(image.syncGridDivisions, 8u);
    EXPECT_EQ(image.legacyBlob, blob);
}

// --- Blob chunk writer and round trips ----------------------------------------------------

TEST(BlobChunk, EncoderRefusesWhatCouldNotBeReadBack) {
    struct Case {
        const char* name;
        ParameterValues values;
        Bytes blob;
    };
    ParameterValues withNaN = defaultParameterValues();
    withNaN[40] = kNaN;
    const Case cases[] = {
        {"blob above 32768 bytes", defaultParameterValues(), padWithBlanks(legacyParameterDocument(), 32769)},
        {"blob that is no earlier state", defaultParameterValues(), toBytes("not a document")},
        {"blob chunk nested as blob", defaultParameterValues(), handWrittenBlobChunk(0, defaultsChunk(), {})},
        {"value that cannot be stored", withNaN, toBytes(legacyParameterDocument())},
    };
    for (const Case& c : cases) {
        Bytes out = {9, 9};
        EXPECT_FALSE(encodeBlobChunk(c.values, c.blob, out)) << c.name;
        EXPECT_EQ(out, (Bytes{9, 9})) << c.name;
    }
}

TEST(BlobChunk, LayoutIsTagLengthParameterChunkThenBlob) {
    const Bytes blob = toBytes(legacyParameterDocument());
    const ParameterValues values = randomGridValues(11);
    Bytes out;
    ASSERT_TRUE(encodeBlobChunk(values, blob, out));
    EXPECT_EQ(out, handWrittenBlobChunk(uint32_t(blob.size()), handWrittenParameterChunk(values), blob));
}

TEST(StateRoundTrip, EveryWrittenStateReadsBackTheSame) {
    const Bytes blobs[] = {
        {},
        toBytes(legacyParameterDocument()),
        wrapLegacyDocument(legacyParameterDocument()),
        toBytes(legacyContainerDocument(toBytes(legacyParameterDocument()))),
        largestLegacyContainer(),
    };
    for (unsigned seed = 0; seed < 20; ++seed) {
        const ParameterValues values = randomGridValues(seed);
        for (const Bytes& blob : blobs) {
            Bytes written;
            if (blob.empty()) {
                ParameterChunk chunk{};
                ASSERT_TRUE(encodeParameterChunk(values, chunk));
                written = toVector(chunk);
            } else {
                ASSERT_TRUE(encodeBlobChunk(values, blob, written));
            }
            const StateImage image = decodeOrFail(written);
            EXPECT_EQ(image.values, values) << "seed " << seed << ", blob of " << blob.size() << " bytes";
            EXPECT_EQ(image.legacyBlob, blob);
        }
    }
}

TEST(StateRoundTrip, StateWrittenAfterAnEarlierEditionImportCarriesItsBytesUnchanged) {
    const Bytes earlierStates[] = {
        padWithBlanks(legacyParameterDocument(), 1000),
        wrapLegacyDocument(legacyParameterDocument(R"(<PARAM id="mode" value="1"/>)")),
        largestLegacyContainer(),
    };
    for (const Bytes& earlier : earlierStates) {
        const StateImage imported = decodeOrFail(earlier);
        ASSERT_EQ(imported.legacyBlob, earlier);

        Bytes written;
        ASSERT_TRUE(encodeBlobChunk(imported.values, imported.legacyBlob, written));
        ASSERT_EQ(written.size(), 248 + earlier.size());
        EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "ZSB1");
        EXPECT_EQ(wordAt(written, 4), earlier.size());
        EXPECT_EQ(Bytes(written.begin() + 248, written.end()), earlier);

        const StateImage reread = decodeOrFail(written);
        EXPECT_EQ(reread.values, imported.values);
        EXPECT_EQ(reread.legacyBlob, earlier);
    }
}

}  // namespace
