// What every conformance test needs: the bundle (loaded once per process, as a host keeps
// a module loaded), instances prepared with plain parameter settings, test signals and
// a block-by-block render through an instance.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "hostkit/AudioFile.h"
#include "hostkit/PluginInstance.h"
#include "hostkit/PluginModule.h"
#include "render/ParameterKeys.h"

namespace conformance {

using hostkit::AudioChannels;
using hostkit::BusLayout;
using hostkit::ComPtr;
using hostkit::PluginInstance;
using hostkit::ProcessingSettings;
using hostkit::TransportSettings;

inline std::shared_ptr<hostkit::PluginModule> bundle() {
    static const std::shared_ptr<hostkit::PluginModule> module = hostkit::PluginModule::load(NIMBEL_BUNDLE_DIR);
    return module;
}

inline vst3::ParamID parameterId(std::string_view key) {
    const render::ParameterKey* entry = render::findParameterKey(key);
    if (entry == nullptr) throw std::logic_error("no parameter key " + std::string(key));
    return entry->id;
}

struct PlainSetting {
    std::string_view key;
    double plain;
};
using Settings = std::vector<PlainSetting>;

// The plug-in's ways of ducking, each a small set of plain values over the defaults.
struct DuckingMode {
    const char* name;
    Settings settings;
};

inline const std::vector<DuckingMode>& duckingModes() {
    static const std::vector<DuckingMode> modes = {
        {"sync", {}},
        {"syncInvertedWithNode", {{"customShape", 1}, {"syncInvert", 1}, {"syncNodeEnabled", 1}}},
        {"multiPoint", {{"patternEnabled", 1}, {"division", 0}}},
        {"kickFollow", {{"mode", 1}}},
        {"kickFollowIsp", {{"mode", 1}, {"keyDetector", 1}}},
        {"kickCurve", {{"mode", 1}, {"kickBehavior", 1}}},
        {"livePeak", {{"liveDucking", 1}, {"liveRelease", 50}}},
        {"liveRms", {{"liveDucking", 1}, {"keyDetector", 2}, {"liveRange", 40}}},
    };
    return modes;
}

// Edits as a user makes them, handed to the processor with a zero-length block.
inline void applySettings(PluginInstance& plugin, const Settings& settings) {
    for (const PlainSetting& setting : settings) {
        const vst3::ParamID id = parameterId(setting.key);
        plugin.setParameter(id, plugin.controller().plainParamToNormalized(id, setting.plain));
    }
    plugin.processOrThrow(0);
}

inline std::unique_ptr<PluginInstance> startedInstance(const BusLayout& layout, const ProcessingSettings& processing,
                                                       const Settings& settings = {},
                                                       const TransportSettings& transport = {}) {
    auto plugin = std::make_unique<PluginInstance>(bundle());
    plugin->configure(layout, processing, transport);
    plugin->start();
    applySettings(*plugin, settings);
    return plugin;
}

// --- Signals ----------------------------------------------------------------------------

// A program that is never silent: a few detuned sines, different per channel.
inline AudioChannels testProgram(int channels, int frames, double sampleRate = 48000.0) {
    AudioChannels audio(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i) {
            const double t = i / sampleRate;
            audio[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = static_cast<float>(
                0.3 * std::sin(2 * M_PI * (220.0 + 3 * c) * t) + 0.2 * std::sin(2 * M_PI * 331.0 * t + c));
        }
    return audio;
}

// Kick-like bursts on the key: a decaying 60 Hz tone every `interval` seconds.
inline AudioChannels kickPattern(int channels, int frames, double sampleRate = 48000.0, double interval = 0.25) {
    AudioChannels audio(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i) {
            const double sinceKick = std::fmod(i / sampleRate, interval);
            audio[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                static_cast<float>(0.9 * std::exp(-sinceKick / 0.04) * std::sin(2 * M_PI * 60.0 * sinceKick));
        }
    return audio;
}

inline AudioChannels silence(int channels, int frames) {
    return AudioChannels(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
}

// --- Rendering --------------------------------------------------------------------------

// Renders the whole program (and key, which must have the layout's key channels) in blocks
// whose sizes cycle through blockSizes; a 0 in the list is an empty process call.
inline AudioChannels renderThrough(PluginInstance& plugin, const AudioChannels& program, const AudioChannels& key,
                                   const std::vector<int>& blockSizes) {
    const std::size_t frames = program.empty() ? 0 : program.front().size();
    AudioChannels output = silence(static_cast<int>(program.size()), static_cast<int>(frames));
    std::size_t position = 0;
    for (std::size_t call = 0; position < frames; ++call) {
        const auto size = std::min<std::size_t>(static_cast<std::size_t>(blockSizes[call % blockSizes.size()]),
                                                frames - position);
        if (size > static_cast<std::size_t>(plugin.settings().maxBlockSize))
            throw std::logic_error("block larger than the instance's buffers");
        for (std::size_t c = 0; c < program.size(); ++c)
            std::copy_n(program[c].begin() + static_cast<std::ptrdiff_t>(position), size, plugin.input(static_cast<int>(c)));
        for (std::size_t c = 0; c < key.size(); ++c)
            std::copy_n(key[c].begin() + static_cast<std::ptrdiff_t>(position), size, plugin.key(static_cast<int>(c)));
        plugin.processOrThrow(static_cast<vst3::int32>(size));
        for (std::size_t c = 0; c < program.size(); ++c)
            std::copy_n(plugin.output(static_cast<int>(c)), size, output[c].begin() + static_cast<std::ptrdiff_t>(position));
        position += size;
    }
    return output;
}

inline bool allFinite(const AudioChannels& audio) {
    for (const auto& channel : audio)
        for (const float sample : channel)
            if (!std::isfinite(sample)) return false;
    return true;
}

// The plug-in only ever lowers the level: |out| <= |in| on every sample.
inline void expectNeverLouder(const AudioChannels& in, const AudioChannels& out) {
    for (std::size_t c = 0; c < in.size(); ++c)
        for (std::size_t i = 0; i < in[c].size(); ++i)
            ASSERT_LE(std::abs(out[c][i]), std::abs(in[c][i]) * (1.0f + 1e-6f)) << "channel " << c << " sample " << i;
}

inline double largestDifference(const AudioChannels& a, const AudioChannels& b) {
    double largest = 0.0;
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t i = 0; i < a[c].size(); ++i)
            largest = std::max(largest, std::abs(static_cast<double>(a[c][i]) - b[c][i]));
    return largest;
}

}  // namespace conformance
