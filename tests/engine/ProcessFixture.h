#pragma once
// Fake host objects for driving the processor: automation queues, parameter changes, a
// process-call builder that owns every buffer, and a harness that takes a Processor
// through initialize, set-up, activation and the processing switch.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "engine/Processor.h"
#include "parameters/ParameterTable.h"
#include "parameters/ValueConversion.h"
#include "state/ProcessorState.h"
#include "support/FakeHost.h"
#include "support/MemoryStream.h"
#include "vst3/component.h"

namespace nimbeltest {

namespace lab = zavo::nimbellab;

// Host objects that live on the stack: reference counts are tracked, never deleting.
template <typename Interface>
class StackObject : public Interface {
public:
    StackObject() = default;
    StackObject(const StackObject&) : Interface() {}  // a copy is a new object with its own count
    StackObject& operator=(const StackObject&) { return *this; }

    vst3::tresult VST3_API queryInterface(const vst3::TUID iid, void** obj) override {
        if (obj == nullptr) return vst3::kInvalidArgument;
        *obj = nullptr;
        if (!vst3::sameId(iid, Interface::kIid) && !vst3::sameId(iid, vst3::FUnknown::kIid)) return vst3::kNoInterface;
        addRef();
        *obj = static_cast<Interface*>(this);
        return vst3::kResultOk;
    }
    vst3::uint32 VST3_API addRef() override { return ++references_; }
    vst3::uint32 VST3_API release() override { return --references_; }

protected:
    ~StackObject() = default;

private:
    std::atomic<vst3::uint32> references_{1};
};

struct AutomationPoint {
    vst3::int32 sampleOffset;
    double value;
};

class FakeParamValueQueue final : public StackObject<vst3::IParamValueQueue> {
public:
    FakeParamValueQueue(vst3::ParamID id, std::vector<AutomationPoint> points) : id_(id), points_(std::move(points)) {}

    vst3::ParamID VST3_API getParameterId() override { return id_; }
    vst3::int32 VST3_API getPointCount() override {
        return reportedCount.value_or(static_cast<vst3::int32>(points_.size()));
    }
    vst3::tresult VST3_API getPoint(vst3::int32 index, vst3::int32* sampleOffset, vst3::ParamValue* value) override {
        if (index == failingPoint) return vst3::kResultFalse;
        if (index < 0 || index >= static_cast<vst3::int32>(points_.size())) return vst3::kInvalidArgument;
        *sampleOffset = points_[index].sampleOffset;
        *value = points_[index].value;
        return vst3::kResultOk;
    }
    vst3::tresult VST3_API addPoint(vst3::int32, vst3::ParamValue, vst3::int32*) override { return vst3::kResultFalse; }

    std::optional<vst3::int32> reportedCount;  // lie about the number of points
    vst3::int32 failingPoint = -1;             // getPoint fails for this index

private:
    vst3::ParamID id_;
    std::vector<AutomationPoint> points_;
};

class FakeParameterChanges final : public StackObject<vst3::IParameterChanges> {
public:
    FakeParamValueQueue& add(vst3::ParamID id, std::vector<AutomationPoint> points) {
        return queues_.emplace_back(id, std::move(points));
    }
    FakeParamValueQueue& addForIndex(int parameterIndex, std::vector<AutomationPoint> points) {
        return add(lab::HostParameters::id(parameterIndex), std::move(points));
    }
    void clear() { queues_.clear(); }

    vst3::int32 VST3_API getParameterCount() override {
        return reportedCount.value_or(static_cast<vst3::int32>(queues_.size()));
    }
    vst3::IParamValueQueue* VST3_API getParameterData(vst3::int32 index) override {
        if (index < 0 || index >= static_cast<vst3::int32>(queues_.size())) return nullptr;
        return &queues_[static_cast<std::size_t>(index)];
    }
    vst3::IParamValueQueue* VST3_API addParameterData(const vst3::ParamID*, vst3::int32*) override { return nullptr; }

    std::optional<vst3::int32> reportedCount;

private:
    std::deque<FakeParamValueQueue> queues_;  // stable addresses
};

// One process call with all its buffers. Inputs, key and outputs are separate buffers;
// `data()` rebuilds the pointer structure every time, so tests may edit anything first.
class ProcessBlock {
public:
    explicit ProcessBlock(vst3::int32 sampleCount, int mainChannels = 2, int keyChannels = 2)
        : sampleCount_(sampleCount),
          input_(mainChannels, std::vector<float>(sampleCount, 0.0f)),
          key_(keyChannels, std::vector<float>(sampleCount, 0.0f)),
          output_(mainChannels, std::vector<float>(sampleCount, 0.0f)) {}

    std::vector<float>& input(int channel) { return input_[channel]; }
    std::vector<float>& key(int channel) { return key_[channel]; }
    std::vector<float>& output(int channel) { return output_[channel]; }
    int mainChannels() const { return static_cast<int>(input_.size()); }

    void fillInput(float value) {
        for (auto& channel : input_) channel.assign(channel.size(), value);
    }
    void fillKey(float value) {
        for (auto& channel : key_) channel.assign(channel.size(), value);
    }
    void fillOutput(float value) {
        for (auto& channel : output_) channel.assign(channel.size(), value);
    }

