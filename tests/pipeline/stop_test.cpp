// A run stopped from the front end, at every stop point of every tool: the
// tools let the stop through without reporting a failure, and the pipeline
// leaves nothing of the run behind.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/pipeline.h"
#include "platform/codepage.h"
#include "report/recording.h"
#include "support/testutil.h"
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
    int stopAt = 0;
    int asked = 0;
    bool StopRequested() override {
        ++asked;
        return stopAt != 0 && asked >= stopAt;
    }
};

TEST(StopTest, AStopAtAnyStopPointLeavesNothingOfTheRun) {
    std::string text;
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
        for (int stopAt = 0; stopAt <= points; ++stopAt) {
            SCOPED_TRACE(stopAt);
            TempDir dir;
            WriteFile(dir / "in.txt", text);
            WriteFile(dir / "m.txt", "merged\n");
            const bool existed = stopAt % 2 == 0;
            if (existed) WriteFile(dir / "out.txt", old);
            tools::SortTool sort;
            tools::GrepTool grep;
            grep.pattern = "a";
            tools::MergeTool merge;
            merge.mergeFile = dir / "m.txt";
            ToolSet set;
            set.byIndex[tools::kSort] = &sort;
            set.byIndex[tools::kMerge] = &merge;
            set.byIndex[tools::kGrep] = &grep;
            StoppingReporter reporter;
            reporter.stopAt = stopAt;
            report::ScopedReporter installed(&reporter);
            ASSERT_TRUE(CreateOutputFile(dir / "out.txt"));
            const RunResult result =
                RunPipeline(dir / "out.txt", dir / "in.txt", &c.order, set, platform::CodePage());
            EXPECT_EQ(reporter.Errors(), std::vector<std::string>{}) << "a stop is no failure";
            EXPECT_EQ(reporter.Messages(), std::vector<std::string>{});
            EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
            EXPECT_EQ(report::WaitCursorDepth(), 0);
            EXPECT_EQ(reporter.WindowsOpen(), 0);
            if (stopAt == 0) {
                points = reporter.asked;
                ASSERT_GT(points, static_cast<int>(c.order.size())) << "the tools have stop points";
                EXPECT_FALSE(result.stopped);
                EXPECT_TRUE(result.placed);
                continue;
            }
            EXPECT_TRUE(result.stopped);
            EXPECT_FALSE(result.placed);
            EXPECT_EQ(reporter.asked, stopAt) << "the run went on past the stop";
            if (existed)
                EXPECT_TRUE(ReadFile(dir / "out.txt") == old) << "the old output changed";
            else
                EXPECT_FALSE(FileExists(dir / "out.txt")) << "the output the run created is left";
        }
    }
}

}  // namespace
}  // namespace velta::pipeline
