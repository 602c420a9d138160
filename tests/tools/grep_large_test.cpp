// An input past 4 GiB, grepped with one thread and with workers: the lines
// on both sides of the 4 GiB mark are found, and the counters show their true
// values past 4 Gi. The input is a sparse file (its middle a hole of zero
// bytes), so it takes no disk space, but its pages take 4 GiB of page cache
// while it is read: the test runs only when VELTA_LARGE_TESTS is set (.ci/run).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/recording.h"
#include "report/reporter.h"
#include "support/testutil.h"
#include "support/threads.h"
#include "tools/grep.h"

namespace velta::tools {
namespace {

using report::Event;

TEST(LargeInput, GrepPast4GiB) {
    if (!std::getenv("VELTA_LARGE_TESTS")) GTEST_SKIP() << "set VELTA_LARGE_TESTS=1 to run it";
    test::TempDir dir;
    const std::string in = dir / "in", out = dir / "out";
    // A line feed at the mark 4295000000, past 4 Gi; the hole before it ends
    // one long line of zero bytes that holds no match.
    const std::string head = "needle at the start\nother\n";
    const std::uint64_t mark = 4295000000ull;
    const std::string tail = "needle past 4 GiB\nlast needle";
    const std::uint64_t size = mark + 1 + tail.size();
    ASSERT_TRUE(test::WriteSparseFile(in, size, {{0, head}, {mark, "\n" + tail}}));
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        test::ScopedThreads scoped(threads, ParallelGrain{});
        test::WriteFile(out, "");
        report::RecordingReporter rec;
        {
            report::ScopedReporter installed(&rec);
            GrepTool grep;
            grep.pattern = "needle";
            grep.RunTool(out, in);
        }
        EXPECT_TRUE(rec.Errors().empty());
        EXPECT_EQ(test::ReadFile(out), "needle at the start\nneedle past 4 GiB\nlast needle");
        std::vector<std::uint64_t> totals, currents;
        for (const Event& e : rec.events) {
            if (e.kind == Event::Total) totals.push_back(e.value);
            if (e.kind == Event::Current) currents.push_back(e.value);
        }
        EXPECT_EQ(totals, std::vector<std::uint64_t>{size});
        ASSERT_FALSE(currents.empty());
        EXPECT_EQ(currents.back(), mark);
    }
}

}  // namespace
}  // namespace velta::tools
