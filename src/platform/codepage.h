// The working code page: lead bytes, walking names by characters, folding,
// and conversion of the user's text into the code page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velta::platform {

class CodePage {
public:
    // A code page by number. 932, 936, 949, 950 and 1361 have two-byte
    // characters; every other number follows the one-byte rule.
    explicit CodePage(unsigned id = 0);

    // The working code page: VELTA_CODEPAGE when it holds a number, else the
    // codeset of the user's locale (LC_ALL, LC_CTYPE, LANG).
    static CodePage FromEnvironment();
    // The code page for a locale codeset name such as "SHIFT_JIS" or "UTF-8".
    static unsigned IdForCodeset(std::string_view codeset);

    unsigned Id() const { return id_; }
    bool HasLeadBytes() const { return multibyte_; }
    bool IsLead(unsigned char byte) const { return lead_[byte]; }

    // Lower case of a two-byte character value (first byte * 256 + second);
    // characters outside the code page's upper-case ranges are unchanged.
    std::uint32_t FoldDouble(std::uint32_t value) const;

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
