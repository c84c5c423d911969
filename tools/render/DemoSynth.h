// A short demo made entirely in code: eight bars at 124 BPM of a sustained pad chord
// loop (the program to duck) and a four-on-the-floor kick (the key), so the demo needs
// no recorded audio.
#pragma once

#include <filesystem>

#include "hostkit/AudioFile.h"

namespace render {

inline constexpr double kDemoTempo = 124.0;
inline constexpr int kDemoBars = 8;

struct DemoFiles {
    std::filesystem::path pad;   // stereo program
    std::filesystem::path kick;  // mono key
};

hostkit::AudioChannels synthesisePad(int sampleRate);
hostkit::AudioChannels synthesiseKick(int sampleRate);

// Writes demo-pad.wav and demo-kick.wav (24-bit WAV) into the folder, creating it.
DemoFiles writeDemo(const std::filesystem::path& directory, int sampleRate);

}  // namespace render
