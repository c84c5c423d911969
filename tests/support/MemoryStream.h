#pragma once
// An IBStream over a byte vector for tests, with knobs that imitate awkward hosts: reads
// and writes that move only a few bytes per call, unusual result codes and misreported
// byte counts. It lives on the stack: reference counting is tracked but never deletes.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "vst3/stream.h"

namespace nimbeltest {

class MemoryStream final : public vst3::IBStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> contents) : bytes_(std::move(contents)) {}
    MemoryStream(const uint8_t* data, std::size_t size) : bytes_(data, data + size) {}

    // --- Behaviour knobs --------------------------------------------------------------
    // At most this many bytes per read call (the stream may still deliver fewer).
    void setReadPieceLimit(vst3::int32 limit) { readPieceLimit_ = limit; }
    // Result of every read call that delivers data, and of the read at the end of the data.
    void setReadResult(vst3::tresult result) { readResult_ = result; }
    void setEndOfDataResult(vst3::tresult result) { endOfDataResult_ = result; }
    // Reports this count from every read instead of the true one (the bytes still move).
    void setReportedReadCount(vst3::int32 count) { reportedReadCount_ = count; }
    // At most this many bytes per write call; 0 makes every write accept nothing.
    void setWritePieceLimit(vst3::int32 limit) { writePieceLimit_ = limit; }
    void setWriteResult(vst3::tresult result) { writeResult_ = result; }
    // Reports this count from every write instead of the true one (the bytes still move).
    void setReportedWriteCount(vst3::int32 count) { reportedWriteCount_ = count; }

    // --- Inspection -------------------------------------------------------------------
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::size_t position() const { return position_; }
    int readCalls() const { return readCalls_; }
    vst3::int32 largestReadRequest() const { return largestReadRequest_; }
    int writeCalls() const { return writeCalls_; }
    int seekOrTellCalls() const { return seekOrTellCalls_; }
    vst3::uint32 referenceCount() const { return references_.load(); }

    // --- FUnknown ---------------------------------------------------------------------
    vst3::tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) override {
        if (obj == nullptr) return vst3::kInvalidArgument;
        if (vst3::sameId(iid, vst3::FUnknown::kIid) || vst3::sameId(iid, vst3::IBStream::kIid)) {
            addRef();
            *obj = static_cast<vst3::IBStream*>(this);
            return vst3::kResultOk;
        }
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 VST3_API addRef() override { return ++references_; }
    vst3::uint32 VST3_API release() override { return --references_; }

    // --- IBStream ---------------------------------------------------------------------
    vst3::tresult VST3_API read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override {
        ++readCalls_;
        largestReadRequest_ = std::max(largestReadRequest_, numBytes);
        if (buffer == nullptr || numBytes < 0) return vst3::kInvalidArgument;
        const std::size_t available = bytes_.size() - position_;
        const std::size_t wanted = static_cast<std::size_t>(std::min(numBytes, readPieceLimit_));
        const std::size_t count = std::min(available, wanted);
        if (count > 0) std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        if (numBytesRead != nullptr)
            *numBytesRead = reportedReadCount_.value_or(static_cast<vst3::int32>(count));
        return count == 0 ? endOfDataResult_ : readResult_;
    }

    vst3::tresult VST3_API write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override {
        ++writeCalls_;
        if (buffer == nullptr || numBytes < 0) return vst3::kInvalidArgument;
        const auto count = static_cast<std::size_t>(std::min(numBytes, writePieceLimit_));
        const auto* source = static_cast<const uint8_t*>(buffer);
        if (bytes_.size() < position_ + count) bytes_.resize(position_ + count);
        std::copy(source, source + count, bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
        position_ += count;
        if (numBytesWritten != nullptr)
            *numBytesWritten = reportedWriteCount_.value_or(static_cast<vst3::int32>(count));
        return writeResult_;
    }

    vst3::tresult VST3_API seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override {
        ++seekOrTellCalls_;
        vst3::int64 base = 0;
        if (mode == vst3::kIBSeekCur) base = static_cast<vst3::int64>(position_);
        else if (mode == vst3::kIBSeekEnd) base = static_cast<vst3::int64>(bytes_.size());
        else if (mode != vst3::kIBSeekSet) return vst3::kInvalidArgument;
        const vst3::int64 target = base + pos;
        if (target < 0 || target > static_cast<vst3::int64>(bytes_.size())) return vst3::kInvalidArgument;
        position_ = static_cast<std::size_t>(target);
        if (result != nullptr) *result = target;
        return vst3::kResultOk;
    }

    vst3::tresult VST3_API tell(vst3::int64* pos) override {
        ++seekOrTellCalls_;
        if (pos == nullptr) return vst3::kInvalidArgument;
        *pos = static_cast<vst3::int64>(position_);
        return vst3::kResultOk;
    }

private:
    std::vector<uint8_t> bytes_;
    std::size_t position_ = 0;
    vst3::int32 readPieceLimit_ = std::numeric_limits<vst3::int32>::max();
    vst3::tresult readResult_ = vst3::kResultOk;
    vst3::tresult endOfDataResult_ = vst3::kResultOk;
    std::optional<vst3::int32> reportedReadCount_;
    vst3::int32 writePieceLimit_ = std::numeric_limits<vst3::int32>::max();
    vst3::tresult writeResult_ = vst3::kResultOk;
    std::optional<vst3::int32> reportedWriteCount_;
    int readCalls_ = 0;
    vst3::int32 largestReadRequest_ = 0;
    int writeCalls_ = 0;
    int seekOrTellCalls_ = 0;
    std::atomic<vst3::uint32> references_{1};
};

}  // namespace nimbeltest
