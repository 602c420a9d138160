// The sort tool: lines, keys, the comparison, the written output in fast and
// slow mode, UNIQ, the table's growth, captions and counters, and failures.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/pipeline.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "report/recording.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "support/counter_cases.h"
#include "support/testutil.h"
#include "support/threads.h"
#include "tools/grep.h"
#include "tools/guard.h"
#include "tools/sort.h"
#include "tools/sort_external.h"

namespace velta::tools {
namespace {

using report::Event;
using report::LoadString;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Kept apart from the texts around it because a hex escape takes in every hex digit that follows:
// in one literal, "\x1Ab" would read the b as part of the number.
const std::string kEof = "\x1A";

// Takes the length by hand, since building a string from a bare literal stops at its first zero
// byte. Z("a\0b\n", 4) holds four bytes; n leaves out the literal's own terminator.
std::string Z(const char* bytes, std::size_t n) { return std::string(bytes, n); }

// `count` distinct lines of `width` bytes each (line feed included), in a
// scrambled order.
std::string NumberedLines(std::size_t count, std::size_t width = 8) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        // 7919 has no common factor with 1000003, so the numbers stay distinct for up to 1000003
        // lines: i = 1 gives 7919, i = 127 gives 1005713 - 1000003 = 5710. Padding with zeros to
        // one width makes the order of the bytes the order of the numbers. The largest number has
        // seven digits, so a width below 8 could make the count of zeros wrap around.
        std::string n = std::to_string((i * 7919) % 1000003);
        s += std::string(width - 1 - n.size(), '0') + n + "\n";
    }
    return s;
}

// Each piece keeps its line feed, and a rest without one becomes a last piece, so the pieces
// joined give the text back: "a\r\nb" gives "a\r\n" and "b". An empty text gives no piece.
std::vector<std::string> SplitAfterLineFeeds(const std::string& s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n') {
            lines.push_back(s.substr(start, i + 1 - start));
            start = i + 1;
        }
    if (start < s.size()) lines.push_back(s.substr(start));
    return lines;
}

// One tool and one recorder serve every run inside a test. The tool's settings (key column,
// direction, UNIQ, coarse counting) hold until they are set again, and events pile up in the
// recorder until Clear, so a loop over cases sets what it depends on. Run goes through the whole
// tool, from files to file; Build stops at the unordered table, so that a test can look at entries
// or call the ordering itself.
class SortTest : public ::testing::Test {
protected:
    // Runs the sort as the pipeline does: the output exists, empty.
    std::string Run(const std::string& input) {
        WriteFile(in(), input);
        // Also wipes what an earlier run of the same test wrote. Without it, a run that fails
        // before writing could pass with the old bytes.
        WriteFile(out(), "");
        report::ScopedReporter installed(&rec);
        tool.RunTool(out(), in());
        return ReadFile(out());
    }
    // Runs with the output's mapping refused, in slow mode.
    std::string RunSlow(const std::string& input) {
        // The refusal is armed from the hook, once the lines are sorted, because it hits whichever
        // mapping comes next. Armed before the run, it would refuse the input's mapping and the
        // run would end there.
        PhaseHook previous = SetPhaseHook([](ToolPhase phase) {
            if (phase == ToolPhase::SortSorted) platform::FailNextMappings(1);
        });
        std::string result = Run(input);
        SetPhaseHook(previous);
        // Takes back a refusal that no mapping used up, as when a run ends before it reaches the
        // output. Left armed, it would hit a mapping of the next run.
        platform::FailNextMappings(0);
        return result;
    }
    // Maps `input` and builds the table, without ordering it.
    void Build(const std::string& input) {
        WriteFile(in(), input);
        report::ScopedReporter installed(&rec);
        // A failed ASSERT here leaves Build but not the test that called it. On success the input
        // stays mapped and the table filled, so the caller must call ReleaseInput before it builds
        // the next case.
        ASSERT_TRUE(tool.MapInput(in()));
        ASSERT_TRUE(tool.BuildLineTable());
    }
    // Holds after failed runs as well as good ones, and the failure tests call it too. compareBase
    // lives outside the fixture, so a value left there would still be set when the next test
    // starts.
    void ExpectRunEndedCleanly() {
        EXPECT_EQ(rec.WindowsOpen(), 0);
        EXPECT_EQ(report::WaitCursorDepth(), 0);
        EXPECT_FALSE(tool.InputOpen());
        EXPECT_EQ(compareBase, nullptr);
    }
    // Returns the values in the order they were recorded. In the tests below window 1 is the
    // reading, 2 the ordering and 3 the writing. These numbers count from the last rec.Clear(), so
    // a test that runs the tool several times clears the recorder before each run it measures.
    std::vector<std::uint32_t> ValuesOf(int window, Event::Kind kind) const {
        std::vector<std::uint32_t> r;
        for (const Event& e : rec.events)
            if (e.window == window && e.kind == kind) r.push_back(e.value);
        return r;
    }
    std::string in() const { return dir / "in.txt"; }
    std::string out() const { return dir / "VLT1.TMP"; }

    // Members are destroyed in reverse order, so the tool goes before the directory that holds its
    // files.
    TempDir dir;
    SortTool tool;
    report::RecordingReporter rec;
};

