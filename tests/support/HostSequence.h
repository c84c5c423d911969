#pragma once
// Host-call sequences: bytes choose a sequence of VST 3 calls on one processor and one
// controller, both made through the module's own factory (GetPluginFactory, then
// createInstance) as a host makes them, and the interpreter checks after every call what
// must hold whatever the order:
//   - every result is one of the VST 3 result codes;
//   - a refused call changes nothing a later getState (or getParamNormalized) would show;
//   - process writes only inside the buffers it was given (guard zones around each),
//     leaves its inputs alone, writes nothing when it refuses the block, writes only finite
//     samples from finite input, and neither allocates nor takes a lock;
//   - a state saved and set again saves the same bytes;
//   - at the end, with everything released, the plug-in holds no host object.
// The fuzz target fuzz_host_sequence and the test suite's replay share this interpreter.
// The executable must link support/RealtimeWatch.cpp and the module's Exports.cpp.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nimbeltest::hostsequence {

struct Outcome {
    bool passed = true;
    std::string failure;             // what did not hold, at which step
    std::vector<std::string> steps;  // the calls made, when traced
};

Outcome play(const std::uint8_t* data, std::size_t size, bool traced = false);

}  // namespace nimbeltest::hostsequence
