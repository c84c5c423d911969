#include "render/DemoSynth.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "hostkit/HostError.h"

namespace render {

namespace fs = std::filesystem;
using hostkit::AudioChannels;

namespace {

constexpr int kBeatsPerBar = 4;
constexpr double kPadPeak = 0.5;   // -6 dBFS
constexpr double kKickPeak = 0.8;  // about -2 dBFS

double beatSeconds() { return 60.0 / kDemoTempo; }
double demoSeconds() { return kDemoBars * kBeatsPerBar * beatSeconds(); }
std::size_t demoFrames(int sampleRate) { return static_cast<std::size_t>(std::lround(demoSeconds() * sampleRate)); }

double midiToHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// A sawtooth with polyBLEP corners, so the pad does not alias audibly.
class Saw {
public:
    Saw(double hz, double sampleRate, double startPhase) : step_(hz / sampleRate), phase_(startPhase) {}

    double next() {
        double value = 2.0 * phase_ - 1.0 - polyBlep(phase_);
        phase_ += step_;
        if (phase_ >= 1.0) phase_ -= 1.0;
        return value;
    }

private:
    double polyBlep(double t) const {
        if (t < step_) {
            t /= step_;
            return t + t - t * t - 1.0;
        }
        if (t > 1.0 - step_) {
            t = (t - 1.0) / step_;
            return t * t + t + t + 1.0;
        }
        return 0.0;
    }

    double step_;
    double phase_;
};

class OnePoleLowpass {
public:
    OnePoleLowpass(double cutoffHz, double sampleRate)
        : coefficient_(1.0 - std::exp(-2.0 * std::numbers::pi * cutoffHz / sampleRate)) {}
    double process(double x) { return state_ += (x - state_) * coefficient_; }

private:
    double coefficient_;
    double state_ = 0.0;
};

// Am - F - C - G, two bars each: a bass note and a triad.
constexpr std::array<std::array<double, 4>, 4> kChords{{
    {45, 57, 60, 64},
    {41, 53, 57, 60},
    {48, 60, 64, 67},
    {43, 55, 59, 62},
}};

void renderChord(AudioChannels& pad, const std::array<double, 4>& notes, std::size_t first, std::size_t length,
                 int sampleRate) {
    constexpr double kDetuneCents[2] = {-7.0, 7.0};  // left and right drift apart: a wide pad
    constexpr double kFade = 0.08;                   // seconds of fade in and out per chord
    for (std::size_t channel = 0; channel < 2; ++channel) {
        std::vector<Saw> voices;
        for (std::size_t n = 0; n < notes.size(); ++n) {
            const double note = notes[n] + kDetuneCents[channel] / 100.0;
            voices.emplace_back(midiToHz(note), sampleRate, 0.13 * static_cast<double>(n + channel));
            voices.emplace_back(midiToHz(note + 0.05), sampleRate, 0.37 * static_cast<double>(n));
        }
        OnePoleLowpass firstPole(1400.0, sampleRate), secondPole(1400.0, sampleRate);
        for (std::size_t i = 0; i < length; ++i) {
            double sum = 0.0;
            for (Saw& voice : voices) sum += voice.next();
            const double t = static_cast<double>(i) / sampleRate;
            const double remaining = static_cast<double>(length - i) / sampleRate;
            const double envelope = std::min({1.0, t / kFade, remaining / kFade});
            pad[channel][first + i] += static_cast<float>(secondPole.process(firstPole.process(sum)) * envelope);
        }
    }
}

void normalise(AudioChannels& channels, double peak) {
    float loudest = 0.0f;
    for (const auto& channel : channels)
        for (const float sample : channel) loudest = std::max(loudest, std::abs(sample));
    if (loudest <= 0.0f) return;
    const auto scale = static_cast<float>(peak / loudest);
    for (auto& channel : channels)
        for (float& sample : channel) sample *= scale;
}

}  // namespace

AudioChannels synthesisePad(int sampleRate) {
    const std::size_t frames = demoFrames(sampleRate);
    AudioChannels pad(2, std::vector<float>(frames, 0.0f));
    const std::size_t chordFrames = frames / kChords.size();
    for (std::size_t chord = 0; chord < kChords.size(); ++chord) {
        const std::size_t first = chord * chordFrames;
        const std::size_t length = chord + 1 == kChords.size() ? frames - first : chordFrames;
        renderChord(pad, kChords[chord], first, length, sampleRate);
    }
    normalise(pad, kPadPeak);
    return pad;
}

AudioChannels synthesiseKick(int sampleRate) {
    // A sine that drops from 150 Hz to 50 Hz with a short body: below -30 dBFS well
    // before the next beat, so a key-driven duck can recover between kicks.
    constexpr double kLength = 0.35, kPitchDrop = 0.03, kBodyDecay = 0.07, kClick = 0.001;
    const std::size_t frames = demoFrames(sampleRate);
    AudioChannels kick(1, std::vector<float>(frames, 0.0f));
    const int beats = kDemoBars * kBeatsPerBar;
    for (int beat = 0; beat < beats; ++beat) {
        const auto first = static_cast<std::size_t>(std::lround(beat * beatSeconds() * sampleRate));
        double phase = 0.0;
        for (std::size_t i = 0; first + i < frames && i < static_cast<std::size_t>(kLength * sampleRate); ++i) {
            const double t = static_cast<double>(i) / sampleRate;
            const double hz = 50.0 + 100.0 * std::exp(-t / kPitchDrop);
            phase += 2.0 * std::numbers::pi * hz / sampleRate;
            const double envelope = std::min(1.0, t / kClick) * std::exp(-t / kBodyDecay);
            kick[0][first + i] += static_cast<float>(std::sin(phase) * envelope);
        }
    }
    normalise(kick, kKickPeak);
    return kick;
}

DemoFiles writeDemo(const fs::path& directory, int sampleRate) {
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) throw hostkit::HostError("cannot create folder '" + directory.string() + "': " + error.message());
    const DemoFiles files{directory / "demo-pad.wav", directory / "demo-kick.wav"};
    constexpr int kFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    hostkit::writeAudioFile(files.pad, kFormat, sampleRate, synthesisePad(sampleRate));
    hostkit::writeAudioFile(files.kick, kFormat, sampleRate, synthesiseKick(sampleRate));
    return files;
}

}  // namespace render
