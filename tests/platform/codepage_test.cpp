// The working code page: choice, lead bytes, walking by characters, folding
// and conversion from the locale.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "support/grep_model.h"
#include "support/testutil.h"

namespace velta::platform {
namespace {

// Sets (or with nullopt unsets) environment variables for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The locale for one scope: LC_ALL set, LC_CTYPE and LANG out of the way.
struct ScopedLocale {
    explicit ScopedLocale(const char* all) : all_("LC_ALL", all), ctype_("LC_CTYPE", std::nullopt),
                                              lang_("LANG", std::nullopt) {}
    ScopedEnv all_, ctype_, lang_;
};

TEST(CodePage, IdForCodeset) {
    struct Case {
        const char* codeset;
        unsigned id;
    };
    const Case cases[] = {
        {"SJIS", 932},        {"SHIFT_JIS", 932},   {"Shift-JIS", 932}, {"CP932", 932},
        {"WINDOWS-31J", 932}, {"sjis", 932},        {"GBK", 936},       {"GB2312", 936},
        {"CP936", 936},       {"EUC-KR", 949},      {"UHC", 949},       {"CP949", 949},
        {"BIG5", 950},        {"Big5", 950},        {"CP950", 950},     {"JOHAB", 1361},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodePage::IdForCodeset(c.codeset), c.id) << c.codeset;
        EXPECT_TRUE(CodePage(CodePage::IdForCodeset(c.codeset)).HasLeadBytes()) << c.codeset;
    }
    // Everything else has no lead bytes; UTF-8 has a rule of its own.
    for (const char* other : {"UTF-8", "utf8", "ANSI_X3.4-1968", "ISO-8859-1", "EUC-JP", "KOI8-R", ""}) {
        CodePage cp(CodePage::IdForCodeset(other));
        EXPECT_FALSE(cp.HasLeadBytes()) << other;
        for (unsigned b = 0; b < 256; ++b) ASSERT_FALSE(cp.IsLead(static_cast<unsigned char>(b))) << other;
    }
}

TEST(CodePage, FromEnvironmentTakesVeltaCodepageFirstThenTheLocale) {
    {
        ScopedEnv env("VELTA_CODEPAGE", "932");
        ScopedLocale loc("C.UTF-8");
        EXPECT_EQ(CodePage::FromEnvironment().Id(), 932u);
        EXPECT_TRUE(CodePage::FromEnvironment().HasLeadBytes());
    }
    {
        ScopedEnv env("VELTA_CODEPAGE", "1252");
        EXPECT_EQ(CodePage::FromEnvironment().Id(), 1252u);
        EXPECT_FALSE(CodePage::FromEnvironment().HasLeadBytes());
    }
    for (const char* unusable : {"", "abc", "93x"}) {
        ScopedEnv env("VELTA_CODEPAGE", unusable);
        ScopedLocale loc("C.UTF-8");
        EXPECT_FALSE(CodePage::FromEnvironment().HasLeadBytes()) << unusable;
    }
    {
        ScopedEnv env("VELTA_CODEPAGE", std::nullopt);
        ScopedLocale loc("C");
        EXPECT_FALSE(CodePage::FromEnvironment().HasLeadBytes());
    }
}

// The lead bytes of each code page, at the edges of its ranges.
TEST(CodePage, LeadBytes) {
    struct Case {
        unsigned cp;
        unsigned char byte;
        bool lead;
    };
    const Case cases[] = {
        {932, 0x7F, false},  {932, 0x80, false},  {932, 0x81, true},   {932, 0x9F, true},
        {932, 0xA0, false},  {932, 0xB1, false},  {932, 0xDF, false},  {932, 0xE0, true},
        {932, 0xFC, true},   {932, 0xFD, false},  {932, 0x5C, false},
        {936, 0x80, false},  {936, 0x81, false},  {936, 0xA0, false},  {936, 0xA1, true},
        {936, 0xFE, true},   {936, 0xFF, false},
        {949, 0x80, false},  {949, 0x81, false},  {949, 0xA0, false},  {949, 0xC7, true},
        {949, 0xFE, true},   {949, 0xFF, false},
        {950, 0x80, false},  {950, 0x81, true},   {950, 0xA4, true},   {950, 0xFE, true},
        {950, 0xFF, false},
        {1361, 0x80, false}, {1361, 0x81, true},  {1361, 0xD3, true},  {1361, 0xD4, false},
        {1361, 0xD7, false}, {1361, 0xD8, true},  {1361, 0xDE, true},  {1361, 0xDF, false},
        {1361, 0xE0, true},  {1361, 0xF9, true},  {1361, 0xFA, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodePage(c.cp).IsLead(c.byte), c.lead)
            << "code page " << c.cp << " byte 0x" << std::hex << unsigned(c.byte);
    for (unsigned b = 0; b < 0x80; ++b)
        for (unsigned cp : {932u, 936u, 949u, 950u, 1361u})
            ASSERT_FALSE(CodePage(cp).IsLead(static_cast<unsigned char>(b))) << cp << " " << b;
}

TEST(CodePage, FindLastNeverTakesASecondByte) {
    struct Case {
        unsigned cp;
        std::string text;
        char c;
        std::size_t at;
    };
    const std::size_t none = std::string_view::npos;
    const Case cases[] = {
        {932, "dir.x/memo", '.', 3},
        {932, "data/memo.txt", '.', 9},
        {932, "memo", '.', none},
        {932, "", '.', none},
        {932, "\x95\x5C", '\\', none},          // 表: its second byte is a backslash
        {932, "a\\\x95\x5C", '\\', 1},
        {932, "\x95\x5C\\x", '\\', 2},
        {932, "\x83\x41", 'A', none},           // ア: second byte 'A'
        {932, "A\x83\x41", 'A', 0},
        {932, "\x82\x60.\x82\x60", '.', 2},     // Ａ.Ａ
        {932, "\xB1.\xB2", '.', 1},             // half-width katakana are one byte each
        {932, "\x81.", '.', none},              // a lead byte always takes the next byte
        {932, "a.\x81", '.', 1},                // a lead byte at the very end stands alone
        {932, "x/\x95\x5C/y", '/', 4},
        {936, "\xA1\x5C", '\\', none},
        {936, "\x81\x5C", '\\', 1},             // 0x81 is no lead byte of this table
        {949, "\xB0\x41", 'A', none},
        {950, "\xA5\x5C", '\\', none},          // 功
        {0, "\x95\x5C", '\\', 1},               // one-byte rule: every byte counts
        {65001, "\x95\x5C", '\\', 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodePage(c.cp).FindLast(c.text, c.c), c.at)
            << "code page " << c.cp << " text " << testing::PrintToString(c.text);
}

TEST(CodePage, EqualIgnoringAsciiCaseByCharacters) {
    struct Case {
        unsigned cp;
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {932, "C:/A.TXT", "c:/a.txt", true},
        {932, "memo.OUT", "memo.out", true},
        {932, "abc", "abd", false},
        {932, "abc", "abcd", false},
        {932, "", "", true},
        {932, "x\x83\x41", "X\x83\x41", true},   // ASCII folds beside a double-byte character
        {932, "\x83\x41", "\x83\x61", false},    // ア and ヂ: second bytes are not letters
        {932, "\x82\x60", "\x82\x81", false},    // Ａ and ａ are not ASCII
        {932, "\x83\x41" "B", "\x83\x41" "b", true},
        {932, "\x83\x41", "\x83\x41\x41", false},
        {932, "\xB1" "A", "\xB1" "a", true},     // half-width katakana are one byte
        {936, "\xB0\x41", "\xB0\x61", false},    // two-byte characters, not letters
        {949, "\xB0\x41", "\xB0\x61", false},
        {0, "\x83\x41", "\x83\x61", true},       // one-byte rule
    };
    for (const Case& c : cases) {
        CodePage cp(c.cp);
        EXPECT_EQ(cp.EqualIgnoringAsciiCase(c.a, c.b), c.equal)
            << c.cp << " " << testing::PrintToString(c.a) << " " << testing::PrintToString(c.b);
        EXPECT_EQ(cp.EqualIgnoringAsciiCase(c.b, c.a), c.equal) << "not symmetric";
    }
}

// The full-width Latin capitals of each code page fold to their small forms;
// the small ones and other characters stay.
TEST(CodePage, FoldDoubleTurnsFullWidthCapitalsIntoSmallLetters) {
    const std::string capitals = "ＡＢＣＮＯＰＶＷＺ";
    const std::string smalls = "ａｂｃｎｏｐｖｗｚ";
    for (unsigned id : {932u, 936u, 949u, 950u, 1361u}) {
        CodePage cp(id);
        std::string up, low;
        ASSERT_TRUE(cp.Convert(capitals, "UTF-8", up)) << id;
        ASSERT_TRUE(cp.Convert(smalls, "UTF-8", low)) << id;
        ASSERT_EQ(up.size(), 18u);
        ASSERT_EQ(low.size(), 18u);
        for (std::size_t i = 0; i < 18; i += 2) {
            auto value = [](const std::string& s, std::size_t i) {
                return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i]) * 256u +
                                                  static_cast<unsigned char>(s[i + 1]));
            };
            EXPECT_EQ(cp.FoldDouble(value(up, i)), value(low, i)) << id << " letter " << i / 2;
            EXPECT_EQ(cp.FoldDouble(value(low, i)), value(low, i)) << id << " letter " << i / 2;
        }
    }
    EXPECT_EQ(CodePage(932).FoldDouble(0x82A0), 0x82A0u);  // あ
    // UTF-8: Ａ to Ｚ (EF BC A1 to EF BC BA) become ａ to ｚ (EF BD 81 to EF BD 9A).
    EXPECT_EQ(CodePage(65001).FoldDouble(0xEFBCA1), 0xEFBD81u);
    EXPECT_EQ(CodePage(65001).FoldDouble(0xEFBCBA), 0xEFBD9Au);
    EXPECT_EQ(CodePage(65001).FoldDouble(0xEFBD81), 0xEFBD81u);
    EXPECT_EQ(CodePage(65001).FoldDouble(0xEFBCBB), 0xEFBCBBu);
    EXPECT_EQ(CodePage(0).FoldDouble(0x8260), 0x8260u);
}

