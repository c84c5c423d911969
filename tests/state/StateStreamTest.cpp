// Reading a whole state from a host stream and writing one back through streams that move
// only part of the data per call or report unusual results.

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "state/ProcessorState.h"
#include "support/MemoryStream.h"
#include "state/StateTestHelpers.h"

namespace {

using namespace nimbeltest;
using namespace zavo::nimbelcompat;

// Multiplying by 7 gives 256 distinct values in each run of 256 bytes, and i / 256 shifts every
// run by one: bytes 0, 256 and 512 are 0, 1 and 2. A 512-byte piece that is lost, repeated or
// swapped therefore shows up in a comparison.
Bytes countingBytes(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return bytes;
}

// One row of the read table. `configure` runs on the filled stream before the read, and `accepted`
// decides both the expected return value and the expected content of `out`.
struct ReadCase {
    const char* name;
    std::size_t size;
    std::function<void(MemoryStream&)> configure;
    bool accepted;
};

// The limit is tested from both sides: 33016 bytes, which is 8 of header, 240 of parameters and
// 32768 of blob, must pass and 33017 must fail. The remaining rows keep the size within the limit,
// so only the piece size, result code or reported count can decide them.
TEST(ReadStateStream, GathersUpTo33016BytesUnderAcceptedResults) {
    const auto nothing = [](MemoryStream&) {};
    const ReadCase cases[] = {
        {"empty stream", 0, nothing, true},
        {"one parameter chunk", 240, nothing, true},
        {"largest blob chunk, 33016 bytes", 33016, nothing, true},
        {"one byte too many, 33017 bytes", 33017, nothing, false},
        {"far too many bytes", 100000, nothing, false},
        {"100 bytes per read", 33016, [](MemoryStream& s) { s.setReadPieceLimit(100); }, true},
        {"1 byte per read", 1000, [](MemoryStream& s) { s.setReadPieceLimit(1); }, true},
        {"kResultFalse with data", 1000, [](MemoryStream& s) { s.setReadResult(vst3::kResultFalse); }, true},
        {"kResultFalse at the end", 1000, [](MemoryStream& s) { s.setEndOfDataResult(vst3::kResultFalse); }, true},
        {"kInternalError with data", 1000, [](MemoryStream& s) { s.setReadResult(vst3::kInternalError); }, false},
        {"kInvalidArgument with data", 1000, [](MemoryStream& s) { s.setReadResult(vst3::kInvalidArgument); }, false},
        {"kNotImplemented at the end", 1000, [](MemoryStream& s) { s.setEndOfDataResult(vst3::kNotImplemented); }, false},
        {"result 2 at the end", 1000, [](MemoryStream& s) { s.setEndOfDataResult(2); }, false},
        {"negative count", 1000, [](MemoryStream& s) { s.setReportedReadCount(-1); }, false},
        {"count above 512", 1000, [](MemoryStream& s) { s.setReportedReadCount(513); }, false},
    };
    for (const ReadCase& c : cases) {
        const Bytes content = countingBytes(c.size);
        MemoryStream stream(content);
        c.configure(stream);
        // The 42 is a marker. A refused read must leave it untouched, and an accepted one must
        // replace it, even with nothing when the stream is empty.
        Bytes out = {42};
        EXPECT_EQ(readStateStream(&stream, out), c.accepted) << c.name;
        EXPECT_EQ(out, c.accepted ? content : Bytes{42}) << c.name;
        EXPECT_LE(stream.largestReadRequest(), 512) << c.name;
        // The reader has to find the end by reading alone, without asking the stream for its size
        // or position.
        EXPECT_EQ(stream.seekOrTellCalls(), 0) << c.name;
    }
}

TEST(ReadStateStream, NullStreamFails) {
    Bytes out;
    EXPECT_FALSE(readStateStream(nullptr, out));
}

TEST(ReadStateStream, StartsWhereTheHostLeftTheStream) {
    const Bytes content = countingBytes(600);
    MemoryStream stream(content);
    ASSERT_EQ(stream.seek(100, vst3::kIBSeekSet, nullptr), vst3::kResultOk);
    Bytes out;
    ASSERT_TRUE(readStateStream(&stream, out));
    // Bytes 100 to 599 are expected, 500 in all; a reader that rewound first would return 600.
    EXPECT_EQ(out, Bytes(content.begin() + 100, content.end()));
}

TEST(ReadStateStream, StopsAtTheFirstEmptyRead) {
    // A count of 0 ends the data even when the stream reports kResultOk.
    const Bytes content = countingBytes(1024);
    MemoryStream stream(content);
    Bytes out;
    ASSERT_TRUE(readStateStream(&stream, out));
    // Two full reads of 512 bytes and a third that returns 0 make three calls.
    EXPECT_EQ(stream.readCalls(), 3);
}

struct WriteCase {
    const char* name;
    std::function<void(MemoryStream&)> configure;
    bool accepted;
};

// A write that takes 0 bytes has to end in failure, since repeating it would never make progress.
// The count of 1249 is one more than the 1248 bytes offered, so it cannot be true for any request.
TEST(WriteFully, DeliversEveryByteThroughPartialWritesAndRefusesBadReports) {
    const auto nothing = [](MemoryStream&) {};
    const WriteCase cases[] = {
        {"whole at once", nothing, true},
        {"100 bytes per write", [](MemoryStream& s) { s.setWritePieceLimit(100); }, true},
        {"1 byte per write", [](MemoryStream& s) { s.setWritePieceLimit(1); }, true},
        {"0 bytes per write", [](MemoryStream& s) { s.setWritePieceLimit(0); }, false},
        {"kResultFalse", [](MemoryStream& s) { s.setWriteResult(vst3::kResultFalse); }, false},
        {"kInternalError", [](MemoryStream& s) { s.setWriteResult(vst3::kInternalError); }, false},
        {"negative count", [](MemoryStream& s) { s.setReportedWriteCount(-5); }, false},
        {"count above the request", [](MemoryStream& s) { s.setReportedWriteCount(1249); }, false},
    };
    const Bytes state = countingBytes(1248);
    for (const WriteCase& c : cases) {
        MemoryStream stream;
        c.configure(stream);
        EXPECT_EQ(writeFully(&stream, state.data(), state.size()), c.accepted) << c.name;
        // The content is compared only after success; what a refused write leaves in the stream is
        // not specified here.
        if (c.accepted) {
            EXPECT_EQ(stream.bytes(), state) << c.name;
        }
    }
}

TEST(WriteFully, HundredBytesPerCallTakesRepeatedCalls) {
    const Bytes state = countingBytes(1248);
    MemoryStream stream;
    stream.setWritePieceLimit(100);
    ASSERT_TRUE(writeFully(&stream, state.data(), state.size()));
    // Twelve calls move 1200 bytes and the thirteenth moves the last 48.
    EXPECT_EQ(stream.writeCalls(), 13);
}

TEST(WriteFully, NullStreamFailsAndNothingToWriteSucceedsWithoutCalls) {
    const Bytes state = countingBytes(10);
    EXPECT_FALSE(writeFully(nullptr, state.data(), state.size()));
    MemoryStream stream;
    // A size of 0 is a success that must not reach the stream, whereas the null stream above fails
    // with bytes to write.
    EXPECT_TRUE(writeFully(&stream, state.data(), 0));
    EXPECT_EQ(stream.writeCalls(), 0);
}

TEST(StreamRoundTrip, ChunkWrittenInPiecesIsReadBackInPieces) {
    Bytes written;
    ASSERT_TRUE(encodeBlobChunk(randomGridValues(5), largestLegacyContainer(), written));
    MemoryStream stream;
    stream.setWritePieceLimit(100);
    ASSERT_TRUE(writeFully(&stream, written.data(), written.size()));

    MemoryStream reader(stream.bytes());
    // Reads of 77 bytes do not line up with writes of 100: the boundaries first meet at byte 7700,
    // so neither side can rely on the other's pieces.
    reader.setReadPieceLimit(77);
    reader.setEndOfDataResult(vst3::kResultFalse);
    Bytes read;
    ASSERT_TRUE(readStateStream(&reader, read));
    EXPECT_EQ(read, written);
    StateImage image;
    // Equal bytes show that the streams lost nothing; decoding them also shows that the encoder's
    // chunk is one the state reader accepts.
    EXPECT_TRUE(decodeProcessorState(read.data(), read.size(), image));
}

}  // namespace
