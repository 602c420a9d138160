// File names in messages: decoded from the file system's encoding into the
// UTF-8 of the texts, and UTF-8 texts encoded for a terminal's charset.

#include "report/names.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "report/strings.h"

namespace velta::report {
namespace {

// U+FFFD as its three UTF-8 bytes, the mark that the expected texts carry wherever a byte could
// not be decoded. Being a std::string, it can be joined to literals with +, as in "a" + kFffd +
// ".txt".
const std::string kFffd = "\xEF\xBF\xBD";

// Decoding goes on at the very next byte after a bad one, so the number of marks equals the number
// of bad bytes: the surrogate \xED\xA0\x80 gives three, and the Shift-JIS pair \x82\xA0 read as
// UTF-8 gives two.
TEST(DisplayName, DecodesFromTheCharset) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string charset;
        std::string utf8;
    };
    const Case cases[] = {
        {"ASCII stays", "dir/memo.txt", "UTF-8", "dir/memo.txt"},
        {"UTF-8 stays", "データ/メモ.txt", "UTF-8", "データ/メモ.txt"},
        {"a stray byte in UTF-8", "a\x82.txt", "UTF-8", "a" + kFffd + ".txt"},
        {"Shift-JIS bytes in UTF-8: one U+FFFD per byte", "\x82\xA0", "UTF-8", kFffd + kFffd},
        {"a character cut short at the end", "a\xE3\x81", "UTF-8", "a" + kFffd + kFffd},
        {"an overlong form", "\xC0\xAF", "UTF-8", kFffd + kFffd},
        {"a surrogate", "\xED\xA0\x80", "UTF-8", kFffd + kFffd + kFffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "UTF-8", kFffd + kFffd + kFffd + kFffd},
        {"four bytes", "\xF0\x9F\x98\x80", "UTF-8", "\xF0\x9F\x98\x80"},
        {"the C locale reads UTF-8", "メモ\xFF", "ANSI_X3.4-1968", "メモ" + kFffd},
        {"POSIX too", "メモ", "POSIX", "メモ"},
        {"Shift-JIS", "\x83\x81\x83\x82.txt", "SHIFT_JIS", "メモ.txt"},
        {"Shift-JIS with a lead byte at the end", "a\x82", "SHIFT_JIS", "a" + kFffd},
        {"EUC-JP", "\xA4\xA2", "EUC-JP", "あ"},
        {"Latin-1", "caf\xE9", "ISO-8859-1", "café"},
        {"an unknown charset reads UTF-8", "メ\x82", "NO-SUCH-CHARSET", "メ" + kFffd},
        {"empty", "", "SHIFT_JIS", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The charset is passed in, so these rows do not depend on the locale the tests run under.
        EXPECT_EQ(DecodeToUtf8(c.bytes, c.charset), c.utf8);
    }
}

TEST(DisplayName, UsesTheLocale) {
    // The tests run with LC_ALL=C.UTF-8.
    EXPECT_EQ(DisplayName("メモ.txt"), "メモ.txt");
    // These bytes are メ in Shift-JIS, but the locale says UTF-8, where neither byte starts a
    // character, so each becomes its own mark.
    EXPECT_EQ(DisplayName("\x83\x81.txt"), kFffd + kFffd + ".txt");
    // The name is decoded before it is put into the text, which keeps the whole message valid
    // UTF-8 even when the name is not.
    EXPECT_EQ(FormatMessage(IDS_INPUT_OPEN, DisplayName("\x82\xA0")),
              "入力ファイル \"" + kFffd + kFffd + "\" をオープンできません.");
}

// A name that a terminal would obey (a title, a colour, a line of its own)
// is shown with its controls escaped; every other character stays readable.
TEST(DisplayName, EscapesControls) {
    struct Case {
        const char* what;
        // A std::string, because one row starts with a NUL byte: built with the explicit length 4
        // it keeps all four bytes, where a plain C string would end at once.
        std::string bytes;
        std::string charset;
        std::string shown;
    };
    // Some literals are split, as in "\x9B" "31m", because a hex escape takes in every hex digit
    // that follows it; unsplit, the 31 would become part of the escape.
    const Case cases[] = {
        {"a title and a colour", "\x1B]0;PWNED\a\x1B[31mred.txt", "UTF-8", "\\e]0;PWNED\\a\\e[31mred.txt"},
        {"the named C0 escapes", std::string("\a\b\t\n\v\f\r\x1B", 8), "UTF-8", "\\a\\b\\t\\n\\v\\f\\r\\e"},
        {"other C0 controls and DEL in hex", std::string("\x00\x01\x1F\x7F", 4), "UTF-8", "\\x00\\x01\\x1F\\x7F"},
        {"a line feed cannot forge a line", "a\nvelta-cli: done", "UTF-8", "a\\nvelta-cli: done"},
        {"a backslash is doubled", "a\\e.txt", "UTF-8", "a\\\\e.txt"},
        {"C1 controls in UTF-8", "\xC2\x80x\xC2\x9B" "31m\xC2\x9F", "UTF-8", "\\u0080x\\u009B31m\\u009F"},
        {"U+00A0 and above stay", "\xC2\xA0\xC3\xA9", "UTF-8", "\xC2\xA0\xC3\xA9"},
        {"multibyte names stay", "データ/メモ.txt", "UTF-8", "データ/メモ.txt"},
        {"four bytes stay", "\xF0\x9F\x98\x80", "UTF-8", "\xF0\x9F\x98\x80"},
        {"a lone C1 byte is no character", "a\x9B" "b", "UTF-8", "a" + kFffd + "b"},
        {"a lead byte before a control", "\xC2\x1B", "UTF-8", kFffd + "\\e"},
        {"a C1 control decoded from Latin-1", "caf\xE9\x9B", "ISO-8859-1", "café\\u009B"},
        {"Shift-JIS with a control", "\x83\x81\x1B[2J", "SHIFT_JIS", "メ\\e[2J"},
        {"a Shift-JIS trail byte that is a backslash", "\x95\x5C", "SHIFT_JIS", "表"},
        {"empty", "", "UTF-8", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Decoding has to come before escaping. The Shift-JIS character 表 is \x95\x5C, and its
        // second byte would be doubled as a backslash if the raw bytes were escaped first.
        // Likewise \x9B is a control only once Latin-1 has turned it into U+009B.
        EXPECT_EQ(EscapeControls(DecodeToUtf8(c.bytes, c.charset)), c.shown);
    }
    // The tests run with LC_ALL=C.UTF-8.
    EXPECT_EQ(DisplayName("\x1B[31mred\xC2\x9B.txt"), "\\e[31mred\\u009B.txt");
}

TEST(ForLocaleCharset, EncodesForTheTerminal) {
    struct Case {
        const char* what;
        std::string utf8;
        std::string charset;
        std::string bytes;
    };
    const Case cases[] = {
        {"UTF-8 stays", "ディスクがいっぱいです.", "UTF-8", "ディスクがいっぱいです."},
        {"the C locale passes the bytes", "メモ", "ANSI_X3.4-1968", "メモ"},
        {"Shift-JIS", "メモ.", "SHIFT_JIS", "\x83\x81\x83\x82."},
        {"EUC-JP", "あ", "EUC-JP", "\xA4\xA2"},
        {"what Latin-1 cannot hold becomes ?", "メモ é", "ISO-8859-1", "?? \xE9"},
        {"a U+FFFD of a decoded name", "a" + kFffd, "SHIFT_JIS", "a?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EncodeFromUtf8(c.utf8, c.charset), c.bytes);
    }
    EXPECT_EQ(ForLocaleCharset("メモ"), "メモ");
}

}  // namespace
}  // namespace velta::report