// UTF-8's folding is Unicode's simple case folding as CaseFolding.txt gives
// it (read here on its own), for every code point: where the folded character
// is as long in bytes the value folds, else (the Kelvin sign, the long s) it
// stays.
TEST(CodePage, Utf8FoldsByTheUnicodeData) {
    const std::map<std::uint32_t, std::uint32_t>& folding = test::UnicodeSimpleFolding();
    ASSERT_GT(folding.size(), 1000u) << test::kCaseFoldingFile;
    auto bytes = [](std::uint32_t cp) -> std::size_t { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; };
    auto value = [&](std::uint32_t cp) {
        const std::size_t n = bytes(cp);
        if (n == 1) return cp;
        std::uint32_t v = (0xF00u >> n & 0xFF) | cp >> (6 * (n - 1));
        for (std::size_t k = n - 1; k-- > 0;) v = v << 8 | 0x80 | (cp >> (6 * k) & 0x3F);
        return v;
    };
    const CodePage utf8(65001);
    std::size_t moved = 0, longer = 0;
    for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const auto it = folding.find(cp);
        const std::uint32_t to = it == folding.end() ? cp : it->second;
        ASSERT_EQ(CodePage::SimpleCaseFold(cp), to) << std::hex << cp;
        const bool kept = bytes(to) == bytes(cp);
        ASSERT_EQ(utf8.FoldDouble(value(cp)), kept ? value(to) : value(cp)) << std::hex << cp;
        if (to != cp && cp >= 0x80) ++(kept ? moved : longer);
    }
    EXPECT_EQ(utf8.FoldPairs().size(), moved);
    for (const CodePage::FoldPair& p : utf8.FoldPairs()) EXPECT_EQ(utf8.FoldDouble(p.value), p.folded);
    // The boundary: folds that change the length in bytes exist and are left out.
    EXPECT_GT(longer, 0u);
    EXPECT_EQ(CodePage::SimpleCaseFold(0x212A), 0x6Bu);          // Kelvin sign → k
    EXPECT_EQ(utf8.FoldDouble(0xE284AA), 0xE284AAu);
    EXPECT_EQ(CodePage::SimpleCaseFold(0x17F), 0x73u);           // ſ → s
    EXPECT_EQ(utf8.FoldDouble(0xC5BF), 0xC5BFu);
    EXPECT_EQ(utf8.FoldDouble(0xCF82), 0xCF83u);                 // ς → σ
    EXPECT_EQ(utf8.FoldDouble(0xCEA3), 0xCF83u);                 // Σ → σ
    // Bytes that are no valid sequence stay.
    EXPECT_EQ(utf8.FoldDouble(0xC389 + 0x40), 0xC3C9u);
    // The two-byte code pages keep their tables' pairs.
    EXPECT_EQ(CodePage(950).FoldPairs().size(), 22u + 4u);
    EXPECT_EQ(CodePage(932).FoldPairs().size(), 26u);
    EXPECT_TRUE(CodePage(1252).FoldPairs().empty());
}

