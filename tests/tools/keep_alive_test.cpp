// The long phases that set no counter for a long time let the reporter hear
// from them (report::KeepAlive), so that a front end can keep its windows
// painted: the ordering, the reading, writing and grep scan where no
// counter changes, and the merge's copies; and the jobs of a parallel phase
// leave off once their batch is stopped.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/memory.h"
#include "report/recording.h"
#include "report/reporter.h"
#include "support/testutil.h"
#include "tools/grep.h"
#include "tools/merge.h"
#include "tools/sort.h"
#include "tools/workers.h"

namespace velta::tools {
namespace {

using test::TempDir;
using test::WriteFile;

// Counts the KeepAlive calls by the progress window last opened (0: before
// any), which tells the phases apart: the sort opens 1 reading, 2 ordering,
// 3 writing.
class KeepAliveCounter : public report::RecordingReporter {
public:
    void KeepAlive() override { ++calls[WindowsOpened()]; }
    std::map<int, int> calls;
};

// `count` distinct 12-byte lines in a scrambled order; the last one without
// a line feed when `lastOpen` is set.
std::string ScrambledLines(std::size_t count, bool lastOpen) {
    std::string s;
    s.reserve(count * 12);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string((i * 7919) % 1000003);
        s += "k" + std::string(10 - n.size(), '0') + n + "\n";
    }
    if (lastOpen) s.pop_back();
    return s;
}

class KeepAliveTest : public ::testing::Test {
protected:
    void RunSort(const std::string& input) {
        WriteFile(dir / "in", input);
        WriteFile(dir / "out", "");
        report::ScopedReporter installed(&rec);
        sort.RunTool(dir / "out", dir / "in");
    }
    void RunGrep(const std::string& input, const std::string& pattern) {
        WriteFile(dir / "in", input);
        WriteFile(dir / "out", "");
        report::ScopedReporter installed(&rec);
        GrepTool grep;
        grep.pattern = pattern;
        grep.codePage = platform::CodePage(932);
        grep.RunTool(dir / "out", dir / "in");
    }

    TempDir dir;
    SortTool sort;
    KeepAliveCounter rec;
};

TEST_F(KeepAliveTest, OrderingOf200KLines) {
    for (int descending = 0; descending < 2; ++descending) {
        for (bool lastOpen : {false, true}) {
            SCOPED_TRACE(std::to_string(descending) + (lastOpen ? " last line without line feed" : ""));
            rec.Clear();
            rec.calls.clear();
            sort.descending = descending;
            RunSort(ScrambledLines(200000, lastOpen));
            EXPECT_GT(rec.calls[2], 0);
            EXPECT_TRUE(rec.Errors().empty());
        }
    }
}

// Without memory for the ordering's scratch block, the ordering in the
// table's own room.
TEST_F(KeepAliveTest, OrderingOf200KLinesInTheTablesRoom) {
    WriteFile(dir / "in", ScrambledLines(200000, true));
    report::ScopedReporter installed(&rec);
    ASSERT_TRUE(sort.MapInput(dir / "in"));
    ASSERT_TRUE(sort.BuildLineTable());
    rec.calls.clear();
    platform::FailNextAllocations(1);
    sort.SortLines();
    platform::FailNextAllocations(0);
    EXPECT_GT(rec.calls[2], 0);
    const LineTable& t = sort.Lines();
    for (std::uint32_t i = 0; i + 1 < t.count; ++i)
        ASSERT_LE(sort.Comparison()(t.GetItem(i), t.GetItem(i + 1)), 0) << "at " << i;
    sort.ReleaseInput();
}

// Lines of 12 MiB: no line feed on a mark while reading, and a thousand
// lines between two counts while writing.
TEST_F(KeepAliveTest, SortReadingAndWritingLongLines) {
    const std::size_t line = std::size_t{12} << 20;
    std::string input;
    for (char c : {'c', 'a', 'b'}) input += std::string(line - 1, c) + "\n";
    RunSort(input);
    EXPECT_GT(rec.calls[1], 0);
    EXPECT_GT(rec.calls[3], 0);
    EXPECT_EQ(test::ReadFile(dir / "out").substr(0, 3), "aaa");
    EXPECT_TRUE(rec.Values(report::Event::Current).size() <= 2u);
}

// The grep's scan over 40 MB whose line feeds never fall on a mark, with
// every line selected and with none.
TEST_F(KeepAliveTest, GrepWithoutACounterChange) {
    std::string input;
    for (int i = 0; i < 4000000; ++i) input += "line 1000\n";  // line feeds at 9, 19, ...
    for (const char* pattern : {"line", "nowhere"}) {
        SCOPED_TRACE(pattern);
        rec.Clear();
        rec.calls.clear();
        RunGrep(input, pattern);
        EXPECT_GT(rec.calls[1], 0);
        EXPECT_TRUE(rec.Values(report::Event::Current).empty());
        EXPECT_TRUE(rec.Errors().empty());
    }
}

// A merge shows no counter; its copy of a large input goes in pieces and
// lets the reporter hear from it after each. The input is a file with a
// hole: 65 MiB that take no room until the copy writes them.
TEST_F(KeepAliveTest, MergeOfALargeInput) {
    constexpr off_t kSize = off_t{65} << 20;
    WriteFile(dir / "in", "");
    ASSERT_EQ(::truncate((dir / "in").c_str(), kSize), 0);
    WriteFile(dir / "m", "merged\n");
    WriteFile(dir / "out", "");
    report::ScopedReporter installed(&rec);
    MergeTool merge;
    merge.mergeFile = dir / "m";
    merge.RunTool(dir / "out", dir / "in");
    EXPECT_TRUE(rec.Errors().empty());
    EXPECT_GE(rec.calls[1], 2) << "a piece of the copy after the other";
    std::uint64_t size = 0;
    platform::File out = platform::File::Open(dir / "out", platform::Access::Read, platform::Creation::OpenExisting,
                                              platform::Hint::Sequential);
    ASSERT_TRUE(out && out.Size(size));
    EXPECT_EQ(size, static_cast<std::uint64_t>(kSize) + 7);
}

}  // namespace
}  // namespace velta::tools

