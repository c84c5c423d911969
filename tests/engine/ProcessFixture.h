#pragma once
// Driving the processor: a process-call builder that owns every buffer (with the shared
// fake automation), and a harness that takes a Processor through initialize, set-up,
// activation and the processing switch, and exchanges states through memory streams.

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
#include "support/FakeParameterChanges.h"
#include "support/MemoryStream.h"
#include "vst3/component.h"

namespace nimbeltest {

namespace lab = zavo::nimbellab;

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

    // The bytes, through a memory stream.
    vst3::tresult setState(const std::vector<uint8_t>& bytes) {
        MemoryStream stream(bytes);
        return processor_->setState(&stream);
    }
    // The bytes getState wrote; empty when it failed.
    std::vector<uint8_t> getState() {
        MemoryStream stream;
        if (processor_->getState(&stream) != vst3::kResultOk) return {};
        return stream.bytes();
    }

    // One block of kBlockSize samples of program and key at a quarter of full scale, with
    // the given automation (may be null).
    static constexpr vst3::int32 kBlockSize = 64;
    vst3::tresult runBlock(vst3::IParameterChanges* changes = nullptr) {
        vst3::ProcessData& data = quarterScaleBlock_.data();
        data.inputParameterChanges = changes;
        return processor_->process(&data);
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
    static ProcessBlock quarterScale() {
        ProcessBlock block(kBlockSize);
        block.fillInput(0.25f);
        block.fillKey(0.25f);
        return block;
    }

    nimbelmodule::Processor* processor_;
    FakeHostApplication* host_ = new FakeHostApplication;
    ProcessBlock quarterScaleBlock_ = quarterScale();
};

}  // namespace nimbeltest