TEST(CodePage, FromLocaleInTheCLocaleTakesTheBytesAsGiven) {
    for (const char* c : {"C", "POSIX"}) {
        ScopedLocale loc(c);
        for (unsigned id : {932u, 936u, 0u}) {
            std::string out;
            ASSERT_TRUE(CodePage(id).FromLocale("\x82\xA0\xFF abc", out)) << c << " " << id;
            EXPECT_EQ(out, "\x82\xA0\xFF abc");
        }
    }
}

TEST(CodePage, FromLocaleConvertsUtf8IntoTheCodePage) {
    ScopedLocale loc("C.UTF-8");
    struct Case {
        unsigned cp;
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {932, "あ", "\x82\xA0"},
        {932, "表.txt", "\x95\x5C.txt"},
        {932, "abc", "abc"},
        {932, "", ""},
        {936, "中", "\xD6\xD0"},
        {949, "한", "\xC7\xD1"},
        {950, "中", "\xA4\xA4"},
        {1361, "한", "\xD0\x65"},
        {65001, "あ", "あ"},
    };
    for (const Case& c : cases) {
        std::string out = "junk";
        ASSERT_TRUE(CodePage(c.cp).FromLocale(c.text, out)) << c.cp << " " << c.text;
        EXPECT_EQ(out, c.bytes) << c.cp << " " << c.text;
    }
}

