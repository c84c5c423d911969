#include "render/Interruption.h"

#include <csignal>

namespace render {

namespace {

volatile std::sig_atomic_t interruptionRequested = 0;

extern "C" void requestInterruption(int) { interruptionRequested = 1; }

}  // namespace

void catchInterruptions() {
    std::signal(SIGINT, requestInterruption);
    std::signal(SIGTERM, requestInterruption);
}

void stopIfInterrupted() {
    if (interruptionRequested != 0) throw Interrupted();
}

}  // namespace render
