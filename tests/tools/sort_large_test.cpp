// An input past 4 GiB is sorted, by runs, since the in-memory line table
// holds 32-bit offsets: every line comes out whole and in key order, and the
// reading counter's total is the input's true size. The input is 4 GiB of
// real lines on disk and its sort writes as much twice, so the test runs only
// when VELTA_LARGE_TESTS is set (.ci/run).

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/recording.h"
#include "report/reporter.h"
#include "support/testutil.h"
#include "tools/sort.h"

namespace velta::tools {
namespace {

using report::Event;

constexpr std::uint64_t kLines = 65537;  // a prime: i * 7919 % kLines visits every key once
constexpr std::size_t kLineSize = 65536;

// The line of a key: the key in hex, then a filler that depends on it.
std::string LineOf(std::uint64_t key) {
    char head[16];
    std::snprintf(head, sizeof head, "%08llx", static_cast<unsigned long long>(key));
    std::string line(head);
    line.append(kLineSize - line.size() - 1, static_cast<char>('A' + key % 26));
    line += '\n';
    return line;
}

TEST(LargeInput, SortPast4GiB) {
    if (!std::getenv("VELTA_LARGE_TESTS")) GTEST_SKIP() << "set VELTA_LARGE_TESTS=1 to run it";
    test::TempDir dir;
    const std::string in = dir / "in", out = dir / "out";
    {
        const int fd = ::open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        for (std::uint64_t i = 0; i < kLines; ++i) {
            const std::string line = LineOf(i * 7919 % kLines);
            ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        }
        ::close(fd);
    }
    const std::uint64_t size = kLines * kLineSize;
    ASSERT_GT(size, 0xFFFFFFFFull);
    test::WriteFile(out, "");
    report::RecordingReporter rec;
    {
        report::ScopedReporter installed(&rec);
        SortTool sort;
        sort.RunTool(out, in);
    }
    ::unlink(in.c_str());
    EXPECT_TRUE(rec.Errors().empty());
    std::vector<std::uint64_t> totals;
    for (const Event& e : rec.events)
        if (e.kind == Event::Total) totals.push_back(e.value);
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ(totals.front(), size) << "the reading total";

    const int fd = ::open(out.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string line(kLineSize, '\0');
    std::uint64_t key = 0;
    for (; key < kLines; ++key) {
        if (::read(fd, line.data(), kLineSize) != static_cast<ssize_t>(kLineSize)) break;
        if (line != LineOf(key)) break;
    }
    char extra;
    EXPECT_EQ(::read(fd, &extra, 1), 0) << "nothing after the last line";
    ::close(fd);
    EXPECT_EQ(key, kLines) << "the first line out of place";
}

}  // namespace
}  // namespace velta::tools