TEST(CodePage, FromLocaleRefusesWhatTheCodePageCannotHold) {
    ScopedLocale loc("C.UTF-8");
    struct Case {
        unsigned cp;
        std::string text;
    };
    const Case cases[] = {
        {932, "한"},          // hangul is not in 932
        {932, "a😀"},
        {936, "😀"},
        {932, "\xFF"},        // not UTF-8 at all
        {932, "\xE3\x81"},    // a cut-off character
        {0, "é"},             // no converter for the one-byte rule: ASCII only
    };
    for (const Case& c : cases) {
        std::string out = "unchanged";
        EXPECT_FALSE(CodePage(c.cp).FromLocale(c.text, out)) << c.cp << " " << testing::PrintToString(c.text);
        EXPECT_EQ(out, "unchanged");
    }
    std::string out;
    EXPECT_TRUE(CodePage(0).FromLocale("plain", out));
    EXPECT_EQ(out, "plain");
}

// A locale that is not installed still names its codeset: the pattern is
// converted from it, and only the C and POSIX locales take bytes as given.
// The locales are looked for in an empty directory only (LOCPATH), so none
// of them is installed whatever the machine has.
TEST(CodePage, AnUninstalledLocaleGivesTheCodesetOfItsName) {
    velta::test::TempDir noLocales;
    ScopedEnv locpath("LOCPATH", noLocales.path());
    struct Case {
        const char* locale;
        std::string codeset;
        std::string text;   // in that codeset
        std::string in932;  // converted into code page 932
    };
    const Case cases[] = {
        {"ja_JP.UTF-8", "UTF-8", "あ", "\x82\xA0"},
        {"ja_JP.utf8", "UTF-8", "表", "\x95\x5C"},
        {"ja_JP.eucJP", "EUC-JP", "\xA4\xA2", "\x82\xA0"},
        {"ja_JP.EUC-JP@kana", "EUC-JP", "\xA4\xA2", "\x82\xA0"},
        {"ja_JP.SJIS", "SJIS", "\x82\xA0", "\x82\xA0"},
        {"ja_JP", "UTF-8", "あ", "\x82\xA0"},  // no codeset in the name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        ScopedLocale loc(c.locale);
        EXPECT_EQ(LocaleCodeset(), c.codeset);
        std::string out;
        ASSERT_TRUE(CodePage(932).FromLocale(c.text, out));
        EXPECT_EQ(out, c.in932);
    }
    for (const char* plain : {"C", "POSIX"}) {
        ScopedLocale loc(plain);
        std::string out;
        ASSERT_TRUE(CodePage(932).FromLocale("\xE3\x81\x82", out)) << plain;
        EXPECT_EQ(out, "\xE3\x81\x82") << plain;
    }
    // The working code page of such a locale follows its codeset too.
    ScopedEnv env("VELTA_CODEPAGE", std::nullopt);
    ScopedLocale loc("ja_JP.SJIS");
    EXPECT_EQ(CodePage::FromEnvironment().Id(), 932u);
}

