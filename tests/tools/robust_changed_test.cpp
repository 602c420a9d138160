// Files that another program shortens while a tool has them mapped: the tool
// ends with a clear message, the pipeline goes on, nothing dies of SIGBUS.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "pipeline/pipeline.h"
#include "report/names.h"
#include "report/recording.h"
#include "report/strings.h"
#include "support/grep_model.h"
#include "support/testutil.h"
#include "support/threads.h"
#include "tools/grep.h"
#include "tools/guard.h"
#include "tools/merge.h"
#include "tools/sort.h"
#include "platform/file.h"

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

// The message of `name` shortened while a tool read it.
std::string Changed(const std::string& name) {
    return report::FormatMessage(report::IDS_INPUT_CHANGED, report::DisplayName(name));
}

// A recording reporter that shortens a file when a progress window with the
// caption `title` shows the current value `at` (or, with `onTitle`, as soon
// as it takes that caption): a known point in the middle of a tool's phase.
class ShortenAtProgress : public report::RecordingReporter {
public:
    ShortenAtProgress(std::string name, std::string title, std::uint32_t at, std::size_t keep,
                      bool onTitle = false)
        : name_(std::move(name)), title_(std::move(title)), at_(at), keep_(keep), onTitle_(onTitle) {}
    int times = 0;

    std::unique_ptr<report::ProgressSink> OpenProgress() override {
        return std::make_unique<Sink>(RecordingReporter::OpenProgress(), *this);
    }

private:
    struct Sink : report::ProgressSink {
        Sink(std::unique_ptr<report::ProgressSink> inner, ShortenAtProgress& owner)
            : inner(std::move(inner)), owner(owner) {}
        void SetTitle(const std::string& t) override {
            inner->SetTitle(t);
            title = t;
            if (owner.onTitle_ && t == owner.title_) owner.Shorten();
        }
        void SetTotal(std::uint64_t v) override { inner->SetTotal(v); }
        void SetCurrent(std::uint64_t v) override {
            inner->SetCurrent(v);
            if (!owner.onTitle_ && v == owner.at_ && title == owner.title_) owner.Shorten();
        }
        void Close() override { inner->Close(); }
        std::unique_ptr<report::ProgressSink> inner;
        ShortenAtProgress& owner;
        std::string title = report::LoadString(report::IDS_READING);
    };
    void Shorten() {
        if (times++ == 0) {
            EXPECT_EQ(truncate(name_.c_str(), static_cast<off_t>(keep_)), 0);
        }
    }
    std::string name_, title_;
    std::uint32_t at_;
    std::size_t keep_;
    bool onTitle_;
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

TEST(ChangedMergeFile, ShortenedAfterTheOpenIsReportedAsChanged) {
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
        ShortenAt hook(ToolPhase::MergeOpened, dir / "merge", c.keep);
        tools::MergeTool merge;
        merge.mergeFile = dir / "merge";
        merge.RunTool(dir / "out", dir / "in");

        EXPECT_EQ(hook.times(), 1);
        EXPECT_EQ(rec.Errors(), std::vector<std::string>{Changed(dir / "merge")});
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
    // still runs.
    ShortenAt hook(ToolPhase::MergeOpened, dir / "merge", 10);
    tools::MergeTool merge;
    merge.mergeFile = dir / "merge";
    pipeline::ToolSet set;
    set.byIndex[tools::kMerge] = &merge;
    platform::CodePage cp(0);
    std::string out = dir / "out";
    test::WriteFile(out, "old result\n");
    ASSERT_TRUE(pipeline::CreateOutputFile(out));
    pipeline::ToolOrder order{1, 1};
    pipeline::RunResult r = pipeline::RunPipeline(out, dir / "in", &order, set, cp);
    EXPECT_EQ(r.steps, 2);
    // A tool reported a failure: its result does not replace the output.
    EXPECT_FALSE(r.placed);
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{Changed(dir / "merge")});
    EXPECT_EQ(test::ReadFile(out), "old result\n");
    EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
}

// ---- grep ----------------------------------------------------------------

