// The settings checks that the pages and velta-cli share: what each input
// gives, which message with which arguments, and what the field holds then.

#include "tools/checks.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "support/testutil.h"

namespace velta::tools {
namespace {

using test::TempDir;
using test::WriteFile;

// Each test calls a check directly and looks at two results: the Refusal it returns, which is
// false and carries message 0 when the input is accepted, and the argument the check writes to.
// The checks differ in what a refusal leaves behind. A number out of range or a text that is too
// long is stored first and refused afterwards, while text that is no number and a pattern that
// can't be converted leave the old value in place. Conversion comes before the length check for
// patterns, so the two are also tested in sequence. Most cases sit in tables, and the trace names
// the row that failed.
constexpr unsigned kUnchanged = 4242;

// There are three outcomes: accepted and stored, stored but refused for its range, and not a
// number with nothing stored. The cut at 31 bytes can change a value without a refusal: 30 blanks
// and "12" leave only the "1" to be read, so the column becomes 1.
TEST(Checks, KeyColumn) {
    struct Case {
        const char* what;
        std::string text;
        unsigned message;  // 0: accepted
        unsigned stored;   // the field afterwards
    };
    // Built from the same two bounds that the loop expects in a1 and a2, so that Text() has to put
    // them into the message in this order.
    const std::string range = report::FormatMessage(report::AFX_IDP_PARSE_INT_RANGE, "1", "32767");
    const Case cases[] = {
        {"1", "1", 0, 1},
        {"32767", "32767", 0, 32767},
        {"spaces around", " 12 ", 0, 12},
        {"tabs around", "\t7\t", 0, 7},
        {"leading zeros", "007", 0, 7},
        {"0 is stored, then refused", "0", report::AFX_IDP_PARSE_INT_RANGE, 0},
        {"32768 is stored, then refused", "32768", report::AFX_IDP_PARSE_INT_RANGE, 32768},
        {"largest 32-bit number", "4294967295", report::AFX_IDP_PARSE_INT_RANGE, 4294967295u},
        {"2^32 reads as the largest", "4294967296", report::AFX_IDP_PARSE_INT_RANGE, 4294967295u},
        {"far larger", "99999999999999999999", report::AFX_IDP_PARSE_INT_RANGE, 4294967295u},
        {"not a number", "abc", report::AFX_IDP_PARSE_INT, kUnchanged},
        {"empty", "", report::AFX_IDP_PARSE_INT, kUnchanged},
        {"blanks only", " \t ", report::AFX_IDP_PARSE_INT, kUnchanged},
        {"a sign", "-1", report::AFX_IDP_PARSE_INT, kUnchanged},
        {"a plus sign", "+1", report::AFX_IDP_PARSE_INT, kUnchanged},
        {"digits with a blank inside", "1 2", report::AFX_IDP_PARSE_INT, kUnchanged},
        {"a trailing letter", "12x", report::AFX_IDP_PARSE_INT, kUnchanged},
        {"a line feed is no blank", "12\n", report::AFX_IDP_PARSE_INT, kUnchanged},
        {"full-width digits", "１２", report::AFX_IDP_PARSE_INT, kUnchanged},
        // Only the first 31 bytes are read.
        {"31 bytes read whole", std::string(29, ' ') + "12", 0, 12},
        {"the 32nd byte is not read", std::string(30, ' ') + "12", 0, 1},
        {"what follows byte 31 is not looked at", std::string(29, ' ') + "12x", 0, 12},
        {"31 blanks, then digits", std::string(31, ' ') + "12", report::AFX_IDP_PARSE_INT, kUnchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No row has 4242 as its input, so finding it afterwards proves that the check wrote
        // nothing. Starting from 0 would not tell that apart from the row that stores 0.
        unsigned column = kUnchanged;
        const Refusal r = ReadKeyColumn(c.text, column);
        EXPECT_EQ(r.messageId, c.message);
        EXPECT_EQ(static_cast<bool>(r), c.message != 0);
        // Numbers too large for the field stop at the largest value instead of wrapping:
        // 4294967296 leaves 4294967295, where a wrapped result would be 0.
        EXPECT_EQ(column, c.stored);
        if (c.message == report::AFX_IDP_PARSE_INT_RANGE) {
            EXPECT_EQ(r.a1, "1");
            EXPECT_EQ(r.a2, "32767");
            EXPECT_EQ(r.Text(), range);
        }
        if (c.message == report::AFX_IDP_PARSE_INT) {
            EXPECT_EQ(r.Text(), "整数を入力してください。");
        }
        if (c.message != 0) {
            EXPECT_EQ(r.style, report::MB_ICONEXCLAMATION);
        }
    }
}

// The bounds are arguments and both belong to the range: 5 passes for 5 to 5. The 6 is refused for
// 2 to 5, yet v holds 6 afterwards, and the message names the bounds passed in.
TEST(Checks, ReadUnsignedTakesItsRange) {
    unsigned v = 0;
    EXPECT_FALSE(ReadUnsigned("5", v, 5, 5));
    const Refusal r = ReadUnsigned("6", v, 2, 5);
    EXPECT_EQ(v, 6u);
    EXPECT_EQ(r.Text(), "2 から 5 迄の整数を入力してください。");
}

TEST(Checks, TextLimits) {
    struct Case {
        std::size_t length, limit;
        bool refused;
    };
    // The rows lie on both sides of each limit: 260 bytes of 260 pass and 261 do not, 255 of 255
    // pass and 256 do not.
    for (const Case c : {Case{0, 260, false}, Case{260, 260, false}, Case{261, 260, true},
                         Case{255, 255, false}, Case{256, 255, true}, Case{1000, 255, true}}) {
        SCOPED_TRACE(std::to_string(c.length) + " of " + std::to_string(c.limit));
        // This differs from every text stored below, so the comparison also shows that a text of
        // length 0 empties the field.
        std::string field = "old";
        const std::string text(c.length, 'n');
        const Refusal r = StoreText(text, field, c.limit);
        // Stored in every case, refused when longer than the limit.
        EXPECT_EQ(field, text);
        EXPECT_EQ(static_cast<bool>(r), c.refused);
        if (c.refused) {
            EXPECT_EQ(r.messageId, report::AFX_IDP_PARSE_STRING_SIZE);
            EXPECT_EQ(r.Text(), std::to_string(c.limit) + " 文字以内で入力してください。");
            EXPECT_EQ(r.style, report::MB_ICONEXCLAMATION);
        }
    }
    // The limit counts bytes: 131 two-byte characters are 262 bytes.
    std::string field;
    std::string wide;
    for (int i = 0; i < 131; ++i) wide += "\x82\xA0";
    // A true Refusal means refused. Counted as characters, 131 would be well within the limit.
    EXPECT_TRUE(StoreText(wide, field, kMaxMergeFile));
    // The cut at 260 bytes falls between characters and leaves 130 whole pairs, which pass.
    EXPECT_FALSE(StoreText(wide.substr(0, 260), field, kMaxMergeFile));
}

TEST(Checks, MergeFileReadable) {
    TempDir dir;
    WriteFile(dir / "m.txt", "merged\n");
    mkdir((dir / "adir").c_str(), 0755);
    // A name of 256 bytes whose first 255 bytes name an existing file.
    const std::string longPrefix = dir.path() + std::string(255 - dir.path().size() - 6, '/') + "/m.txt";
    // The padding is a run of slashes, which the system reads as one, so the long name still leads
    // to m.txt. With a directory path of 20 bytes, 229 slashes and the 6 bytes of "/m.txt" make
    // 255. The path must not be longer than 249 bytes, or the unsigned subtraction wraps.
    ASSERT_EQ(longPrefix.size(), 255u);
    const std::string file = dir / "m.txt";
    const std::string gone = "ファイルまたはフォルダがありません.";
    const std::string notRegular = "通常のファイルではありません (フォルダや FIFO など).";
    struct Case {
        const char* what;
        std::string name;
        bool refused;
        std::string shown;  // %1 of the message
        std::string cause;
    };
    const Case cases[] = {
        {"a readable file", file, false, "", ""},
        {"empty name", "", true, "", gone},
        {"missing file", dir / "gone.txt", true, dir / "gone.txt", gone},
        {"a directory", dir / "adir", true, dir / "adir", notRegular},
        {"only the first 255 bytes are opened", longPrefix + "x", false, "", ""},
        {"a name cut at 255 bytes is shown cut", dir / std::string(300, 'g'), true,
         (dir / std::string(300, 'g')).substr(0, 255), gone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Refusal r = CheckMergeFileReadable(c.name);
        EXPECT_EQ(static_cast<bool>(r), c.refused);
        // The message, its arguments and its style are only compared for refusals.
        if (!c.refused) continue;
        EXPECT_EQ(r.messageId, report::IDS_MERGE_OPEN_CAUSE);
        EXPECT_EQ(r.style, report::MB_OK);
        // The name shown is the one that was tried, so a name of more than 255 bytes appears
        // without its end.
        EXPECT_EQ(r.a1, c.shown);
        EXPECT_EQ(r.Text(),
                  "ファイル\"" + c.shown + "\"はオープンできません.\n" + c.cause + "\n正しいファイル名を入力してください.");
    }
    // velta-cli reads its argument whole.
    EXPECT_TRUE(CheckMergeFileReadable(longPrefix + "x", kMaxMergeFile));
    const std::string long260 = dir.path() + std::string(260 - dir.path().size() - 6, '/') + "/m.txt";
    ASSERT_EQ(long260.size(), 260u);
    EXPECT_FALSE(CheckMergeFileReadable(long260, kMaxMergeFile));
    // Under the default limit the last 5 of the 260 bytes, "m.txt", are cut off. What remains
    // names the directory, which is not a regular file.
    EXPECT_TRUE(CheckMergeFileReadable(long260));
    // A name that is not UTF-8 is shown in UTF-8 (LC_ALL=C.UTF-8 here).
    const Refusal bad = CheckMergeFileReadable(dir / "\x82\xA0.txt");
    // Neither 0x82 nor 0xA0 can start a UTF-8 character, so each becomes a replacement character
    // of its own, three bytes long. The ".txt" after them is kept.
    EXPECT_EQ(bad.a1, dir / "\xEF\xBF\xBD\xEF\xBF\xBD.txt");
}

// Two refusals are told apart: a line feed or a zero byte inside the pattern, and a character that
// the code page lacks. Invalid UTF-8 counts as the second kind.
TEST(Checks, PatternFromTheUsersText) {
    struct Case {
        const char* what;
        std::string utf8;
        unsigned cp;
        unsigned message;
        std::string bytes;  // when accepted
    };
    const Case cases[] = {
        {"ASCII", "abc", 932, 0, "abc"},
        {"hiragana in Shift-JIS", "あ", 932, 0, "\x82\xA0"},
        {"half-width katakana", "ｱ", 932, 0, "\xB1"},
        {"spaces only are a pattern", "  ", 932, 0, "  "},
        {"empty is converted (the grep page refuses it when grep is on)", "", 932, 0, ""},
        {"hangul is not in 932", "한", 932, report::IDS_PATTERN_CHARSET, ""},
        {"an emoji is not in 932", "\xF0\x9F\x98\x80", 932, report::IDS_PATTERN_CHARSET, ""},
        {"hangul in 949", "한", 949, 0, "\xC7\xD1"},
        {"a line feed", "a\nb", 932, report::IDS_PATTERN_NEWLINE, ""},
        {"a zero byte", std::string("a\0b", 3), 932, report::IDS_PATTERN_NEWLINE, ""},
        {"invalid UTF-8 is not representable", "\xFF", 932, report::IDS_PATTERN_CHARSET, ""},
        {"UTF-8 code page keeps the bytes", "あ", 65001, 0, "あ"},
        {"a code page without converter takes ASCII", "abc", 0, 0, "abc"},
        {"... and nothing else", "é", 0, report::IDS_PATTERN_CHARSET, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A value no row converts to, so that a refusal which cleared or partly filled the output
        // would show.
        std::string bytes = "old";
        const Refusal r = ConvertPattern(c.utf8, platform::CodePage(c.cp), bytes);
        EXPECT_EQ(r.messageId, c.message);
        // A refused pattern leaves the bytes as they were.
        EXPECT_EQ(bytes, c.message ? "old" : c.bytes);
        if (c.message == report::IDS_PATTERN_CHARSET) {
            // The code page number is the message's only argument checked here, passed as decimal
            // text.
            EXPECT_EQ(r.a1, std::to_string(c.cp));
            EXPECT_EQ(r.Text(), "検索する文字列をコードページ " + std::to_string(c.cp) + " で表せません.");
        }
        if (c.message == report::IDS_PATTERN_NEWLINE) {
            EXPECT_EQ(r.Text(), report::LoadString(report::IDS_PATTERN_NEWLINE));
        }
    }
}

// The byte limit applies to the converted pattern: 128 hiragana are 384
// bytes of UTF-8 but 256 of Shift-JIS, 127 are 254.
TEST(Checks, PatternLimitCountsCodePageBytes) {
    std::string utf8;
    for (int i = 0; i < 128; ++i) utf8 += "あ";
    std::string bytes, pattern;
    // The conversion has to succeed before the size means anything, so a refusal ends the test
    // here.
    ASSERT_FALSE(ConvertPattern(utf8, platform::CodePage(932), bytes));
    EXPECT_EQ(bytes.size(), 256u);
    // Converting does not look at the length: 256 bytes come through it, and only StoreText
    // refuses them.
    EXPECT_EQ(StoreText(bytes, pattern, kMaxPattern).messageId, report::AFX_IDP_PARSE_STRING_SIZE);
    // Dropping 3 bytes removes exactly one character, since each takes three in UTF-8. The 127
    // left give 254 bytes.
    ASSERT_FALSE(ConvertPattern(utf8.substr(3), platform::CodePage(932), bytes));
    EXPECT_EQ(bytes.size(), 254u);
    EXPECT_FALSE(StoreText(bytes, pattern, kMaxPattern));
}

TEST(Checks, PatternFromTheLocale) {
    // The tests run with LC_ALL=C.UTF-8: an argument is UTF-8.
    std::string bytes;
    EXPECT_FALSE(ConvertLocalePattern("あ", platform::CodePage(932), bytes));
    EXPECT_EQ(bytes, "\x82\xA0");
    EXPECT_EQ(ConvertLocalePattern("한", platform::CodePage(932), bytes).messageId,
              report::IDS_PATTERN_CHARSET);
    EXPECT_EQ(ConvertLocalePattern("a\nb", platform::CodePage(932), bytes).messageId,
              report::IDS_PATTERN_NEWLINE);
    // Both refusals above were given the same output string, and it still holds the first
    // conversion.
    EXPECT_EQ(bytes, "\x82\xA0");
}

// Only the empty pattern is refused. A single blank is a pattern like any other, in line with the
// conversion, which keeps blanks.
TEST(Checks, PatternGiven) {
    const Refusal empty = CheckPatternGiven("");
    EXPECT_EQ(empty.messageId, report::IDS_GREP_EMPTY);
    EXPECT_EQ(empty.style, report::MB_OK);
    EXPECT_EQ(empty.Text(), "検索する文字列が指定されていません");
    EXPECT_FALSE(CheckPatternGiven(" "));
    EXPECT_FALSE(CheckPatternGiven("a"));
}

}  // namespace
}  // namespace velta::tools
