#pragma once
// Waits for a condition that gives no event to wait on (a file another process writes, a
// window of another program): looks at it every few milliseconds until it holds or the
// deadline passes. Deadlines are generous, as a sanitizer build on a loaded machine is slow;
// a condition that holds early ends the wait early.

#include <chrono>
#include <thread>

namespace testsupport {

// True once `done` held; false when it still did not after `timeout`.
template <class Predicate>
bool pollUntil(Predicate done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace testsupport