// The lines of `text` that hold `pattern`, case ignored as the grep's
// initial setting does (with invert, those that do not).
std::string GrepModel(const std::string& text, const std::string& pattern, bool invert) {
    return test::GrepModel(0, pattern, {.invert = invert}).Select(text);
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
      for (unsigned threads : test::kThreadCounts) {
        test::ScopedThreads scopedThreads(threads, {4096, 256});
        for (std::size_t keep : {std::size_t{0}, input.size() / 2}) {
            SCOPED_TRACE(std::string(c.what) + ", kept " + std::to_string(keep) + ", threads " +
                         std::to_string(threads));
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
            EXPECT_EQ(rec.Errors(), std::vector<std::string>{Changed(dir / "in")});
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
}

TEST(ChangedGrepInput, ShortenedInTheMiddleOfTheScan) {
    // At the progress mark 500000 every line up to that line feed has been
    // written; then the input loses everything.
    const std::string input = ThousandByteLines(2000);
    test::TempDir dir;
    test::WriteFile(dir / "in", input);
    test::WriteFile(dir / "out", "");
    ShortenAtProgress rec(dir / "in", report::LoadString(report::IDS_GREPPING), 500000, 0);
    report::ScopedReporter installed(&rec);
    tools::GrepTool grep;
    grep.pattern = "a";
    grep.RunTool(dir / "out", dir / "in");
    EXPECT_EQ(rec.times, 1);
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{Changed(dir / "in")});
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
    // The merge ran after the failure, but the result is not placed, and the
    // output the run created is gone.
    const std::vector<std::string> titles = rec.Titles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), report::LoadString(report::IDS_MERGING)), titles.end());
    EXPECT_FALSE(r.placed);
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{Changed(dir / "in")});
    EXPECT_FALSE(test::FileExists(out));
    EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
}

// ---- sort ----------------------------------------------------------------

// Lines that agree on their first 24 bytes, so that the ordering has to
// read far into every key.
std::string SamePrefixLines(std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "the same prefix for all %07zu tail\n", (i * 7919) % 1000003);
        s += line;
    }
    return s;
}

// Lines whose first 8 bytes all differ, so that the ordering is settled by
// the prefixes it loads first, then a last line without a line feed, which
// is placed by itself once the others are ordered.
std::string DistinctPrefixLinesAndALastOne(std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%08zu\n", (i * 7919) % 1000003);
        s += line;
    }
    return s + "last line without a line feed";
}

struct SortRun {
    report::RecordingReporter& rec;
    std::string in, out;
    int unique = 0;
    void Run() {
        test::WriteFile(out, "");
        tools::SortTool sort;
        sort.unique = unique;
        sort.RunTool(out, in);
        EXPECT_EQ(rec.Errors(), std::vector<std::string>{Changed(in)});
        EXPECT_EQ(rec.WindowsOpen(), 0);
        EXPECT_EQ(report::WaitCursorDepth(), 0);
    }
};

TEST(ChangedSortInput, ShortenedAtEachPhaseIsReportedAsChanged) {
    const std::string input = ThousandByteLines(2000);
    struct Case {
        const char* what;
        ToolPhase phase;
        std::size_t keep;
    };
    const Case cases[] = {
        {"mapped, cut to nothing", ToolPhase::SortMapped, 0},
        {"mapped, cut to half", ToolPhase::SortMapped, input.size() / 2},
        {"ordered, cut to half", ToolPhase::SortSorted, input.size() / 2},
        {"output mapped, cut to nothing", ToolPhase::SortWriting, 0},
    };
    for (const Case& c : cases) {
      for (unsigned threads : test::kThreadCounts) {
        test::ScopedThreads scopedThreads(threads, {4096, 256});
        for (int unique : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (unique ? ", UNIQ" : "") + ", threads " + std::to_string(threads));
            test::TempDir dir;
            test::WriteFile(dir / "in", input);
            report::RecordingReporter rec;
            report::ScopedReporter installed(&rec);
            ShortenAt hook(c.phase, dir / "in", c.keep);
            SortRun{rec, dir / "in", dir / "out", unique}.Run();
            EXPECT_EQ(hook.times(), 1);
            // Fast mode cannot tell how much it had copied: the output is empty.
            EXPECT_EQ(test::ReadFile(dir / "out"), "");
        }
      }
    }
}

// An input written over in place, its size kept, once its lines are
// ordered: the lines of the table no longer end where the line feeds were.
// The sort says the input changed, once, whichever writer it takes, and
// leaves the output empty.
TEST(ChangedSortInput, WrittenOverInPlaceIsReportedAsChanged) {
    const std::string input = ThousandByteLines(2000);
    struct Case {
        const char* what;
        char fill;
    };
    const Case cases[] = {
        {"every byte a letter", 'x'},
        {"every byte zero", '\0'},
    };
    for (const Case& c : cases) {
      for (unsigned threads : test::kThreadCounts) {
        test::ScopedThreads scopedThreads(threads, {4096, 256});
        for (int unique : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (unique ? ", UNIQ" : "") + ", threads " + std::to_string(threads));
            test::TempDir dir;
            test::WriteFile(dir / "in", input);
            const std::string in = dir / "in";
            const std::string over(input.size(), c.fill);
            int times = 0;
            tools::PhaseHook previous = tools::SetPhaseHook([&](ToolPhase p) {
                if (p != ToolPhase::SortSorted || times++ != 0) return;
                std::FILE* f = std::fopen(in.c_str(), "r+b");
                ASSERT_NE(f, nullptr);
                ASSERT_EQ(std::fwrite(over.data(), 1, over.size(), f), over.size());
                std::fclose(f);
            });
            report::RecordingReporter rec;
            report::ScopedReporter installed(&rec);
            SortRun{rec, dir / "in", dir / "out", unique}.Run();
            tools::SetPhaseHook(std::move(previous));
            EXPECT_EQ(times, 1);
            EXPECT_EQ(test::ReadFile(dir / "out").size(), 0u);
        }
      }
    }
}