TEST_F(SortTest, LinesAndKeys) {
    struct Case {
        const char* what;
        std::string input;
        unsigned column;
        std::vector<LineEntry> lines;  // offset, length, keyLength, keyStart
    };
    // A line's length counts its line feed, and keyStart counts from the start of the input, not
    // of the line. The key starts column - 1 bytes into the line, or at the line's last byte if
    // the line is too short, and it leaves out that last byte whatever it is. With column 3,
    // "xyb\n" at offset 4 has its key at 6 with length 4 - 1 - 2 = 1; "a\n" at offset 8 has an
    // empty key at 9. A bare last line "a" therefore has a key of length 0.
    const Case cases[] = {
        {"two lines", "b\na\n", 1, {{0, 2, 1, 0}, {2, 2, 1, 2}}},
        {"CR LF: the carriage return is in the key", "b\r\na\r\n", 1, {{0, 3, 2, 0}, {3, 3, 2, 3}}},
        {"no final line feed", "b\na", 1, {{0, 2, 1, 0}, {2, 1, 0, 2}}},
        {"final 0x1A after a line feed", "b\na\n" + kEof, 1, {{0, 2, 1, 0}, {2, 2, 1, 2}}},
        {"final 0x1A ends the last line", "b\nxy" + kEof, 1, {{0, 2, 1, 0}, {2, 2, 1, 2}}},
        {"only 0x1A: no line", kEof, 1, {}},
        {"0x1A inside is an ordinary byte", "a" + kEof + "b\n", 1, {{0, 4, 3, 0}}},
        {"0x1A before the final one", "a" + kEof + kEof, 1, {{0, 2, 1, 0}}},
        {"a lone line feed", "\n", 1, {{0, 1, 0, 0}}},
        {"empty lines", "\n\n", 1, {{0, 1, 0, 0}, {1, 1, 0, 1}}},
        {"zero bytes are ordinary", Z("a\0b\n", 4), 1, {{0, 4, 3, 0}}},
        {"column 3", "zza\nxyb\na\n", 3, {{0, 4, 1, 2}, {4, 4, 1, 6}, {8, 2, 0, 9}}},
        {"a line exactly as long as the column", "ab\na\n", 2, {{0, 3, 1, 1}, {3, 2, 0, 4}}},
        {"last line shorter than the column", "abc\nab", 5, {{0, 4, 0, 3}, {4, 2, 0, 5}}},
        {"the key may start at a line's last byte", "abc", 3, {{0, 3, 0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool.keyColumn = c.column;
        Build(c.input);
        // Must stop the test on a mismatch: the loop below runs to the table's count and indexes
        // the expected lines with it.
        ASSERT_EQ(tool.Lines().count, c.lines.size());
        for (std::uint32_t i = 0; i < tool.Lines().count; ++i) {
            const LineEntry* e = tool.Lines().GetItem(i);
            SCOPED_TRACE(i);
            EXPECT_EQ(e->offset, c.lines[i].offset);
            EXPECT_EQ(e->length, c.lines[i].length);
            EXPECT_EQ(e->keyLength, c.lines[i].keyLength);
            EXPECT_EQ(e->keyStart, c.lines[i].keyStart);
        }
        // One past the last entry gives null, even though the table has spare entries behind its
        // count.
        EXPECT_EQ(tool.Lines().GetItem(tool.Lines().count), nullptr);
        tool.ReleaseInput();
    }
    EXPECT_TRUE(rec.Errors().empty());
}

TEST_F(SortTest, Comparison) {
    struct Case {
        const char* what;
        std::string input;
        unsigned column;
        std::uint32_t a, b;  // line numbers
        int ascending;       // the exact result of CompareAscending(a, b)
    };
    // The results are those of a byte compare over the longer of the two key lengths, stopping at
    // the first difference or at a common zero byte. The shorter key is read on past its end,
    // usually into its line feed: "abcd" against "abc" gives 'd' - '\n'. A bare last line has a
    // key one byte short. "abc" at the end against "ab\n" compares two bytes and is equal; "ab" at
    // the end against "abcd\n" compares four, reads a zero byte where the input has ended, and
    // gives 0 - 'c'.
    const Case cases[] = {
        {"a tab sorts below the line feed", "abc\t1\nabc\n", 1, 0, 1, '\t' - '\n'},
        {"abcd after abc", "abcd\nabc\n", 1, 0, 1, 'd' - '\n'},
        {"CR LF after a bare LF", "a\r\na\n", 1, 0, 1, '\r' - '\n'},
        {"equal keys", "ab\nab\n", 1, 0, 1, 0},
        {"equal up to a common zero byte", Z("a\0x\na\0y\n", 8), 1, 0, 1, 0},
        {"a zero byte against a byte", Z("a\0\nab\n", 6), 1, 0, 1, -'b'},
        {"a key ending in a zero against a shorter one", Z("a\0\na\n", 5), 1, 0, 1, -'\n'},
        {"column 3: an empty key compares its line feed", "zza\na\n", 3, 1, 0, '\n' - 'a'},
        {"column 2", "xb\nya\n", 2, 0, 1, 'b' - 'a'},
        {"two empty keys are equal", "ab\ncd\n", 5, 0, 1, 0},
        {"the last line runs on into its last byte (shorter)", "ab\nabc", 1, 1, 0, 0},
        {"... and (longer)", "abc\nabc", 1, 1, 0, 0},
        {"... and beyond the input is a zero byte", "abcd\nab", 1, 1, 0, -'c'},
        {"... and past a final 0x1A", "abcd\nab" + kEof, 1, 1, 0, 0x1A - 'c'},
        {"bytes compare unsigned", "\xE3\x81\x82\nz\n", 1, 0, 1, 0xE3 - 'z'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool.keyColumn = c.column;
        Build(c.input);
        const LineEntry* a = tool.Lines().GetItem(c.a);
        const LineEntry* b = tool.Lines().GetItem(c.b);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(CompareAscending(a, b), c.ascending);
        // Swapping the arguments must negate the exact value, not just the sign, and the
        // descending comparison must be that same negation.
        EXPECT_EQ(CompareAscending(b, a), -c.ascending);
        EXPECT_EQ(CompareDescending(a, b), -c.ascending);
        tool.ReleaseInput();
    }
}

// Tens of thousands of lines whose keys end, hold a zero byte or a tab, or
// go on, at every byte around the ordering's 4- and 8-byte steps, in the
// order of a plain stable sort of their ordering strings (the key and its
// line feed, cut after the first zero byte), for every thread count with
// pieces of a few lines. Short lines are ordered in the table's own room
// (the entries become the ordering's items and back in rounds that the
// workers share), long ones with a scratch block of their own, or in the
// table's room when that block cannot be had.
TEST_F(SortTest, ManyLinesInTheOrderOfAStableModel) {
    struct Case {
        const char* what;
        unsigned column;
        int descending;
        bool longLines;     // a common head of 40 bytes before each line
        bool refuseScratch;
    };
    // The common head fills columns 1 to 40, so with column 1 the long lines differ only after 40
    // equal bytes, while columns 42 and 44 begin inside the varied part, or past the end of a line
    // with few bytes there.
    const Case cases[] = {
        {"ascending", 1, 0, false, false},
        {"descending", 1, 1, false, false},
        {"key column 3", 3, 0, false, false},
        {"key column 6, descending", 6, 1, false, false},
        {"long lines", 1, 0, true, false},
        {"long lines, key column 44, descending", 44, 1, true, false},
        {"long lines without the scratch block", 1, 0, true, true},
        {"long lines without the scratch block, key column 42, descending", 42, 1, true, true},
    };
    static const std::string pieces[] = {"", "a", "ab", "abc", "abcd", "abcde", "abcdefg", "abcdefgh",
                                         "abcdefghi", std::string(1, '\0'), "\t", "b", "\xE3\x81"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string input;
        std::vector<std::string> lines;
        unsigned seed = 12345;
        for (int i = 0; i < 40000; ++i) {
            std::string line = c.longLines ? std::string(40, 'h') : "";
            for (int n = 0; n < 3; ++n) {
                // A fixed generator started from the same seed for each case, so a failure can be
                // repeated. The unsigned product wraps by design. The pick uses the upper bits
                // because the low bits of such a generator repeat after a few steps.
                seed = seed * 1103515245u + 12345u;
                line += pieces[(seed >> 16) % std::size(pieces)];
            }
            line += '\n';
            lines.push_back(line);
            input += line;
        }
        auto orderingString = [&](const std::string& line) {
            // The line's size counts its line feed, so size - column is the key's length without
            // it: "xyb\n" with column 3 gives 4 - 3 = 1 byte, "b". A line that ends before the
            // column gives an empty key, which then sorts by its line feed alone.
            std::string key = line.size() >= c.column ? line.substr(c.column - 1, line.size() - c.column) : "";
            key += '\n';
            const std::size_t zero = key.find('\0');
            // Cutting after the zero byte, not before it, keeps "a\0" different from "a" while
            // "a\0x" and "a\0y" become equal. std::string compares its bytes as unsigned, as the
            // tool's comparison does, so 0xE3 sorts above the letters.
            return zero == std::string::npos ? key : key.substr(0, zero + 1);
        };
        std::vector<std::string> model = lines;
        std::stable_sort(model.begin(), model.end(), [&](const std::string& a, const std::string& b) {
            // Descending swaps the two sides instead of reversing a sorted list. A reversed list
            // would also turn round lines with equal keys, which must keep their input order in
            // both directions.
            return c.descending ? orderingString(b) < orderingString(a) : orderingString(a) < orderingString(b);
        });
        std::string want;
        for (const std::string& line : model) want += line;
        for (unsigned threads : test::kThreadCounts) {
            SCOPED_TRACE(threads);
            test::ScopedThreads scoped(threads);
            tool.keyColumn = c.column;
            tool.descending = c.descending;
            Build(input);
            report::ScopedReporter installed(&rec);
            // Armed after Build, or the table itself would take the refusal. The reset after
            // SortLines keeps an unused one from reaching the writing.
            if (c.refuseScratch) platform::FailNextAllocations(1);
            tool.SortLines();
            platform::FailNextAllocations(0);
            tool.WriteSorted(out());
            tool.ReleaseInput();
            EXPECT_TRUE(ReadFile(out()) == want);
        }
    }
    EXPECT_TRUE(rec.Errors().empty());
}

// "abc" without a line feed equals both "ab\n" and "abc\n", which differ: the
// order is not consistent, and the sort must still stay in bounds and leave
// every neighbouring pair in order.
TEST_F(SortTest, InconsistentComparisonStaysInOrder) {
    for (int descending = 0; descending < 2; ++descending) {
        for (const char* last : {"abc", "ab", "abd", "abb", "a", "abcc"}) {
            SCOPED_TRACE(std::string(last) + (descending ? " descending" : " ascending"));
            std::string input;
            // A third of the lines each are "abc", "ab" and "abd": multiples of 3 give "abc", and
            // of the others the odd give "ab" and the even "abd". The bare last line makes the
            // count 30001.
            for (int i = 0; i < 30000; ++i) input += (i * 7 % 3 == 0) ? "abc\n" : (i % 2 ? "ab\n" : "abd\n");
            input += last;
            tool.descending = descending;
            Build(input);
            tool.SortLines();
            const LineTable& t = tool.Lines();
            ASSERT_EQ(t.count, 30001u);
            // Only neighbours are compared. Since "equal" does not carry over from one pair to the
            // next here, two entries further apart may be out of order even in a correct result.
            for (std::uint32_t i = 0; i + 1 < t.count; ++i)
                ASSERT_LE(tool.Comparison()(t.GetItem(i), t.GetItem(i + 1)), 0) << "at " << i;
            tool.ReleaseInput();
        }
    }
}

// More than one output is listed where the comparison calls different lines equal, such as "xa"
// and "ya" with key column 2. These tests accept either order; the order of ties is held to the
// input's by the tests that use a stable model.
struct OutputCase {
    const char* what;
    std::string input;
    unsigned column;
    int descending;
    int unique;
    std::vector<std::string> outputs;  // any of these
};

TEST_F(SortTest, FastModeOutput) {
    // A line without a line feed gets CR LF unless the output has then reached exactly the input's
    // length. "b\na" writes "a" first, at 1 of 3 bytes, so it gets one: "a\r\nb\n". "a\nb" ends
    // with "b" at 3 of 3 and gets none. A final 0x1A counts in the input's length but is not
    // written, so "b\nabc" plus the mark, descending, ends at 5 of 6 and does get CR LF.
    const OutputCase cases[] = {
        {"ascending", "b\na\n", 1, 0, 0, {"a\nb\n"}},
        {"a last line without line feed gets CR LF", "b\na", 1, 0, 0, {"a\r\nb\n"}},
        {"no line end when the output is as long as the input", "a\nb", 1, 0, 0, {"a\nb"}},
        {"final 0x1A left out, ascending", "b\nabc" + kEof, 1, 0, 0, {"abc\r\nb\n"}},
        {"final 0x1A left out, descending", "b\nabc" + kEof, 1, 1, 0, {"b\nabc\r\n"}},
        {"only 0x1A: empty", kEof, 1, 0, 0, {""}},
        {"a lone line feed", "\n", 1, 0, 0, {"\n"}},
        {"descending is the reverse", "b\nc\na\n", 1, 1, 0, {"c\nb\na\n"}},
        {"column 3", "zza\nxyb\na\n", 3, 0, 0, {"a\nzza\nxyb\n"}},
        {"column 2", "xb\nya\n", 2, 0, 0, {"ya\nxb\n"}},
        {"tab line before its prefix", "abc\nabc\t1\n", 1, 0, 0, {"abc\t1\nabc\n"}},
        {"abcd after abc", "abcd\nabc\n", 1, 0, 0, {"abc\nabcd\n"}},
        {"CR LF after LF", "a\r\na\n", 1, 0, 0, {"a\na\r\n"}},
        {"bytes above 0x7F after ASCII", "\x82\xA0\nz\n", 1, 0, 0, {"z\n\x82\xA0\n"}},
        {"the last line equal to two others", "ab\nabc", 1, 0, 0, {"ab\nabc", "abc\r\nab\n"}},
        {"UNIQ", "b\na\nb\n", 1, 0, 1, {"a\nb\n"}},
        {"UNIQ keeps CR LF and LF apart", "a\r\na\n", 1, 0, 1, {"a\na\r\n"}},
        {"UNIQ keeps equal keys of different lines", "xa\nya\n", 2, 0, 1, {"xa\nya\n", "ya\nxa\n"}},
        {"UNIQ: the last line differs from the same text with a line feed", "a\na", 1, 0, 1,
         {"a\na", "a\r\na\n"}},
        {"UNIQ compares every byte, past a common zero byte", Z("a\0x\na\0y\n", 8), 1, 0, 1,
         {Z("a\0x\na\0y\n", 8), Z("a\0y\na\0x\n", 8)}},
        {"UNIQ leaves out a repeat that holds a zero byte", Z("a\0x\na\0x\n", 8), 1, 0, 1, {Z("a\0x\n", 4)}},
        {"UNIQ off keeps repeats", "b\nb\n", 1, 0, 0, {"b\nb\n"}},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        tool.keyColumn = c.column;
        tool.descending = c.descending;
        tool.unique = c.unique;
        rec.Clear();
        const std::string got = Run(c.input);
        EXPECT_NE(std::find(c.outputs.begin(), c.outputs.end(), got), c.outputs.end())
            << "got \"" << got << "\"";
        // At most one line, the input's last, can lack its line feed, so the output outgrows the
        // input by no more than one CR LF.
        EXPECT_LE(got.size(), c.input.size() + 2);
        EXPECT_TRUE(rec.Errors().empty());
        // The fifth caption tells which writer ran. If the mapping had failed unnoticed, the bytes
        // could still be right, but the slow writer's caption would stand here.
        EXPECT_EQ(rec.Titles().at(4), LoadString(report::IDS_WRITING));
        ExpectRunEndedCleanly();
    }
}

// UTF-8's byte order mark begins the output and belongs to no line; on
// other code pages its bytes are the first line's.
TEST_F(SortTest, AByteOrderMarkBelongsToTheFile) {
    const std::string mark = "\xEF\xBB\xBF";
    struct Case {
        const char* what;
        unsigned codePage;
        std::string input;
        unsigned column;
        int unique;
        std::string output;
    };
    // The same bytes turn out differently by code page. Under 65001 the lines are "b" and "a", so
    // "a" comes first and the mark stays in front of it. Under 932 and 1252 the first line starts
    // with the byte 0xEF, which sorts above "a", so the mark moves to the second line together
    // with its "b".
    const Case cases[] = {
        {"the first line sorted without the mark", 65001, mark + "b\na\n", 1, 0, mark + "a\nb\n"},
        {"the key column counts from the byte after it", 65001, mark + "xb\nya\n", 2, 0, mark + "ya\nxb\n"},
        {"UNIQ sees the first line without it", 65001, mark + "a\nb\na\n", 1, 1, mark + "a\nb\n"},
        {"the mark alone", 65001, mark, 1, 0, mark},
        {"the mark and a last line without line feed", 65001, mark + "b\na", 1, 0, mark + "a\r\nb\n"},
        {"the mark and an end-of-file mark", 65001, mark + "b\na\n\x1A", 1, 0, mark + "a\nb\n"},
        {"a first line that ends before the key column starts after the mark", 65001, mark + "bb\naa\n", 5, 0,
         mark + "bb\naa\n"},
        {"and sorts before the keys of the others", 65001, mark + "yyb\nb\nxxa\n", 3, 0, mark + "b\nxxa\nyyb\n"},
        {"a mark later on is text", 65001, "b\n" + mark + "a\n", 1, 0, "b\n" + mark + "a\n"},
        {"Shift-JIS: the bytes of the first line", 932, mark + "b\na\n", 1, 0, "a\n" + mark + "b\n"},
        {"the one-byte rule: the same", 1252, mark + "b\na\n", 1, 0, "a\n" + mark + "b\n"},
    };
    for (const Case& c : cases) {
      // With workers too, each piece a byte and a line long at the least.
      for (unsigned threads : test::kThreadCounts) {
        SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
        test::ScopedThreads scopedThreads(threads, {1, 1});
        tool.codePage = platform::CodePage(c.codePage);
        tool.keyColumn = c.column;
        tool.unique = c.unique;
        rec.Clear();
        EXPECT_EQ(Run(c.input), c.output);
        EXPECT_EQ(RunSlow(c.input), c.output) << "slow mode";
        // Sends the sort through runs of a few lines even for these tiny inputs. The setting
        // outlasts the run, so it is put back at once; the check between the two does not leave
        // the test when it fails, so the reset is reached.
        SetExternalSortSeam({true, 4});
        EXPECT_EQ(Run(c.input), c.output) << "by runs";
        SetExternalSortSeam({});
        EXPECT_TRUE(rec.Errors().empty());
        ExpectRunEndedCleanly();
      }
    }
}

TEST_F(SortTest, SlowModeOutput) {
    const OutputCase cases[] = {
        {"a last line without line feed gets CR LF", "b\na", 1, 0, 0, {"a\r\nb\n"}},
        {"no line end when the output is as long as the input", "a\nb", 1, 0, 0, {"a\nb"}},
        {"lines with line feeds as in fast mode", "b\na\nc\n", 1, 0, 0, {"a\nb\nc\n"}},
        {"descending", "b\na\nc\n", 1, 1, 0, {"c\nb\na\n"}},
        {"UNIQ", "b\na\nb\na\n", 1, 0, 1, {"a\nb\n"}},
        {"UNIQ compares every byte, past a common zero byte", Z("a\0x\na\0y\n", 8), 1, 0, 1,
         {Z("a\0x\na\0y\n", 8), Z("a\0y\na\0x\n", 8)}},
        {"final 0x1A left out, ascending", "b\nabc" + kEof, 1, 0, 0, {"abc\r\nb\n"}},
        {"final 0x1A left out, descending", "b\nabc" + kEof, 1, 1, 0, {"b\nabc\r\n"}},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        tool.keyColumn = c.column;
        tool.descending = c.descending;
        tool.unique = c.unique;
        rec.Clear();
        const std::string got = RunSlow(c.input);
        EXPECT_NE(std::find(c.outputs.begin(), c.outputs.end(), got), c.outputs.end())
            << "got \"" << got << "\"";
        EXPECT_TRUE(rec.Errors().empty());
        // The whole list is compared, so it also shows that nothing follows the slow writing. A
        // run in fast mode has a flushing caption after its writing.
        const std::vector<std::string> titles{LoadString(report::IDS_READING),
                                              LoadString(report::IDS_READING),
                                              LoadString(report::IDS_SORTING),
                                              LoadString(report::IDS_READING),
                                              LoadString(report::IDS_SLOW_WRITING)};
        EXPECT_EQ(rec.Titles(), titles);
        ExpectRunEndedCleanly();
    }
}

// A refused mapping of the output writes the same bytes in slow mode, a last
// line without a line feed included.
TEST_F(SortTest, SlowModeWritesWhatFastModeWrites) {
    const std::string input = NumberedLines(30000);
    const std::string fast = Run(input);
    const std::string slow = RunSlow(input);
    EXPECT_EQ(fast.size(), input.size());
    EXPECT_EQ(slow, fast);
    const std::vector<std::string> lines = SplitAfterLineFeeds(fast);
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));

    struct Case {
        const char* what;
        std::string input;
        int descending, unique;
    };
    // The input's last line is number 29999, whose value is 561370. That lies in the middle of the
    // order in both directions, so the line that lost its line feed is written between others and
    // needs CR LF.
    const std::string unterminated = input.substr(0, input.size() - 1);
    const Case cases[] = {
        {"many lines, the last without line feed", unterminated, 0, 0},
        {"the same, descending", unterminated, 1, 0},
        {"the same, with 0x1A", unterminated + kEof, 0, 0},
        {"CR LF lines and a bare last line", "c\r\nb\r\na", 0, 0},
        {"UNIQ with a bare last line", "b\nb\na", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tool.descending = c.descending;
        tool.unique = c.unique;
        const std::string f = Run(c.input);
        const std::string s = RunSlow(c.input);
        // Compared whole: a diff of such long texts would take minutes.
        EXPECT_TRUE(s == f) << "slow mode wrote " << s.size() << " bytes, fast mode " << f.size();
        // c.unique doubles as the number of lines UNIQ leaves out: "b\nb\na" is three lines and
        // comes out as two. In the other cases it is 0 and no line may go missing or be split.
        EXPECT_EQ(SplitAfterLineFeeds(f).size(), SplitAfterLineFeeds(c.input).size() - c.unique);
    }
}

TEST_F(SortTest, TableGrowsAtTheTenThousandthLine) {
    struct Case {
        std::size_t lines;
        std::uint32_t capacity;
    };
    // The table starts with room for 10000 entries and grows by 1000 as soon as a line would fill
    // the last one, so at least one entry stays free. 9999 lines fit in 10000, the next line
    // brings 11000, and 11000 lines need 12000.
    for (const Case c : {Case{9999, 10000}, Case{10000, 11000}, Case{10999, 11000}, Case{11000, 12000}}) {
        SCOPED_TRACE(c.lines);
        Build(NumberedLines(c.lines));
        const LineTable& t = tool.Lines();
        EXPECT_EQ(t.count, c.lines);
        EXPECT_EQ(t.capacity, c.capacity);
        EXPECT_EQ(t.block.Size(), std::size_t{c.capacity} * sizeof(LineEntry));
        // The entries past the count are zero.
        const auto* bytes = reinterpret_cast<const unsigned char*>(t.items + t.count);
        EXPECT_TRUE(std::all_of(bytes, bytes + (t.capacity - t.count) * sizeof(LineEntry),
                                [](unsigned char b) { return b == 0; }));
        tool.ReleaseInput();
    }
}

TEST(LineTable, FailedAllocationsAreReportedAndKeepTheBlock) {
    report::RecordingReporter rec;
    report::ScopedReporter installed(&rec);
    LineTable t;
    platform::FailNextAllocations(1);
    EXPECT_FALSE(t.Create(10000));
    EXPECT_EQ(t.items, nullptr);
    EXPECT_EQ(t.capacity, 0u);
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{LoadString(report::IDS_NO_MEMORY)});

    ASSERT_TRUE(t.Create(10000));
    // Stops one line short of the point where the table grows. The next AddLine needs a larger
    // block and so meets the refused allocation.
    for (std::uint32_t i = 0; i < 9999; ++i) ASSERT_TRUE(t.AddLine(i * 2, 2, 1));
    LineEntry* const before = t.items;
    platform::FailNextAllocations(1);
    EXPECT_FALSE(t.AddLine(19998, 2, 1));
    // A failed growth must leave block, count and entries as they were. The same line is added
    // again further down and succeeds, which works only if the first attempt left no trace.
    EXPECT_EQ(t.items, before);
    EXPECT_EQ(t.capacity, 10000u);
    EXPECT_EQ(t.count, 9999u);
    EXPECT_EQ(t.GetItem(9998)->offset, 19996u);
    EXPECT_EQ(rec.Errors().size(), 2u);
    // A length of 0 adds nothing and needs no memory.
    EXPECT_TRUE(t.AddLine(0, 0, 1));
    EXPECT_EQ(t.count, 9999u);
    // Growing works once memory is there again.
    EXPECT_TRUE(t.AddLine(19998, 2, 1));
    EXPECT_EQ(t.capacity, 11000u);
    t.Release();
    EXPECT_EQ(t.items, nullptr);
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(t.capacity, 0u);
}

// A table that can be made neither for the sort in memory nor for its runs:
// one message, the input released, the output left empty.
TEST_F(SortTest, NoMemoryForTheTable) {
    platform::FailNextAllocations(2);
    EXPECT_EQ(Run("b\na\n"), "");
    platform::FailNextAllocations(0);
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{LoadString(report::IDS_NO_MEMORY)});
    // The reading in memory and the reading of the runs.
    EXPECT_EQ(rec.WindowsOpened(), 2);
    ExpectRunEndedCleanly();
}

// Without memory for the ordering's scratch block the entries are ordered in
// the table's own room.
TEST_F(SortTest, NoMemoryForTheOrderingSortsInTheTablesRoom) {
    for (int descending = 0; descending < 2; ++descending) {
        std::string input = NumberedLines(20000);
        // Four more lines, the last one bare, so its key has one byte and compares equal to that
        // of "ab\n". This brings ties and a line without a line feed into the ordering without
        // scratch memory, and the count to 20004.
        input += "abc\nab\nabcd\nab";
        tool.descending = descending;
        Build(input);
        platform::FailNextAllocations(1);
        tool.SortLines();
        platform::FailNextAllocations(0);
        const LineTable& t = tool.Lines();
        ASSERT_EQ(t.count, 20004u);
        for (std::uint32_t i = 0; i + 1 < t.count; ++i)
            ASSERT_LE(tool.Comparison()(t.GetItem(i), t.GetItem(i + 1)), 0) << "at " << i;
        tool.ReleaseInput();
    }
    EXPECT_TRUE(rec.Errors().empty());
}

TEST_F(SortTest, ChunkCaptions) {
    const std::string reading = LoadString(report::IDS_READING);
    const std::string sorting = LoadString(report::IDS_SORTING);
    const std::string sorting2 = LoadString(report::IDS_SORTING2);
    const std::string writing = LoadString(report::IDS_WRITING);
    const std::string flushing = LoadString(report::IDS_FLUSHING);
    struct Case {
        std::size_t lines;
        bool chunks;
    };
    // 13824 is the largest count that goes with a single sorting caption. One line more adds the
    // second caption, and twice that number still adds it just once.
    for (const Case c : {Case{13824, false}, Case{13825, true}, Case{27648, true}}) {
        SCOPED_TRACE(c.lines);
        rec.Clear();
        const std::string input = NumberedLines(c.lines);
        const std::string got = Run(input);
        std::vector<std::string> titles{reading, reading, sorting};
        if (c.chunks) titles.push_back(sorting2);
        titles.insert(titles.end(), {reading, writing, flushing});
        EXPECT_EQ(rec.Titles(), titles);
        // The ordering shows no counter.
        EXPECT_TRUE(ValuesOf(2, Event::Total).empty());
        EXPECT_TRUE(ValuesOf(2, Event::Current).empty());
        std::vector<std::string> lines = SplitAfterLineFeeds(got);
        EXPECT_EQ(lines.size(), c.lines);
        EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
        ExpectRunEndedCleanly();
    }
}

TEST_F(SortTest, ReadingCounter) {
    // Line feeds at 0, 100, ..., 2500; the last one is the input's last byte.
    std::string input = "\n";
    for (int i = 0; i < 25; ++i) input += std::string(99, char('a' + i % 26)) + "\n";
    ASSERT_EQ(input.size(), 2501u);
    struct Case {
        int coarse;
        std::uint32_t total;
        std::vector<std::uint32_t> currents;
    };
    // The count is set at a line feed whose offset is a multiple of 1000, here 0, 1000 and 2000.
    // Coarse progress shifts total and counts right by 10 bits: 2501 becomes 2, and the three
    // marks become 0, 0 and 1. The repeated 0 is still reported.
    for (const Case& c : {Case{0, 2501, {0, 1000, 2000}}, Case{1, 2, {0, 0, 1}}}) {
        SCOPED_TRACE(c.coarse);
        tool.coarseProgress = c.coarse;
        rec.Clear();
        Run(input);
        EXPECT_EQ(ValuesOf(1, Event::Total), std::vector<std::uint32_t>{c.total});
        EXPECT_EQ(ValuesOf(1, Event::Current), c.currents);
    }
    // Line feeds that never fall on a multiple of 1000 leave the counter empty.
    tool.coarseProgress = 0;
    rec.Clear();
    // Lines of 10 bytes put the line feeds at 9, 19, 29 and so on, so none falls on a mark, while
    // the total of 3000 is still set.
    Run(NumberedLines(300, 10));
    EXPECT_EQ(ValuesOf(1, Event::Total), std::vector<std::uint32_t>{3000});
    EXPECT_TRUE(ValuesOf(1, Event::Current).empty());
}

// The counter also moves at a mark that a line longer than 1000 bytes led up
// to.
TEST_F(SortTest, ReadingCounterAfterLongLines) {
    for (const test::CounterCase& c : test::ReadingCounterCases()) {
        SCOPED_TRACE(c.what);
        for (int coarse = 0; coarse < 2; ++coarse) {
          for (unsigned threads : test::kThreadCounts) {
            SCOPED_TRACE(std::to_string(coarse) + " threads " + std::to_string(threads));
            test::ScopedThreads scopedThreads(threads);
            tool.coarseProgress = coarse;
            rec.Clear();
            Run(test::TextWithLineFeedsAt(c.lineFeeds, c.size));
            std::vector<std::uint32_t> currents;
            // Coarse progress moves at the same line feeds as fine progress; just the value shown
            // is shifted. The expected list thus keeps its length, with repeats where two marks
            // fall into the same 1024 bytes.
            for (std::uint32_t v : c.currents) currents.push_back(coarse ? v >> 10 : v);
            const auto size = static_cast<std::uint32_t>(c.size);
            EXPECT_EQ(ValuesOf(1, Event::Total), std::vector<std::uint32_t>{coarse ? size >> 10 : size});
            EXPECT_TRUE(test::CountsAsOneThread(threads, ValuesOf(1, Event::Current), currents));
          }
        }
    }
}

TEST_F(SortTest, WritingCounterWithUniq) {
    const std::string input = [] {
        std::string s;
        for (int i = 0; i < 25000; ++i) s += "same line\n";
        return s;
    }();
    struct Case {
        int coarse;
        std::uint32_t step, total;
    };
    // The count goes by lines read from the table, not lines written: UNIQ writes one line here,
    // yet the counter runs to the end. It moves every 1000 lines, from 0 to 24000, and then shows
    // the total. Coarse progress shows a tenth of each value, hence steps of 100 and a total of
    // 2500.
    for (const Case& c : {Case{0, 1000, 25000}, Case{1, 100, 2500}}) {
      for (unsigned threads : test::kThreadCounts) {
        SCOPED_TRACE(std::to_string(c.coarse) + " threads " + std::to_string(threads));
        test::ScopedThreads scopedThreads(threads, {4096, 1024});
        tool.coarseProgress = c.coarse;
        tool.unique = 1;
        rec.Clear();
        EXPECT_EQ(Run(input), "same line\n");
        std::vector<std::uint32_t> currents;
        for (std::uint32_t i = 0; i < 25; ++i) currents.push_back(i * c.step);
        currents.push_back(c.total);  // once more after the last line
        EXPECT_EQ(ValuesOf(3, Event::Total), std::vector<std::uint32_t>{c.total});
        EXPECT_TRUE(test::CountsAsOneThread(threads, ValuesOf(3, Event::Current), currents));
      }
    }
    // Slow mode sets no count after the last line.
    tool.coarseProgress = 0;
    rec.Clear();
    RunSlow(input);
    EXPECT_EQ(ValuesOf(3, Event::Current).back(), 24000u);
}

TEST_F(SortTest, OnlyAnEndOfFileMark) {
    EXPECT_EQ(Run(kEof), "");
    // An input with no line but with a byte still opens the writing window, with total and count
    // both 0. An input of no bytes at all opens no window.
    EXPECT_EQ(ValuesOf(3, Event::Total), std::vector<std::uint32_t>{0});
    EXPECT_EQ(ValuesOf(3, Event::Current), std::vector<std::uint32_t>{0});
    EXPECT_TRUE(rec.Errors().empty());
}

// Each phase begins the wait cursor once more inside the run's.
TEST_F(SortTest, WaitCursorNesting) {
    std::vector<std::pair<ToolPhase, int>> seen;
    // The hook refers to a local vector, so it has to be taken out again before the test ends; a
    // later run would otherwise write into a vector that is gone.
    PhaseHook previous = SetPhaseHook([&](ToolPhase phase) { seen.push_back({phase, report::WaitCursorDepth()}); });
    Run("b\na\n");
    SetPhaseHook(previous);
    const std::vector<std::pair<ToolPhase, int>> expected{
        {ToolPhase::SortMapped, 1}, {ToolPhase::SortSorted, 1}, {ToolPhase::SortWriting, 2}};
    EXPECT_EQ(seen, expected);
    std::vector<Event::Kind> waits;
    for (const Event& e : rec.events)
        if (e.kind == Event::WaitBegin || e.kind == Event::WaitEnd) waits.push_back(e.kind);
    // The depth reaches 2 during the writing, but the reporter hears just the outermost begin and
    // end. A begin without its end would leave the depth above 0 after the run.
    EXPECT_EQ(waits, (std::vector<Event::Kind>{Event::WaitBegin, Event::WaitEnd}));
    ExpectRunEndedCleanly();
}

TEST_F(SortTest, EmptyInput) {
    EXPECT_EQ(Run(""), "");
    // An empty input is not an error: the run ends before the reading window, without a message,
    // and the output stays empty.
    EXPECT_EQ(rec.WindowsOpened(), 0);
    EXPECT_TRUE(rec.Errors().empty());
    EXPECT_TRUE(rec.Messages().empty());
    ExpectRunEndedCleanly();
}

// An input that cannot be opened is named with the cause.
TEST_F(SortTest, InputThatCannotBeOpened) {
    struct Case {
        const char* what;
        std::string input;
        std::string cause;
    };
    WriteFile(dir / "plain", "x\n");
    ::mkdir((dir / "folder").c_str(), 0755);
    // A path that leads through a plain file gives the same cause as a missing name, while a
    // folder, which does exist, has a text of its own.
    const Case cases[] = {
        {"missing", dir / "missing.txt", "ファイルまたはフォルダがありません."},
        {"under a file", dir / "plain/in.txt", "ファイルまたはフォルダがありません."},
        {"a folder", dir / "folder", "通常のファイルではありません (フォルダや FIFO など)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec.Clear();
        WriteFile(out(), "");
        {
            report::ScopedReporter installed(&rec);
            tool.RunTool(out(), c.input);
        }
        EXPECT_EQ(rec.Errors(),
                  std::vector<std::string>{"入力ファイル \"" + c.input + "\" をオープンできません.\n" + c.cause});
        EXPECT_EQ(rec.WindowsOpened(), 0);
        EXPECT_EQ(ReadFile(out()), "");
        ExpectRunEndedCleanly();
    }
}

TEST_F(SortTest, InputThatCannotBeMapped) {
    WriteFile(in(), "b\na\n");
    WriteFile(out(), "");
    report::ScopedReporter installed(&rec);
    // Armed before the run, so the refusal meets the input's mapping, the first one the tool
    // makes. The run then ends with the memory message and without opening a window.
    platform::FailNextMappings(1);
    tool.RunTool(out(), in());
    platform::FailNextMappings(0);
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{LoadString(report::IDS_NO_MEMORY)});
    EXPECT_EQ(rec.WindowsOpened(), 0);
    EXPECT_EQ(ReadFile(out()), "");
    ExpectRunEndedCleanly();
}

// An input past the in-memory line table goes by runs, whose records hold a
// line of up to 4 GiB - 1 bytes: a longer line is refused whole before any of
// it is held, also one whose low 32 bits would look small.
TEST_F(SortTest, LineOf4GiBOrMoreIsRefused) {
    for (std::uint64_t size : {0x100000005ull}) {
        SCOPED_TRACE(size);
        WriteFile(in(), "");
        // Extending the empty file makes it read as zero bytes with no line feed, so it is a
        // single line of 4 GiB + 5 bytes, and the low 32 bits of its length are just 5. The
        // assertion stops the test where the file system does not take a file of this size.
        ASSERT_EQ(truncate(in().c_str(), static_cast<off_t>(size)), 0);
        WriteFile(out(), "");
        rec.Clear();
        {
            report::ScopedReporter installed(&rec);
            tool.RunTool(out(), in());
        }
        EXPECT_EQ(rec.Errors(), std::vector<std::string>{LoadString(report::IDS_NO_MEMORY)});
        EXPECT_EQ(ReadFile(out()), "");
        ExpectRunEndedCleanly();
    }
}

TEST(MappedOutput, LineEndsAndBounds) {
    TempDir dir;
    report::RecordingReporter rec;
    report::ScopedReporter installed(&rec);
    MappedOutput out;
    ASSERT_NE(out.MapFile(dir / "out", 5), nullptr);
    // Two bytes more than asked for, which is the room for the CR LF that a last line may need.
    EXPECT_EQ(out.mappedSize, 7u);
    std::uint64_t size = 0;
    ASSERT_TRUE(out.file.Size(size));
    EXPECT_EQ(size, 7u);  // the whole mapping is there, all zero, from the start
    std::uint32_t n = 0;
    // Without a line feed and with room: CR LF added.
    EXPECT_TRUE(out.AppendLine(reinterpret_cast<const unsigned char*>("ab"), 2, n));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(out.written, 4u);
    // Does not fit: nothing copied; the caller tells why.
    EXPECT_FALSE(out.AppendLine(reinterpret_cast<const unsigned char*>("wxyz"), 4, n));
    // n is set to the line's length even when the line is refused (4 written + 4 > 7 mapped), so
    // the return value tells whether anything was copied, not n.
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(out.written, 4u);
    EXPECT_TRUE(rec.Errors().empty());
    // Ends exactly 2 bytes short of the mapping: no CR LF.
    EXPECT_TRUE(out.AppendLine(reinterpret_cast<const unsigned char*>("c"), 1, n));
    EXPECT_EQ(out.written, 5u);
    out.Finish();
    // Finish cuts the file from the 7 mapped bytes to the 5 written. Without that cut two zero
    // bytes would follow the text.
    EXPECT_EQ(ReadFile(dir / "out"), "ab\r\nc");
}

TEST(MappedOutput, NothingStaysOpenWhenTheMappingFails) {
    TempDir dir;
    MappedOutput out;
    platform::FailNextMappings(1);
    EXPECT_EQ(out.MapFile(dir / "out", 10), nullptr);
    platform::FailNextMappings(0);
    EXPECT_FALSE(out.file.IsOpen());
    EXPECT_FALSE(out.mapping.IsMapped());
    // Here opening the file fails, where above it was the mapping after a successful open. Both
    // ways MapFile returns null and leaves the file closed.
    EXPECT_EQ(out.MapFile(dir / "no-such-dir/out", 10), nullptr);
    EXPECT_FALSE(out.file.IsOpen());
}

// An output that cannot be created shows up as a short write of the first
// line; with no line to write nothing is reported.
TEST_F(SortTest, OutputThatCannotBeCreated) {
    const std::string bad = dir / "no-such-dir/out";
    WriteFile(in(), "b\na\n");
    {
        report::ScopedReporter installed(&rec);
        tool.RunTool(bad, in());
    }
    // Not a full disk: the folder is not there.
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{
                                report::FormatMessage(report::IDS_FOLDER_NOT_WRITABLE, dir / "no-such-dir",
                                                      LoadString(report::IDS_CAUSE_NOT_FOUND))});
    EXPECT_EQ(rec.Titles().back(), LoadString(report::IDS_SLOW_WRITING));
    ExpectRunEndedCleanly();

    rec.Clear();
    WriteFile(in(), kEof);
    {
        report::ScopedReporter installed(&rec);
        tool.RunTool(bad, in());
    }
    EXPECT_TRUE(rec.Errors().empty());
    ExpectRunEndedCleanly();
}

