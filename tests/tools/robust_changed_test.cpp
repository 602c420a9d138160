// Files that another program shortens while a tool has them mapped: the tool
// ends with a clear message, the pipeline goes on, nothing dies of SIGBUS.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "pipeline/pipeline.h"
#include "report/recording.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "tools/guard.h"
#include "tools/merge.h"

namespace velta {
namespace {

using tools::ToolPhase;

// Shortens `name` to `keep` bytes the first time (or every time) the tool
// reaches `phase`.
class ShortenAt {
public:
    ShortenAt(ToolPhase phase, std::string name, std::size_t keep, bool everyTime = false)
        : phase_(phase), name_(std::move(name)), keep_(keep), everyTime_(everyTime) {
        previous_ = tools::SetPhaseHook([this](ToolPhase p) {
            if (p != phase_ || (done_ && !everyTime_)) return;
            ASSERT_EQ(truncate(name_.c_str(), static_cast<off_t>(keep_)), 0);
            ++times_;
            done_ = true;
        });
    }
    ~ShortenAt() { tools::SetPhaseHook(std::move(previous_)); }
    int times() const { return times_; }

private:
    ToolPhase phase_;
    std::string name_;
    std::size_t keep_;
    bool everyTime_;
    bool done_ = false;
    int times_ = 0;
    tools::PhaseHook previous_;
};

// Bytes that differ from page to page, so that a wrong offset shows.
std::string Pattern(std::size_t size, char salt) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + (i / 4093 + static_cast<std::size_t>(salt)) % 26);
    return s;
}

const std::string kChanged = report::LoadString(report::IDS_INPUT_CHANGED);

// ---- merge ---------------------------------------------------------------

TEST(ChangedMergeFile, ShortenedAfterMappingIsReportedAsChanged) {
    const std::size_t kMerge = 1 << 20;
    struct Case {
        const char* what;
        std::size_t keep;
    };
    const Case cases[] = {
        {"cut to nothing", 0},
        {"cut at a page boundary", 256 * 1024},
        {"cut inside a page", 256 * 1024 + 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string input = "first line\nsecond\n";
        test::WriteFile(dir / "in", input);
        const std::string merged = Pattern(kMerge, 'm');
        test::WriteFile(dir / "merge", merged);
        test::WriteFile(dir / "out", "");

        report::RecordingReporter rec;
        report::ScopedReporter installed(&rec);
        ShortenAt hook(ToolPhase::MergeMapped, dir / "merge", c.keep);
        tools::MergeTool merge;
        merge.mergeFile = dir / "merge";
        merge.RunTool(dir / "out", dir / "in");

        EXPECT_EQ(hook.times(), 1);
        EXPECT_EQ(rec.Errors(), std::vector<std::string>{kChanged});
        EXPECT_EQ(rec.WindowsOpen(), 0);
        EXPECT_EQ(report::WaitCursorDepth(), 0);
        // The output holds the input and the merge data that could still be
        // read, and nothing else.
        std::string out = test::ReadFile(dir / "out");
        ASSERT_GE(out.size(), input.size());
        EXPECT_EQ(out.substr(0, input.size()), input);
        std::size_t tail = out.size() - input.size();
        EXPECT_LE(tail, c.keep);
        EXPECT_EQ(out.substr(input.size()), merged.substr(0, tail));
        EXPECT_EQ(test::ReadFile(dir / "in"), input);
    }
}

TEST(ChangedMergeFile, PipelineGoesOnAfterTheChangedMergeFile) {
    test::TempDir dir;
    test::WriteFile(dir / "in", "abc\n");
    test::WriteFile(dir / "merge", Pattern(300000, 'q'));
    report::RecordingReporter rec;
    report::ScopedReporter installed(&rec);
    // The first merge finds its file shortened to 10 bytes; the second merge
    // appends those 10 bytes.
    ShortenAt hook(ToolPhase::MergeMapped, dir / "merge", 10);
    tools::MergeTool merge;
    merge.mergeFile = dir / "merge";
    pipeline::ToolSet set;
    set.byIndex[tools::kMerge] = &merge;
    platform::CodePage cp(0);
    std::string out = dir / "out";
    ASSERT_TRUE(pipeline::CreateOutputFile(out));
    pipeline::ToolOrder order{1, 1};
    pipeline::RunResult r = pipeline::RunPipeline(out, dir / "in", &order, set, cp);
    EXPECT_EQ(r.steps, 2);
    EXPECT_TRUE(r.placed);
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{kChanged});
    std::string result = test::ReadFile(out);
    const std::string ten = Pattern(300000, 'q').substr(0, 10);
    // The first merge appended what was left of the merge file, the second
    // the same 10 bytes again.
    EXPECT_EQ(result, "abc\n" + ten + ten);
    EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
}

}  // namespace
}  // namespace velta
