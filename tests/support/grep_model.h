// A plain model of the grep tool's selection, which the property tests, the
// fuzzers and the soak check the tool against.
//
// Rules: written from the code pages' tables alone, one byte at a time, with
// nothing of the program in it (the soak builds it on its own with g++); the
// UTF-8 folding is read from Unicode's CaseFolding.txt. A line ends at a line
// feed, which belongs to it; the bytes after the last one form a last line
// without one; a carriage return, a zero byte and 0x1A are ordinary bytes of
// a line. Head-only compares at a line's first byte; otherwise at every
// character of the line, walked from its first byte (a lead byte and the
// byte after it are one character; by the UTF-8 rule a valid sequence), so
// never at a second byte. A pattern that holds no whole character (a lone
// lead byte) is compared only where the byte is its first byte, ASCII case
// ignored when case is. The comparison reads characters by the code page's
// character rule; a character that would run past the end of the text, or a
// zero character, ends it without a match; with case ignored two characters
// match when they fold to the same value: ASCII letters, the code page's
// two-byte letters by its table, in UTF-8 every character by Unicode's
// simple case folding where the folded character is as long in bytes. An
// empty pattern matches no line. With UTF-8 a byte order mark that begins
// the text begins the output and no line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velta::test {

// A code page as the models read it.
struct ModelCodePage {
    struct Range {
        unsigned first, last;
    };
    // Values first to last (first byte * 256 + second; UTF-8: the sequence's
    // bytes read as one number) are upper case; value + add is lower case.
    struct FoldRange {
        std::uint32_t first, last, add;
    };
    unsigned id;
    std::vector<Range> leads;  // two-byte code pages only
    std::vector<FoldRange> folds;

    bool Utf8() const { return id == 65001; }
    bool IsLead(unsigned char b) const;
    // The bytes of UTF-8's byte order mark that begin `text`: 3 or 0.
    std::size_t MarkLength(const std::string& text) const;
};

// Unicode's CaseFolding.txt (Debian package unicode-data).
#ifndef VELTA_CASE_FOLDING_FILE
#define VELTA_CASE_FOLDING_FILE "/usr/share/unicode/CaseFolding.txt"
#endif
inline constexpr const char* kCaseFoldingFile = VELTA_CASE_FOLDING_FILE;
// Its simple case folding (status C and S), by code point; empty when the
// file cannot be read.
const std::map<std::uint32_t, std::uint32_t>& UnicodeSimpleFolding();

// The code pages with a rule of their own (932, 936, 949, 950, 1361, 65001)
// and one of the one-byte rule (1252).
const std::vector<ModelCodePage>& ModelCodePages();
// The page of that number; any number not among them follows the one-byte
// rule.
const ModelCodePage& ModelCodePageOf(unsigned id);

struct GrepOptions {
    bool headOnly = false;
    bool ignoreCase = true;
    bool invert = false;
};

class GrepModel {
public:
    // The pattern ends at its first zero byte.
    GrepModel(unsigned codePage, const std::string& pattern, GrepOptions options);

    // The pattern's length in characters (a final lead byte is none).
    int Length() const { return static_cast<int>(chars_.size()); }

    // What the tool writes for a file holding `text`.
    std::string Select(const std::string& text) const;
    // The selected lines of `text` (no byte order mark taken off).
    std::string SelectLines(const std::string& text) const;
    // For every position of `text`: whether the pattern is found there (only
    // at line starts, head-only; invert plays no part).
    std::vector<bool> MatchPositions(const std::string& text) const;

private:
    // The length of the character at `at` by the UTF-8 rule (1 for a byte
    // that begins no valid sequence).
    static std::size_t Utf8Width(const std::string& s, std::size_t at);
    std::size_t Step(const std::string& s, std::size_t at) const;
    bool PassesFirstByte(unsigned char b) const;
    std::uint32_t Fold(std::uint32_t v) const;
    bool CompareAt(const std::string& text, std::size_t at) const;
    bool LineMatches(const std::string& text, std::size_t start, std::size_t end) const;

    const ModelCodePage& page_;
    std::string pattern_;
    std::vector<std::uint32_t> chars_;
    GrepOptions options_;
};

}  // namespace velta::test