namespace velta::tools {
namespace {

// The jobs of a parallel phase hear that their batch is being stopped (the
// phase's idle threw, as at a stop of the run, or another job failed) and
// leave off, returning or by JobLeftOff; the batch ends by the exception
// that stopped it. A job that never heard it would hold the phase until its
// safety bound, and fail the test.
TEST(WorkersStop, JobsLeaveOffOnceTheirBatchIsStopped) {
    struct Failure : std::runtime_error {
        Failure() : std::runtime_error("a job failed") {}
    };
    enum class Way { Return, LeaveOff };
    struct Case {
        const char* name;
        bool idleStops;  // else job 0 fails
        Way way;
    };
    const Case cases[] = {
        {"the idle stops, the jobs return", true, Way::Return},
        {"the idle stops, the jobs leave off", true, Way::LeaveOff},
        {"a job fails, the others return", false, Way::Return},
        {"a job fails, the others leave off", false, Way::LeaveOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workers workers(3);
        ASSERT_EQ(workers.Count(), 3u);
        std::atomic<int> heard{0}, looping{0};
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto job = [&](std::size_t i) {
            if (!c.idleStops && i == 0) {
                // Fails once the others are at work.
                while (looping.load() < 2 && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
                throw Failure();
            }
            ++looping;
            while (!JobsStopping() && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
            if (!JobsStopping()) return;
            ++heard;
            if (c.way == Way::LeaveOff) throw JobLeftOff{};
        };
        int idles = 0;
        auto idle = [&] {
            if (c.idleStops && looping.load() == 3 && idles++ == 0) throw report::RunStopped{};
        };
        bool stopped = false, failed = false;
        try {
            workers.Run(3, job, idle);
        } catch (const report::RunStopped&) {
            stopped = true;
        } catch (const Failure&) {
            failed = true;
        }
        EXPECT_EQ(stopped, c.idleStops);
        EXPECT_EQ(failed, !c.idleStops);
        EXPECT_EQ(heard.load(), c.idleStops ? 3 : 2) << "a job did not hear the stop of its batch";
        EXPECT_FALSE(JobsStopping()) << "the calling thread is no job";
    }
}

}  // namespace
}  // namespace velta::tools
