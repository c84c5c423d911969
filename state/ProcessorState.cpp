/*
 * Converts between StateImage or parameter values and the bytes a host stores. Decoding picks a
 * format by leading tag and length, and input that matches neither chunk goes to the
 * earlier-edition import. Encoders and decoders called from outside build their result in a local
 * and assign the output last, so a failure midway leaves the caller's data as it was. The two
 * stream functions move raw bytes without looking at the format, so bytes gathered by
 * readStateStream still have to go through decodeProcessorState.
 */
#include "state/ProcessorState.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "parameters/ValueConversion.h"
#include "state/LegacyImport.h"
#include "state/StateBytes.h"

namespace zavo::nimbelcompat {

namespace {

using detail::readLittleEndian32;
using detail::readLittleEndianFloat;
using detail::writeLittleEndian32;
using detail::writeLittleEndianFloat;
using nimbellab::kParameterCount;
using nimbellab::ParameterValues;

// Value i sits at 8 + 4 * i, so the last of the 58 starts at 236 and ends the 240 bytes.
constexpr std::size_t kValuesOffset = 8;
constexpr std::size_t kBlobLengthOffset = 4;
constexpr std::size_t kEmbeddedChunkOffset = 8;

// The size test comes first so that a shorter input is never read past its end.
bool hasTag(const uint8_t* data, std::size_t size, uint32_t tag) {
    return size >= 4 && readLittleEndian32(data) == tag;
}

ParameterValues quantizeAll(const ParameterValues& values) {
    ParameterValues quantized{};
    for (int index = 0; index < kParameterCount; ++index)
        quantized[index] = nimbellab::quantizeNormalized(index, values[index]);
    return quantized;
}

// Reads a parameter chunk and stores its quantized values in image.values.
bool decodeChunkValuesInto(const uint8_t* bytes240, StateImage& image) {
    ParameterValues stored{};
    if (!decodeParameterChunk(bytes240, stored)) return false;
    image.values = quantizeAll(stored);
    return true;
}

// "ZSB1": the embedded parameter chunk always overrides the values the blob carried.
bool decodeBlobChunkInto(const uint8_t* data, std::size_t size, StateImage& image) {
    const uint32_t blobLength = readLittleEndian32(data + kBlobLengthOffset);
    // Testing the cap first keeps the sum small, and the exact match proves that the embedded
    // chunk and the blob lie inside the input: for a blob of 100 bytes, size must be 348.
    if (blobLength > kMaxLegacyBlobSize || size != kBlobChunkHeaderSize + blobLength) return false;
    // The import replaces the whole image, so it has to run before the chunk's values are stored;
    // in the other order they would be lost. A zero length skips it and leaves the defaults.
    if (blobLength > 0 && !importLegacyState(data + kBlobChunkHeaderSize, blobLength, image))
        return false;
    return decodeChunkValuesInto(data + kEmbeddedChunkOffset, image);
}

bool decodeInto(const uint8_t* data, std::size_t size, StateImage& image) {
    // Eight bytes are needed because the blob length is read before the total size is checked.
    // Once this tag matches, a malformed chunk fails outright and is not retried as an
    // earlier-edition state.
    if (size >= 8 && hasTag(data, size, kBlobChunkTag)) return decodeBlobChunkInto(data, size, image);
    // The exact size matters here because decodeParameterChunk receives no length.
    if (size == kParameterChunkSize && hasTag(data, size, kParameterChunkTag))
        return decodeChunkValuesInto(data, image);
    // Anything else, including a "ZNL1" tag of the wrong length, can only be an
    // earlier-edition state; the import also refuses empty and oversized input.
    return importLegacyState(data, size, image);
}

}  // namespace

bool encodeParameterChunk(const ParameterValues& values, ParameterChunk& out) {
    ParameterChunk chunk{};
    writeLittleEndian32(chunk.data(), kParameterChunkTag);
    writeLittleEndian32(chunk.data() + 4, static_cast<uint32_t>(kParameterCount));
    for (int index = 0; index < kParameterCount; ++index) {
        // The decoder applies the same test, so a chunk written here also passes when read.
        if (!detail::isStorableNormalized(values[index])) return false;
        writeLittleEndianFloat(chunk.data() + kValuesOffset + 4 * index, values[index]);
    }
    out = chunk;
    return true;
}

// The caller must guarantee 240 readable bytes; only null is checked.
bool decodeParameterChunk(const uint8_t* bytes240, ParameterValues& out) {
    if (bytes240 == nullptr) return false;
    if (readLittleEndian32(bytes240) != kParameterChunkTag) return false;
    // A different count is refused as a whole, never read in part.
    if (readLittleEndian32(bytes240 + 4) != static_cast<uint32_t>(kParameterCount)) return false;
    ParameterValues values{};
    for (int index = 0; index < kParameterCount; ++index) {
        values[index] = readLittleEndianFloat(bytes240 + kValuesOffset + 4 * index);
        if (!detail::isStorableNormalized(values[index])) return false;
    }
    out = values;
    return true;
}

bool encodeBlobChunk(const ParameterValues& values, const std::vector<uint8_t>& blob,
                     std::vector<uint8_t>& out) {
    try {
        if (blob.size() > kMaxLegacyBlobSize) return false;
        // Only a blob that reads back is written, so every chunk we produce can be restored.
        StateImage probe;
        // An empty blob must bypass the import, which refuses size 0; the result is then just the
        // 248 header bytes.
        if (!blob.empty() && !importLegacyState(blob.data(), blob.size(), probe)) return false;
        ParameterChunk chunk{};
        if (!encodeParameterChunk(values, chunk)) return false;

        std::vector<uint8_t> bytes(kBlobChunkHeaderSize + blob.size());
        writeLittleEndian32(bytes.data(), kBlobChunkTag);
        writeLittleEndian32(bytes.data() + kBlobLengthOffset, static_cast<uint32_t>(blob.size()));
        std::copy(chunk.begin(), chunk.end(), bytes.begin() + kEmbeddedChunkOffset);
        std::copy(blob.begin(), blob.end(), bytes.begin() + kBlobChunkHeaderSize);
        out = std::move(bytes);
        return true;
    } catch (...) {
        return false;
    }
}

bool decodeProcessorState(const uint8_t* data, std::size_t size, StateImage& out) {
    try {
        if (data == nullptr || size == 0) return false;
        // Fields the input does not supply, such as the comparison slot with a bare parameter
        // chunk, keep these initial values.
        StateImage image;
        if (!decodeInto(data, size, image)) return false;
        out = std::move(image);
        return true;
    } catch (...) {
        return false;
    }
}

bool readStateStream(vst3::IBStream* stream, std::vector<uint8_t>& out) {
    if (stream == nullptr) return false;
    try {
        std::vector<uint8_t> gathered;
        uint8_t piece[kStreamReadPieceSize];
        for (;;) {
            vst3::int32 count = 0;  // stays 0 if the stream does not report a count
            const vst3::tresult result = stream->read(piece, kStreamReadPieceSize, &count);
            // Hosts signal the end of the data with either result, so both are accepted.
            if (result != vst3::kResultOk && result != vst3::kResultFalse) return false;
            // A count above the request would make the insert below read past the end of piece.
            if (count < 0 || count > kStreamReadPieceSize) return false;
            // Only a zero count ends the loop; a short piece just leads to another read.
            if (count == 0) break;
            if (gathered.size() + static_cast<std::size_t>(count) > kMaxProcessorStateSize) return false;
            gathered.insert(gathered.end(), piece, piece + count);
        }
        out = std::move(gathered);
        return true;
    } catch (...) {
        return false;
    }
}

bool writeFully(vst3::IBStream* stream, const uint8_t* data, std::size_t size) {
    if (stream == nullptr || (data == nullptr && size != 0)) return false;
    try {
        constexpr std::size_t kLargestRequest = std::numeric_limits<vst3::int32>::max();
        std::size_t done = 0;
        while (done < size) {
            const auto request = static_cast<vst3::int32>(std::min(size - done, kLargestRequest));
            vst3::int32 written = 0;  // a stream that reports nothing has written nothing
            // IBStream::write takes a non-const buffer but only reads from it.
            const vst3::tresult result =
                stream->write(const_cast<uint8_t*>(data + done), request, &written);
            // Zero progress would loop forever, and a count above the request would push done past
            // size, making size - done wrap around.
            if (result != vst3::kResultOk || written <= 0 || written > request) return false;
            done += static_cast<std::size_t>(written);
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace zavo::nimbelcompat
