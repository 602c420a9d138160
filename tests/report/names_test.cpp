// File names in messages: decoded from the file system's encoding into the
// UTF-8 of the texts, and UTF-8 texts encoded for a terminal's charset.

#include "report/names.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "report/strings.h"

namespace velta::report {
namespace {

// Runs tables of byte strings through DecodeToUtf8 and EncodeFromUtf8 with the charset given by
// name, then checks DisplayName and ForLocaleCharset, which take no charset and so depend on the
// locale of the process. The decoding tests build their expected text from this constant, the
// three UTF-8 bytes of U+FFFD, which takes the place of a byte that cannot be decoded.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(DisplayName, DecodesFromTheCharset) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string charset;
        std::string utf8;
    };
    // Replacement goes byte by byte, not sequence by sequence: the surrogate ED A0 80 gives three
    // U+FFFD, and F4 90 80 80 gives four. The C and POSIX charsets and an unknown name are read as
    // UTF-8, and bad bytes are still replaced there.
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
        EXPECT_EQ(DecodeToUtf8(c.bytes, c.charset), c.utf8);
    }
}

TEST(DisplayName, UsesTheLocale) {
    // The tests run with LC_ALL=C.UTF-8.
    EXPECT_EQ(DisplayName("メモ.txt"), "メモ.txt");
    // Under UTF-8 both 83 and 81 are stray continuation bytes, hence two marks; as Shift-JIS they
    // would have been one character.
    EXPECT_EQ(DisplayName("\x83\x81.txt"), kFffd + kFffd + ".txt");
    EXPECT_EQ(FormatMessage(IDS_INPUT_OPEN, DisplayName("\x82\xA0")),
              "入力ファイル \"" + kFffd + kFffd + "\" をオープンできません.");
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
