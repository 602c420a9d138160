// The sort by runs against the in-memory sort: the same bytes, the same
// counters (beside the groups that the merging names) and captions, no run
// file left behind, on every way out; and the choice of the way by the
// memory a child may take under RLIMIT_AS.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/interrupt.h"
#include "platform/memory.h"
#include "report/recording.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "support/threads.h"
#include "tools/guard.h"
#include "tools/sort.h"
#include "tools/sort_external.h"

namespace velta::tools {
namespace {

using report::Event;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct Settings {
    int descending = 0;
    int unique = 0;
    unsigned keyColumn = 1;
};

struct Outcome {
    std::string bytes;
    std::vector<std::string> titles;
    // The counters of the reading and the writing; the ordering's (the
    // groups of runs merged) apart.
    std::vector<std::uint32_t> totals, currents;
    std::vector<std::uint32_t> groupTotals, groupCurrents;
    std::vector<std::string> errors;
};

// The values of the events of `kind`, of the ordering's window or of the
// others.
std::vector<std::uint32_t> CounterValues(const report::RecordingReporter& rec, Event::Kind kind, bool ordering) {
    std::vector<int> orderingWindows;
    for (const Event& e : rec.events)
        if (e.kind == Event::Title && e.text == report::LoadString(report::IDS_SORTING))
            orderingWindows.push_back(e.window);
    std::vector<std::uint32_t> out;
    for (const Event& e : rec.events) {
        const bool inOrdering =
            std::find(orderingWindows.begin(), orderingWindows.end(), e.window) != orderingWindows.end();
        if (e.kind == kind && inOrdering == ordering) out.push_back(static_cast<std::uint32_t>(e.value));
    }
    return out;
}

// Sorts `input` with one thread, in memory or (with `runBytes` set) by runs
// of at most that many bytes and lines.
Outcome Sort(const TempDir& dir, const std::string& input, const Settings& s, std::uint64_t runBytes,
             unsigned threads = 1) {
    test::ScopedThreads scoped(threads);
    WriteFile(dir / "in.txt", input);
    WriteFile(dir / "out.txt", "");
    SetExternalSortSeam({runBytes != 0, runBytes});
    report::RecordingReporter rec;
    {
        report::ScopedReporter installed(&rec);
        SortTool tool;
        tool.descending = s.descending;
        tool.unique = s.unique;
        tool.keyColumn = s.keyColumn;
        tool.RunTool(dir / "out.txt", dir / "in.txt");
    }
    SetExternalSortSeam({});
    EXPECT_EQ(rec.WindowsOpen(), 0);
    EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
    return {ReadFile(dir / "out.txt"),
            rec.Titles(),
            CounterValues(rec, Event::Total, false),
            CounterValues(rec, Event::Current, false),
            CounterValues(rec, Event::Total, true),
            CounterValues(rec, Event::Current, true),
            rec.Errors()};
}

// `count` lines of `width` or fewer bytes drawn from a few letters, so that
// keys repeat and share prefixes.
std::string RandomLines(std::size_t count, std::size_t width, unsigned seed, const char* ending = "\n") {
    std::mt19937 rng(seed);
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = rng() % (width + 1);
        for (std::size_t k = 0; k < n; ++k) s += static_cast<char>('a' + rng() % 3);
        s += ending;
    }
    return s;
}

TEST(ExternalSort, WritesTheBytesAndCountersOfTheInMemorySort) {
    struct Case {
        const char* what;
        std::string input;
        Settings settings;
        std::uint64_t runBytes;
    };
    const std::string many = RandomLines(3000, 6, 1);
    const std::string longer = RandomLines(20000, 12, 2);
    const Case cases[] = {
        {"ascending, many runs", many, {}, 500},
        {"descending, many runs", many, {1, 0, 1}, 500},
        {"UNIQ across the runs", many, {0, 1, 1}, 300},
        {"UNIQ descending", many, {1, 1, 1}, 300},
        {"key column 3", many, {0, 0, 3}, 700},
        {"key column past most lines", many, {1, 0, 6}, 700},
        {"runs of one line", RandomLines(200, 4, 3), {}, 1},
        {"more runs than are merged at once", RandomLines(5000, 5, 4), {0, 1, 2}, 16},
        {"one run", many, {}, 1u << 20},
        {"above one chunk of the ordering", longer, {}, 40000},
        {"last line without a line feed", many + "ab", {}, 500},
        {"last line without a line feed, descending", many + "ab", {1, 0, 1}, 500},
        {"last line without a line feed sorting last", many + "zz", {}, 500},
        {"last line without a line feed, UNIQ", "b\na\nb\nab", {0, 1, 1}, 4},
        {"the output as long as the input", "b\na", {}, 2},
        // "ab" comes after "ab\n" (equal keys) but before "ab\x05\n" and
        // "b\n" on either side of it: the bisection decides.
        {"last line between alternating neighbours", "b\nab\x05\nab\nab", {}, 4},
        {"last line between alternating neighbours, many runs", many + "ab\x05\nab\nab", {}, 300},
        {"CR LF lines", RandomLines(2000, 5, 5, "\r\n") + "ab", {}, 600},
        {"an end-of-file mark", many + "ab\x1A", {}, 500},
        {"an end-of-file mark after a line feed", many + "\x1A", {1, 0, 1}, 500},
        {"an end-of-file mark, UNIQ", "c\nc\na\x1A", {0, 1, 1}, 2},
        {"a line longer than a run", "x\n" + std::string(5000, 'q') + "\nb\n", {}, 100},
        {"empty lines", std::string(3000, '\n') + "a\n\n", {0, 1, 1}, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Outcome want = Sort(dir, c.input, c.settings, 0);
        const Outcome got = Sort(dir, c.input, c.settings, c.runBytes);
        EXPECT_EQ(got.bytes, want.bytes);
        EXPECT_EQ(got.titles, want.titles);
        EXPECT_EQ(got.totals, want.totals);
        EXPECT_EQ(got.currents, want.currents);
        // The ordering counts nothing in memory; by runs, where more runs
        // are left than are merged at once, it names each group merged of
        // how many: 1, 2, ... of the total.
        EXPECT_EQ(want.groupTotals, std::vector<std::uint32_t>{});
        std::vector<std::uint32_t> named;
        for (std::uint32_t total : got.groupTotals)
            for (std::uint32_t g = 1; g <= total; ++g) named.push_back(g);
        EXPECT_EQ(got.groupCurrents, named);
        if (std::string(c.what) == "more runs than are merged at once") {
            EXPECT_FALSE(got.groupTotals.empty());
        }
        EXPECT_TRUE(got.errors.empty());
        // The runs are ordered by the workers, with the same result.
        EXPECT_EQ(Sort(dir, c.input, c.settings, c.runBytes, 3).bytes, want.bytes);
    }
}

// A line table that cannot be had after all, once the input is mapped, sends
// the sort to runs before anything is written: the bytes of the in-memory
// sort, no message, and after the reading that stopped short the windows and
// counters of a sort by runs, which end as the in-memory sort's do.
TEST(ExternalSort, AnInMemorySortOutOfMemoryGoesByRuns) {
    struct Case {
        const char* what;
        std::string input;
        Settings settings;
        unsigned threads;
    };
    const std::string many = RandomLines(30000, 6, 7);
    const Case cases[] = {
        {"one thread", many, {}, 1},
        {"one thread, descending, UNIQ", many + "ab", {1, 1, 2}, 1},
        {"the reading by the workers", many, {0, 1, 1}, 3},
        {"the reading by the workers, last line without a line feed", many + "ba", {1, 0, 1}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Outcome inMemory = Sort(dir, c.input, c.settings, 0, c.threads);
        const Outcome byRuns = Sort(dir, c.input, c.settings, std::uint64_t{1} << 20, c.threads);
        // The runs' reading begins at the same phase: only the first counts.
        bool failed = false;
        SetPhaseHook([&](ToolPhase phase) {
            if (phase == ToolPhase::SortMapped && !failed) platform::FailNextAllocations(1);
            failed = failed || phase == ToolPhase::SortMapped;
        });
        const Outcome got = Sort(dir, c.input, c.settings, 0, c.threads);
        SetPhaseHook({});
        platform::FailNextAllocations(0);
        EXPECT_TRUE(got.bytes == inMemory.bytes) << got.bytes.size() << " bytes, not " << inMemory.bytes.size();
        EXPECT_EQ(got.errors, std::vector<std::string>{});
        auto endsWith = [](const auto& all, const auto& tail) {
            return all.size() >= tail.size() && std::equal(tail.begin(), tail.end(), all.end() - tail.size());
        };
        EXPECT_TRUE(endsWith(got.titles, byRuns.titles));
        EXPECT_TRUE(endsWith(got.totals, byRuns.totals));
        EXPECT_TRUE(endsWith(got.currents, byRuns.currents));
        EXPECT_EQ(byRuns.currents.back(), inMemory.currents.back());
    }
}

// A file size limit in a child makes the writes of the run files, of the
// merges in groups or of the output fall short: one "disk full" naming the
// file, and no run file left. The limit is set as the phase begins.
TEST(ExternalSort, FullDiskReportsOnceAndLeavesNoRunFile) {
    struct Case {
        const char* what;
        ToolPhase phase;
        unsigned long long limit;  // bytes a file may hold from then on
        std::uint64_t runBytes;
    };
    const std::string input = RandomLines(6000, 8, 6);  // about 27 KB
    const Case cases[] = {
        {"the first run", ToolPhase::SortMapped, 100, 1000},
        {"a later run", ToolPhase::SortMapped, 20000, 1000},
        {"a merge in groups", ToolPhase::SortRunsWritten, 1000, 64},
        {"the output", ToolPhase::SortWriting, 1000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "in.txt", input);
        const int status = test::RunInChild([&] {
            report::RecordingReporter rec;
            report::ScopedReporter installed(&rec);
            SetExternalSortSeam({true, c.runBytes});
            SetPhaseHook([&](ToolPhase phase) {
                rlimit r{c.limit, c.limit};
                if (phase == c.phase) setrlimit(RLIMIT_FSIZE, &r);
            });
            SortTool tool;
            tool.RunTool(dir / "out.txt", dir / "in.txt");
            const std::vector<std::string> errors = rec.Errors();
            if (errors.size() != 1) return 10 + static_cast<int>(errors.size());
            // The file that found no room is named: the output, or a run file
            // beside it.
            const bool named = c.phase == ToolPhase::SortWriting
                                   ? errors[0] == test::FullDiskText(dir / "out.txt")
                                   : test::IsTempWriteFailure(errors[0], dir.path(), report::IDS_CAUSE_NO_ROOM);
            return named ? 0 : 9;
        });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
    }
}

// An interrupt while the run files exist removes them, in every phase.
TEST(ExternalSort, AnInterruptLeavesNoRunFile) {
    const ToolPhase phases[] = {ToolPhase::SortRunsWritten, ToolPhase::SortSorted, ToolPhase::SortWriting};
    const std::string input = RandomLines(6000, 8, 7);
    for (const ToolPhase phase : phases) {
        SCOPED_TRACE(static_cast<int>(phase));
        TempDir dir;
        WriteFile(dir / "in.txt", input);
        const int status = test::RunInChild([&] {
            platform::InstallInterruptCleanup({SIGINT});
            SetExternalSortSeam({true, 64});
            SetPhaseHook([&](ToolPhase at) {
                // The run files are there to be removed.
                if (at == phase && !test::TempFilesIn(dir.path()).empty()) ::raise(SIGINT);
            });
            SortTool tool;
            tool.RunTool(dir / "out.txt", dir / "in.txt");
            return 0;
        });
        EXPECT_EQ(status, 128 + SIGINT);
        EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
    }
}

// A stop requested from the front end leaves by RunStopped in every phase,
// with no run file left and nothing reported.
TEST(ExternalSort, AStopLeavesNoRunFile) {
    class Stopping : public report::RecordingReporter {
    public:
        explicit Stopping(int window) : window_(window) {}
        // Once the phase's window has shown a counter or a caption.
        bool StopRequested() override {
            for (const Event& e : events)
                if (e.window == window_ && (e.kind == Event::Current || e.kind == Event::Title)) return true;
            return false;
        }

    private:
        int window_;
    };
    const std::string input = RandomLines(6000, 8, 8);
    for (const int window : {1, 2, 3}) {
        SCOPED_TRACE(window);
        TempDir dir;
        WriteFile(dir / "in.txt", input);
        WriteFile(dir / "out.txt", "");
        Stopping rec(window);
        SetExternalSortSeam({true, 64});
        bool stopped = false;
        {
            report::ScopedReporter installed(&rec);
            SortTool tool;
            try {
                tool.RunTool(dir / "out.txt", dir / "in.txt");
            } catch (const report::RunStopped&) {
                stopped = true;
            }
        }
        SetExternalSortSeam({});
        EXPECT_TRUE(stopped);
        EXPECT_TRUE(rec.Errors().empty());
        EXPECT_EQ(rec.WindowsOpen(), 0);
        EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
    }
}

// Under an address space limit that leaves no room for the in-memory way the
// sort goes by runs on its own and writes the same bytes.
TEST(ExternalSort, AnAddressSpaceLimitSendsTheSortToRuns) {
    if (test::kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
    TempDir dir;
    std::string input;
    {
        char line[17];
        for (std::size_t i = 0; i < (std::size_t{6} << 20); ++i) {
            std::snprintf(line, sizeof line, "%015zu\n", (i * 2654435761u) % 1000000007u);
            input.append(line, 16);
        }
    }
    const Outcome want = Sort(dir, input, {}, 0);
    WriteFile(dir / "out.txt", "");
    const int status = test::RunInChild([&] {
        report::RecordingReporter rec;
        report::ScopedReporter installed(&rec);
        // The input is 96 MB: its mappings alone take more than the room.
        if (!test::LimitAddressSpace(160ull << 20)) return 5;
        if (!SortsExternally(dir / "in.txt")) return 6;
        SortTool tool;
        tool.RunTool(dir / "out.txt", dir / "in.txt");
        return rec.Errors().empty() ? 0 : 7;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(ReadFile(dir / "out.txt") == want.bytes);
    EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
    // Without a limit the same input is sorted in memory.
    EXPECT_FALSE(SortsExternally(dir / "in.txt"));
}

// Under an address space limit that one thread sorts in, the default and
// any larger thread count sort too, with the same bytes: the workers are as
// many as their stacks and scratch find room for, by runs and in memory.
TEST(ExternalSort, ManyThreadsSortUnderTheLimitOneThreadSortsUnder) {
    if (test::kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
    struct Case {
        const char* what;
        std::size_t lines;          // of 16 bytes
        unsigned long long room;    // address space granted above what is in use
        bool byRuns;
    };
    const Case cases[] = {
        {"by runs: 32 MB in 64 MB", std::size_t{2} << 20, 64ull << 20, true},
        {"in memory: 8 MB in 160 MB", std::size_t{512} << 10, 160ull << 20, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string input;
        char line[17];
        for (std::size_t i = 0; i < c.lines; ++i) {
            std::snprintf(line, sizeof line, "%015zu\n", (i * 2654435761u) % 1000000007u);
            input.append(line, 16);
        }
        const Outcome want = Sort(dir, input, {}, 0);
        for (unsigned threads : {1u, 0u, 13u, 64u}) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + (threads ? std::to_string(threads) : "of every core"));
            WriteFile(dir / "out.txt", "");
            const int status = test::RunInChild([&] {
                report::RecordingReporter rec;
                report::ScopedReporter installed(&rec);
                SetThreadCount(threads);
                if (!test::LimitAddressSpace(c.room)) return 5;
                if (SortsExternally(dir / "in.txt") != c.byRuns) return 6;
                SortTool tool;
                tool.RunTool(dir / "out.txt", dir / "in.txt");
                return rec.Errors().empty() ? 0 : 7;
            });
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(ReadFile(dir / "out.txt") == want.bytes);
            EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
        }
    }
}

}  // namespace
}  // namespace velta::tools
