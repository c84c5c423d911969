// Ctrl-C (SIGINT) and SIGTERM during a render: the render stops at the next block and
// unwinds, so no half-written output is left under the requested name.
#pragma once

#include <stdexcept>

namespace render {

class Interrupted : public std::runtime_error {
public:
    Interrupted() : std::runtime_error("interrupted; nothing was written") {}
};

inline constexpr int kInterruptedExitCode = 130;

void catchInterruptions();
// Throws Interrupted once a signal has arrived.
void stopIfInterrupted();

}  // namespace render
