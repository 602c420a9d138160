// The grep's sink and searcher on their own: the sink's selection (with
// invert), counting and writing from lines a stub searcher hands it, whether
// it writes as it goes or keeps a piece's runs; and the searcher's lines
// whether the text is searched whole, in parts or in pieces.
#include "tools/grep_lines.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "report/recording.h"
#include "report/reporter.h"
#include "support/testutil.h"
#include "support/threads.h"
#include "tools/grep.h"
#include "tools/grep_search.h"

namespace velta::tools {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The spans of the lines of `text` (a last line may lack its line feed).
std::vector<LineSpan> Lines(const std::string& text) {
    std::vector<LineSpan> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t lf = text.find('\n', start);
        const std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
        lines.push_back({start, end});
        start = end;
    }
    return lines;
}

// A stub searcher: hands the lines numbered in `matching` (increasing) of
// the stretch [lines[first], lines[last]) to `sink`, as LineSearcher does.
template <class Sink>
void HandLines(const std::vector<LineSpan>& lines, std::size_t first, std::size_t last,
               const std::vector<std::size_t>& matching, std::size_t textSize, Sink& sink) {
    auto at = [&](std::size_t i) { return i < lines.size() ? lines[i].start : textSize; };
    sink.Begin(at(first));
    for (std::size_t i : matching)
        if (i >= first && i < last) sink.Matched(lines[i].start, lines[i].end);
    sink.End(at(last));
}

// A sink that writes as it goes, with a write of the bytes before each
// stretch's end, as the one-thread scan makes at the counter's marks.
struct WritingBefore {
    SelectedLines& lines;
    const unsigned char* text;
    void Begin(std::size_t begin) { lines.Begin(begin); }
    void Matched(std::size_t start, std::size_t end) {
        lines.Matched(start, end);
        lines.WriteBefore(text + (start + end) / 2);
    }
    void End(std::size_t end) {
        lines.End(end);
        lines.WriteBefore(text + end);
    }
};

struct SinkCase {
    const char* name;
    std::string text;
    std::vector<std::size_t> matching;  // line numbers
    std::string selected;               // what is written
    std::string inverted;               // what is written with invert
};

std::string ManyLines(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}
std::vector<std::size_t> EveryThird(std::size_t n) {
    std::vector<std::size_t> v;
    for (std::size_t i = 0; i < n; i += 3) v.push_back(i);
    return v;
}
std::string LinesOf(std::size_t n, bool third) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        if ((i % 3 == 0) == third) text += "line " + std::to_string(i) + "\n";
    return text;
}

std::vector<SinkCase> SinkCases() {
    // More selected runs than one gathered write takes, either way.
    constexpr std::size_t kMany = 3 * kGatherRuns + 7;
    return {
        {"no line matches", "a\nb\nc\n", {}, "", "a\nb\nc\n"},
        {"every line matches", "a\nb\nc\n", {0, 1, 2}, "a\nb\nc\n", ""},
        {"the first line", "a\nb\nc\n", {0}, "a\n", "b\nc\n"},
        {"the last line, without a line feed", "a\nb\nc", {2}, "c", "a\nb\n"},
        {"lines apart", "a\nb\nc\nd\ne\n", {1, 3}, "b\nd\n", "a\nc\ne\n"},
        {"neighbours", "a\nb\nc\nd\n", {1, 2}, "b\nc\n", "a\nd\n"},
        {"empty lines", "\n\nx\n\n", {1, 3}, "\n\n", "\nx\n"},
        {"one line without a line feed", "abc", {0}, "abc", ""},
        {"many scattered lines", ManyLines(kMany), EveryThird(kMany), LinesOf(kMany, true),
         LinesOf(kMany, false)},
    };
}

// Each way of using the sink: whole or in two stretches (as two pieces of
// the scan by workers), writing as it goes or keeping the runs.
TEST(SelectedLinesTest, WritesTheMatchingLinesOrWithInvertTheOthersAndCountsTheMatches) {
    for (const SinkCase& c : SinkCases()) {
        const auto* text = reinterpret_cast<const unsigned char*>(c.text.data());
        const std::vector<LineSpan> lines = Lines(c.text);
        for (const bool invert : {false, true}) {
            const std::string& want = invert ? c.inverted : c.selected;
            for (const std::size_t cut : {std::size_t{0}, lines.size() / 2, lines.size()}) {
                SCOPED_TRACE(std::string(c.name) + (invert ? ", inverted" : "") + ", cut at line " +
                             std::to_string(cut));
                TempDir dir;
                {
                    // Written as it goes, the stretches one after the other.
                    platform::File out = platform::File::Open(dir / "streamed", platform::Access::Write,
                                                              platform::Creation::CreateAlways,
                                                              platform::Hint::Sequential);
                    ASSERT_TRUE(out.IsOpen());
                    SelectedLines selected(text, invert, out);
                    WritingBefore sink{selected, text};
                    HandLines(lines, 0, cut, c.matching, c.text.size(), sink);
                    HandLines(lines, cut, lines.size(), c.matching, c.text.size(), sink);
                    selected.WriteAll();
                    EXPECT_EQ(selected.MatchedLines(), c.matching.size());
                }
                EXPECT_EQ(ReadFile(dir / "streamed"), want);
                {
                    // Two pieces, each with a sink of its own, written in order.
                    platform::File out = platform::File::Open(dir / "pieces", platform::Access::Write,
                                                              platform::Creation::CreateAlways,
                                                              platform::Hint::Sequential);
                    ASSERT_TRUE(out.IsOpen());
                    SelectedLines first(text, invert), second(text, invert);
                    HandLines(lines, 0, cut, c.matching, c.text.size(), first);
                    HandLines(lines, cut, lines.size(), c.matching, c.text.size(), second);
                    first.CopyShortRuns();
                    first.WriteTo(out);
                    second.WriteTo(out);
                    EXPECT_EQ(first.MatchedLines() + second.MatchedLines(), c.matching.size());
                }
                EXPECT_EQ(ReadFile(dir / "pieces"), want);
            }
        }
    }
}

