// Scope capture and transfer costs.
// - Pushing one block of 512 samples into the ring: on the audio path for every sample, so
//   it must stay a few comparisons per sample plus one bin close per millisecond (goal:
//   under 10 us per block, that is below 0.1 % of the block's 10.7 ms at 48 kHz).
// - Answering one request (ring copy, ZSV1 encoding of 512 records) and accepting the reply
//   (strict decode and store): once per 33 ms editor tick each; goal well below 100 us.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "scope/ScopeCapture.h"
#include "scope/ScopeMessages.h"

namespace {

using namespace zavo::nimbelscope;

constexpr int kBlockSize = 512;

void fillRing(ScopeRing& ring) {
    ring.resetScope(48000.0);
    for (int i = 0; i < 600 * 48; ++i) ring.pushScopeSample(0.1f, -0.1f, 0.2f, 0.3f, -0.3f, 0.15f, -0.15f, 0.5f);
}

void BM_PushScopeBlock(benchmark::State& state) {
    auto ring = std::make_unique<ScopeRing>();
    ring->resetScope(48000.0);
    float phase = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < kBlockSize; ++i) {
            phase = phase < 1.0f ? phase + 0.001f : -1.0f;
            ring->pushScopeSample(phase, -phase, phase * phase, phase, phase, 0.5f * phase, 0.5f * phase, 0.5f);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlockSize);
}
BENCHMARK(BM_PushScopeBlock)->Unit(benchmark::kNanosecond);

void BM_ReadAndEncodeFullHistory(benchmark::State& state) {
    auto ring = std::make_unique<ScopeRing>();
    fillRing(*ring);
    auto snapshot = std::make_unique<ScopeSnapshot>();
    auto payload = std::make_unique<ScopePayload>();
    for (auto _ : state) {
        if (!ring->readScopeSnapshot(*snapshot)) state.SkipWithError("read failed without a writer");
        benchmark::DoNotOptimize(encodeScopePayload(*snapshot, 48000.0f, *payload));
    }
}
BENCHMARK(BM_ReadAndEncodeFullHistory)->Unit(benchmark::kMicrosecond);

void BM_DecodeLargestPayload(benchmark::State& state) {
    auto ring = std::make_unique<ScopeRing>();
    fillRing(*ring);
    auto snapshot = std::make_unique<ScopeSnapshot>();
    auto payload = std::make_unique<ScopePayload>();
    if (!ring->readScopeSnapshot(*snapshot)) std::abort();
    const std::size_t size = encodeScopePayload(*snapshot, 48000.0f, *payload);
    if (size != kMaxScopePayloadSize) std::abort();
    auto decoded = std::make_unique<ScopeSnapshot>();
    float sampleRate = 0.0f;
    for (auto _ : state) {
        if (!decodeScopePayload(payload->data(), size, *decoded, sampleRate)) {
            state.SkipWithError("the largest payload was refused");
        }
        benchmark::DoNotOptimize(decoded->recordCount);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_DecodeLargestPayload)->Unit(benchmark::kMicrosecond);

}  // namespace