// File names are walked in the locale's charset, whatever the working code
// page: in UTF-8 a byte of a character is never a lead byte.
TEST(CodePage, FileNamesAreWalkedInTheLocalesCharset) {
    {
        ScopedLocale loc("C.UTF-8");
        const CodePage names = FileNameCodePage();
        EXPECT_FALSE(names.HasLeadBytes());
        EXPECT_EQ(names.FindLast("\xE3\x81\x82.txt", '.'), 3u);  // あ.txt
        EXPECT_EQ(CodePage(932).FindLast("\xE3\x81\x82.txt", '.'), std::string_view::npos);
    }
    ScopedLocale loc("ja_JP.SJIS");
    EXPECT_EQ(FileNameCodePage().Id(), 932u);
}

}  // namespace
}  // namespace velta::platform

namespace velta::platform {
namespace {

TEST(CodePageChoice, ParsesAutoNumbersAndNames) {
    struct Case {
        const char* text;
        bool ok;
        bool automatic;
        unsigned id;
    };
    const Case cases[] = {
        {"auto", true, true, 0},      {"AUTO", true, true, 0},        {"932", true, false, 932},
        {"00932", true, false, 932},  {"0", true, false, 0},          {"65535", true, false, 65535},
        {"utf-8", true, false, 65001}, {"UTF8", true, false, 65001},  {"sjis", true, false, 932},
        {"Shift_JIS", true, false, 932}, {"CP932", true, false, 932}, {"gbk", true, false, 936},
        {"cp936", true, false, 936},  {"UHC", true, false, 949},      {"cp949", true, false, 949},
        {"Big5", true, false, 950},   {"cp950", true, false, 950},    {"JOHAB", true, false, 1361},
        {"65536", false, false, 0},   {"-1", false, false, 0},        {"", false, false, 0},
        {" 932", false, false, 0},    {"shift-jis", false, false, 0}, {"euc-jp", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CodePageChoice choice{false, 4242};
        EXPECT_EQ(choice.Parse(c.text), c.ok);
        if (!c.ok) {
            EXPECT_EQ(choice, (CodePageChoice{false, 4242}));  // unchanged
            continue;
        }
        EXPECT_EQ(choice.automatic, c.automatic);
        if (!c.automatic) {
            EXPECT_EQ(choice.id, c.id);
        }
        CodePageChoice again{false, 1};
        EXPECT_TRUE(again.Parse(choice.Text()));
        EXPECT_EQ(again, choice);
    }
}

TEST(CodePageChoice, VeltaCodepageTakesTheSameValues) {
    {
        ScopedEnv env("VELTA_CODEPAGE", "sjis");
        EXPECT_EQ(CodePage::FromEnvironment().Id(), 932u);
    }
    {
        ScopedEnv env("VELTA_CODEPAGE", "auto");
        ScopedLocale loc("ja_JP.SJIS");
        CodePageChoice choice{false, 1};
        EXPECT_TRUE(EnvironmentChoice(choice));
        EXPECT_TRUE(choice.automatic);
        EXPECT_EQ(CodePage::FromEnvironment().Id(), 932u);  // the locale's
    }
    ScopedEnv env("VELTA_CODEPAGE", "sjis?");
    CodePageChoice choice;
    EXPECT_FALSE(EnvironmentChoice(choice));
}

}  // namespace
}  // namespace velta::platform
