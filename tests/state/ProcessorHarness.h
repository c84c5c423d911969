#pragma once
// A processor set up the way a host runs it (initialized, 48 kHz, stereo program and key,
// active and processing), with helpers to exchange states through memory streams and to
// run blocks with automation.

#include <array>
#include <memory>
#include <vector>

#include "engine/Processor.h"
#include "state/ProcessorState.h"
#include "support/FakeHost.h"
#include "support/FakeParameterChanges.h"
#include "support/LegacyStates.h"
#include "support/MemoryStream.h"

namespace nimbeltest {

struct ReleaseProcessor {
    void operator()(nimbelmodule::Processor* processor) const { processor->release(); }
};
using ProcessorPtr = std::unique_ptr<nimbelmodule::Processor, ReleaseProcessor>;

class ProcessorHarness {
public:
    static constexpr vst3::int32 kBlockSize = 64;

    ProcessorHarness() : processor_(new nimbelmodule::Processor()) {
        auto* host = new FakeHostApplication();
        ok_ = processor_->initialize(host) == vst3::kResultOk;
        host->release();
        vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, kBlockSize, 48000.0};
        ok_ = ok_ && processor_->setupProcessing(&setup) == vst3::kResultOk;
        ok_ = ok_ && processor_->setActive(1) == vst3::kResultOk;
        ok_ = ok_ && processor_->setProcessing(1) == vst3::kResultOk;
        for (auto& channel : channels_) channel.assign(kBlockSize, 0.25f);
        for (int i = 0; i < 6; ++i) pointers_[i] = channels_[i].data();
    }
    ~ProcessorHarness() {
        processor_->setProcessing(0);
        processor_->setActive(0);
        processor_->terminate();
    }
    ProcessorHarness(const ProcessorHarness&) = delete;
    ProcessorHarness& operator=(const ProcessorHarness&) = delete;

    bool ready() const { return ok_; }
    nimbelmodule::Processor& processor() { return *processor_; }

    vst3::tresult setState(const Bytes& bytes) {
        MemoryStream stream(bytes);
        return processor_->setState(&stream);
    }

    // The bytes getState wrote; empty when it failed.
    Bytes getState() {
        MemoryStream stream;
        if (processor_->getState(&stream) != vst3::kResultOk) return {};
        return stream.bytes();
    }

    // One block of program and key audio with the given automation (may be null).
    vst3::tresult runBlock(vst3::IParameterChanges* changes = nullptr) {
        std::array<vst3::AudioBusBuffers, 2> inputs{};
        inputs[0].numChannels = 2;
        inputs[0].channelBuffers32 = &pointers_[0];
        inputs[1].numChannels = 2;
        inputs[1].channelBuffers32 = &pointers_[2];
        vst3::AudioBusBuffers output{};
        output.numChannels = 2;
        output.channelBuffers32 = &pointers_[4];
        vst3::ProcessData data{};
        data.processMode = vst3::kRealtime;
        data.symbolicSampleSize = vst3::kSample32;
        data.numSamples = kBlockSize;
        data.numInputs = 2;
        data.numOutputs = 1;
        data.inputs = inputs.data();
        data.outputs = &output;
        data.inputParameterChanges = changes;
        return processor_->process(&data);
    }

private:
    ProcessorPtr processor_;
    bool ok_ = false;
    std::array<std::vector<float>, 6> channels_;  // program left/right, key left/right, output left/right
    std::array<vst3::Sample32*, 6> pointers_{};
};

}  // namespace nimbeltest
