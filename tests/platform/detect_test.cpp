// Finding a file's code page: UTF-8 by its rule, the legacy code page of the
// user's language, the detector's guess for other languages, and plain ASCII.
#include "platform/detect.h"

#include <string>

#include <gtest/gtest.h>

#include "support/testutil.h"

namespace velta::platform {
namespace {

// `utf8` in the charset `to`.
std::string Encode(const std::string& utf8, const char* to) { return test::Iconv(utf8, "UTF-8", to); }

// Joins n copies of s end to end; a count of zero or less gives an empty string.
std::string Times(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// The samples are UTF-8 literals. Cases for a legacy code page pass them through Encode first,
// while the UTF-8 cases use them as they are, so both kinds of input carry the same text. The
// repeats give the detector more bytes to judge by.
const std::string kJapanese = Times("東京都は日本の首都です。大阪府と京都府も大きな町です。\n東京タワーに行きました。\n", 3);
const std::string kChinese = Times("北京是中国的首都。上海也是一个大城市。\n我们去长城。\n", 3);
const std::string kTraditional = Times("台北是臺灣的首都，也是這個國家最大的城市。高雄市位於南部，是重要的港口。我們明天搭乘火車去臺中參觀博物館。\n", 4);
const std::string kKorean = Times("서울은 한국의 수도입니다. 부산도 큰 도시입니다.\n", 3);
const std::string kFrench = Times("Le café est très bon à Paris. Où est la gare?\n", 3);

// Each row gives DetectText a text and a locale name and checks every field of the result. No
// environment variable is set here, because the language is an argument.
TEST(DetectText, CodePageOfEachKindOfText) {
    const std::string bigUtf8 = Times("日本語のテキスト, plain words and more words\n", 40000);
    // The two stray-byte texts need room on both sides of kScanBytes. At more than twice that
    // size, a byte 100 before the end lies well past the part that decides.
    ASSERT_GT(bigUtf8.size(), 2 * kScanBytes);
    // A byte past the part the decision reads is a one-byte character of
    // UTF-8; one inside it makes the text another code page's.
    std::string strayDeep = bigUtf8, strayNear = bigUtf8;
    // 0xFF occurs nowhere in valid UTF-8, so it breaks the text whatever byte it overwrites. Here
    // the answer must stay 65001.
    strayDeep[strayDeep.size() - 100] = '\xFF';
    // The same byte 100 places before the limit is seen, and the answer becomes 932, the legacy
    // code page of ja_JP.
    strayNear[kScanBytes - 100] = '\xFF';
    // A character cut by the end of that part is whole in the file.
    std::string cutAtTheEnd(kScanBytes - 1, 'a');
    // The letters fill all but one byte of the part read, so 0xE6 is its last byte and 0x9D 0xB1
    // come after it. The expected 65001 means that a sequence cut by the limit is no error,
    // whereas the row "a\xE6\x9D", cut by the end of the text itself, gives 932.
    cutAtTheEnd += "\xE6\x9D\xB1\n";
    struct Case {
        const char* name;
        std::string text;
        const char* language;
        bool nonAscii;
        bool mark;
        unsigned codePage;
    };
    // Two edges to keep: a byte order mark with nothing after it already counts as non-ASCII and
    // as UTF-8, and pure ASCII or empty text reports code page 0 even where the language has a
    // legacy one.
    const Case cases[] = {
        {"Shift-JIS in ja_JP.UTF-8", Encode(kJapanese, "CP932"), "ja_JP.UTF-8", true, false, 932},
        {"UTF-8 in ja_JP.UTF-8", kJapanese, "ja_JP.UTF-8", true, false, 65001},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + kJapanese, "ja_JP.UTF-8", true, true, 65001},
        {"the mark alone", "\xEF\xBB\xBF", "ja_JP.UTF-8", true, true, 65001},
        {"ASCII", "plain\ntext\n", "ja_JP.UTF-8", false, false, 0},
        {"empty", "", "ja_JP.UTF-8", false, false, 0},
        {"GBK in zh_CN.UTF-8", Encode(kChinese, "GBK"), "zh_CN.UTF-8", true, false, 936},
        {"GBK in zh_SG", Encode(kChinese, "GBK"), "zh_SG.UTF-8", true, false, 936},
        {"Big5 in zh_TW.UTF-8", Encode(kTraditional, "BIG5"), "zh_TW.UTF-8", true, false, 950},
        {"Big5 in zh_HK.UTF-8", Encode(kTraditional, "BIG5"), "zh_HK.UTF-8", true, false, 950},
        {"UHC in ko_KR.UTF-8", Encode(kKorean, "CP949"), "ko_KR.UTF-8", true, false, 949},
        {"one invalid byte deep in a large UTF-8 file", strayDeep, "ja_JP.UTF-8", true, false, 65001},
        {"one invalid byte in its first megabyte", strayNear, "ja_JP.UTF-8", true, false, 932},
        {"a character across the end of the part read", cutAtTheEnd, "ja_JP.UTF-8", true, false, 65001},
        {"the same file valid", bigUtf8, "ja_JP.UTF-8", true, false, 65001},
        {"an overlong form is not UTF-8", "a\xC0\xAF", "ja_JP.UTF-8", true, false, 932},
        {"a sequence cut by the end is not UTF-8", "a\xE6\x9D", "ja_JP.UTF-8", true, false, 932},
        // Languages without a legacy code page of their own: the detector.
        {"Shift-JIS in the C locale", Encode(kJapanese, "CP932"), "C", true, false, 932},
        {"GBK in en_US.UTF-8", Encode(kChinese, "GBK"), "en_US.UTF-8", true, false, 936},
        {"UHC in de_DE.UTF-8", Encode(kKorean, "CP949"), "de_DE.UTF-8", true, false, 949},
        {"UTF-8 in the C locale", kJapanese, "C", true, false, 65001},
        {"ASCII in the C locale", "abc\n", "C", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextEncoding found = DetectText(c.text, c.language);
        EXPECT_TRUE(found.read);
        EXPECT_EQ(found.nonAscii, c.nonAscii);
        EXPECT_EQ(found.byteOrderMark, c.mark);
        EXPECT_EQ(found.codePage, c.codePage);
    }
    // Latin text in a language without a legacy code page: a one-byte code page.
    const TextEncoding latin = DetectText(Encode(kFrench, "ISO-8859-1"), "fr_FR.UTF-8");
    // The exact code page is left open, since Latin one-byte sets differ in few characters. What
    // must hold is that it has no lead bytes and is not UTF-8.
    EXPECT_TRUE(latin.nonAscii);
    EXPECT_FALSE(CodePage(latin.codePage).HasLeadBytes() || CodePage(latin.codePage).IsUtf8())
        << latin.codePage;
}

TEST(DetectText, LegacyCodePageOfALanguage) {
    struct Case {
        const char* language;
        unsigned codePage;
    };
    // For Chinese the territory decides: CN and SG give 936, TW and HK give 950. A codeset or
    // modifier after the name changes nothing, as ja_JP.eucJP@x shows. The row jam_JM gives 0
    // although it starts with "ja", so the language part has to match as a whole and not as a
    // prefix.
    const Case cases[] = {
        {"ja_JP.UTF-8", 932}, {"ja", 932},          {"ja_JP.eucJP@x", 932}, {"zh_CN.UTF-8", 936},
        {"zh_SG", 936},       {"zh_TW.UTF-8", 950}, {"zh_HK.UTF-8", 950},   {"ko_KR.UTF-8", 949},
        {"en_US.UTF-8", 0},   {"C", 0},             {"POSIX", 0},           {"C.UTF-8", 0},
        {"jam_JM", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(LegacyCodePageOf(c.language), c.codePage);
    }
}

TEST(DetectFile, ReadsTheFileOrSaysItCouldNot) {
    test::TempDir dir;
    test::WriteFile(dir / "sjis.txt", Encode(kJapanese, "CP932"));
    test::WriteFile(dir / "empty.txt", "");
    EXPECT_EQ(DetectFile(dir / "sjis.txt", "ja_JP.UTF-8").codePage, 932u);
    // An empty file and a missing one are told apart by the read flag alone: the empty one was
    // read and simply holds no non-ASCII byte.
    const TextEncoding empty = DetectFile(dir / "empty.txt", "ja_JP.UTF-8");
    EXPECT_TRUE(empty.read);
    EXPECT_FALSE(empty.nonAscii);
    EXPECT_FALSE(DetectFile(dir / "missing.txt", "ja_JP.UTF-8").read);
}

}  // namespace
}  // namespace velta::platform
