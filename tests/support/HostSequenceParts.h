#pragma once
// The host-side pieces the host-call sequence (HostSequence.h) is built from: a reader that
// turns the sequence's bytes into choices, audio buffers with guard zones around every
// channel, and parameter queues that may lie about how many points they hold.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "support/FakeParameterChanges.h"
#include "vst3/component.h"

namespace nimbeltest::hostsequence {

// Hands out the bytes as choices; once they are used up every choice is 0, so any input is
// a complete sequence.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return position_ >= size_; }
    std::uint8_t byte() { return empty() ? 0 : data_[position_++]; }
    bool flag() { return (byte() & 1) != 0; }
    // 0 .. count-1 (0 when count is 0), from one byte or, for larger counts, from four.
    std::uint32_t below(std::uint32_t count) {
        if (count == 0) return 0;
        if (count <= 256) return byte() % count;
        return word() % count;
    }
    std::uint32_t word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | byte();
        return value;
    }
    double unit() { return static_cast<double>((static_cast<std::uint32_t>(byte()) << 8) | byte()) / 65535.0; }
    template <typename T, std::size_t N>
    T pick(const T (&choices)[N]) {
        return choices[below(static_cast<std::uint32_t>(N))];
    }
    std::vector<std::uint8_t> bytes(std::size_t count) {
        const std::size_t available = std::min(count, size_ - std::min(position_, size_));
        std::vector<std::uint8_t> taken(data_ + position_, data_ + position_ + available);
        position_ += available;
        return taken;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// One channel's samples between two guard zones that the plug-in must never touch.
class GuardedChannel {
public:
    static constexpr std::size_t kGuard = 16;
    static constexpr std::uint32_t kGuardBits = 0x7FA5A5A5u;  // a signalling NaN nobody writes

    explicit GuardedChannel(std::size_t samples) : storage_(samples + 2 * kGuard), samples_(samples) {
        const float guard = std::bit_cast<float>(kGuardBits);
        std::fill(storage_.begin(), storage_.end(), guard);
        std::fill(data(), data() + samples_, 0.0f);
    }
    float* data() { return storage_.data() + kGuard; }
    const float* data() const { return storage_.data() + kGuard; }
    std::size_t size() const { return samples_; }
    bool guardsIntact() const {
        for (std::size_t i = 0; i < kGuard; ++i) {
            if (std::bit_cast<std::uint32_t>(storage_[i]) != kGuardBits) return false;
            if (std::bit_cast<std::uint32_t>(storage_[kGuard + samples_ + i]) != kGuardBits) return false;
        }
        return true;
    }
    std::vector<float> samples() const { return std::vector<float>(data(), data() + samples_); }

private:
    std::vector<float> storage_;
    std::size_t samples_;
};

// A queue whose getPointCount may report more points than it holds (getPoint then refuses
// the missing ones), fewer, or a negative count.
class LyingParamValueQueue final : public UncountedObject<vst3::IParamValueQueue> {
public:
    struct Point {
        vst3::int32 sampleOffset;
        vst3::ParamValue value;
    };
    LyingParamValueQueue(vst3::ParamID id, std::vector<Point> points, vst3::int32 reportedCount)
        : id_(id), points_(std::move(points)), reportedCount_(reportedCount) {}

    vst3::ParamID VST3_API getParameterId() override { return id_; }
    vst3::int32 VST3_API getPointCount() override { return reportedCount_; }
    vst3::tresult VST3_API getPoint(vst3::int32 index, vst3::int32* sampleOffset, vst3::ParamValue* value) override {
        if (index < 0 || static_cast<std::size_t>(index) >= points_.size() || sampleOffset == nullptr || value == nullptr)
            return vst3::kInvalidArgument;
        *sampleOffset = points_[static_cast<std::size_t>(index)].sampleOffset;
        *value = points_[static_cast<std::size_t>(index)].value;
        return vst3::kResultOk;
    }
    vst3::tresult VST3_API addPoint(vst3::int32, vst3::ParamValue, vst3::int32*) override { return vst3::kResultFalse; }

private:
    vst3::ParamID id_;
    std::vector<Point> points_;
    vst3::int32 reportedCount_;
};

// The list of queues, with the same freedom to misreport how many there are.
class LyingParameterChanges final : public UncountedObject<vst3::IParameterChanges> {
public:
    std::vector<std::unique_ptr<LyingParamValueQueue>> queues;
    vst3::int32 reportedCount = 0;

    vst3::int32 VST3_API getParameterCount() override { return reportedCount; }
    vst3::IParamValueQueue* VST3_API getParameterData(vst3::int32 index) override {
        if (index < 0 || static_cast<std::size_t>(index) >= queues.size()) return nullptr;
        return queues[static_cast<std::size_t>(index)].get();
    }
    vst3::IParamValueQueue* VST3_API addParameterData(const vst3::ParamID*, vst3::int32*) override { return nullptr; }
};

}  // namespace nimbeltest::hostsequence
