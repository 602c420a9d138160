/*
 * Selects the lines of a text that contain a pattern, reading bytes by a code page's character
 * rule. The constructor cuts the pattern into numeric character values once; Select then takes off
 * a byte order mark and hands the rest to SelectLines, which tests line by line. The line scan
 * moves by Step, and CompareAt reads text characters into the same numeric form, so that Fold can
 * work on both sides. MatchPositions makes the same scan but records where matches begin. Apart
 * from the page and folding tables, each built once on first use, nothing is shared between
 * models.
 */
#include "support/grep_model.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace velta::test {

namespace {

// The cast keeps bytes from 0x80 up positive; a signed char would break the range tests and shifts
// below.
unsigned char Byte(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// First byte highest: 0x82 0x60 becomes 0x8260, the form the fold tables use. The caller keeps at
// + width within the string, and a width of at most 4 fits the result.
std::uint32_t Value(const std::string& s, std::size_t at, std::size_t width) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < width; ++k) v = v << 8 | Byte(s, at + k);
    return v;
}

unsigned char Upper(unsigned char b) { return b >= 'a' && b <= 'z' ? b - 0x20 : b; }

std::size_t Utf8Bytes(std::uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// The bytes of code point `cp` in UTF-8, read as one number.
std::uint32_t Utf8Number(std::uint32_t cp) {
    const std::size_t n = Utf8Bytes(cp);
    if (n == 1) return cp;
    // Indexed by sequence length. U+0430 has two bytes: 0xC0 | 0x10 gives 0xD0, then the low six
    // bits 0x30 give 0xB0, together 0xD0B0.
    static const std::uint32_t kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    std::uint32_t v = kLead[n] | cp >> (6 * (n - 1));
    for (std::size_t k = n - 1; k-- > 0;) v = v << 8 | 0x80 | (cp >> (6 * k) & 0x3F);
    return v;
}

}  // namespace

const std::map<std::uint32_t, std::uint32_t>& UnicodeSimpleFolding() {
    static const std::map<std::uint32_t, std::uint32_t> folding = [] {
        std::map<std::uint32_t, std::uint32_t> m;
        std::FILE* f = std::fopen(kCaseFoldingFile, "r");
        if (!f) return m;
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            unsigned from = 0, to = 0;
            char status = 0;
            // Comment lines fail to parse and are passed over, as are the entries of other
            // statuses, such as full foldings to several characters.
            if (std::sscanf(line, "%x; %c; %x;", &from, &status, &to) == 3 && (status == 'C' || status == 'S'))
                m[from] = to;
        }
        std::fclose(f);
        return m;
    }();
    return folding;
}

bool ModelCodePage::IsLead(unsigned char b) const {
    // A page without lead ranges answers false for every byte, which makes it a one-byte page.
    return std::any_of(leads.begin(), leads.end(), [b](const Range& r) { return b >= r.first && b <= r.last; });
}

