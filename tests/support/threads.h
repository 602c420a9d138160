// Thread counts for tests of the parallel phases.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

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

// The values a counter showed in a run with `threads` threads, against those
// of the one-thread run: the same with one thread; with more, some of them,
// in increasing order, and the same last value.
inline ::testing::AssertionResult CountsAsOneThread(unsigned threads, const std::vector<std::uint32_t>& got,
                                                    const std::vector<std::uint32_t>& oneThread) {
    if (threads == 1 || oneThread.empty()) {
        if (got == oneThread) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not the one-thread values";
    }
    if (!std::is_sorted(got.begin(), got.end()) || std::adjacent_find(got.begin(), got.end()) != got.end())
        return ::testing::AssertionFailure() << "not increasing";
    if (!std::includes(oneThread.begin(), oneThread.end(), got.begin(), got.end()))
        return ::testing::AssertionFailure() << "a value the one-thread run does not show";
    if (got.empty() || got.back() != oneThread.back())
        return ::testing::AssertionFailure() << "another last value";
    return ::testing::AssertionSuccess();
}

}  // namespace velta::test
