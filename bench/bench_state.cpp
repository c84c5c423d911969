// Decoding the largest processor state we accept: a blob chunk carrying a 32768-byte
// earlier-edition container, which runs the container's memory-block decoding, two XML
// reads and the import on top of the chunk itself. Goal: well below 1 ms.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "parameters/ValueConversion.h"
#include "state/ProcessorState.h"
#include "tests/support/LegacyStates.h"

namespace {

using namespace zavo::nimbelcompat;

std::vector<uint8_t> largestBlobChunk() {
    const std::vector<uint8_t> container = nimbeltest::largestLegacyContainer(kMaxLegacyBlobSize);
    std::vector<uint8_t> chunk;
    if (!encodeBlobChunk(zavo::nimbellab::defaultParameterValues(), container, chunk)) std::abort();
    return chunk;
}

void BM_DecodeLargestProcessorState(benchmark::State& state) {
    const std::vector<uint8_t> chunk = largestBlobChunk();
    if (chunk.size() != kMaxProcessorStateSize) std::abort();
    for (auto _ : state) {
        StateImage image;
        const bool decoded = decodeProcessorState(chunk.data(), chunk.size(), image);
        if (!decoded) state.SkipWithError("the largest state was refused");
        benchmark::DoNotOptimize(image);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunk.size()));
}
BENCHMARK(BM_DecodeLargestProcessorState)->Unit(benchmark::kMicrosecond);

}  // namespace
