// A one-line progress bar on stderr, drawn only when stderr is a terminal. It appears
// once a render has run for a moment, so short renders print nothing.
#pragma once

#include <chrono>
#include <cstdint>

namespace render {

class ProgressBar {
public:
    ProgressBar(std::int64_t total, bool enabled);
    ~ProgressBar();

    void update(std::int64_t done);
    void finish();

    static bool stderrIsTerminal();

private:
    using Clock = std::chrono::steady_clock;

    std::int64_t total_;
    bool enabled_;
    bool drawn_ = false;
    Clock::time_point started_ = Clock::now();
    Clock::time_point lastDrawn_{};
};

}  // namespace render
