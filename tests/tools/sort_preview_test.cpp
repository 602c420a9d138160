// The sort page's preview of an input: the lines read, their characters by
// byte column, the key a column gives each line, and the columns picked.
#include <random>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/detect.h"
#include "support/testutil.h"
#include "tools/checks.h"
#include "tools/line_table.h"
#include "platform/file.h"
#include "tools/sort_preview.h"

namespace velta::tools {
namespace {

using namespace std::string_literals;
using State = InputPreview::State;
using test::TempDir;
using test::WriteFile;

// The fixed choices pass false as the first member. A default-constructed choice is the automatic
// one, which the last test confirms through `automatic`.
const platform::CodePageChoice kUtf8{false, platform::CodePage::kUtf8};
const platform::CodePageChoice kSjis{false, 932};
const platform::CodePageChoice kAuto{};

// Columns are byte columns counted from 1, so a character of several bytes leaves a gap: one byte,
// then three, then one gives 1, 2, 5.
std::vector<unsigned> Starts(const PreviewLine& line) {
    std::vector<unsigned> starts;
    for (const PreviewCell& c : line.cells) starts.push_back(c.column);
    return starts;
}

// Builds a line without reading a file. `bytes` excludes the line feed, and `lineFeed` tells
// whether one followed. `cut` keeps its default, so a test of a cut line sets it afterwards.
PreviewLine LineOf(const std::string& bytes, unsigned codePage, bool lineFeed = true) {
    PreviewLine line;
    line.bytes = bytes;
    line.lineFeed = lineFeed;
    line.cells = SplitLine(bytes, platform::CodePage(codePage));
    return line;
}

// The key a preview shows is the one the sort's line table takes.
TEST(SortPreview, KeyIsTheSortsKey) {
    struct Case {
        const char* name;
        std::string bytes;
        bool lineFeed, cut;
        unsigned keyColumn;
        // The first byte column of the key, from 1, and the key's length in bytes. An empty key
        // keeps the column asked for, as in {9, 0} for a two-byte line.
        KeyColumns key;
    };
    // Column 2 of "abc" shows how the line's end matters: without a line feed the key is "b"
    // alone, {2, 1}, while a cut line gives "bc", {2, 2}, because its last byte shown is not the
    // line's last.
    const Case cases[] = {
        {"whole line", "abc", true, false, 1, {1, 3}},
        {"from the third byte", "abcde", true, false, 3, {3, 3}},
        {"ending at the line feed", "abc", true, false, 4, {4, 0}},
        {"beyond the line", "ab", true, false, 9, {9, 0}},
        {"a last line without a line feed keeps its last byte out", "abc", false, false, 2, {2, 1}},
        {"a cut line goes on", "abc", false, true, 2, {2, 2}},
        {"column 0 is none", "abc", true, false, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewLine line = LineOf(c.bytes, 1252, c.lineFeed);
        line.cut = c.cut;
        const KeyColumns key = KeyOf(line, c.keyColumn);
        EXPECT_EQ(key, c.key);
        // Column 0 and a cut line are checked through KeyOf alone. The comparison below needs a
        // real key column and the whole line's length.
        if (c.keyColumn == 0 || c.cut) continue;
        // 100 stands for the line's offset in the input. keyStart counts from the input's start,
        // so column 3 of "abcde" gives 102, and 102 - 100 + 1 is column 3 again.
        const LineEntry entry = MakeEntry(100, line.SortLength(), c.keyColumn);
        EXPECT_EQ(entry.keyLength, key.length);
        // An empty key has no first byte, so just its length is compared.
        if (key.length != 0) {
            EXPECT_EQ(entry.keyStart - 100 + 1, key.first);
        }
    }
}

// Clicking a character picks its first byte; the arrow keys go character by
// character, and past the line's end column by column.
TEST(SortPreview, PickedAndSteppedColumnsAreCharacterStarts) {
    struct Case {
        const char* name;
        std::string bytes;
        unsigned codePage;
        std::vector<unsigned> starts;
        // `at` is the column started from and may lie inside a character or past the line's end.
        // The other three are the results of a pick, a step on and a step back from it.
        unsigned at, picked, next, previous;
    };
    // In the first row the characters start at 1, 2, 3, 5, 7 and 8. Column 4 is the second byte of
    // the one at 3, so a pick and a step back both give 3 and a step on gives 5. In "just past the
    // end" the line has 5 bytes: from column 6 a step back returns to the last character's start,
    // 3, not to column 5.
    const Case cases[] = {
        {"Shift-JIS second byte", "ab\x8A\xBF\x8E\x9A\t\xB1", 932, {1, 2, 3, 5, 7, 8}, 4, 3, 5, 3},
        {"Shift-JIS first byte", "ab\x8A\xBF\x8E\x9A\t\xB1", 932, {1, 2, 3, 5, 7, 8}, 5, 5, 7, 3},
        {"UTF-8 third byte", "8 \xE5\xA4\xA7\xE5\xBA\x9C", 65001, {1, 2, 3, 6}, 5, 3, 6, 3},
        {"UTF-8 last character", "8 \xE5\xA4\xA7\xE5\xBA\x9C", 65001, {1, 2, 3, 6}, 6, 6, 9, 3},
        {"past the end", "8 \xE5\xA4\xA7", 65001, {1, 2, 3}, 8, 8, 9, 7},
        {"just past the end", "8 \xE5\xA4\xA7", 65001, {1, 2, 3}, 6, 6, 7, 3},
        {"far past the end", "ab", 1252, {1, 2}, 7, 7, 8, 6},
        {"one-byte", "caf\xE9", 1252, {1, 2, 3, 4}, 4, 4, 5, 3},
        {"column 1 goes back nowhere", "ab", 1252, {1, 2}, 1, 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PreviewLine line = LineOf(c.bytes, c.codePage);
        EXPECT_EQ(Starts(line), c.starts);
        EXPECT_EQ(PickColumn(line, c.at), c.picked);
        EXPECT_EQ(NextColumn(line, c.at), c.next);
        EXPECT_EQ(PreviousColumn(line, c.at), c.previous);
    }
    // The largest key column is where stepping on stops, even though the line ended long before
    // it.
    EXPECT_EQ(NextColumn(LineOf("a", 1252), kMaxKeyColumn), kMaxKeyColumn);
}

// Random bytes in every character rule: the cells cover each byte once, in
// order; a pick lands on the start of the character it falls in; a step
// moves the column on or back and lands on a character start inside the line.
TEST(SortPreview, CellsAndStepsHoldForAnyBytes) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(26);
    for (unsigned codePage : {932u, 936u, 949u, 950u, 1361u, 65001u, 1252u, 0u}) {
        SCOPED_TRACE(codePage);
        for (int round = 0; round < 200; ++round) {
            // Lengths run from 0 to 39, so empty lines are covered too: they have no cells, and
            // `next` stays 1.
            std::string bytes(random() % 40, '\0');
            // About three bytes in four are 0x80 or above, which makes lead bytes, broken
            // sequences and characters cut off at the line's end frequent.
            for (char& b : bytes) b = static_cast<char>(random() % 4 == 0 ? random() % 0x80 : 0x80 + random() % 0x80);
            const PreviewLine line = LineOf(bytes, codePage);
            // The column at which the next cell has to begin. Comparing each cell with it rules
            // out gaps and overlaps, and its final value shows that the last byte is covered.
            unsigned next = 1;
            // Indexed by column, so element 0 stays unused.
            std::vector<bool> starts(bytes.size() + 2, false);
            for (const PreviewCell& c : line.cells) {
                ASSERT_EQ(c.column, next);
                ASSERT_GE(c.length, 1u);
                ASSERT_LE(c.length, 4u);
                // A tab, a control or bytes of no character carry no text; their kind alone tells
                // what to show.
                ASSERT_EQ(c.kind == PreviewCell::Kind::Text, !c.text.empty());
                starts[c.column] = true;
                next += c.length;
            }
            ASSERT_EQ(next, bytes.size() + 1);
            // Goes two columns past the last byte, so that picks and steps beyond the end are
            // tried as well.
            for (unsigned column = 1; column <= bytes.size() + 2; ++column) {
                const unsigned picked = PickColumn(line, column);
                ASSERT_LE(picked, column);
                // Past the end there are no characters to start at, so there the order of the
                // columns is all that is checked. The assertion before this also keeps the index
                // within `starts`.
                if (column <= bytes.size()) {
                    ASSERT_TRUE(starts[picked]) << column;
                }
                const unsigned forward = NextColumn(line, column);
                ASSERT_GT(forward, column);
                if (forward <= bytes.size()) {
                    ASSERT_TRUE(starts[forward]) << column;
                }
                // Stepping back from column 1 stays at 1, so the strict comparison below holds
                // from column 2 on.
                if (column > 1) {
                    const unsigned back = PreviousColumn(line, column);
                    ASSERT_LT(back, column);
                    if (back <= bytes.size()) {
                        ASSERT_TRUE(starts[back]) << column;
                    }
                }
            }
        }
    }
}

// A character's kind depends on the code page, not on single bytes: 0xC2 0x85 in UTF-8 is one
// control cell of two bytes, while a lead byte with nothing after it becomes a Bytes cell.
TEST(SortPreview, CellsShowTabsControlsAndBytes) {
    using Kind = PreviewCell::Kind;
    struct Case {
        const char* name;
        std::string bytes;
        unsigned codePage;
        std::vector<Kind> kinds;
    };
    // The s suffix keeps the zero byte inside the string; a plain literal would end there when
    // converted.
    const Case cases[] = {
        {"tab, carriage return, zero", "\t\r\0" "a"s, 932, {Kind::Tab, Kind::Control, Kind::Control, Kind::Text}},
        {"delete and a UTF-8 C1 control", "\x7F\xC2\x85", 65001, {Kind::Control, Kind::Control}},
        {"bytes of no character", "\xFF\x81", 65001, {Kind::Bytes, Kind::Bytes}},
        {"binary in Shift-JIS", "\x00\x81"s, 932, {Kind::Control, Kind::Bytes}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Kind> kinds;
        for (const PreviewCell& cell : SplitLine(c.bytes, platform::CodePage(c.codePage))) kinds.push_back(cell.kind);
        EXPECT_EQ(kinds, c.kinds);
    }
}

// A line ends at a line feed only, so a carriage return stays in it as a byte. A 0x1A is dropped
// just as the file's very last byte, and the byte order mark just where the code page is UTF-8.
TEST(SortPreview, ReadsTheFirstLinesAsTheSortSplitsThem) {
    struct Case {
        const char* name;
        std::string bytes;
        platform::CodePageChoice choice;
        State state;
        std::vector<std::string> lines;
        // A last line can lack its line feed for two reasons: the file ends there, or the preview
        // stopped inside it. `lastCut` tells them apart, and `more` says that input is left beyond
        // what is shown.
        bool lastLineFeed, lastCut, more, mark;
    };
    std::string many;
    // 25 short lines take 191 bytes, so the limit of twenty lines is reached long before that of 4
    // KiB.
    for (int i = 1; i <= 25; ++i) many += "line " + std::to_string(i) + "\n";
    // The first line and its line feed take 4001 of the 4096 bytes, which leaves 95 of the 200 y's
    // for the cut line.
    const std::string lastLines = std::string(4000, 'x') + "\n" + std::string(200, 'y') + "\n";
    // Literals are split after \x1A and \xBF because a hex escape takes in every hex digit that
    // follows, and the a or b after it would be one.
    const Case cases[] = {
        {"two lines", "b\na\n", kUtf8, State::Lines, {"b", "a"}, true, false, false, false},
        {"a last line without a line feed", "b\na", kUtf8, State::Lines, {"b", "a"}, false, false, false, false},
        {"carriage returns stay", "b\r\na\r\n", kUtf8, State::Lines, {"b\r", "a\r"}, true, false, false, false},
        {"the final 0x1A belongs to no line", "b\nxy\x1A", kUtf8, State::Lines, {"b", "xy"}, false, false, false, false},
        {"a 0x1A alone after the last line", "b\n\x1A", kUtf8, State::Lines, {"b"}, true, false, false, false},
        {"a 0x1A inside is a byte", "a\x1A" "b\n", kUtf8, State::Lines, {"a\x1A" "b"}, true, false, false, false},
        {"the byte order mark belongs to no line", "\xEF\xBB\xBF" "a\n", kUtf8, State::Lines, {"a"}, true, false, false, true},
        {"no mark in Shift-JIS", "\xEF\xBB\xBF" "a\n", kSjis, State::Lines, {"\xEF\xBB\xBF" "a"}, true, false, false, false},
        {"twenty lines at most", many, kUtf8, State::Lines,
         {"line 1", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7", "line 8", "line 9", "line 10",
          "line 11", "line 12", "line 13", "line 14", "line 15", "line 16", "line 17", "line 18", "line 19",
          "line 20"},
         true, false, true, false},
        {"4 KiB at most, the last line cut", lastLines, kUtf8, State::Lines,
         {std::string(4000, 'x'), std::string(95, 'y')}, false, true, true, false},
        {"an empty file", "", kUtf8, State::Empty, {}, false, false, false, false},
        {"a mark alone", "\xEF\xBB\xBF", kUtf8, State::Empty, {}, false, false, false, true},
        {"an end-of-file mark alone", "\x1A", kUtf8, State::Empty, {}, false, false, false, false},
        {"one line feed", "\n", kUtf8, State::Lines, {""}, true, false, false, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = dir / "in.txt";
        WriteFile(name, c.bytes);
        const InputPreview p = ReadInputPreview(name, c.choice, "C.UTF-8");
        EXPECT_EQ(p.state, c.state);
        EXPECT_EQ(p.name, name);
        EXPECT_EQ(p.mark, c.mark);
        std::vector<std::string> lines;
        for (const PreviewLine& l : p.lines) lines.push_back(l.bytes);
        EXPECT_EQ(lines, c.lines);
        // Without lines there is no last one to look at: back() on an empty vector is undefined.
        if (p.lines.empty()) continue;
        EXPECT_EQ(p.lines.back().lineFeed, c.lastLineFeed);
        EXPECT_EQ(p.lines.back().cut, c.lastCut);
        EXPECT_EQ(p.more, c.more);
    }
}

// A missing name and an unreadable input are different states, and an error number is kept just
// where a read failed: a folder is Unreadable with error 0. A name below a regular file counts as
// Missing.
TEST(SortPreview, AnInputThatCannotBeShownSaysWhy) {
    TempDir dir;
    WriteFile(dir / "there.txt", "a\n");
    struct Case {
        const char* name;
        std::string file;
        int failedReads;  // the error every read fails with (0: none)
        State state;
        int error;        // the cause an unreadable input keeps
    };
    const Case cases[] = {
        {"no name", "", 0, State::NoName, 0},
        {"no such file", dir / "gone.txt", 0, State::Missing, 0},
        {"a folder: no regular file", dir.path(), 0, State::Unreadable, 0},
        {"a name under a file", dir / "there.txt/x", 0, State::Missing, 0},
        {"a read that fails", dir / "there.txt", EIO, State::Unreadable, EIO},
        {"a read refused", dir / "there.txt", EACCES, State::Unreadable, EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The failure is set for this one preview and lifted before the checks, so it does not
        // reach the next case or another test.
        platform::FailReadsWith(c.failedReads);
        const InputPreview p = ReadInputPreview(c.file, kUtf8, "C.UTF-8");
        platform::FailReadsWith(0);
        EXPECT_EQ(p.state, c.state);
        EXPECT_EQ(p.error, c.error);
        EXPECT_TRUE(p.lines.empty());
    }
}

// An automatic choice takes the code page a run would find in the file,
// also when what decides it lies beyond the lines shown.
TEST(SortPreview, AutomaticChoiceIsTheRunsDecision) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* language;
        unsigned codePage;
    };
    std::string utf8ThenStray = std::string(5000, 'a') + "\xE5\xA4\xA7\n";
    // Valid UTF-8 fills the first 605008 bytes, far more than the 4 KiB shown. The pair 0x8A 0xBF
    // after them is not UTF-8 but is a Shift-JIS character, so a decision from the shown lines
    // alone would give 65001 instead of 932.
    utf8ThenStray = "\xE5\xA4\xA7\n" + utf8ThenStray + std::string(600000, 'b') + "\x8A\xBF\n";
    // The last row asks the platform for its expected value, so it holds under whatever locale the
    // tests run in.
    const Case cases[] = {
        {"UTF-8", "\xE5\xA4\xA7\n", "ja_JP.UTF-8", 65001},
        {"Shift-JIS in a Japanese session", "\x8A\xBF\n", "ja_JP.UTF-8", 932},
        {"UTF-8 lines, then a byte that breaks the rule", utf8ThenStray, "ja_JP.UTF-8", 932},
        {"ASCII takes the locale's", "abc\n", "ja_JP.UTF-8", platform::CodePage::OfLocale().Id()},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = dir / "in.txt";
        WriteFile(name, c.bytes);
        const InputPreview p = ReadInputPreview(name, kAuto, c.language);
        EXPECT_TRUE(p.automatic);
        EXPECT_EQ(p.codePage, c.codePage);
        const platform::TextEncoding run = platform::DetectFile(name, c.language);
        // In a file of ASCII alone no byte decides the code page, so the preview's is compared
        // with the detected one just for the other files.
        if (run.nonAscii) {
            EXPECT_EQ(p.codePage, run.codePage);
        }
        // A fixed choice wins over the contents: even the Shift-JIS file is shown as 65001.
        const InputPreview chosen = ReadInputPreview(name, kUtf8, c.language);
        EXPECT_FALSE(chosen.automatic);
        EXPECT_EQ(chosen.codePage, 65001u);
    }
}

}  // namespace
}  // namespace velta::tools
