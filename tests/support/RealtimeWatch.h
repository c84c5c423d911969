#pragma once
// Counts what a real-time call must not do: every global allocation function of the
// executable that links RealtimeWatch.cpp is replaced by one that counts calls made while
// the calling thread watches, and on Linux so is pthread_mutex_lock (the lock behind
// std::mutex). Only the watching thread counts, so a fuzzer's or a test runner's own
// threads do not.
//
//   nimbeltest::realtime::Watch watch;   // counts from here ...
//   plugin->process(&data);
//   watch.stop();                        // ... to here
//   watch.allocations(), watch.locks()

namespace nimbeltest::realtime {

void startWatching() noexcept;
void stopWatching() noexcept;
long allocationCount() noexcept;  // on this thread while watching, since the program started
long lockCount() noexcept;

class Watch {
public:
    Watch() noexcept : allocationsBefore_(allocationCount()), locksBefore_(lockCount()) { startWatching(); }
    ~Watch() { stopWatching(); }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    void stop() noexcept { stopWatching(); }
    long allocations() const noexcept { return allocationCount() - allocationsBefore_; }
    long locks() const noexcept { return lockCount() - locksBefore_; }

private:
    long allocationsBefore_;
    long locksBefore_;
};

}  // namespace nimbeltest::realtime
