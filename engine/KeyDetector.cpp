/*
 * Keeps two histories of the key, the last 256 samples per channel and a window of their squares,
 * and derives the level from them. A run first replaces non-finite samples with zero, then updates
 * the sample ring and the squares whichever method is asked for. rememberRun and storeSquaresRun
 * leave the shared positions alone, so stepRun must move them on after both channels are written.
 * Storing squares without their sums clears a flag, which makes the next RMS sample add up the
 * window afresh.
 */
#include "engine/KeyDetector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace zavo::nimbellab {
namespace {
constexpr float kLargestFloat = std::numeric_limits<float>::max();
}  // namespace

KeyDetector::KeyDetector() : ispTable_(buildIspTable()), ispKernel_(selectIspKernel()) {}

void KeyDetector::setRmsWindowForRate(double sampleRate) {
    // Halves round up: 44100 Hz gives 441.5 and so a window of 441 samples. The clamp comes before
    // the cast because a huge length would not fit int32_t; a non-finite one falls back to 480.
    const double length = std::floor(sampleRate * 0.01 + 0.5);
    rmsLength_ = std::isfinite(length) ? static_cast<int32_t>(std::clamp(length, 1.0, double{kRmsMaxWindow})) : 480;
    // The old position may lie beyond a shorter window, so writing starts again at its front.
    rmsPosition_ = 0;
}

void KeyDetector::clear() {
    for (auto& ring : history_) ring.fill(0.0f);
    nonZeroCount_.fill(0);
    writePosition_ = 0;
    for (auto& squares : rmsSquares_) squares.fill(0.0);
    rmsSum_.fill(0.0);
    rmsPosition_ = 0;
    rmsSumsCurrent_ = true;
}

float KeyDetector::interSamplePeak(float samplePeak) const {
    float largest = 0.0f;
    for (int channel = 0; channel < kChannels; ++channel) {
        // A ring of 256 zeros gives zero in every row: skip it without a scan.
        if (nonZeroCount_[channel] == 0) continue;
        // The newest sample sits at writePosition_ with its copy 256 later, so these 256 samples
        // end on the newest one. This must run before writePosition_ moves on.
        const float* window = history_[channel].data() + writePosition_ + 1;  // oldest first
        largest = std::max({largest, std::fabs(window[kIspOldTap]), std::fabs(window[kIspNewTap]),
                            ispKernel_(window, ispTable_)});
    }
    return std::max(std::min(largest, kLargestFloat), samplePeak);
}

void KeyDetector::stepRun(const float* key1, const float* key2, int32_t count, KeyDetectorMethod method, float* levels) {
    // Samples past the 256th are dropped, as the stack buffers hold no more; a negative count
    // becomes an empty run.
    count = std::clamp(count, 0, kMaxRun);
    std::array<float, kMaxRun> clean1;
    std::array<float, kMaxRun> clean2;
    for (int32_t i = 0; i < count; ++i) {
        clean1[i] = std::isfinite(key1[i]) ? key1[i] : 0.0f;
        clean2[i] = std::isfinite(key2[i]) ? key2[i] : 0.0f;
        levels[i] = std::max(std::fabs(clean1[i]), std::fabs(clean2[i]));
    }
    // The inter-sample peak needs the history as it stands at each sample; the other
    // methods only need it current at the end of the run, so it is written in bulk.
    if (method == KeyDetectorMethod::interSamplePeak) {
        for (int32_t i = 0; i < count; ++i) {
            remember(0, clean1[i]);
            remember(1, clean2[i]);
            levels[i] = interSamplePeak(levels[i]);
            writePosition_ = (writePosition_ + 1) & (kIspTapCount - 1);
        }
    } else {
        rememberRun(0, clean1.data(), count);
        rememberRun(1, clean2.data(), count);
        writePosition_ = (writePosition_ + count) & (kIspTapCount - 1);
    }
    if (method == KeyDetectorMethod::rms) {
        std::array<double, kMaxRun> meanSquares;
        rmsRun(clean1.data(), clean2.data(), count, meanSquares.data());
        for (int32_t i = 0; i < count; ++i) {
            levels[i] = static_cast<float>(std::min(std::sqrt(meanSquares[i]), double{kLargestFloat}));
        }
    } else {
        storeSquaresRun(0, clean1.data(), count);
        storeSquaresRun(1, clean2.data(), count);
        rmsPosition_ = (rmsPosition_ + count) % rmsLength_;
        rmsSumsCurrent_ = false;
    }
}

// rmsStep for each sample of a run, with the running sums held in locals (the stores to the
// windows cannot alias them).
void KeyDetector::rmsRun(const float* key1, const float* key2, int32_t count, double* meanSquares) {
    if (count <= 0) return;
    if (!rmsSumsCurrent_) {
        // This call also fills meanSquares[0] and moves the window on, so the loop below starts
        // from the second sample.
        meanSquares[0] = rmsStep(key1[0], key2[0], true);  // re-adds the sums exactly
        ++key1, ++key2, ++meanSquares, --count;
    }
    double sums[kChannels] = {rmsSum_[0], rmsSum_[1]};
    int32_t position = rmsPosition_;
    for (int32_t i = 0; i < count; ++i) {
        advanceRmsWindow(0, position, key1[i], sums[0]);
        advanceRmsWindow(1, position, key2[i], sums[1]);
        // The louder channel sets the level; the two are not added together.
        meanSquares[i] = std::max(sums[0], sums[1]) / rmsLength_;
        position = position + 1 == rmsLength_ ? 0 : position + 1;
    }
    rmsSum_[0] = sums[0];
    rmsSum_[1] = sums[1];
    rmsPosition_ = position;
}

// The ring positions of a run are contiguous up to the wrap at 256.
void KeyDetector::rememberRun(int channel, const float* samples, int32_t count) {
    float* ring = history_[channel].data();
    int32_t position = writePosition_;
    int32_t nonZero = nonZeroCount_[channel];
    for (int32_t done = 0; done < count;) {
        // With position 250 and 20 samples, the first pass writes 6 up to the wrap and the second
        // writes 14 from the front.
        const int32_t length = std::min(count - done, kIspTapCount - position);
        for (int32_t j = 0; j < length; ++j) {
            const float sample = samples[done + j];
            // Each comparison counts as 0 or 1. The outgoing sample must be tested before the
            // store below overwrites it.
            nonZero += (sample != 0.0f) - (ring[position + j] != 0.0f);
            ring[position + j] = sample;
            ring[position + j + kIspTapCount] = sample;
        }
        done += length;
        position = 0;
    }
    nonZeroCount_[channel] = nonZero;
}

void KeyDetector::storeSquaresRun(int channel, const float* samples, int32_t count) {
    double* squares = rmsSquares_[channel].data();
    int32_t position = rmsPosition_;
    for (int32_t done = 0; done < count;) {
        // A window shorter than the run wraps more than once: 80 slots and 256 samples from
        // position 0 take passes of 80, 80, 80 and 16, with later squares replacing earlier ones.
        const int32_t length = std::min(count - done, rmsLength_ - position);
        for (int32_t j = 0; j < length; ++j) squares[position + j] = static_cast<double>(samples[done + j]) * samples[done + j];
        done += length;
        position = 0;
    }
}

double KeyDetector::exactRmsSum(int channel) const {
    double sum = 0.0;
    for (int32_t i = 0; i < rmsLength_; ++i) sum += rmsSquares_[channel][i];
    return sum;
}

}  // namespace zavo::nimbellab
