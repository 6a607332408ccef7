#pragma once
#include "platform/system/CpuRelax.h"

#include <mutex>

namespace ow {

// A lock for sections of a few microseconds that many threads enter at once, such as writing a
// log line. A thread that finds it taken spins for a while before it sleeps: waking a sleeping
// thread on another processor takes longer than the section itself, and with a plain mutex every
// thread that came meanwhile queued behind those wake-ups, which capped the logging threads at
// one line per wake-up.
class TShortLock {
public:
    void lock()
    {
        for (int attempt = 0; attempt < SpinAttempts; ++attempt) {
            if (FMutex.try_lock())
                return;
            CpuRelax();
        }
        FMutex.lock();
    }
    void unlock() { FMutex.unlock(); }

private:
    // About 30 microseconds of spinning on current processors.
    static constexpr int SpinAttempts = 1000;

    std::mutex FMutex;
};

}  // namespace ow