// The output's blocks are reserved before it is mapped: a file size limit
// below the mapped size refuses the mapping (slow mode), and the short write
// there is one "disk full"; the output holds what was written, the input is
// untouched.
TEST_F(SortTest, FileSizeLimitGivesSlowModeThenDiskFull) {
    const std::string input = NumberedLines(20000);  // 160000 bytes
    const std::string sorted = Run(input);
    ASSERT_EQ(sorted.size(), input.size());
    const unsigned long long limit = 100000;
  // The writers of every piece, also those after the limit, and the one at it.
  for (unsigned threads : test::kThreadCounts) {
    SCOPED_TRACE(threads);
    test::ScopedThreads scopedThreads(threads, {4096, 1024});
    // The limit belongs to a process, so the run happens in a child and the test itself can go on
    // writing files of any size. Failures inside the child are handed back as its status: each
    // number names the check that failed, and 0 means all held.
    const int status = test::RunInChild(
        [&] {
            report::RecordingReporter child;
            report::ScopedReporter installed(&child);
            SortTool t;
            WriteFile(out(), "");
            t.RunTool(out(), in());
            if (child.Errors() != std::vector<std::string>{test::FullDiskText(out())}) return 1;
            if (child.Titles().back() != LoadString(report::IDS_SLOW_WRITING)) return 2;
            if (child.WindowsOpen() != 0 || report::WaitCursorDepth() != 0) return 3;
            return 0;
        },
        {{RLIMIT_FSIZE, limit}});
    EXPECT_EQ(status, 0);
    // The output must hold all bytes up to the limit, 12500 whole lines, for every thread count. A
    // piece beyond the limit fails, but a piece before it may not be lost or leave a gap because
    // of that.
    EXPECT_EQ(ReadFile(out()), sorted.substr(0, limit));
    EXPECT_EQ(ReadFile(in()), input);
  }
}

