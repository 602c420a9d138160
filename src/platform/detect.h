// Finding the code page of a file's text, for a run whose code page is
// chosen automatically.
//
// Rules: the decision is made on the first kScanBytes bytes, so that its
// cost does not grow with the file. Valid UTF-8 there holding at least one
// multi-byte sequence is UTF-8 (65001); a byte that breaks UTF-8's rule
// further on is a one-byte character by that rule. Other text with bytes
// from 0x80 is in the legacy code page of the user's language (ja 932, zh_CN
// and zh_SG 936, zh_TW and zh_HK 950, ko 949), or for other languages in the
// code page a detector guesses from kGuessBytes bytes from the line of the
// first such byte on (932, 936, 949, 950, or a one-byte code page); plain
// ASCII and an empty file have none of their own. The UTF-8 scan stops at
// the first byte that breaks the rule.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace velta::platform {

struct TextEncoding {
    bool read = false;          // the file could be read
    bool nonAscii = false;      // it holds a byte from 0x80
    bool byteOrderMark = false; // it begins with the UTF-8 mark EF BB BF
    unsigned codePage = 0;      // the code page found; 0 when !nonAscii
};

// The bytes the decision looks at, and those of the detector's guess (it
// takes about a third of a millisecond per kilobyte).
constexpr std::size_t kScanBytes = 1024 * 1024;
constexpr std::size_t kGuessBytes = 2 * 1024;
// The bytes from a file's start that the decision can depend on: the ones it
// scans and the detector's sample, which begins before the last of them.
constexpr std::size_t kDecisionBytes = kScanBytes + kGuessBytes;

// The encoding of the text `bytes`, for the user's language `language`
// (a locale name such as "ja_JP.UTF-8", as LocaleName gives it).
TextEncoding DetectText(std::string_view bytes, std::string_view language);
// The same for a file's contents; `read` false when it cannot be opened or
// mapped.
TextEncoding DetectFile(const std::string& name, std::string_view language);

// The legacy code page of a language ("ja_JP.UTF-8" is 932), 0 when it has
// none of its own.
unsigned LegacyCodePageOf(std::string_view language);

// The code page of a detector's charset name ("SHIFT_JIS" is 932); a
// one-byte code page for the one-byte charsets.
unsigned CodePageOfGuess(std::string_view charset);

}  // namespace velta::platform
