// A run stopped from the front end, at every stop point of every tool: the
// tools let the stop through without reporting a failure, and the pipeline
// leaves nothing of the run behind.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/pipeline.h"
#include "platform/codepage.h"
#include "report/recording.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "support/threads.h"
#include "tools/grep.h"
#include "tools/merge.h"
#include "tools/sort.h"

namespace velta::pipeline {
namespace {

using test::FileExists;
using test::ReadFile;
using test::TempDir;
using test::TempFilesIn;
using test::WriteFile;

// Says "stop" from the `stopAt`-th time it is asked on (0: never), and
// counts how often it was asked.
class StoppingReporter : public report::RecordingReporter {
public:
    // Counted from 1, so 1 stops at the very first question. It has to be set before the run
    // starts.
    int stopAt = 0;
    int asked = 0;
    // Once the count is reached the answer stays yes. A run that asks again after being stopped
    // still hears yes, but pushes `asked` past `stopAt`, which the test checks for.
    bool StopRequested() override {
        ++asked;
        return stopAt != 0 && asked >= stopAt;
    }
};

TEST(StopTest, AStopAtAnyStopPointLeavesNothingOfTheRun) {
    std::string text;
    // The seed is fixed and unsigned arithmetic wraps, so the text is the same on every execution.
    // The first step gives 3 * 1103515245 + 12345 = 3310558080; modulo 100000 that is 58080, and
    // bit 0x100 is set, so the first line is "58080 a". The " b" lines are there for grep to drop.
    unsigned seed = 3;
    for (int i = 0; i < 40000; ++i) {
        seed = seed * 1103515245u + 12345u;
        text += std::to_string(seed % 100000) + (seed & 0x100 ? " a\n" : " b\n");
    }
    const std::string old = "the old output\n";
    struct Case {
        const char* name;
        ToolOrder order;
    };
    const Case cases[] = {
        {"sort", {tools::kSort}},
        {"grep", {tools::kGrep}},
        {"merge", {tools::kMerge}},
        {"sort, grep, merge", {tools::kSort, tools::kGrep, tools::kMerge}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The run to its end, to learn how often it asks.
        int points = 0;
        // The condition reads `points` anew on each pass. Pass 0 never stops and sets `points` at
        // its end; only then does the loop have passes 1 to `points`, one for each question the
        // full run asked. Were `points` 5, there would be six runs in all.
        for (int stopAt = 0; stopAt <= points; ++stopAt) {
            SCOPED_TRACE(stopAt);
            TempDir dir;
            WriteFile(dir / "in.txt", text);
            WriteFile(dir / "m.txt", "merged\n");
            // Even passes start with an old output and odd ones without, so both outcomes of a
            // stop are covered: the old file kept, or the new one removed.
            const bool existed = stopAt % 2 == 0;
            if (existed) WriteFile(dir / "out.txt", old);
            tools::SortTool sort;
            tools::GrepTool grep;
            grep.pattern = "a";
            tools::MergeTool merge;
            merge.mergeFile = dir / "m.txt";
            // The set holds plain pointers, so the tools are declared before it and outlive the
            // run. All three are entered in every case; `c.order` picks which of them run and in
            // what sequence.
            ToolSet set;
            set.byIndex[tools::kSort] = &sort;
            set.byIndex[tools::kMerge] = &merge;
            set.byIndex[tools::kGrep] = &grep;
            StoppingReporter reporter;
            reporter.stopAt = stopAt;
            // Declared after `reporter`, so it is destroyed first and the reporter is alive for as
            // long as it is installed.
            report::ScopedReporter installed(&reporter);
            ASSERT_TRUE(CreateOutputFile(dir / "out.txt"));
            const RunResult result =
                RunPipeline(dir / "out.txt", dir / "in.txt", &c.order, set, platform::CodePage());
            EXPECT_EQ(reporter.Errors(), std::vector<std::string>{}) << "a stop is no failure";
            EXPECT_EQ(reporter.Messages(), std::vector<std::string>{});
            EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
            // Wait cursors and windows must be balanced on the stopped path as well as on the
            // completed one.
            EXPECT_EQ(report::WaitCursorDepth(), 0);
            EXPECT_EQ(reporter.WindowsOpen(), 0);
            if (stopAt == 0) {
                points = reporter.asked;
                // At least one question more than there are tools, so 4 or more for the three-tool
                // case. It also keeps the loop from ending after pass 0 with no stop tried.
                ASSERT_GT(points, static_cast<int>(c.order.size())) << "the tools have stop points";
                EXPECT_FALSE(result.stopped);
                EXPECT_TRUE(result.placed);
                continue;
            }
            EXPECT_TRUE(result.stopped);
            EXPECT_FALSE(result.placed);
            // Exact equality: the yes must be the last question of the run. At `stopAt == points`
            // even a stop at the final question counts as stopped, with nothing placed.
            EXPECT_EQ(reporter.asked, stopAt) << "the run went on past the stop";
            if (existed)
                EXPECT_TRUE(ReadFile(dir / "out.txt") == old) << "the old output changed";
            else
                EXPECT_FALSE(FileExists(dir / "out.txt")) << "the output the run created is left";
        }
    }
}

// Says "stop" once the current window shows `title` (and, with `counted`,
// once that window's counter has moved).
class StopInPhase : public report::RecordingReporter {
public:
    StopInPhase(std::string title, bool counted) : title_(std::move(title)), counted_(counted) {}
    bool StopRequested() override {
        // Only the newest title counts, so the answer goes back to no as soon as a window with
        // another title follows.
        if (Titles().empty() || Titles().back() != title_) return false;
        if (!counted_) return true;
        // A window's number is compared with how many have been opened so far, which picks out the
        // newest. With two opened, a counter event from window 1 is passed over.
        for (const report::Event& e : events)
            if (e.kind == report::Event::Current && e.window == WindowsOpened()) return true;
        return false;
    }

private:
    std::string title_;
    bool counted_;
};

// A stop while workers order, write or scan: the calling thread takes it
// between their batches, after they have ended, and the run leaves nothing
// behind.
TEST(StopTest, AStopWhileWorkersRun) {
    std::string text;
    // The product stays below 2^31 (39999 * 7919 = 316752081), so int does not overflow. The
    // numbers climb to 95028 at i = 12 and fall to 2944 at i = 13, which leaves real work for the
    // sort. Every third line, starting with the first, ends in " b".
    for (int i = 0; i < 40000; ++i) text += std::to_string((i * 7919) % 100003) + (i % 3 ? " a\n" : " b\n");
    const std::string old = "the old output\n";
    struct Case {
        const char* name;
        ToolOrder order;
        unsigned title;
        bool counted;
    };
    // The first case stops at the first question asked under its title. The other two wait for a
    // counter event, so the stop lands after some of the work is done.
    const Case cases[] = {
        {"sort, between the ordering's batches", {tools::kSort}, report::IDS_SORTING2, false},
        {"sort, once the writing's counter moved", {tools::kSort}, report::IDS_WRITING, true},
        {"grep, once the scan's counter moved", {tools::kGrep}, report::IDS_GREPPING, true},
    };
    for (const Case& c : cases) {
        for (unsigned threads : {2u, 3u, 7u}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            test::ScopedThreads scopedThreads(threads, {4096, 1024});
            TempDir dir;
            WriteFile(dir / "in.txt", text);
            WriteFile(dir / "out.txt", old);
            tools::SortTool sort;
            tools::GrepTool grep;
            grep.pattern = "a";
            ToolSet set;
            // Merge gets no entry because none of these orders names it.
            set.byIndex[tools::kSort] = &sort;
            set.byIndex[tools::kGrep] = &grep;
            // The title is loaded by its string id, so the match follows the string table and not
            // a copy of the text.
            StopInPhase reporter(report::LoadString(c.title), c.counted);
            report::ScopedReporter installed(&reporter);
            ASSERT_TRUE(CreateOutputFile(dir / "out.txt"));
            const RunResult result =
                RunPipeline(dir / "out.txt", dir / "in.txt", &c.order, set, platform::CodePage());
            // This also proves the phase was reached: had the title never shown or the counter
            // never moved, the reporter would have said no throughout and the run would have
            // completed.
            EXPECT_TRUE(result.stopped);
            EXPECT_FALSE(result.placed);
            EXPECT_EQ(reporter.Errors(), std::vector<std::string>{}) << "a stop is no failure";
            EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
            EXPECT_EQ(reporter.WindowsOpen(), 0);
            EXPECT_EQ(report::WaitCursorDepth(), 0);
            EXPECT_EQ(ReadFile(dir / "out.txt"), old);
        }
    }
}

}  // namespace
}  // namespace velta::pipeline