    // Playing transport at a musical position (quarter notes) and tempo.
    void setTransport(double tempo, double position, bool playing = true) {
        context_.state = vst3::ProcessContext::kTempoValid | vst3::ProcessContext::kProjectTimeMusicValid;
        if (playing) context_.state |= vst3::ProcessContext::kPlaying;
        context_.tempo = tempo;
        context_.projectTimeMusic = position;
        hasContext_ = true;
    }
    void setBar(double barStart, vst3::int32 numerator, vst3::int32 denominator) {
        context_.state |= vst3::ProcessContext::kBarPositionValid | vst3::ProcessContext::kTimeSigValid;
        context_.barPositionMusic = barStart;
        context_.timeSigNumerator = numerator;
        context_.timeSigDenominator = denominator;
    }
    // Moves the transport on by one block.
    void advanceTransport(double sampleRate) {
        context_.projectTimeMusic += sampleCount_ * context_.tempo / (60.0 * sampleRate);
    }
    vst3::ProcessContext& context() { return context_; }
    FakeParameterChanges& changes() { return changes_; }

    vst3::ProcessData& data() {
        buildPointers(input_, inputPointers_);
        buildPointers(key_, keyPointers_);
        buildPointers(output_, outputPointers_);
        inputBuses_[0] = {static_cast<vst3::int32>(input_.size()), 0, {inputPointers_.data()}};
        inputBuses_[1] = {static_cast<vst3::int32>(key_.size()), 0, {keyPointers_.data()}};
        outputBus_ = {static_cast<vst3::int32>(output_.size()), ~0ull, {outputPointers_.data()}};
        data_ = {};
        data_.processMode = vst3::kRealtime;
        data_.symbolicSampleSize = vst3::kSample32;
        data_.numSamples = sampleCount_;
        data_.numInputs = 2;
        data_.numOutputs = 1;
        data_.inputs = inputBuses_;
        data_.outputs = &outputBus_;
        data_.inputParameterChanges = &changes_;
        data_.processContext = hasContext_ ? &context_ : nullptr;
        return data_;
    }
    vst3::AudioBusBuffers& outputBus() { return outputBus_; }

private:
    static void buildPointers(std::vector<std::vector<float>>& channels, std::vector<float*>& pointers) {
        pointers.clear();
        for (auto& channel : channels) pointers.push_back(channel.data());
    }

    vst3::int32 sampleCount_;
    std::vector<std::vector<float>> input_, key_, output_;
    std::vector<float*> inputPointers_, keyPointers_, outputPointers_;
    vst3::AudioBusBuffers inputBuses_[2]{};
    vst3::AudioBusBuffers outputBus_{};
    vst3::ProcessContext context_{};
    bool hasContext_ = false;
    FakeParameterChanges changes_;
    vst3::ProcessData data_{};
};

// Normalized values with some entries given as plain values.
inline lab::ParameterValues valuesWithPlain(std::initializer_list<std::pair<int, float>> plainSettings) {
    lab::ParameterValues values = lab::defaultParameterValues();
    for (const auto& [index, plain] : plainSettings) values[index] = lab::toNormalized(index, plain);
    return values;
}

inline std::vector<uint8_t> parameterChunkOf(const lab::ParameterValues& values) {
    zavo::nimbelcompat::ParameterChunk chunk{};
    EXPECT_TRUE(zavo::nimbelcompat::encodeParameterChunk(values, chunk));
    return {chunk.begin(), chunk.end()};
}

// A processor taken through the lifecycle up to processing (or any earlier stage).
class ProcessorHarness {
public:
    ProcessorHarness() : processor_(new nimbelmodule::Processor()) {}
    ~ProcessorHarness() {
        processor_->setProcessing(false);
        processor_->setActive(false);
        processor_->terminate();
        processor_->release();
        host_->release();
    }
    ProcessorHarness(const ProcessorHarness&) = delete;
    ProcessorHarness& operator=(const ProcessorHarness&) = delete;

    nimbelmodule::Processor& processor() { return *processor_; }
    nimbelmodule::Processor* operator->() { return processor_; }

    // Arrangements of program and key, set-up, activation and processing.
    void start(double sampleRate = 48000.0, vst3::int32 maxBlock = 4096,
               vst3::SpeakerArrangement program = vst3::SpeakerArr::kStereo,
               vst3::SpeakerArrangement key = vst3::SpeakerArr::kStereo) {
        ASSERT_EQ(processor_->initialize(host_), vst3::kResultOk);
        vst3::SpeakerArrangement inputs[2] = {program, key};
        vst3::SpeakerArrangement outputs[1] = {program};
        ASSERT_EQ(processor_->setBusArrangements(inputs, 2, outputs, 1), vst3::kResultOk);
        vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, maxBlock, sampleRate};
        ASSERT_EQ(processor_->setupProcessing(&setup), vst3::kResultOk);
        ASSERT_EQ(processor_->setActive(true), vst3::kResultOk);
        ASSERT_EQ(processor_->setProcessing(true), vst3::kResultOk);
    }

    // Values take effect at the next process call, as after a host's state load.
    void loadValues(const lab::ParameterValues& values) {
        MemoryStream stream(parameterChunkOf(values));
        ASSERT_EQ(processor_->setState(&stream), vst3::kResultOk);
    }

    vst3::tresult process(ProcessBlock& block) { return processor_->process(&block.data()); }

    // The values getState writes.
    lab::ParameterValues savedValues() {
        MemoryStream stream;
        EXPECT_EQ(processor_->getState(&stream), vst3::kResultOk);
        lab::ParameterValues values{};
        EXPECT_EQ(stream.bytes().size(), zavo::nimbelcompat::kParameterChunkSize);
        EXPECT_TRUE(zavo::nimbelcompat::decodeParameterChunk(stream.bytes().data(), values));
        return values;
    }

private:
    nimbelmodule::Processor* processor_;
    FakeHostApplication* host_ = new FakeHostApplication;
};

}  // namespace nimbeltest
