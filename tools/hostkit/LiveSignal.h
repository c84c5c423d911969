// Audio that keeps a plug-in's scope live while its editor is open, processed in blocks at
// the pace of real time from the host's run loop (as a DAW's audio would arrive): on the
// main input a steady pad or a program of the user's, on the key input a kick every half
// second or a key of the user's. The user's audio plays in a loop.
#pragma once

#include <chrono>
#include <cstdint>

#include "hostkit/AudioChannels.h"
#include "hostkit/PluginInstance.h"

namespace hostkit {

class LiveSignal {
public:
    // The instance must be configured and started. An empty program or key stands for the
    // built-in pad or kick; a given one holds at least one frame, and a bus channel beyond
    // its last channel plays that last channel.
    explicit LiveSignal(PluginInstance& plugin, AudioChannels program = {}, AudioChannels key = {})
        : plugin_(plugin), program_(std::move(program)), key_(std::move(key)), start_(Clock::now()) {}

    // Processes every block that is due by now; returns how many.
    int processDueBlocks();
    std::int64_t samplesProcessed() const { return samples_; }

private:
    using Clock = std::chrono::steady_clock;
    void fillBlock(int frames);

    PluginInstance& plugin_;
    AudioChannels program_, key_;
    Clock::time_point start_;
    std::int64_t samples_ = 0;
};

}  // namespace hostkit
