// Thread counts for tests of the parallel phases.
#pragma once

#include "tools/workers.h"

namespace velta::test {

// The thread counts the parallel tests run with: the one-thread path, and
// counts that cut the work into even and uneven pieces.
inline constexpr unsigned kThreadCounts[] = {1, 2, 3, 7};

// Sets the thread count (and, by default, a grain small enough that inputs
// of a few lines are cut into pieces) for its lifetime, then puts back the
// count of every core and the usual grain.
class ScopedThreads {
public:
    explicit ScopedThreads(unsigned threads, tools::ParallelGrain grain = {64, 32}) : previous_(tools::Grain()) {
        tools::SetThreadCount(threads);
        tools::SetGrain(grain);
    }
    ~ScopedThreads() {
        tools::SetThreadCount(0);
        tools::SetGrain(previous_);
    }
    ScopedThreads(const ScopedThreads&) = delete;
    ScopedThreads& operator=(const ScopedThreads&) = delete;

private:
    tools::ParallelGrain previous_;
};

}  // namespace velta::test
