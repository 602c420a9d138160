// Files that another program shortens while a tool has them mapped: the tool
// ends with a clear message, the pipeline goes on, nothing dies of SIGBUS.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "pipeline/pipeline.h"
#include "report/recording.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "tools/grep.h"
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

// A recording reporter that shortens a file when a progress window shows a
// given current value: a known point in the middle of a tool's phase.
class ShortenAtProgress : public report::RecordingReporter {
public:
    ShortenAtProgress(std::string name, std::uint32_t at, std::size_t keep)
        : name_(std::move(name)), at_(at), keep_(keep) {}
    int times = 0;

    std::unique_ptr<report::ProgressSink> OpenProgress() override {
        return std::make_unique<Sink>(RecordingReporter::OpenProgress(), *this);
    }

private:
    struct Sink : report::ProgressSink {
        Sink(std::unique_ptr<report::ProgressSink> inner, ShortenAtProgress& owner)
            : inner(std::move(inner)), owner(owner) {}
        void SetTitle(const std::string& t) override { inner->SetTitle(t); }
        void SetTotal(std::uint32_t v) override { inner->SetTotal(v); }
        void SetCurrent(std::uint32_t v) override {
            inner->SetCurrent(v);
            if (v == owner.at_ && owner.times == 0) {
                EXPECT_EQ(truncate(owner.name_.c_str(), static_cast<off_t>(owner.keep_)), 0);
                ++owner.times;
            }
        }
        void Close() override { inner->Close(); }
        std::unique_ptr<report::ProgressSink> inner;
        ShortenAtProgress& owner;
    };
    std::string name_;
    std::uint32_t at_;
    std::size_t keep_;
};

// Lines whose line feeds fall on every multiple of 1000: a line feed alone,
// then lines of 1000 bytes.
std::string ThousandByteLines(std::size_t count) {
    std::string s = "\n";
    for (std::size_t i = 0; i < count; ++i) {
        char head[16];
        std::snprintf(head, sizeof head, "%07zu ", (i * 7919) % 1000003);
        std::string line = head;
        line.resize(999, static_cast<char>('a' + i % 26));
        s += line + "\n";
    }
    return s;
}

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

// ---- grep ----------------------------------------------------------------

// The lines of `text` that hold `pattern` (with invert, those that do not).
std::string GrepModel(const std::string& text, const std::string& pattern, bool invert) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t lf = text.find('\n', at);
        std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
        std::string line = text.substr(at, end - at);
        if ((line.find(pattern) != std::string::npos) != invert) out += line;
        at = end;
    }
    return out;
}

// Compares without printing megabytes.
#define EXPECT_SAME_BYTES(got, want)                                                     \
    EXPECT_TRUE((got) == (want)) << "got " << (got).size() << " bytes, want " << (want).size()

struct GrepCase {
    const char* what;
    std::string pattern;
    int invert;
};

const GrepCase kGrepCases[] = {
    {"every line selected", "a", 0},
    {"no line selected", "no such text", 0},
    {"invert: every line selected", "no such text", 1},
};

TEST(ChangedGrepInput, ShortenedOnceMappedIsReportedAsChanged) {
    const std::string input = ThousandByteLines(2000);  // 2 MB
    for (const GrepCase& c : kGrepCases) {
        for (std::size_t keep : {std::size_t{0}, input.size() / 2}) {
            SCOPED_TRACE(std::string(c.what) + ", kept " + std::to_string(keep));
            test::TempDir dir;
            test::WriteFile(dir / "in", input);
            test::WriteFile(dir / "out", "");
            report::RecordingReporter rec;
            report::ScopedReporter installed(&rec);
            ShortenAt hook(ToolPhase::GrepMapped, dir / "in", keep);
            tools::GrepTool grep;
            grep.pattern = c.pattern;
            grep.invert = c.invert;
            grep.RunTool(dir / "out", dir / "in");
            EXPECT_EQ(hook.times(), 1);
            EXPECT_EQ(rec.Errors(), std::vector<std::string>{kChanged});
            EXPECT_EQ(rec.WindowsOpen(), 0);
            EXPECT_EQ(report::WaitCursorDepth(), 0);
            // Whatever was written is the selected lines from the start.
            std::string out = test::ReadFile(dir / "out");
            EXPECT_LE(out.size(), keep);
            const std::string want = GrepModel(input, c.pattern, c.invert != 0);
            EXPECT_SAME_BYTES(out, want.substr(0, out.size()));
        }
    }
}

TEST(ChangedGrepInput, ShortenedInTheMiddleOfTheScan) {
    // At the progress mark 500000 every line up to that line feed has been
    // written; then the input loses everything.
    const std::string input = ThousandByteLines(2000);
    test::TempDir dir;
    test::WriteFile(dir / "in", input);
    test::WriteFile(dir / "out", "");
    ShortenAtProgress rec(dir / "in", 500000, 0);
    report::ScopedReporter installed(&rec);
    tools::GrepTool grep;
    grep.pattern = "a";
    grep.RunTool(dir / "out", dir / "in");
    EXPECT_EQ(rec.times, 1);
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{kChanged});
    const std::string out = test::ReadFile(dir / "out");
    EXPECT_SAME_BYTES(out, GrepModel(input.substr(0, 500001), "a", false));
    EXPECT_EQ(rec.WindowsOpen(), 0);
}

TEST(ChangedGrepInput, PipelineGoesOnWithTheNextTool) {
    test::TempDir dir;
    test::WriteFile(dir / "in", ThousandByteLines(500));
    test::WriteFile(dir / "merge", "tail\n");
    report::RecordingReporter rec;
    report::ScopedReporter installed(&rec);
    ShortenAt hook(ToolPhase::GrepMapped, dir / "in", 0);
    tools::GrepTool grep;
    grep.pattern = "a";
    tools::MergeTool merge;
    merge.mergeFile = dir / "merge";
    pipeline::ToolSet set;
    set.byIndex[tools::kGrep] = &grep;
    set.byIndex[tools::kMerge] = &merge;
    platform::CodePage cp(0);
    std::string out = dir / "out";
    ASSERT_TRUE(pipeline::CreateOutputFile(out));
    pipeline::ToolOrder order{2, 1};
    pipeline::RunResult r = pipeline::RunPipeline(out, dir / "in", &order, set, cp);
    EXPECT_EQ(r.steps, 2);
    EXPECT_TRUE(r.placed);
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{kChanged});
    EXPECT_EQ(test::ReadFile(out), "tail\n");
    EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
}

}  // namespace
}  // namespace velta
