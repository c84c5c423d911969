/*
 * Feeds a plug-in with synthesised or looped audio at the pace of a steady clock. processDueBlocks
 * turns elapsed time into a count of due samples, and fillBlock writes each block's inputs
 * starting at samples_, the position that keeps consecutive blocks continuous.
 */
#include "hostkit/LiveSignal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hostkit {

namespace {

// Sample n of a channel of audio played in a loop; a bus channel beyond the audio's last
// channel takes that last channel.
float looped(const AudioChannels& audio, int channel, std::int64_t n) {
    const std::vector<float>& samples = audio[std::min(std::size_t(channel), audio.size() - 1)];
    return samples[std::size_t(n % std::int64_t(samples.size()))];
}

}  // namespace

void LiveSignal::fillBlock(int frames) {
    const double rate = plugin_.settings().sampleRate;
    const auto kickPeriod = std::int64_t(rate / 2.0);
    for (int i = 0; i < frames; ++i) {
        const std::int64_t n = samples_ + i;
        const double t = double(n) / rate;
        const float pad = float(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t));
        // The time restarts with each kick: at 48000 Hz the period is 24000 samples, so sample
        // 30000 is 6000 samples, or 0.125 s, into its kick.
        const double sinceKick = double(n % kickPeriod) / rate;
        const float kick =
            float(0.9 * std::exp(-sinceKick * 30.0) * std::sin(2.0 * std::numbers::pi * 55.0 * sinceKick));
        for (int c = 0; c < plugin_.layout().mainChannels; ++c)
            plugin_.input(c)[i] = program_.empty() ? pad : looped(program_, c, n);
        for (int c = 0; c < plugin_.layout().keyChannels; ++c)
            plugin_.key(c)[i] = key_.empty() ? kick : looped(key_, c, n);
    }
}

int LiveSignal::processDueBlocks() {
    const double rate = plugin_.settings().sampleRate;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    const auto due = std::int64_t(elapsed * rate);
    int blocks = 0;
    while (samples_ < due) {
        // A late call catches up in several blocks: 1200 due samples with a maximum of 512 run as
        // 512, 512 and 176.
        const int frames = int(std::min<std::int64_t>(plugin_.settings().maxBlockSize, due - samples_));
        fillBlock(frames);
        // On failure samples_ stays put, so the next call tries from the same position.
        if (plugin_.process(frames) != vst3::kResultOk) break;
        samples_ += frames;
        ++blocks;
    }
    return blocks;
}

}  // namespace hostkit
