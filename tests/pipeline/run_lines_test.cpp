// The lines a run reads, writes and matches, as the desktop program's result
// line tells them: the files' lines by the tools' rules, and the counts of a
// run of the real tools.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/pipeline.h"
#include "platform/codepage.h"
#include "report/recording.h"
#include "report/reporter.h"
#include "support/testutil.h"
#include "tools/grep.h"
#include "tools/merge.h"
#include "tools/workers.h"
#include "tools/sort.h"
#include "tools/tool.h"

namespace velta::pipeline {
namespace {

using test::TempDir;
using test::WriteFile;

const std::string kMark = "\xEF\xBB\xBF";
const std::size_t kPiece = std::size_t{1} << 20;  // CountLines reads this much at a time

TEST(CountLines, ByTheToolsRules) {
    struct Case {
        const char* what;
        std::string bytes;
        unsigned codePage;
        std::uint64_t lines;
    } cases[] = {
        {"empty", "", 932, 0},
        {"one line without a line feed", "a", 932, 1},
        {"one line", "a\n", 932, 1},
        {"a last line without a line feed", "a\nb", 932, 2},
        {"empty lines", "\n\n\n", 932, 3},
        {"CR LF ends a line once", "a\r\nb\r\n", 932, 2},
        {"the end-of-file mark after the last line", "a\n\x1A", 932, 1},
        {"only the end-of-file mark", "\x1A", 932, 0},
        {"the end-of-file mark ends a last line", "a\nb\x1A", 932, 2},
        {"a 0x1A inside a line", "a\x1A" "b\n", 932, 1},
        {"only a byte order mark", kMark, 65001, 0},
        {"a byte order mark and a line", kMark + "a\n", 65001, 1},
        {"a byte order mark and an empty line", kMark + "\n", 65001, 1},
        {"the same bytes are a line in Shift-JIS", kMark, 932, 1},
        {"a line feed at the end of a piece", std::string(kPiece - 1, 'x') + "\n" + "y", 932, 2},
        {"a line feed at the start of a piece", std::string(kPiece, 'x') + "\n", 932, 1},
        {"a long line across pieces", std::string(3 * kPiece + 7, 'x'), 932, 1},
        {"the end-of-file mark starts a piece", std::string(kPiece - 1, 'x') + "\n\x1A", 932, 1},
        {"more line feeds than a word's sums hold", std::string(100003, '\n'), 932, 100003},
        {"line feeds at every offset of a word", [] {
             std::string s;
             for (int i = 0; i < 5000; ++i) s += std::string(static_cast<std::size_t>(i % 11), 'x') + "\n";
             return s;
         }(), 932, 5000},
    };
    TempDir dir;
    // Whole, and cut into pieces for workers.
    const tools::ParallelGrain grain = tools::Grain();
    for (const std::size_t pieceBytes : {grain.bytes, std::size_t{64}}) {
        tools::SetGrain({pieceBytes, grain.lines});
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(pieceBytes));
            const std::string name = dir / "f.txt";
            WriteFile(name, c.bytes);
            std::uint64_t lines = 99;
            ASSERT_TRUE(tools::CountLines(name, platform::CodePage(c.codePage), lines));
            EXPECT_EQ(lines, c.lines);
        }
    }
    tools::SetGrain(grain);
    std::uint64_t lines = 0;
    EXPECT_FALSE(tools::CountLines(dir / "missing.txt", platform::CodePage(932), lines));
    // A file of the kernel's, which says it is empty, is read to its end.
    EXPECT_TRUE(tools::CountLines("/proc/version", platform::CodePage(932), lines));
    EXPECT_EQ(lines, 1u);
}

// The counts of a run over the real tools: the input's lines, the result's,
// and the lines the last grep matched, kept or dropped.
TEST(RunLines, OfTheRealTools) {
    struct Case {
        const char* what;
        ToolOrder order;
        int unique, invert;
        RunLines lines;
    } cases[] = {
        {"sort", {tools::kSort}, 0, 0, {true, 5, 5, false, 0}},
        {"sort with UNIQ", {tools::kSort}, 1, 0, {true, 5, 4, false, 0}},
        {"grep keeps the matches", {tools::kGrep}, 0, 0, {true, 5, 3, true, 3}},
        {"grep drops them", {tools::kGrep}, 0, 1, {true, 5, 2, true, 3}},
        {"merge adds the merge file's lines", {tools::kMerge}, 0, 0, {true, 5, 7, false, 0}},
        {"merge then grep", {tools::kMerge, tools::kGrep}, 0, 0, {true, 5, 4, true, 4}},
        {"grep, merge, sort", {tools::kGrep, tools::kMerge, tools::kSort}, 1, 1, {true, 5, 3, true, 3}},
        {"sort, grep, sort: the grep's input is the first sort's result", {tools::kSort, tools::kGrep, tools::kSort},
         1, 1, {true, 5, 1, true, 3}},
        {"merge, sort, merge", {tools::kMerge, tools::kSort, tools::kMerge}, 0, 0, {true, 5, 9, false, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "in.txt", "pear\napple\npeach\napple\nplum\n");
        WriteFile(dir / "m.txt", "grape\npapaya\n\x1A");
        tools::SortTool sort;
        sort.unique = c.unique;
        tools::MergeTool merge;
        merge.mergeFile = dir / "m.txt";
        tools::GrepTool grep;
        grep.pattern = "p";
        grep.headOnly = 1;
        grep.invert = c.invert;
        ToolSet set;
        set.byIndex[tools::kSort] = &sort;
        set.byIndex[tools::kMerge] = &merge;
        set.byIndex[tools::kGrep] = &grep;
        report::RecordingReporter rec;
        report::ScopedReporter installed(&rec);
        ASSERT_TRUE(CreateOutputFile(dir / "out.txt"));
        const RunResult r = RunPipeline(dir / "out.txt", dir / "in.txt", &c.order, set, platform::CodePage(932),
                                        Placement::Final, true);
        EXPECT_TRUE(rec.Errors().empty());
        EXPECT_TRUE(r.placed);
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.lines.counted, c.lines.counted);
        EXPECT_EQ(r.lines.input, c.lines.input);
        EXPECT_EQ(r.lines.output, c.lines.output);
        EXPECT_EQ(r.lines.grepped, c.lines.grepped);
        EXPECT_EQ(r.lines.matched, c.lines.matched);
        std::uint64_t written = 0;
        ASSERT_TRUE(tools::CountLines(dir / "out.txt", platform::CodePage(932), written));
        EXPECT_EQ(written, c.lines.output);
    }
}

// Without being asked, a run reads no file but its tools' and counts nothing.
TEST(RunLines, NotCountedUnlessAsked) {
    TempDir dir;
    WriteFile(dir / "in.txt", "b\na\n");
    tools::SortTool sort;
    ToolSet set;
    set.byIndex[tools::kSort] = &sort;
    report::RecordingReporter rec;
    report::ScopedReporter installed(&rec);
    ASSERT_TRUE(CreateOutputFile(dir / "out.txt"));
    const ToolOrder order{tools::kSort};
    const RunResult r = RunPipeline(dir / "out.txt", dir / "in.txt", &order, set, platform::CodePage(932));
    EXPECT_TRUE(r.placed);
    EXPECT_FALSE(r.lines.counted);
    EXPECT_EQ(r.lines.input, 0u);
}

}  // namespace
}  // namespace velta::pipeline