TEST(ChangedSortInput, ShortenedInTheMiddleOfAPhase) {
    struct Case {
        const char* what;
        std::string input;
        unsigned title;
        std::uint32_t at;
        bool onTitle;
    };
    const Case cases[] = {
        {"while reading", ThousandByteLines(2000), report::IDS_READING, 500000, false},
        {"while ordering", SamePrefixLines(30000), report::IDS_SORTING2, 0, true},
        {"while placing the last line", DistinctPrefixLinesAndALastOne(20000), report::IDS_SORTING2, 0,
         true},
        {"while writing", ThousandByteLines(2000), report::IDS_WRITING, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::WriteFile(dir / "in", c.input);
        ShortenAtProgress rec(dir / "in", report::LoadString(c.title), c.at, 0, c.onTitle);
        report::ScopedReporter installed(&rec);
        SortRun{rec, dir / "in", dir / "out"}.Run();
        EXPECT_EQ(rec.times, 1);
        EXPECT_EQ(test::ReadFile(dir / "out"), "");
    }
}

TEST(ChangedSortInput, SlowModeKeepsTheLinesWrittenBeforeTheChange) {
    // The output cannot be mapped, so each line is written by itself; the
    // input loses everything after line 1000 has been written.
    const std::string input = ThousandByteLines(2000);
    const std::string sorted = test::SortedLines(input);
    for (int unique : {0, 1}) {
        SCOPED_TRACE(unique ? "UNIQ" : "plain");
        test::TempDir dir;
        test::WriteFile(dir / "in", input);
        ShortenAtProgress rec(dir / "in", report::LoadString(report::IDS_SLOW_WRITING), 1000, 0);
        report::ScopedReporter installed(&rec);
        tools::PhaseHook previous = tools::SetPhaseHook([](ToolPhase p) {
            if (p == ToolPhase::SortSorted) platform::FailNextMappings(1);
        });
        SortRun{rec, dir / "in", dir / "out", unique}.Run();
        tools::SetPhaseHook(std::move(previous));
        platform::FailNextMappings(0);
        EXPECT_EQ(rec.times, 1);
        const std::string out = test::ReadFile(dir / "out");
        std::size_t end = 0;
        for (int line = 0; line < 1001; ++line) end = sorted.find('\n', end) + 1;
        EXPECT_SAME_BYTES(out, sorted.substr(0, end));
    }
}

TEST(ChangedSortInput, PipelineGoesOnWithTheNextTool) {
    test::TempDir dir;
    test::WriteFile(dir / "in", ThousandByteLines(500));
    test::WriteFile(dir / "merge", "tail\n");
    report::RecordingReporter rec;
    report::ScopedReporter installed(&rec);
    ShortenAt hook(ToolPhase::SortSorted, dir / "in", 1000);
    tools::SortTool sort;
    tools::MergeTool merge;
    merge.mergeFile = dir / "merge";
    pipeline::ToolSet set;
    set.byIndex[tools::kSort] = &sort;
    set.byIndex[tools::kMerge] = &merge;
    platform::CodePage cp(0);
    std::string out = dir / "out";
    ASSERT_TRUE(pipeline::CreateOutputFile(out));
    pipeline::ToolOrder order{0, 1, 0};
    pipeline::RunResult r = pipeline::RunPipeline(out, dir / "in", &order, set, cp);
    EXPECT_EQ(r.steps, 3);
    // The merge ran after the failure, but the result is not placed, and the
    // output the run created is gone.
    const std::vector<std::string> titles = rec.Titles();
    EXPECT_NE(std::find(titles.begin(), titles.end(), report::LoadString(report::IDS_MERGING)), titles.end());
    EXPECT_FALSE(r.placed);
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{Changed(dir / "in")});
    EXPECT_FALSE(test::FileExists(out));
    EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
}

}  // namespace
}  // namespace velta
