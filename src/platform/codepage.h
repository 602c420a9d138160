// The working code page: its character rule, walking names by characters,
// folding, and conversion of the user's text into the code page.
//
// Three character rules: the two-byte code pages (932, 936, 949, 950, 1361)
// read a lead byte and the byte after it as one character; UTF-8 (65001)
// reads a valid sequence of 1 to 4 bytes as one character, and any byte that
// does not begin one as a one-byte character; every other code page reads
// each byte as a character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velta::platform {

class CodePage {
public:
    // A code page by number. 932, 936, 949, 950 and 1361 have two-byte
    // characters; every other number follows the one-byte rule.
    explicit CodePage(unsigned id = 0);

    // The working code page: VELTA_CODEPAGE when it names one (a number or a
    // name, see CodePageChoice), else the codeset of the user's locale
    // (LC_ALL, LC_CTYPE, LANG).
    static CodePage FromEnvironment();
    // The code page of the locale's codeset alone.
    static CodePage OfLocale();
    // The code page for a locale codeset name such as "SHIFT_JIS" or "UTF-8".
    static unsigned IdForCodeset(std::string_view codeset);

    unsigned Id() const { return id_; }
    // A two-byte code page: its characters are found by lead bytes.
    bool HasLeadBytes() const { return multibyte_; }
    bool IsLead(unsigned char byte) const { return lead_[byte]; }
    // UTF-8: characters are the valid sequences.
    bool IsUtf8() const { return id_ == kUtf8; }

    static constexpr unsigned kUtf8 = 65001;

    // Lower case of a two-byte character value (first byte * 256 + second),
    // or for UTF-8 of a sequence's bytes read as one number (0xEFBCA1 for
    // U+FF21); characters outside the code page's upper-case ranges are
    // unchanged. UTF-8 folds by Unicode's simple case folding (CaseFolding.txt,
    // status C and S: one character to one character) where the folded
    // character is as long in bytes as the character: U+00C9 É becomes
    // U+00E9 é, U+03A3 Σ and U+03C2 ς become U+03C3 σ, U+0416 Ж becomes
    // U+0436 ж; U+212A (the Kelvin sign, 3 bytes) and U+017F ſ (2 bytes) stay,
    // for their folds k and s are one byte long.
    std::uint32_t FoldDouble(std::uint32_t value) const;

    // The upper-case ranges of a two-byte code page that FoldDouble moves, in
    // the same values: values first to last become value + add. `count`
    // ranges from `ranges`; none for the other code pages.
    struct FoldRange {
        std::uint32_t first, last, add;
    };
    const FoldRange* FoldRanges(std::size_t& count) const;

    // Every character of two bytes or more that FoldDouble changes, as its
    // value and its folded value, in the order of the values.
    struct FoldPair {
        std::uint32_t value, folded;
    };
    const std::vector<FoldPair>& FoldPairs() const;

    // UTF-8: Unicode's simple case folding of a code point, whatever the
    // lengths in bytes (U+212A gives U+006B); the code point itself when it
    // has none.
    static std::uint32_t SimpleCaseFold(std::uint32_t codePoint);

    // The bytes of UTF-8's byte order mark (EF BB BF) that begin `text`: 3
    // when the code page is UTF-8 and the text begins with it, else 0. The
    // mark belongs to the file, not to its first line.
    std::size_t MarkLength(const unsigned char* text, std::size_t size) const {
        return IsUtf8() && size >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF ? 3 : 0;
    }

    // Offset of the last occurrence of the one-byte character `c` in `s`,
    // walking by characters (a second byte is never taken for `c`);
    // std::string_view::npos when there is none.
    std::size_t FindLast(std::string_view s, char c) const;

    // Compares two texts character by character, an ASCII letter equal to its
    // other case.
    bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) const;

    // The iconv name of the code page ("CP932", ...); empty for code pages
    // this program has no converter name for.
    std::string IconvName() const;

    // Converts text from the locale's charset (LocaleCodeset) into this code
    // page. In the C or POSIX locale, or when the locale's charset is the code
    // page's own, the bytes are taken as they are. False when the text holds a character
    // the code page cannot represent or that is not valid in the locale.
    bool FromLocale(std::string_view text, std::string& out) const;
    // Converts text from the charset `from` (an iconv name) into this code page.
    bool Convert(std::string_view text, const std::string& from, std::string& out) const;

private:
    unsigned id_;
    bool multibyte_ = false;
    bool lead_[256] = {};
};

// The length of the valid UTF-8 sequence at `p` (1 to 4; a sequence that
// would run past the `available` bytes is not valid), 0 when none begins
// there. Overlong forms, surrogates and values past U+10FFFF are not valid.
inline std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t available) {
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < available && p[i] >= lo && p[i] <= hi;
    };
    if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const bool second = b == 0xE0 ? cont(1, 0xA0) : b == 0xED ? cont(1, 0x80, 0x9F) : cont(1);
        return second && cont(2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const bool second = b == 0xF0 ? cont(1, 0x90) : b == 0xF4 ? cont(1, 0x80, 0x8F) : cont(1);
        return second && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

// By the UTF-8 rule: whether the byte at `p` of `text` begins a character,
// that is, lies inside no valid sequence that begins before it. A byte below
// 0x80 or from 0xC0 always does; only a byte that can follow in a sequence
// is looked at, together with at most the three bytes before it.
inline bool Utf8StartsCharacter(const unsigned char* text, std::size_t size, std::size_t p) {
    if (text[p] < 0x80 || text[p] >= 0xC0) return true;
    for (std::size_t back = 1; back <= 3 && back <= p; ++back) {
        const unsigned char b = text[p - back];
        if (b < 0x80) return true;
        if (b >= 0xC0) return Utf8SequenceLength(text + p - back, size - (p - back)) <= back;
    }
    return true;
}

// A run's code page as the user chooses it: found from the input file
// (automatic) or a number.
struct CodePageChoice {
    bool automatic = true;
    unsigned id = 0;

    // "auto", a number from 0 to 65535, or a name in any case: utf-8 (utf8),
    // sjis, shift_jis, cp932, gbk, cp936, uhc, cp949, big5, cp950, johab.
    // False, the choice unchanged, for anything else.
    bool Parse(std::string_view text);
    // The text Parse reads back: "auto" or the number.
    std::string Text() const;
    bool operator==(const CodePageChoice&) const = default;
};

// The choice VELTA_CODEPAGE makes; automatic when it is unset or empty.
// False when it holds something Parse does not read.
bool EnvironmentChoice(CodePageChoice& choice);

// The name of the user's locale for LC_CTYPE (LC_ALL, LC_CTYPE, LANG), "C"
// when none is set.
std::string LocaleName();

// The codeset of the user's locale (LC_ALL, LC_CTYPE, LANG) as iconv names
// it, without changing the program's locale: "UTF-8", "ANSI_X3.4-1968" in the
// C and POSIX locales. A locale that is not installed has the codeset its name
// gives ("ja_JP.eucJP" is EUC-JP), and UTF-8 when its name gives none.
std::string LocaleCodeset();

// The encoding of file names: that of the file system, which is the locale's
// charset (UTF-8 on a usual desktop), not the working code page, which is for
// the contents of files. Names are walked for '.' and '/' in it.
CodePage FileNameCodePage();

}  // namespace velta::platform