std::size_t ModelCodePage::MarkLength(const std::string& text) const {
    return Utf8() && text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

const std::vector<ModelCodePage>& ModelCodePages() {
    static const std::vector<ModelCodePage> pages = {
        {932, {{0x81, 0x9F}, {0xE0, 0xFC}}, {{0x8260, 0x8279, 0x21}}},
        {936, {{0xA1, 0xFE}}, {{0xA3C1, 0xA3DA, 0x20}}},
        {949, {{0xA1, 0xFE}}, {{0xA3C1, 0xA3DA, 0x20}}},
        {950, {{0x81, 0xFE}}, {{0xA2CF, 0xA2E4, 0x1A}, {0xA2E5, 0xA2E8, 0x5B}}},
        {1361, {{0x81, 0xD3}, {0xD8, 0xDE}, {0xE0, 0xF9}}, {{0xDA51, 0xDA5E, 0x20}, {0xDA5F, 0xDA6A, 0x32}}},
        {1252, {}, {}},
        {65001, {}, {}},  // Unicode's simple case folding
    };
    return pages;
}

// The reference points into a static table, so a model may keep it. The fallback is dereferenced
// unchecked: 1252 must stay in the table.
const ModelCodePage& ModelCodePageOf(unsigned id) {
    const std::vector<ModelCodePage>& pages = ModelCodePages();
    auto it = std::find_if(pages.begin(), pages.end(), [id](const ModelCodePage& p) { return p.id == id; });
    if (it != pages.end()) return *it;
    return *std::find_if(pages.begin(), pages.end(), [](const ModelCodePage& p) { return p.id == 1252; });
}

GrepModel::GrepModel(unsigned codePage, const std::string& pattern, GrepOptions options)
    : page_(ModelCodePageOf(codePage)), pattern_(pattern.substr(0, pattern.find('\0'))), options_(options) {
    for (std::size_t i = 0; i < pattern_.size();) {
        const unsigned char b = Byte(pattern_, i);
        std::size_t width = Step(pattern_, i);
        if (!page_.Utf8() && page_.IsLead(b)) {
            // A pattern of one lead byte thus leaves chars_ empty while pattern_ is not, the case
            // PassesFirstByte handles.
            if (i + 1 >= pattern_.size()) break;  // a final lead byte is no character
            width = 2;
        }
        chars_.push_back(Value(pattern_, i, width));
        i += width;
    }
}

// Any malformed sequence counts as one byte, so a scan moves on by at least one byte and takes up
// again right after it.
std::size_t GrepModel::Utf8Width(const std::string& s, std::size_t at) {
    const unsigned char b = Byte(s, at);
    std::size_t n;
    std::uint32_t cp;
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) {
        n = 2;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4;
        cp = b & 0x07;
    } else {
        return 1;
    }
    if (at + n > s.size()) return 1;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char c = Byte(s, at + k);
        if ((c & 0xC0) != 0x80) return 1;
        cp = cp << 6 | (c & 0x3F);
    }
    // The shortest form only, no surrogates, nothing past U+10FFFF.
    static const std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // For example 0xC0 0xAF decodes to 0x2F, below the 0x80 that two bytes require, so 0xC0 stands
    // alone.
    if (cp < kShortest[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 1;
    return n;
}

// The positions the scan of a line visits: every character, walked from
// the line's first byte (a lead byte and the byte after it are one).
std::size_t GrepModel::Step(const std::string& s, std::size_t at) const {
    if (page_.Utf8()) return Utf8Width(s, at);
    // A lead byte takes whatever byte follows, even a line feed; the line still ends there,
    // because the callers find line ends by searching for the byte.
    return page_.IsLead(Byte(s, at)) && at + 1 < s.size() ? 2 : 1;
}

bool GrepModel::PassesFirstByte(unsigned char b) const {
    // Only a pattern without a whole character (a lone lead byte) is
    // looked for by its first byte.
    if (!chars_.empty()) return true;
    const unsigned char first = Byte(pattern_, 0);
    return options_.ignoreCase ? Upper(b) == Upper(first) : b == first;
}

std::uint32_t GrepModel::Fold(std::uint32_t v) const {
    if (v >= 'A' && v <= 'Z') return v + 0x20;
    // In UTF-8 a value from 0x80 to 0xFF is a stray byte, not a code point, so it must not reach
    // the folding table.
    if (v < 0x100) return v;
    if (page_.Utf8()) {
        // The value holds a valid sequence: take its code point.
        std::size_t n = v < 0x10000 ? 2 : v < 0x1000000 ? 3 : 4;
        // The mask strips the length bits of the first byte. 0xD090 gives 0x10, then 0x10 << 6 |
        // 0x10 = U+0410, which folds to U+0430 and returns as 0xD0B0.
        std::uint32_t cp = (v >> (8 * (n - 1))) & (0x7F >> n);
        for (std::size_t k = n - 1; k-- > 0;) cp = cp << 6 | ((v >> (8 * k)) & 0x3F);
        // The Kelvin sign U+212A folds to "k", one byte instead of three, and so stays as it is.
        // With an empty table every character here does.
        const auto& folding = UnicodeSimpleFolding();
        const auto it = folding.find(cp);
        // Only folds that keep the length in bytes.
        if (it == folding.end() || Utf8Bytes(it->second) != n) return v;
        return Utf8Number(it->second);
    }
    // Page 950 needs two ranges because its lower case letters continue in another row: 0xA2E4 +
    // 0x1A is 0xA2FE, but 0xA2E5 + 0x5B is 0xA340.
    for (const ModelCodePage::FoldRange& r : page_.folds)
        if (v >= r.first && v <= r.last) return v + r.add;
    return v;
}

// Bounded by the text, not the line, so a pattern holding a line feed can match across lines. With
// no pattern characters the result is true.
bool GrepModel::CompareAt(const std::string& text, std::size_t at) const {
    std::size_t q = at;
    for (std::uint32_t pc : chars_) {
        if (q >= text.size()) return false;
        const unsigned char b = Byte(text, q);
        std::uint32_t v;
        std::size_t width;
        if (page_.Utf8()) {
            width = Utf8Width(text, q);
            v = Value(text, q, width);
        } else if (page_.IsLead(b)) {
            if (q + 1 >= text.size()) return false;  // would run past the end
            // A zero second byte makes the whole character zero, which ends the comparison below.
            v = Byte(text, q + 1) == 0 ? 0 : b * 256u + Byte(text, q + 1);
            width = 2;
        } else {
            v = b;
            width = 1;
        }
        if (v == 0) return false;
        if (options_.ignoreCase ? Fold(v) != Fold(pc) : v != pc) return false;
        q += width;
    }
    return true;
}

bool GrepModel::LineMatches(const std::string& text, std::size_t start, std::size_t end) const {
    if (pattern_.empty()) return false;
    if (options_.headOnly) return CompareAt(text, start);
    for (std::size_t p = start; p < end; p += Step(text, p))
        if (PassesFirstByte(Byte(text, p)) && CompareAt(text, p)) return true;
    return false;
}

// Positions the scan steps over, such as second bytes, stay false.
std::vector<bool> GrepModel::MatchPositions(const std::string& text) const {
    std::vector<bool> at(text.size(), false);
    if (pattern_.empty()) return at;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        if (options_.headOnly) {
            at[start] = CompareAt(text, start);
        } else {
            for (std::size_t p = start; p < end; p += Step(text, p))
                at[p] = PassesFirstByte(Byte(text, p)) && CompareAt(text, p);
        }
        start = end;
    }
    return at;
}

std::string GrepModel::SelectLines(const std::string& text) const {
    std::string out;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;  // the line feed belongs to the line
        // The inequality applies invert: an empty pattern matches no line, so inverted it selects
        // them all.
        if (LineMatches(text, start, end) != options_.invert) out.append(text, start, end - start);
        start = end;
    }
    return out;
}

std::string GrepModel::Select(const std::string& text) const {
    // The mark comes off first so that a head-only comparison sees the first line's real first
    // character; it is written even when no line is selected.
    const std::size_t mark = page_.MarkLength(text);
    return text.substr(0, mark) + SelectLines(text.substr(mark));
}

}  // namespace velta::test
