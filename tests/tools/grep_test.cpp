// The grep tool: selection, the character rule on each code page, progress,
// and the failures of a run.
#include "tools/grep.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "report/recording.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "support/counter_cases.h"
#include "support/testutil.h"
#include "support/threads.h"
#include "tools/grep_search.h"

namespace velta::tools {
namespace {

using report::Event;
using report::RecordingReporter;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Plain enums, not enum classes, so that their values convert to the int flags of GrepTool and
// GrepCase. The compiler therefore accepts them in a wrong place too: the order in every row below
// is headOnly, ignoreCase, invert.
enum Where { kAnywhere = 0, kHeadOnly = 1 };
enum Case { kMatchCase = 0, kIgnoreCase = 1 };
enum Select { kMatching = 0, kInverted = 1 };

// Sets everything a run needs apart from coarseProgress, which stays as GrepTool's constructor
// left it. Tests of the coarse counter set it after this call and before RunTool.
void Configure(GrepTool& grep, const std::string& pattern, int headOnly, int ignoreCase, int invert,
               unsigned cp) {
    grep.enabled = 1;
    grep.pattern = pattern;
    grep.headOnly = headOnly;
    grep.ignoreCase = ignoreCase;
    grep.invert = invert;
    grep.codePage = platform::CodePage(cp);
}

// Runs the tool over `input` and returns what it wrote.
std::string Grep(const std::string& input, const std::string& pattern, int headOnly, int ignoreCase,
                 int invert, unsigned cp, RecordingReporter* rec = nullptr) {
    // The folder has to outlive the final ReadFile. Its contents are read into the returned string
    // before the destructor runs.
    TempDir dir;
    WriteFile(dir / "in", input);
    // The output exists, empty, before the run, because a run may leave the output alone (an empty
    // input does). ReadFile then still has a file to read and gives an empty string.
    WriteFile(dir / "out", "");
    RecordingReporter local;
    // The reporter has to be in place before RunTool, as the run reports its title, progress and
    // errors through it. A caller that passes `rec` can look at the events after this function
    // returns; otherwise they go to `local` and are dropped.
    report::ScopedReporter scoped(rec ? rec : &local);
    GrepTool grep;
    Configure(grep, pattern, headOnly, ignoreCase, invert, cp);
    grep.RunTool(dir / "out", dir / "in");
    return ReadFile(dir / "out");
}

// One run of the tool and its exact output. Input, pattern and expected text are std::string, so
// that rows can hold zero bytes and the bytes of any code page; `name` shows up in the trace when
// a row fails.
struct GrepCase {
    const char* name;
    std::string input;
    std::string pattern;
    int headOnly, ignoreCase, invert;
    unsigned cp;
    std::string expected;
};

// Builds a string that holds zero bytes, which the constructor from a plain literal would cut at
// the first one. `n` counts the bytes without the literal's closing zero: "x\0abc\n" is 6.
std::string S(const char* bytes, std::size_t n) {
    return std::string(bytes, n);
}

// Runs the rows one by one, each in a folder of its own. The check is an EXPECT, so a failing row
// doesn't keep the later ones from running.
void RunCases(const std::vector<GrepCase>& cases) {
    for (const GrepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole output, so a lost line feed, a line in the wrong order or an extra
        // byte fails as much as a wrongly selected line.
        EXPECT_EQ(Grep(c.input, c.pattern, c.headOnly, c.ignoreCase, c.invert, c.cp), c.expected);
    }
}

// Lines go out byte for byte as they came in, CR and a missing last line feed included. The two
// rows with runs and gaps use one input both ways: matching gives a1, a3, a4, a7 and inverted
// gives b2, b5, b6, so each line of it lands in exactly one of the outputs. The rows whose match
// would run past the end hold just "ab" of "abc" in the last bytes, where a search that reads on
// would leave the input.
TEST(GrepSelection, LinesAndInvert) {
    RunCases({
        {"last line without line feed", "abc", "b", kAnywhere, kIgnoreCase, kMatching, 932, "abc"},
        {"last line tested like the first", "abc\nxyz\n", "xyz", kAnywhere, kIgnoreCase, kMatching,
         932, "xyz\n"},
        {"invert", "abc\nxyz\n", "xyz", kAnywhere, kIgnoreCase, kInverted, 932, "abc\n"},
        {"invert keeps the last line without line feed", "abc\nxyz", "abc", kAnywhere, kIgnoreCase,
         kInverted, 932, "xyz"},
        {"no empty line after a final line feed", "abc\n", "zzz", kAnywhere, kIgnoreCase, kInverted,
         932, "abc\n"},
        {"runs of selected lines and gaps", "a1\nb2\na3\na4\nb5\nb6\na7", "a", kAnywhere,
         kMatchCase, kMatching, 0, "a1\na3\na4\na7"},
        {"runs of inverted lines and gaps", "a1\nb2\na3\na4\nb5\nb6\na7", "a", kAnywhere,
         kMatchCase, kInverted, 0, "b2\nb5\nb6\n"},
        {"only line feeds", "\n\n\n", "a", kAnywhere, kMatchCase, kInverted, 0, "\n\n\n"},
        {"CR LF kept", "abc\r\nxyz\r\n", "abc", kAnywhere, kIgnoreCase, kMatching, 932, "abc\r\n"},
        {"CR LF kept, invert", "abc\r\nxyz\r\n", "abc", kAnywhere, kIgnoreCase, kInverted, 932,
         "xyz\r\n"},
        {"0x1A is an ordinary byte", "a\x1A\nb\n\x1A", "\x1A", kAnywhere, kMatchCase, kMatching,
         932, "a\x1A\n\x1A"},
        {"pattern longer than every line", "ab\ncd\nabc\n", "abcdef", kAnywhere, kIgnoreCase,
         kMatching, 932, ""},
        {"pattern longer than every line, invert", "ab\ncd\nabc\n", "abcdef", kAnywhere,
         kIgnoreCase, kInverted, 932, "ab\ncd\nabc\n"},
        {"match would run past the end", "xx\nxxab", "abc", kAnywhere, kMatchCase, kMatching, 0,
         ""},
        {"match would run past the end, folded", "xx\nxxAB", "abc", kAnywhere, kIgnoreCase,
         kMatching, 0, ""},
        {"match ending at the last byte", "xx\nxxabc", "abc", kAnywhere, kMatchCase, kMatching, 0,
         "xxabc"},
    });
}

// Case folding must go by letter, not by bit. 0x5B '[' and 0x7B '{' differ by 0x20 just as 'A' and
// 'a' do, and so do 0x40 '@' and 0x60 '`'; folding by setting that bit on every byte would select
// both lines in these two rows.
TEST(GrepSelection, HeadOnlyAndFolding) {
    RunCases({
        {"anywhere finds ab after a space", " ab\n", "ab", kAnywhere, kIgnoreCase, kMatching, 932,
         " ab\n"},
        {"head-only does not", " ab\n", "ab", kHeadOnly, kIgnoreCase, kMatching, 932, ""},
        {"head-only at the start of later lines", "xab\nab\nzab\n", "ab", kHeadOnly, kMatchCase,
         kMatching, 932, "ab\n"},
        {"head-only first line", "ab\nxab\n", "AB", kHeadOnly, kIgnoreCase, kMatching, 932, "ab\n"},
        {"head-only invert", "ab\nxab\nab", "ab", kHeadOnly, kMatchCase, kInverted, 0, "xab\n"},
        {"ASCII folding", "abc\naBc\nxyz\n", "ABC", kAnywhere, kIgnoreCase, kMatching, 932,
         "abc\naBc\n"},
        {"no folding with match case", "abc\naBc\nABC\n", "ABC", kAnywhere, kMatchCase, kMatching,
         932, "ABC\n"},
        {"folded pattern of lower case", "ABC\n", "abc", kAnywhere, kIgnoreCase, kMatching, 932,
         "ABC\n"},
        {"only letters fold ([ and { differ by 0x20 too)", "[\n{\n", "{", kAnywhere, kIgnoreCase,
         kMatching, 932, "{\n"},
        {"@ and ` are not letters", "@\n`\n", "`", kAnywhere, kIgnoreCase, kMatching, 932, "`\n"},
    });
}

// A zero byte means different things on the two sides. In the text it is ordinary data: it neither
// ends the line nor gets skipped, so "ab", zero, "c" does not hold "abc". In the pattern it is the
// end: "ab", zero, "zz" searches for "ab".
TEST(GrepSelection, ZeroBytes) {
    RunCases({
        {"zero byte before the match", S("x\0abc\n", 6), "abc", kAnywhere, kIgnoreCase, kMatching,
         932, S("x\0abc\n", 6)},
        {"zero byte inside the match", S("ab\0c\n", 5), "abc", kAnywhere, kIgnoreCase, kMatching,
         932, ""},
        {"zero byte inside the match, match case", S("ab\0c\nabc", 8), "abc", kAnywhere, kMatchCase,
         kMatching, 932, "abc"},
        {"zero byte at the line start, head-only", S("\0abc\nabc\n", 9), "abc", kHeadOnly,
         kIgnoreCase, kMatching, 932, "abc\n"},
        // A lead byte followed by zero reads as the character 0.
        {"lead byte then zero, then the match", S("\x82\0\x82\x60\n", 5), "\x82\x60", kAnywhere,
         kMatchCase, kMatching, 932, S("\x82\0\x82\x60\n", 5)},
        {"lead byte then zero where the match would be", S("a\x82\0\n", 4), "a\x82\x41", kAnywhere,
         kIgnoreCase, kMatching, 932, ""},
        {"embedded zero ends the pattern", "xab\n", S("ab\0zz", 5), kAnywhere, kMatchCase,
         kMatching, 0, "xab\n"},
    });
}

// Shift-JIS, where a second byte can have the value of an ASCII letter or of a lead byte. Matches
// may begin at character starts only: in 83 82 60 the characters are 83 82 and 60, so the pattern
// 82 60 is not found at offset 1.
TEST(GrepSelection, CodePage932) {
    const std::string fullA = "\x82\x60", fullLowerA = "\x82\x81";
    // Full-width capitals run from 0x8260 to 0x8279 and the small letters from 0x8281 to 0x829A, a
    // distance of 0x21. The row with 0x827A takes the next code: adding 0x21 gives 0x829B, which
    // must not count as its small form.
    const std::string fullZ = "\x82\x79", fullLowerZ = "\x82\x9A";
    // The second byte, 0x41, is also ASCII 'A'. The rows below use this to show that neither an
    // exact nor a folded search for the letter finds it inside the character.
    const std::string katakanaA = "\x83\x41";  // ア
    // A lone lead byte as the pattern is a special case. Searched anywhere it selects lines with a
    // character that starts with it, so 82 60 counts but the 82 in 83 82 does not; head-only it
    // selects every line, and inverted nothing. After other characters, as in "ab" and 82, it is
    // ignored and "ab" alone decides.
    RunCases({
        {"full-width A matches full-width a", "x" + fullLowerA + "y\n", fullA, kAnywhere,
         kIgnoreCase, kMatching, 932, "x" + fullLowerA + "y\n"},
        {"full-width a matches full-width A", fullA + "\n", fullLowerA, kAnywhere, kIgnoreCase,
         kMatching, 932, fullA + "\n"},
        {"full-width Z matches full-width z", fullLowerZ + "\n", fullZ, kHeadOnly, kIgnoreCase,
         kMatching, 932, fullLowerZ + "\n"},
        {"full-width not folded with match case", fullLowerA + "\n", fullA, kAnywhere, kMatchCase,
         kMatching, 932, ""},
        {"0x827A is past the range", "\x82\x9B\n", "\x82\x7A", kAnywhere, kIgnoreCase, kMatching,
         932, ""},
        {"Greek capitals are not folded", "\x83\xBF\n", "\x83\x9F", kAnywhere, kIgnoreCase,
         kMatching, 932, ""},
        {"Cyrillic capitals are not folded", "\x84\x70\n", "\x84\x40", kAnywhere, kIgnoreCase,
         kMatching, 932, ""},
        {"half-width katakana matches itself", "\xB1\xB2\n", "\xB2", kAnywhere, kIgnoreCase,
         kMatching, 932, "\xB1\xB2\n"},
        {"half-width katakana is not folded", "\xC1\n\xE1\x40\n\xA1\n", "\xC1", kAnywhere,
         kIgnoreCase, kMatching, 932, "\xC1\n"},
        {"katakana A does not hold the letter A", katakanaA + "\n", "A", kAnywhere, kMatchCase,
         kMatching, 932, ""},
        {"katakana A does not hold the letter a, case ignored", katakanaA + "\n", "a", kAnywhere,
         kIgnoreCase, kMatching, 932, ""},
        {"katakana A is kept by invert", katakanaA + "\nA\n", "A", kAnywhere, kIgnoreCase, kInverted,
         932, katakanaA + "\n"},
        {"katakana A does not start with A", katakanaA + "\n", "A", kHeadOnly, kMatchCase,
         kMatching, 932, ""},
        {"katakana A does not start with a", katakanaA + "\nax\nAy\n", "a", kHeadOnly, kIgnoreCase,
         kMatching, 932, "ax\nAy\n"},
        {"head-only, match case: only the letter itself", "ax\nAy\n", "A", kHeadOnly, kMatchCase,
         kMatching, 932, "Ay\n"},
        {"a second byte does not start a two-byte character", "\x83\x82\x60\n", "\x82\x60",
         kAnywhere, kMatchCase, kMatching, 932, ""},
        {"two-byte character of the pattern against one-byte text", "\x82\n", "\x82\x41", kAnywhere,
         kMatchCase, kMatching, 932, ""},
        {"text lead byte against a one-byte pattern character", "x\x82\x41\n", "xA", kAnywhere,
         kIgnoreCase, kMatching, 932, ""},
        {"lead byte at the end of the pattern is not counted", "xab\nxa\n", "ab\x82", kAnywhere,
         kMatchCase, kMatching, 932, "xab\n"},
        {"lone lead byte, anywhere: lines with a character that starts with it",
         "a\x82\x60\nb\nc\x83\x82\n", "\x82", kAnywhere, kMatchCase, kMatching, 932, "a\x82\x60\n"},
        {"lone lead byte, head-only: every line", "a\nb\nc", "\x82", kHeadOnly, kMatchCase,
         kMatching, 932, "a\nb\nc"},
        {"lone lead byte, head-only invert: nothing", "a\nb\nc", "\x82", kHeadOnly, kIgnoreCase,
         kInverted, 932, ""},
        {"a lead byte at the end of the input", "ab\x82", "b\x82", kAnywhere, kMatchCase, kMatching,
         932, "ab\x82"},
        {"a two-byte pattern character cut by the end of the input", "ab\x82", "b\x82\x60",
         kAnywhere, kIgnoreCase, kMatching, 932, ""},
    });
}

// UTF-8 (65001): characters are the valid sequences, a byte that begins
// none is a character of its own.
TEST(GrepSelection, Utf8) {
    // The two forms differ in the last two bytes, not just the last one: U+FF21 is EF BC A1 and
    // U+FF41, 0x20 further on, is EF BD 81. Folding therefore has to work on the character, not on
    // single bytes.
    const std::string fullA = "\xEF\xBC\xA1", fullLowerA = "\xEF\xBD\x81";  // Ａ ａ
    // Z is the end of the folded range. The next code, U+FF3B, would reach U+FF5B (EF BD 9B) by
    // the same step of 0x20, and a row below checks that these two stay apart.
    const std::string fullZ = "\xEF\xBC\xBA", fullLowerZ = "\xEF\xBD\x9A";  // Ｚ ｚ
    const std::string tokyo = "\xE6\x9D\xB1\xE4\xBA\xAC";                   // 東京
    const std::string e = "\xC3\xA9";                                          // é
    // What counts as a character decides where a match may begin. In C3 A9 the byte A9 is the
    // inside of a valid sequence and is not found, while a stray A9 is a character of its own and
    // is. Overlong forms, surrogates and cut sequences fall apart into single bytes, so their
    // inner bytes can be found. The last row repeats C3 A9 on code page 1252, where each byte is a
    // position.
    RunCases({
        {"東京 found anywhere", "大阪\n" "\xE5\x8C\x97" + tokyo + "\n", tokyo, kAnywhere,
         kIgnoreCase, kMatching, 65001, "\xE5\x8C\x97" + tokyo + "\n"},
        {"東京 at the start of a line only", "x" + tokyo + "\n" + tokyo + "\n", tokyo, kHeadOnly,
         kMatchCase, kMatching, 65001, tokyo + "\n"},
        {"full-width A matches full-width a", "x" + fullLowerA + "\n", fullA, kAnywhere, kIgnoreCase,
         kMatching, 65001, "x" + fullLowerA + "\n"},
        {"full-width z matches full-width Z, head-only", fullZ + "y\n", fullLowerZ, kHeadOnly,
         kIgnoreCase, kMatching, 65001, fullZ + "y\n"},
        {"full-width letters keep their case with match case", fullLowerA + "\n", fullA, kAnywhere,
         kMatchCase, kMatching, 65001, ""},
        {"full-width letters mixed with ASCII", "pre" + fullLowerA + "BC\n", fullA + "bc", kAnywhere,
         kIgnoreCase, kMatching, 65001, "pre" + fullLowerA + "BC\n"},
        {"U+FF3B after Z is not folded", "\xEF\xBD\x9B\n", "\xEF\xBC\xBB", kAnywhere,
         kIgnoreCase, kMatching, 65001, ""},
        {"é is folded with É", "\xC3\x89\n", e, kAnywhere, kIgnoreCase, kMatching, 65001, "\xC3\x89\n"},
        {"é keeps its case with match case", "\xC3\x89\n", e, kAnywhere, kMatchCase, kMatching, 65001, ""},
        {"a match starts at a character's first byte", "\xC3\xA9\n", "\xA9", kAnywhere, kMatchCase,
         kMatching, 65001, ""},
        {"a stray byte is a character and matches itself", "a\xA9\n\xC3\xA9\n", "\xA9", kAnywhere,
         kMatchCase, kMatching, 65001, "a\xA9\n"},
        {"a cut sequence does not match the whole character", "\xE6\x9D\xB1\n\xE6\x9Dx\n",
         "\xE6\x9D", kAnywhere, kMatchCase, kMatching, 65001, "\xE6\x9Dx\n"},
        {"an overlong form is two one-byte characters", "\xC0\xAF\n", "\xAF", kAnywhere,
         kMatchCase, kMatching, 65001, "\xC0\xAF\n"},
        {"a surrogate's bytes are one-byte characters", "\xED\xA0\x80\n", "\xA0\x80", kAnywhere,
         kMatchCase, kMatching, 65001, "\xED\xA0\x80\n"},
        {"four-byte character", "\xF0\x9F\x98\x80!\n", "\xF0\x9F\x98\x80", kHeadOnly, kIgnoreCase,
         kMatching, 65001, "\xF0\x9F\x98\x80!\n"},
        {"a character cut by the end of the input", "a\xE6\x9D", "\xE6\x9D", kAnywhere, kMatchCase,
         kMatching, 65001, "a\xE6\x9D"},
        {"invert", "東\n" + tokyo + "\n", tokyo, kAnywhere, kIgnoreCase, kInverted, 65001, "東\n"},
        // The same bytes on the one-byte rule: every byte is a position.
        {"one-byte rule: a second byte starts a match", "\xC3\xA9\n", "\xA9", kAnywhere, kMatchCase,
         kMatching, 1252, "\xC3\xA9\n"},
    });
    // Nine bytes but four characters: two of three bytes, the letter a, and one of two bytes.
    EXPECT_EQ(CountCharacters(tokyo + "a" + e, platform::CodePage(65001)), 4);
    // Both bytes of the cut sequence count, each as a character of its own. This differs from the
    // two-byte code pages, where a lead byte at the end of the pattern is not counted.
    EXPECT_EQ(CountCharacters("\xE6\x9D", platform::CodePage(65001)), 2);
}

// UTF-8's byte order mark begins the output, and the first line is tested
// without it; on other code pages its bytes are the first line's.
TEST(GrepSelection, AByteOrderMarkBelongsToTheFile) {
    // U+FEFF in UTF-8. On 65001 the tool treats it as part of the file when it stands at the very
    // start: it is written even when no line is selected, so those rows expect the mark alone and
    // not an empty output. Further on in the file it is text, and a line that begins with it does
    // not begin with "abc".
    const std::string mark = "\xEF\xBB\xBF";
    RunCases({
        {"head-only finds the first line's start", mark + "abc\nxabc\n", "abc", kHeadOnly, kMatchCase,
         kMatching, 65001, mark + "abc\n"},
        {"the output starts with it when the first line is left out", mark + "x\nabc\n", "abc", kAnywhere,
         kIgnoreCase, kMatching, 65001, mark + "abc\n"},
        {"and when no line is selected", mark + "x\ny\n", "abc", kAnywhere, kIgnoreCase, kMatching, 65001,
         mark},
        {"invert", mark + "abc\nx\n", "abc", kHeadOnly, kIgnoreCase, kInverted, 65001, mark + "x\n"},
        {"the mark alone", mark, "abc", kAnywhere, kIgnoreCase, kInverted, 65001, mark},
        {"the mark is not searched", mark + "x\n", "\xBB", kAnywhere, kMatchCase, kMatching, 65001, mark},
        {"a mark later on is text", "x\n" + mark + "abc\n", "abc", kHeadOnly, kMatchCase, kMatching, 65001,
         ""},
        {"Shift-JIS: the bytes of the first line", mark + "abc\n", "abc", kHeadOnly, kMatchCase, kMatching,
         932, ""},
    });
}

// Where the full-width letters lie differs by page, and so does the distance between the cases:
// 0x20 on 936 and 949 (A3C1 and A3E1), 0x1A in the first range of 950 (A2CF and A2E9), and on 1361
// 0x20 in the first range (DA51 and DA71) but 0x32 in the second (DA6A and DA9C). In 950's second
// range A2E5 pairs with A340, so a search that looks for the pattern's own first byte alone would
// miss the other form.
TEST(GrepSelection, OtherCodePages) {
    RunCases({
        {"936 full-width letters", "\xA3\xE1\n", "\xA3\xC1", kAnywhere, kIgnoreCase, kMatching, 936,
         "\xA3\xE1\n"},
        {"949 full-width letters", "\xA3\xFA\n", "\xA3\xDA", kAnywhere, kIgnoreCase, kMatching, 949,
         "\xA3\xFA\n"},
        {"950 first range", "\xA2\xE9\n", "\xA2\xCF", kAnywhere, kIgnoreCase, kMatching, 950,
         "\xA2\xE9\n"},
        // The second range's lower case has another first byte; the forms
        // still find each other both ways.
        {"950 second range, anywhere", "\xA3\x40\n\xA2\xE5\nx\n", "\xA2\xE5", kAnywhere, kIgnoreCase,
         kMatching, 950, "\xA3\x40\n\xA2\xE5\n"},
        {"950 second range, lower-case pattern, anywhere", "\xA2\xE8\n\xA3\x43\nx\n", "\xA3\x43",
         kAnywhere, kIgnoreCase, kMatching, 950, "\xA2\xE8\n\xA3\x43\n"},
        {"950 second range after other text", "ab\xA3\x41\n", "b\xA2\xE6", kAnywhere, kIgnoreCase,
         kMatching, 950, "ab\xA3\x41\n"},
        {"950 second range, invert", "\xA3\x42\nx\n", "\xA2\xE7", kAnywhere, kIgnoreCase, kInverted,
         950, "x\n"},
        {"950 second range, match case", "\xA3\x40\n", "\xA2\xE5", kAnywhere, kMatchCase, kMatching,
         950, ""},
        {"950 second range, head-only folds", "\xA3\x40\nx\xA3\x40\n", "\xA2\xE5", kHeadOnly,
         kIgnoreCase, kMatching, 950, "\xA3\x40\n"},
        {"950 second range inside the pattern, anywhere", "a\xA3\x41\n", "A\xA2\xE6", kAnywhere,
         kIgnoreCase, kMatching, 950, "a\xA3\x41\n"},
        {"1361 first range", "\xDA\x71\n", "\xDA\x51", kAnywhere, kIgnoreCase, kMatching, 1361,
         "\xDA\x71\n"},
        {"1361 second range", "\xDA\x9C\n", "\xDA\x6A", kAnywhere, kIgnoreCase, kMatching, 1361,
         "\xDA\x9C\n"},
        // Head-only, a lone lead byte matches every line; another byte only
        // the lines that start with it.
        {"1361: 0xD5 lies between the lead ranges", "\xD5\x41\nb\n", "\xD5", kHeadOnly, kMatchCase,
         kMatching, 1361, "\xD5\x41\n"},
        {"1361: 0xD8 is a lead byte", "\xD8\x41\nb\n", "\xD8", kHeadOnly, kMatchCase, kMatching,
         1361, "\xD8\x41\nb\n"},
        {"1361: 0xFA is not a lead byte", "\xFA\nb\n", "\xFA", kHeadOnly, kMatchCase, kMatching,
         1361, "\xFA\n"},
        // One-byte rule: every byte is a character.
        {"one-byte rule: 0x82 0x60 is two characters", "x\x82\x60\n", "\x82", kAnywhere, kMatchCase,
         kMatching, 1252, "x\x82\x60\n"},
        {"one-byte rule: no lead byte ends the pattern", "x\x82\nx\n", "x\x82", kAnywhere,
         kMatchCase, kMatching, 1252, "x\x82\n"},
        {"one-byte rule: only A to Z fold", "\xE1\n\xC1\n", "\xC1", kAnywhere, kIgnoreCase,
         kMatching, 1252, "\xC1\n"},
        {"one-byte rule: full-width letters do not fold", "\x82\x81\n", "\x82\x60", kAnywhere,
         kIgnoreCase, kMatching, 65001, ""},
        {"one-byte rule: UTF-8's letters do not fold", "\xC3\xA9\n", "\xC3\x89", kAnywhere,
         kIgnoreCase, kMatching, 1252, ""},
        {"one-byte rule: ASCII folds", "xAbC\n", "abc", kAnywhere, kIgnoreCase, kMatching, 65001,
         "xAbC\n"},
    });
}

// Anywhere, a match begins where a character begins: walking a line from its
// first byte, a lead byte and the byte after it are one character, so a
// second byte never starts a match, whatever byte it is.
TEST(GrepSelection, MatchesBeginWhereCharactersBegin) {
    // A code page with two-byte characters and one of its lead bytes. All the rows of the test are
    // built from that byte, so the same rule is checked on every page in the list.
    struct Page {
        unsigned cp;
        std::string lead;  // a lead byte of the page
    };
    // The lead bytes differ because the pages' lead ranges do. A page added here needs a byte that
    // is a lead byte on that page, or the expected outputs below no longer hold.
    const Page pages[] = {{932, "\x83"}, {936, "\xB0"}, {949, "\xB0"}, {950, "\xA4"}, {1361, "\x88"}};
    for (const Page& page : pages) {
        SCOPED_TRACE(page.cp);
        // In the rows, L pairs with whatever byte follows it, save a line feed. L L L A reads as
        // (L L)(L A), so the pattern L A begins a character at offset 2 and is found. L L L L A
        // reads as (L L)(L L)(A), and the L A at offset 3 starts on a second byte, so it is not.
        // In L x L A the first L takes the x, which leaves the next L to start a character.
        const std::string& L = page.lead;
        // The line feed is the exception to the pairing. In "x", L, line feed, "A" the lead byte
        // must not swallow the line feed, or both lines would run together and the match on "A"
        // would bring the first one into the output.
        RunCases({
            {"a second byte that is a capital", L + "A\n", "A", kAnywhere, kMatchCase, kMatching, page.cp, ""},
            {"a second byte that is a small letter, case ignored", L + "m\n", "M", kAnywhere, kIgnoreCase,
             kMatching, page.cp, ""},
            {"a second byte that is a backslash", "x" + L + "\\\n", "\\", kAnywhere, kMatchCase, kMatching,
             page.cp, ""},
            {"second bytes that are symbols", L + "@" + L + "[" + L + "_" + L + "`\n", "@", kAnywhere, kIgnoreCase,
             kMatching, page.cp, ""},
            {"the letter itself after the character", L + "AA\n", "A", kAnywhere, kMatchCase, kMatching, page.cp,
             L + "AA\n"},
            {"invert keeps the line", L + "A\nA\n", "a", kAnywhere, kIgnoreCase, kInverted, page.cp, L + "A\n"},
            {"head-only: only the line's first byte", "A" + L + "A\n" + L + "A\n", "A", kHeadOnly, kMatchCase,
             kMatching, page.cp, "A" + L + "A\n"},
            {"a lead byte before a line feed ends its line", "x" + L + "\nA\n", "A", kAnywhere, kMatchCase,
             kMatching, page.cp, "A\n"},
            {"a lead byte before a line feed, invert", "x" + L + "\nA\n", "A", kAnywhere, kMatchCase, kInverted,
             page.cp, "x" + L + "\n"},
            {"a pattern starting with a second byte's value", L + L + "A\n", L + "A", kAnywhere, kMatchCase,
             kMatching, page.cp, ""},
            {"lead bytes pair up: an odd run ends in a character start", L + L + L + "A\n", L + "A", kAnywhere,
             kMatchCase, kMatching, page.cp, L + L + L + "A\n"},
            {"lead bytes pair up: an even run does not", L + L + L + L + "A\n", L + "A", kAnywhere, kIgnoreCase,
             kMatching, page.cp, ""},
            {"a one-byte character starts the count again", L + "x" + L + "A\n", L + "A", kAnywhere,
             kMatchCase, kMatching, page.cp, L + "x" + L + "A\n"},
            {"a later match in the same line", L + "A" + "xA\n", "xa", kAnywhere, kIgnoreCase, kMatching,
             page.cp, L + "AxA\n"},
        });
    }
}

// UTF-8 with case ignored folds by Unicode's simple case folding where the
// folded character is as long in bytes as the character itself.
TEST(GrepSelection, Utf8UnicodeCase) {
    // Two spellings and whether they find each other with case ignored. The test runs them in both
    // directions, so a pair goes in once and the order of a and b doesn't matter.
    struct Fold {
        const char* name;
        // The two have to differ in their bytes, since the row with match case expects that
        // neither finds the other.
        std::string a, b;
        bool found;  // each finds the other with case ignored
    };
    // The length rule by example: the Kelvin sign takes three bytes and k takes one, so they stay
    // apart although Unicode folds one to the other. The micro sign (C2 B5) and capital mu (CE 9C)
    // are two bytes each and do meet. Sigma has three forms of equal length, and all three must
    // come together.
    const Fold folds[] = {
        {"Latin with accents", "m\xC3\xBCller", "M\xC3\x9CLLER", true},                // müller MÜLLER
        {"Latin Extended-A", "\xC4\x8C" "as", "\xC4\x8D" "AS", true},                  // Čas čAS
        {"Latin Extended-B", "\xC7\x84", "\xC7\x85", true},                            // Ǆ ǅ
        {"Latin Extended-B to IPA", "\xC6\x81", "\xC9\x93", true},                     // Ɓ ɓ
        {"Greek", "\xCF\x89", "\xCE\xA9", true},                                       // ω Ω
        {"Greek final sigma", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", true},
        {"Greek sigma and final sigma", "\xCF\x83", "\xCF\x82", true},                 // σ ς
        {"Cyrillic", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
         "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", true},                    // привет ПРИВЕТ
        {"Cyrillic Ё", "\xD1\x91", "\xD0\x81", true},                                  // ё Ё
        {"full-width", "\xEF\xBD\x81", "\xEF\xBC\xA1", true},                          // ａ Ａ
        {"micro sign and mu", "\xC2\xB5", "\xCE\x9C", true},                           // µ Μ
        // Folds that change the length in bytes are left out.
        {"Kelvin sign and k", "\xE2\x84\xAA", "k", false},
        {"Kelvin sign and K", "\xE2\x84\xAA", "K", false},
        {"long s and s", "\xC5\xBF", "s", false},
        {"ohm sign and omega", "\xE2\x84\xA6", "\xCF\x89", false},
        {"capital sharp s and sharp s", "\xE1\xBA\x9E", "\xC3\x9F", false},
        // No simple folding at all.
        {"dotless i and i", "\xC4\xB1", "i", false},
        {"capital I with dot and i", "\xC4\xB0", "i", false},
    };
    for (const Fold& f : folds) {
        SCOPED_TRACE(f.name);
        // Takes each spelling as the pattern once. Folding just one side, the text or the pattern,
        // would pass in one direction and fail in the other.
        for (const auto& [pattern, line] : {std::pair{f.a, f.b}, std::pair{f.b, f.a}}) {
            // Three lines that tell the modes apart: one without the text, one with it behind a
            // '<', and one that begins with it. Anywhere selects the last two, head-only the last
            // alone.
            const std::string text = "x\n<" + line + ">\n" + line + "\n";
            const std::string anywhere = f.found ? "<" + line + ">\n" + line + "\n" : "";
            const std::string head = f.found ? line + "\n" : "";
            // The row "itself" matters most for the pairs that don't fold: a character left out of
            // folding still has to match its own bytes while case is ignored.
            RunCases({
                {"anywhere", text, pattern, kAnywhere, kIgnoreCase, kMatching, 65001, anywhere},
                {"head-only", text, pattern, kHeadOnly, kIgnoreCase, kMatching, 65001, head},
                {"match case", text, pattern, kAnywhere, kMatchCase, kMatching, 65001, ""},
                {"itself", "<" + pattern + ">\n", pattern, kAnywhere, kIgnoreCase, kMatching, 65001,
                 "<" + pattern + ">\n"},
            });
        }
    }
}

// Patterns of 255 bytes, exact, folded and head-only, in one-byte and two-byte characters. Near
// misses are as long as possible, so a search that compares too few bytes is caught.
TEST(GrepSelection, LongPattern) {
    std::string pattern;
    // The alphabet over and over, 'a' for i = 0, 'z' for 25, 'a' again for 26. With its period of
    // 26 the pattern's start resembles many later places in it.
    for (int i = 0; i < 255; ++i)
        pattern += static_cast<char>('a' + i % 26);
    const std::string line1 = "<" + pattern + ">\n";
    // The pattern without its last byte, then '>'. Its first 254 bytes agree, so nothing but the
    // last comparison keeps this line out.
    const std::string line2 = "<" + pattern.substr(0, 254) + ">\n";
    std::string upper = pattern;
    // From small letters to capitals by 32, which is right because the pattern holds nothing but a
    // to z.
    for (char& c : upper)
        c = static_cast<char>(c - 32);
    RunCases({
        {"255-byte pattern", line2 + line1 + line2, pattern, kAnywhere, kMatchCase, kMatching, 932,
         line1},
        {"255-byte pattern folded", line1 + line2, upper, kAnywhere, kIgnoreCase, kMatching, 932,
         line1},
        {"255-byte pattern head-only", pattern + "\n" + line1, pattern, kHeadOnly, kMatchCase,
         kMatching, 932, pattern + "\n"},
    });
    // A pattern of 127 full-width letters and a lead byte: 255 bytes, 127
    // characters.
    std::string wide, wideLower;
    // Builds the capitals as the pattern and the same letters in small form as the text. 127
    // characters of two bytes make 254, and the lead byte added at the calls makes 255.
    for (int i = 0; i < 127; ++i) {
        wide += "\x82";
        // The second byte goes from 0x60 to 0x79, the 26 capitals, and then starts again.
        wide += static_cast<char>(0x60 + i % 26);
        wideLower += "\x82";
        // From 0x81 to 0x9A, at each place the small form of the letter just added to `wide`.
        wideLower += static_cast<char>(0x81 + i % 26);
    }
    // The lead byte at the end has no second byte and adds nothing to the count.
    EXPECT_EQ(CountCharacters(wide + "\x82", platform::CodePage(932)), 127);
    // The same lead byte must not spoil the match either: the text has a line feed where it would
    // have to be, and the line is still selected.
    EXPECT_EQ(Grep("x" + wideLower + "\n", wide + "\x82", kAnywhere, kIgnoreCase, kMatching, 932),
              "x" + wideLower + "\n");
}

// An empty pattern matches nowhere, not even at the start of a line with head-only on. Plain runs
// thus give nothing and inverted runs the whole input. A lone lead byte is the opposite:
// head-only, it selects every line.
TEST(GrepSelection, EmptyPatternSelectsNothing) {
    // The length is given because of the zero byte in the second line: a, line feed, b, zero, c,
    // line feed make 6. The inverted run has to bring it back unchanged.
    const std::string input = std::string("a\nb\0c\n", 6);
    for (int headOnly : {0, 1})
        for (int ignoreCase : {0, 1}) {
            EXPECT_EQ(Grep(input, "", headOnly, ignoreCase, kMatching, 932), "");
            EXPECT_EQ(Grep(input, "", headOnly, ignoreCase, kInverted, 932), input);
        }
}

// CountCharacters counts by the rule of the page: the bytes 82 60 61 are two characters on 932 and
// three on 1252. The end of the test checks that a run leaves the same kind of count in
// PatternLength.
TEST(GrepCharacters, PatternLength) {
    const platform::CodePage sjis(932), single(1252);
    EXPECT_EQ(CountCharacters("", sjis), 0);
    EXPECT_EQ(CountCharacters("abc", sjis), 3);
    // The literal is split in two because a hex escape takes every hex digit that follows; written
    // in one piece, the 'a' would become part of \x60.
    EXPECT_EQ(CountCharacters("\x82\x60"
                              "a",
                              sjis),
              2);
    // A lead byte without a second byte adds nothing: "a" and 82 give 1, and 82 by itself gives 0
    // although the pattern is not empty.
    EXPECT_EQ(CountCharacters("a\x82", sjis), 1);
    EXPECT_EQ(CountCharacters("\x82", sjis), 0);
    EXPECT_EQ(CountCharacters("\xB1\xB2", sjis), 2);  // half-width katakana
    EXPECT_EQ(CountCharacters("\x82\x60"
                              "a",
                              single),
              3);
    // Counting stops at the zero byte, as the search does, so the "cd" behind it is left out.
    EXPECT_EQ(CountCharacters(std::string("ab\0cd", 5), sjis), 2);

    TempDir dir;
    WriteFile(dir / "in", "x\n");
    GrepTool grep;
    // One full-width letter and a lone lead byte, so the length after the run is 1. That it is
    // asked after RunTool is part of the check; what the run writes doesn't matter here.
    Configure(grep, "\x82\x60\x82", kAnywhere, kIgnoreCase, kMatching, 932);
    grep.RunTool(dir / "out", dir / "in");
    EXPECT_EQ(grep.PatternLength(), 1);
}

// ---- Progress and the run's frame ----

std::vector<std::uint32_t> Currents(const RecordingReporter& rec) {
    return rec.Values(Event::Current);
}

// What a run shows from start to end: one window, opened and closed again, the size of the input
// as the total, and the wait cursor around everything else. The recorder belongs to the test and
// not to Grep, so the events are still there once the run is over.
TEST(GrepProgress, TitleTotalAndWindow) {
    RecordingReporter rec;
    std::string input(2499, 'a');
    input += '\n';
    Grep(input, "a", kAnywhere, kIgnoreCase, kMatching, 932, &rec);
    EXPECT_EQ(rec.WindowsOpened(), 1);
    EXPECT_EQ(rec.WindowsOpen(), 0);
    // An ASSERT, because the next line reads the second title and would go out of bounds if there
    // were fewer.
    ASSERT_EQ(rec.Titles().size(), 2u);
    EXPECT_EQ(rec.Titles()[1], "GREP中");
    EXPECT_EQ(rec.Values(Event::Total), std::vector<std::uint32_t>{2500});
    EXPECT_TRUE(rec.Errors().empty());
    EXPECT_EQ(report::WaitCursorDepth(), 0);
    ASSERT_FALSE(rec.events.empty());
    // The wait cursor comes on before anything else is reported and goes off after the last event,
    // the closing of the window included.
    EXPECT_EQ(rec.events.front().kind, Event::WaitBegin);
    EXPECT_EQ(rec.events.back().kind, Event::WaitEnd);
}

// A line feed moves the counter if its offset is a multiple of 1000, except as the last byte of
// the input: 0, 1000 and 2000 count, while 2500 is no multiple and 3000 is the end. Which lines
// are selected makes no difference. In coarse mode values are shifted right by 10, so the counter
// shows 0, 0, 1 and the total of 3001 becomes 2.
TEST(GrepProgress, CurrentAtLineFeedsOnMultiplesOf1000) {
    // Line feeds at 0, 1000, 2000, 2500 and, as the last byte, 3000.
    std::string input = "\n" + std::string(999, 'x') + "\n" + std::string(999, 'y') + "\n" +
                        std::string(499, 'z') + "\n" + std::string(499, 'x') + "\n";
    // Guards the offsets the rows rely on: 1 + 1000 + 1000 + 500 + 500 bytes. If the text is
    // changed, this stops the test before the counter values mislead.
    ASSERT_EQ(input.size(), 3001u);
    struct Row {
        const char* pattern;
        int invert, coarse;
        std::vector<std::uint32_t> currents;
        std::uint32_t total;
    } rows[] = {
        {"y", 0, 0, {0, 1000, 2000}, 3001},
        {"y", 1, 0, {0, 1000, 2000}, 3001},
        {"nothing", 0, 0, {0, 1000, 2000}, 3001},
        {"x", 0, 1, {0, 0, 1}, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pattern);
        RecordingReporter rec;
        TempDir dir;
        WriteFile(dir / "in", input);
        report::ScopedReporter scoped(&rec);
        GrepTool grep;
        Configure(grep, r.pattern, kAnywhere, kIgnoreCase, r.invert, 932);
        // Comes after Configure, which doesn't touch this field, and before the run that reads it.
        grep.coarseProgress = r.coarse;
        grep.RunTool(dir / "out", dir / "in");
        EXPECT_EQ(Currents(rec), r.currents);
        EXPECT_EQ(rec.Values(Event::Total), std::vector<std::uint32_t>{r.total});
    }
}

// The counter also moves at a mark that a line longer than 1000 bytes led up
// to, whichever lines are selected.
TEST(GrepProgress, CurrentAfterLongLines) {
    // Every case is run with several patterns and thread counts against the same expected list, as
    // the counter depends on where the line feeds are and not on what is selected or how the work
    // is divided.
    for (const test::CounterCase& c : test::ReadingCounterCases()) {
        SCOPED_TRACE(c.what);
        const std::string input = test::TextWithLineFeedsAt(c.lineFeeds, c.size);
        struct Row {
            const char* pattern;
            int headOnly, invert, coarse;
        } rows[] = {{"zz", 0, 0, 0}, {"a", 0, 0, 0}, {"b", 1, 1, 0}, {"k", 0, 1, 1}};
        for (const Row& r : rows) {
          for (unsigned threads : test::kThreadCounts) {
            SCOPED_TRACE(std::string(r.pattern) + (r.invert ? " inverted" : "") + (r.coarse ? " coarse" : "") +
                         " threads " + std::to_string(threads));
            // Holds for the rest of this pass of the loop, so the run below works with this number
            // of threads.
            test::ScopedThreads scopedThreads(threads);
            RecordingReporter rec;
            TempDir dir;
            WriteFile(dir / "in", input);
            report::ScopedReporter scoped(&rec);
            GrepTool grep;
            Configure(grep, r.pattern, r.headOnly, kIgnoreCase, r.invert, 932);
            grep.coarseProgress = r.coarse;
            grep.RunTool(dir / "out", dir / "in");
            std::vector<std::uint32_t> currents;
            // The cases list plain byte offsets. For a coarse run they are brought to its unit the
            // way the tool does it, a shift right by 10: 1000 becomes 0 and 3000 becomes 2. Equal
            // neighbours stay in the list.
            for (std::uint32_t v : c.currents) currents.push_back(r.coarse ? v >> 10 : v);
            EXPECT_TRUE(test::CountsAsOneThread(threads, Currents(rec), currents));
          }
        }
    }
}

// The counter may stay still for a whole run: lines of 10 bytes end at offsets whose last digit is
// 9, and none is long enough to lead up to a mark by itself. The total of 3000 is reported all the
// same.
TEST(GrepProgress, NoLineFeedOnAMark) {
    RecordingReporter rec;
    std::string input;
    for (int i = 0; i < 300; ++i)
        input += "line " + std::to_string(1000 + i) + "\n";  // 10 bytes
    // Line feeds at 9, 19, ...: never a multiple of 1000.
    Grep(input, "line", kAnywhere, kIgnoreCase, kMatching, 932, &rec);
    EXPECT_TRUE(Currents(rec).empty());
    EXPECT_EQ(rec.Values(Event::Total), std::vector<std::uint32_t>{3000});
}

// With nothing to read, the run ends before it touches the output or opens a window. An empty
// input is no error, a missing one is reported once.
TEST(GrepRun, EmptyOrMissingInputLeavesTheOutputAlone) {
    struct Row {
        const char* name;
        bool create;
    } rows[] = {
        {"empty input", true},
        {"missing input", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir dir;
        if (r.create) WriteFile(dir / "in", "");
        WriteFile(dir / "out", "untouched");
        RecordingReporter rec;
        report::ScopedReporter scoped(&rec);
        GrepTool grep;
        // Inverted, so that any line at all without an 'a' would be selected and written. That
        // makes the untouched output a stronger check than with a plain search.
        Configure(grep, "a", kAnywhere, kIgnoreCase, kInverted, 932);
        grep.RunTool(dir / "out", dir / "in");
        EXPECT_EQ(ReadFile(dir / "out"), "untouched");
        if (r.create)
            EXPECT_EQ(rec.Errors(), std::vector<std::string>{});
        else
            EXPECT_EQ(rec.Errors(), std::vector<std::string>{"入力ファイル \"" + dir / "in" +
                                                             "\" をオープンできません.\nファイルまたはフォルダがありません."});
        EXPECT_EQ(rec.WindowsOpened(), 0);
        EXPECT_EQ(report::WaitCursorDepth(), 0);
    }
}

// The input is opened but can't be mapped. The run has to report the lack of memory once, open no
// window, write nothing and let go of the input.
TEST(GrepRun, MappingFailureIsOutOfMemory) {
    TempDir dir;
    WriteFile(dir / "in", "abc\n");
    WriteFile(dir / "out", "");
    RecordingReporter rec;
    report::ScopedReporter scoped(&rec);
    GrepTool grep;
    Configure(grep, "a", kAnywhere, kIgnoreCase, kMatching, 932);
    // Set right before the run, after the files are written, so that the one failure falls on the
    // tool's own mapping.
    platform::FailNextMappings(1);
    grep.RunTool(dir / "out", dir / "in");
    // Takes back a failure that was not used up. Left standing, it would hit the second run below
    // or a later test.
    platform::FailNextMappings(0);
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{report::LoadString(report::IDS_NO_MEMORY)});
    EXPECT_EQ(rec.WindowsOpened(), 0);
    EXPECT_EQ(ReadFile(dir / "out"), "");
    // The input was released: a second run maps it again.
    rec.Clear();
    // The same tool object again, without a new Configure: a failed run must leave the settings
    // usable.
    grep.RunTool(dir / "out", dir / "in");
    EXPECT_TRUE(rec.Errors().empty());
    EXPECT_EQ(ReadFile(dir / "out"), "abc\n");
}

// An output that can't be created shows up with the first line to be written and not at the start.
// The search for "nothing" selects no line and so ends without an error, even though the folder is
// missing.
TEST(GrepRun, OutputThatCannotBeCreated) {
    TempDir dir;
    WriteFile(dir / "in", "abc\nxyz\n");
    for (const char* pattern : {"abc", "nothing"}) {
        SCOPED_TRACE(pattern);
        RecordingReporter rec;
        report::ScopedReporter scoped(&rec);
        GrepTool grep;
        Configure(grep, pattern, kAnywhere, kIgnoreCase, kMatching, 932);
        grep.RunTool(dir / "no-such-dir/out", dir / "in");
        // The first selected line's write falls short, for want of the
        // folder; with none, nothing is reported.
        std::vector<std::string> expected;
        // The message names the missing folder and the cause, not the output file itself.
        if (std::string(pattern) == "abc")
            expected.push_back(report::FormatMessage(report::IDS_FOLDER_NOT_WRITABLE, dir / "no-such-dir",
                                                           report::LoadString(report::IDS_CAUSE_NOT_FOUND)));
        EXPECT_EQ(rec.Errors(), expected);
        // Checks that no window is left open, not that none was opened: by the time a write fails,
        // the run may already be showing its progress.
        EXPECT_EQ(rec.WindowsOpen(), 0);
        EXPECT_EQ(report::WaitCursorDepth(), 0);
    }
}

// ---- Short writes ----

// The lines that a run should select, concatenated.
struct ShortWriteCase {
    // `selected` is the output of a run with room enough. Under a limit the file has to hold a
    // prefix of it, so the tests compare with substr(0, limit).
    const char* name;
    std::string input;
    std::string pattern;
    int invert;
    std::string selected;
};

// One case where every line goes out and two with gaps. The gapped ones expect the same output by
// opposite ways, inverted "drop" and plain "keep".
std::vector<ShortWriteCase> ShortWriteCases() {
    std::vector<ShortWriteCase> cases;
    // Starting with an empty line puts the line feeds at 0, 1000, 2000 and so on up to 8000, right
    // on the counter's marks.
    std::string input = "\n", selected = "\n";
    for (int i = 0; i < 8; ++i) {
        std::string line = std::string(999, static_cast<char>('a' + i)) + "\n";
        input += line;
        selected += line;
    }
    // "zzz" occurs nowhere in lines made of a to h, so the inverted run selects all 8001 bytes.
    // ProgressStopsAtTheFailingLine takes this case by its index 0, so it has to stay first.
    cases.push_back({"every line selected", input, "zzz", 1, selected});
    std::string gappy, kept;
    for (int i = 0; i < 1000; ++i) {
        // Every third line, from number 1 on, is dropped: 0, 2, 3, 5, 6 are kept. Selected
        // stretches are thus one or two lines long, with a gap after each.
        std::string line = (i % 3 == 1 ? "drop " : "keep ") + std::to_string(i) + "\n";
        gappy += line;
        if (i % 3 != 1) kept += line;
    }
    cases.push_back({"lines with gaps", gappy, "drop", 1, kept});
    cases.push_back({"matching lines with gaps", gappy, "keep", 0, kept});
    return cases;
}

// Runs the case in a child whose files may not grow past `limit` bytes.
// Exit code 0 when the run reported 10005 once and cleaned up.
// The number of selected bytes among the input's first `end` bytes (a line
// boundary).
std::size_t SelectedBefore(const ShortWriteCase& c, std::size_t end) {
    // Works out the selection again with a plain substring search, independent of the tool; that
    // is enough because the inputs are ASCII and the runs match case. With "drop" inverted and the
    // input "keep 0", "drop 1", "keep 2", an end of 14 gives 7. An end inside a line would count
    // that line whole, so RunLimited passes q + 1, the place just after a line feed.
    std::size_t n = 0;
    for (std::size_t at = 0; at < end;) {
        std::size_t lf = c.input.find('\n', at);
        // A last line without a line feed reaches to the end of the input.
        std::size_t next = lf == std::string::npos ? c.input.size() : lf + 1;
        bool match = c.input.substr(at, next - at).find(c.pattern) != std::string::npos;
        if (match != (c.invert != 0)) n += next - at;
        at = next;
    }
    return n;
}

// F_GETFD fails on a number that isn't open and changes nothing on one that is. Comparing the
// count before and after a run shows a file left open; numbers from 1024 up are not looked at.
int OpenDescriptors() {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) ++n;
    return n;
}

int RunLimited(const ShortWriteCase& c, const std::string& out, const std::string& in,
               unsigned long long limit) {
    // The limit on file size holds for a whole process, so it is put on a child and the test's own
    // files stay free of it. The child answers through its exit code, and each check has a number
    // of its own, so that a failure tells which one it was.
    return test::RunInChild(
        [&] {
            RecordingReporter rec;
            report::ScopedReporter scoped(&rec);
            GrepTool grep;
            Configure(grep, c.pattern, kAnywhere, kMatchCase, c.invert, 932);
            // Counted as late as possible, with the recorder and the tool already set up, so that
            // a difference can come from the run alone.
            const int before = OpenDescriptors();
            grep.RunTool(out, in);
            // Output and input are closed before the run returns.
            if (OpenDescriptors() != before) return 6;
            // The whole list is compared: a second message, for instance from closing the file
            // after the failed write, fails as well.
            if (rec.Errors() != std::vector<std::string>{test::FullDiskText(out)}) return 1;
            // Unlike the failures before the search, this one comes while the window is showing,
            // so it must have been opened once and be closed again.
            if (rec.WindowsOpen() != 0 || rec.WindowsOpened() != 1) return 2;
            if (report::WaitCursorDepth() != 0) return 3;
            // The progress reached no line feed beyond what was written.
            for (std::uint32_t q : rec.Values(Event::Current))
                if (SelectedBefore(c, q + 1) > limit) return 4;
            // The window closed before the error dialog showed.
            bool closed = false;
            // The events are in the order they came, so an error seen before the first close means
            // that the dialog showed over an open window.
            for (const Event& e : rec.events) {
                if (e.kind == Event::Close) closed = true;
                if (e.kind == Event::Error && !closed) return 5;
            }
            return 0;
        },
        {{RLIMIT_FSIZE, limit}});
}

// The limits fall on different parts of a line. In the first case the lines end after 1, 1001 and
// 2001 bytes: 1 and 1001 stop exactly between two lines, 700 leaves 699 bytes of the second, and
// 2500 leaves 499 of the fourth. The result must be the same for every thread count.
TEST(GrepShortWrite, FileSizeLimit) {
    for (const ShortWriteCase& c : ShortWriteCases()) {
      for (unsigned threads : test::kThreadCounts) {
        test::ScopedThreads scopedThreads(threads);
        for (unsigned long long limit : {2500ull, 1001ull, 1ull, 700ull}) {
            SCOPED_TRACE(std::string(c.name) + " limit " + std::to_string(limit) + " threads " +
                         std::to_string(threads));
            TempDir dir;
            WriteFile(dir / "in", c.input);
            WriteFile(dir / "out", "");
            // Without more output than the limit allows there would be no short write, and the
            // check for the error would fail for the wrong reason.
            ASSERT_GT(c.selected.size(), limit);
            EXPECT_EQ(RunLimited(c, dir / "out", dir / "in", limit), 0);
            // The lines before the failing one and the written part of it.
            EXPECT_EQ(ReadFile(dir / "out"), c.selected.substr(0, limit));
            // The input must come through a failed run unchanged.
            EXPECT_EQ(ReadFile(dir / "in"), c.input);
        }
      }
    }
}

TEST(GrepShortWrite, ProgressStopsAtTheFailingLine) {
    // Line feeds at 0, 1000, 2000, 3000, ...; the file may hold 2500 bytes:
    // the lines through offset 2000 are written whole, the next one in part.
    const ShortWriteCase c = ShortWriteCases()[0];
    TempDir dir;
    WriteFile(dir / "in", c.input);
    int code = test::RunInChild(
        [&] {
            RecordingReporter rec;
            report::ScopedReporter scoped(&rec);
            GrepTool grep;
            Configure(grep, c.pattern, kAnywhere, kMatchCase, c.invert, 932);
            grep.RunTool(dir / "out", dir / "in");
            // 3000 is missing because the line that ends there starts at 2001 and just 499 of its
            // bytes fit. The counter moves to a line's end after the line is written, not before.
            return rec.Values(Event::Current) == std::vector<std::uint32_t>{0, 1000, 2000} ? 0 : 1;
        },
        {{RLIMIT_FSIZE, 2500}});
    EXPECT_EQ(code, 0);
}

// The same failure from a disk that is really full instead of a limit on the process, so it can
// run without a child. About 180 KB are selected for 64 KB of room.
TEST(GrepShortWrite, SmallFilesystem) {
    test::SmallFilesystem fs(64 * 1024);
    if (!fs.ok()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    // The input lies in an ordinary folder, so that the output is the one thing that takes up room
    // on the small filesystem.
    TempDir dir;
    std::string input, selected;
    for (int i = 0; i < 20000; ++i) {
        std::string line = "line " + std::to_string(i) + (i % 7 == 3 ? " skip\n" : "\n");
        input += line;
        if (i % 7 != 3) selected += line;
    }
    WriteFile(dir / "in", input);
    WriteFile(fs / "out", "");
    RecordingReporter rec;
    {
        // The recorder is put in place for the run alone; the checks after the block read what it
        // has kept.
        report::ScopedReporter scoped(&rec);
        GrepTool grep;
        Configure(grep, "SKIP", kAnywhere, kIgnoreCase, kInverted, 932);
        grep.RunTool(fs / "out", dir / "in");
    }
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{test::FullDiskText(fs / "out")});
    EXPECT_EQ(rec.WindowsOpen(), 0);
    EXPECT_EQ(report::WaitCursorDepth(), 0);
    const std::string out = ReadFile(fs / "out");
    // How much fits depends on the filesystem, so no exact size is expected: something was
    // written, not everything, and what is there is the beginning of the right output without a
    // gap.
    EXPECT_GT(out.size(), 0u);
    EXPECT_LT(out.size(), selected.size());
    EXPECT_EQ(out, selected.substr(0, out.size()));
    EXPECT_EQ(ReadFile(dir / "in"), input);
    // The output was closed: the next tool can read it and the space can be
    // given back.
    EXPECT_TRUE(platform::DeleteFile(fs / "out"));
}

}  // namespace
}  // namespace velta::tools