// Records what a searcher hands its sink.
struct RecordingSink {
    std::vector<std::string> calls;
    void Begin(std::size_t begin) { calls.push_back("begin " + std::to_string(begin)); }
    void Matched(std::size_t start, std::size_t end) {
        calls.push_back(std::to_string(start) + "-" + std::to_string(end));
    }
    void End(std::size_t end) { calls.push_back("end " + std::to_string(end)); }
};

// The lines found in parts (with a sign of life between them) and in pieces
// cut at line starts are those found in one search, each once, in order.
TEST(LineSearcherTest, PartsAndPiecesFindTheLinesOneSearchFinds) {
    struct Case {
        const char* name;
        std::string text;
        std::string pattern;
        unsigned cp;
    };
    const std::string sjisLine = "\x83\x41\x83\x41\x83\x41 ab\n";  // アアア ab
    const std::vector<Case> cases = {
        {"ASCII", "one two\nthree\ntwo two\n\nfour two", "two", 932},
        {"no match", "a\nb\nc\n", "zz", 932},
        {"a long line", std::string(300, 'x') + "needle" + std::string(300, 'y') + "\nneedle\n", "needle", 932},
        {"second bytes that spell the pattern", sjisLine + sjisLine + "A\n", "A", 932},
    };
    report::RecordingReporter rec;
    report::ScopedReporter scoped(&rec);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PatternMatcher matcher(c.pattern, platform::CodePage(c.cp), false, true);
        const auto* text = reinterpret_cast<const unsigned char*>(c.text.data());
        const LineSearcher searcher(matcher, text, c.text.size());
        RecordingSink whole;
        searcher.Search(0, c.text.size(), whole);
        for (const std::size_t part : {std::size_t{1}, std::size_t{5}, std::size_t{64}}) {
            SCOPED_TRACE("parts of " + std::to_string(part) + " bytes");
            RecordingSink inParts;
            searcher.Search(0, c.text.size(), inParts, part);
            EXPECT_EQ(inParts.calls, whole.calls);
        }
        // Pieces at every line start: their matched lines together are the
        // whole search's.
        std::vector<std::string> matched;
        for (const LineSpan& line : Lines(c.text)) {
            RecordingSink piece;
            searcher.Search(line.start, line.end, piece);
            ASSERT_GE(piece.calls.size(), 2u);
            EXPECT_EQ(piece.calls.front(), "begin " + std::to_string(line.start));
            EXPECT_EQ(piece.calls.back(), "end " + std::to_string(line.end));
            matched.insert(matched.end(), piece.calls.begin() + 1, piece.calls.end() - 1);
        }
        EXPECT_EQ(matched, std::vector<std::string>(whole.calls.begin() + 1, whole.calls.end() - 1));
    }
}

// The tool's count of matching lines is the same with any number of threads
// (the pieces' counts summed), also with invert and after a byte order mark.
TEST(SelectedLinesTest, TheToolCountsTheMatchingLinesWithAnyThreads) {
    struct Case {
        const char* name;
        std::string input;
        std::string pattern;
        unsigned cp;
        std::uint64_t matched;
    };
    std::string many;
    for (int i = 0; i < 500; ++i) many += i % 7 == 0 ? "a needle here\n" : "nothing\n";
    const std::vector<Case> cases = {
        {"scattered over many pieces", many, "needle", 932, 72},
        {"none", many, "absent", 932, 0},
        {"after UTF-8's byte order mark", "\xEF\xBB\xBFneedle\nx\nneedle", "needle", 65001, 2},
    };
    for (const Case& c : cases) {
        for (const int invert : {0, 1}) {
            for (const unsigned threads : test::kThreadCounts) {
                SCOPED_TRACE(std::string(c.name) + (invert ? ", inverted" : "") + ", threads " +
                             std::to_string(threads));
                test::ScopedThreads scopedThreads(threads);
                TempDir dir;
                WriteFile(dir / "in", c.input);
                report::RecordingReporter rec;
                report::ScopedReporter scoped(&rec);
                GrepTool grep;
                grep.enabled = 1;
                grep.pattern = c.pattern;
                grep.invert = invert;
                grep.codePage = platform::CodePage(c.cp);
                grep.RunTool(dir / "out", dir / "in");
                EXPECT_EQ(grep.MatchedLines(), c.matched);
            }
        }
    }
}

}  // namespace
}  // namespace velta::tools