TEST_F(SortTest, FullFilesystemGivesSlowModeThenDiskFull) {
    test::SmallFilesystem fs(64 * 1024);
    if (!fs.ok()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    const std::string input = NumberedLines(20000);  // 160000 bytes, on the big disk
    // The expected text comes from a normal run on the large disk. Only the second run's output
    // lies on the small file system.
    const std::string sorted = Run(input);
    const std::string output = fs / "VLT2.TMP";
    WriteFile(output, "");
    rec.Clear();
    {
        report::ScopedReporter installed(&rec);
        tool.RunTool(output, in());
    }
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{test::FullDiskText(output)});
    EXPECT_EQ(rec.Titles().back(), LoadString(report::IDS_SLOW_WRITING));
    const std::string got = ReadFile(output);
    // How many bytes fit depends on the file system's own use of its 64 KiB, so the test asks for
    // a non-empty, incomplete output that is the beginning of the sorted text, and not for an
    // exact size.
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), sorted.size());
    EXPECT_EQ(got, sorted.substr(0, got.size()));
    EXPECT_EQ(ReadFile(in()), input);
    ExpectRunEndedCleanly();
}

// The grep after a sort that found the disk full still runs (its window
// opens), but the result does not replace the output: an old one keeps its
// bytes, a new one is removed.
TEST_F(SortTest, PipelineGoesOnAfterTheFullDiskButPlacesNothing) {
    const std::string input = NumberedLines(20000);  // 160000 bytes
    const unsigned long long limit = 100000;
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "an existing output" : "a new output");
        const std::string output = dir / "result.txt";
        // Clears away what the round before left, so that the second round really starts without
        // an output.
        platform::DeleteFile(output);
        if (existing) WriteFile(output, "old result\n");
        WriteFile(in(), input);
        const int status = test::RunInChild(
            [&] {
                report::RecordingReporter child;
                report::ScopedReporter installed(&child);
                SortTool sort;
                GrepTool grep;
                grep.pattern = "7";
                pipeline::ToolSet set;
                // The set holds plain pointers, so both tools have to outlive RunPipeline. Each
                // tool sits at its own index, and the order below names the same indexes.
                set.byIndex[kSort] = &sort;
                set.byIndex[kGrep] = &grep;
                const pipeline::ToolOrder order{kSort, kGrep};
                if (!pipeline::CreateOutputFile(output)) return 1;
                const pipeline::RunResult r = pipeline::RunPipeline(output, in(), &order, set, platform::CodePage(0));
                // Both steps count as run although the sort failed; placed is what tells that the
                // result was not taken over.
                if (r.placed || r.steps != 2) return 2;
                // The grep must add no message of its own to the sort's. The message names a
                // temporary file, so it is matched by its shape, where the tests with a fixed
                // output compare the exact text.
                if (child.Errors().size() != 1 ||
                    !test::IsTempWriteFailure(child.Errors()[0], dir.path(), report::IDS_CAUSE_NO_ROOM))
                    return 3;
                if (child.Titles().back() != LoadString(report::IDS_GREPPING)) return 4;
                return 0;
            },
            {{RLIMIT_FSIZE, limit}});
        EXPECT_EQ(status, 0);
        if (existing) {
            EXPECT_EQ(ReadFile(output), "old result\n");
        } else {
            EXPECT_FALSE(test::FileExists(output));
        }
        EXPECT_EQ(ReadFile(in()), input);
        // Neither step's temporary file may stay behind in the directory, also after the failed
        // write.
        EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
    }
}

}  // namespace
}  // namespace velta::tools
