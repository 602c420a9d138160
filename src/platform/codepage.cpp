/*
 * Turns code page numbers, codeset names, the locale and an environment variable into a CodePage,
 * and supplies that page's lead bytes, case folds and iconv conversions. kPages drives all three
 * for the two-byte pages; UTF-8 has no row there and folds through the Unicode table instead, and
 * the remaining pages have no folds here. The locale's page is found by LocaleName, LocaleCodeset
 * and IdForCodeset in turn, a page the user names by CodePageChoice::Parse. Id 0 stands for a
 * codeset without a number here.
 */
#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velta::platform {

namespace {

struct LeadRange {
    unsigned char first, last;
};

using FoldRange = CodePage::FoldRange;

// Unused places in both arrays are zero: a lead range with first 0 and a fold range with add 0 are
// skipped by the loops over them.
struct PageInfo {
    unsigned id;
    const char* iconvName;
    LeadRange leads[4];
    FoldRange folds[2];
};

// Lead bytes and the upper-case ranges of the two-byte letters that folding
// turns into lower case. The lead-byte ranges are the program's own table and
// stay as they are: 936 and 949 take lead bytes from 0xA1 only, 1361 from 0x81,
// even where a converter would know more.
const PageInfo kPages[] = {
    {932, "CP932", {{0x81, 0x9F}, {0xE0, 0xFC}}, {{0x8260, 0x8279, 0x21}}},
    {936, "CP936", {{0xA1, 0xFE}}, {{0xA3C1, 0xA3DA, 0x20}}},
    {949, "CP949", {{0xA1, 0xFE}}, {{0xA3C1, 0xA3DA, 0x20}}},
    {950, "CP950", {{0x81, 0xFE}}, {{0xA2CF, 0xA2E4, 0x1A}, {0xA2E5, 0xA2E8, 0x5B}}},
    {1361, "JOHAB", {{0x81, 0xD3}, {0xD8, 0xDE}, {0xE0, 0xF9}},
     {{0xDA51, 0xDA5E, 0x20}, {0xDA5F, 0xDA6A, 0x32}}},
};

const PageInfo* Find(unsigned id) {
    for (const PageInfo& p : kPages)
        if (p.id == id) return &p;
    return nullptr;
}

// Unicode's simple case folding, by code point.
struct CaseFold {
    std::uint32_t from, to;
};
// Must stay in ascending order of from, since SimpleCaseFold searches it by halves.
const CaseFold kCaseFolding[] = {
#include "case_folding.inc"
};

std::size_t Utf8Length(std::uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// The sequence's bytes as one number, first byte highest: U+00C9 becomes 0xC3 0x89, so 0xC389.
// Utf8CodePoint is the way back.
std::uint32_t Utf8Value(std::uint32_t cp) {
    switch (Utf8Length(cp)) {
    case 1: return cp;
    case 2: return (0xC0 | cp >> 6) << 8 | (0x80 | (cp & 0x3F));
    case 3: return (0xE0 | cp >> 12) << 16 | (0x80 | (cp >> 6 & 0x3F)) << 8 | (0x80 | (cp & 0x3F));
    default:
        return (0xF0 | cp >> 18) << 24 | (0x80 | (cp >> 12 & 0x3F)) << 16 | (0x80 | (cp >> 6 & 0x3F)) << 8 |
               (0x80 | (cp & 0x3F));
    }
}

// The code point of a valid sequence's bytes read as one number; none
// (0xFFFFFFFF) for anything else.
std::uint32_t Utf8CodePoint(std::uint32_t value) {
    unsigned char bytes[4];
    std::size_t n = value < 0x100 ? 1 : value < 0x10000 ? 2 : value < 0x1000000 ? 3 : 4;
    for (std::size_t k = 0; k < n; ++k) bytes[k] = static_cast<unsigned char>(value >> (8 * (n - 1 - k)));
    if (Utf8SequenceLength(bytes, n) != n) return 0xFFFFFFFF;
    if (n == 1) return bytes[0];
    // The mask drops the length bits of the first byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    std::uint32_t cp = bytes[0] & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (bytes[k] & 0x3F);
    return cp;
}

// UTF-8's folding in its values: only folds that keep the length in bytes.
std::uint32_t Utf8Fold(std::uint32_t value) {
    const std::uint32_t cp = Utf8CodePoint(value);
    if (cp == 0xFFFFFFFF) return value;
    const std::uint32_t folded = CodePage::SimpleCaseFold(cp);
    // A fold that changes the length is left undone, as U+212A (three bytes) to k (one byte), so a
    // folded text keeps its byte offsets.
    return Utf8Length(folded) == Utf8Length(cp) ? Utf8Value(folded) : value;
}

// A null page means UTF-8. Its ASCII folds are left out here, as are those that change the length,
// the same limit Utf8Fold keeps. For 932 the one range gives 26 pairs, from 0x8260 with 0x8281 to
// 0x8279 with 0x829A.
std::vector<CodePage::FoldPair> MakeFoldPairs(const PageInfo* page) {
    std::vector<CodePage::FoldPair> pairs;
    if (page) {
        for (const FoldRange& r : page->folds)
            if (r.add != 0)
                for (std::uint32_t v = r.first; v <= r.last; ++v) pairs.push_back({v, v + r.add});
    } else {
        for (const CaseFold& f : kCaseFolding)
            if (f.from >= 0x80 && Utf8Length(f.from) == Utf8Length(f.to))
                pairs.push_back({Utf8Value(f.from), Utf8Value(f.to)});
    }
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
    return pairs;
}

// Dropping the separators lets one spelling match several: Shift_JIS and shift-jis both become
// SHIFTJIS. Names compared with the result must therefore be written without them.
std::string Upper(std::string_view s) {
    std::string r;
    for (char c : s) {
        if (c == '-' || c == '_') continue;
        r += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return r;
}

}  // namespace

// An id without a row in kPages, UTF-8's 65001 included, is accepted and marks no lead bytes here.
CodePage::CodePage(unsigned id) : id_(id) {
    if (const PageInfo* p = Find(id)) {
        multibyte_ = true;
        for (const LeadRange& r : p->leads) {
            if (r.first == 0) continue;
            // The counter is wider than a byte, so a range ending at 0xFF would still end the
            // loop.
            for (unsigned b = r.first; b <= r.last; ++b) lead_[b] = true;
        }
    }
}

const std::vector<CodePage::FoldPair>& CodePage::FoldPairs() const {
    static const std::vector<FoldPair> kNone;
    static const std::vector<FoldPair> kUtf8Pairs = MakeFoldPairs(nullptr);
    if (IsUtf8()) return kUtf8Pairs;
    const PageInfo* p = Find(id_);
    if (!p) return kNone;
    // Built at the first call for a two-byte page and kept, so the returned reference stays valid.
    // The lists stand in the order of kPages, because the row's position picks the list.
    static const std::vector<FoldPair> kPagePairs[] = {MakeFoldPairs(&kPages[0]), MakeFoldPairs(&kPages[1]),
                                                       MakeFoldPairs(&kPages[2]), MakeFoldPairs(&kPages[3]),
                                                       MakeFoldPairs(&kPages[4])};
    static_assert(std::size(kPages) == 5, "a list of pairs per two-byte code page");
    return kPagePairs[p - kPages];
}

std::uint32_t CodePage::SimpleCaseFold(std::uint32_t codePoint) {
    const CaseFold* end = std::end(kCaseFolding);
    const CaseFold* it = std::lower_bound(std::begin(kCaseFolding), end, codePoint,
                                          [](const CaseFold& f, std::uint32_t cp) { return f.from < cp; });
    // lower_bound gives the first entry not below codePoint, which may belong to a later one;
    // without an exact match the code point folds to itself.
    return it != end && it->from == codePoint ? it->to : codePoint;
}

unsigned CodePage::IdForCodeset(std::string_view codeset) {
    std::string c = Upper(codeset);
    if (c == "SJIS" || c == "SHIFTJIS" || c == "CP932" || c == "WINDOWS31J" || c == "MSKANJI")
        return 932;
    if (c == "GBK" || c == "GB2312" || c == "CP936" || c == "EUCCN") return 936;
    if (c == "EUCKR" || c == "UHC" || c == "CP949") return 949;
    if (c == "BIG5" || c == "CP950" || c == "BIG5HKSCS") return 950;
    if (c == "JOHAB" || c == "CP1361") return 1361;
    if (c == "UTF8") return 65001;
    return 0;
}

namespace {

constexpr const char* kPlainCodeset = "ANSI_X3.4-1968";

// The codeset that a locale's name gives: the part after '.' up to '@'.
std::string CodesetOfName(std::string_view name) {
    if (name == "C" || name == "POSIX") return kPlainCodeset;
    std::size_t dot = name.find('.');
    // A name without a codeset, such as de_DE, counts as UTF-8.
    if (dot == std::string_view::npos) return "UTF-8";
    std::string_view codeset = name.substr(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    const std::string c = Upper(codeset);
    if (c.empty() || c == "UTF8") return "UTF-8";
    // Locale names often write these without a hyphen (ja_JP.eucJP); the result is also used as a
    // converter name.
    if (c == "EUCJP") return "EUC-JP";
    if (c == "EUCKR") return "EUC-KR";
    if (c == "EUCCN") return "EUC-CN";
    if (c == "EUCTW") return "EUC-TW";
    return std::string(codeset);
}

}  // namespace

std::string LocaleName() {
    // The order is POSIX's precedence, and an empty variable counts as unset.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v;
    }
    return "C";
}

std::string LocaleCodeset() {
    const std::string name = LocaleName();
    locale_t loc = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
    // newlocale fails for a locale that is not installed; the codeset is then read from the name
    // alone.
    if (loc == static_cast<locale_t>(0)) return CodesetOfName(name);
    // Copied into a string before freelocale, after which the returned pointer may no longer be
    // valid.
    std::string codeset = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    return codeset;
}

// Follows the locale alone; VELTA_CODEPAGE has no say in it.
CodePage FileNameCodePage() { return CodePage(CodePage::IdForCodeset(LocaleCodeset())); }

CodePage CodePage::OfLocale() { return CodePage(IdForCodeset(LocaleCodeset())); }

CodePage CodePage::FromEnvironment() {
    CodePageChoice choice;
    // A value that does not parse is treated like auto here: both fall through to the locale's
    // page.
    if (EnvironmentChoice(choice) && !choice.automatic) return CodePage(choice.id);
    return OfLocale();
}

// Takes auto, a name from the list or a decimal number, in any ASCII case. On false the choice is
// as it was. A number is only checked for its range, not for being a page with a converter.
bool CodePageChoice::Parse(std::string_view text) {
    std::string lower;
    for (char c : text) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    if (lower == "auto") {
        *this = CodePageChoice{};
        return true;
    }
    struct Name {
        const char* name;
        unsigned id;
    };
    static const Name kNames[] = {
        {"utf-8", 65001}, {"utf8", 65001}, {"sjis", 932},  {"shift_jis", 932}, {"cp932", 932},
        {"gbk", 936},     {"cp936", 936},  {"uhc", 949},   {"cp949", 949},     {"big5", 950},
        {"cp950", 950},   {"johab", 1361},
    };
    for (const Name& n : kNames) {
        if (lower == n.name) {
            *this = CodePageChoice{false, n.id};
            return true;
        }
    }
    // Without this an empty text would pass the digit loop and choose page 0.
    if (lower.empty()) return false;
    unsigned v = 0;
    for (char c : lower) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
        // Checked at each digit, so v stays below 655360 before the test and cannot overflow
        // however long the text is.
        if (v > 65535) return false;
    }
    *this = CodePageChoice{false, v};
    return true;
}

// Parse reads the result back: a choice made as sjis is written as 932.
std::string CodePageChoice::Text() const { return automatic ? "auto" : std::to_string(id); }

// False only for a set value that Parse refuses; choice is then unchanged. Unset and empty both
// give the default choice.
bool EnvironmentChoice(CodePageChoice& choice) {
    const char* env = std::getenv("VELTA_CODEPAGE");
    if (!env || !*env) {
        choice = CodePageChoice{};
        return true;
    }
    return choice.Parse(env);
}

// Null with a count of 0 for pages outside kPages, UTF-8 among them. Otherwise the pointer is into
// the static table, with count 1 for 932 and 2 for 950.
const CodePage::FoldRange* CodePage::FoldRanges(std::size_t& count) const {
    const PageInfo* p = Find(id_);
    count = 0;
    if (!p) return nullptr;
    while (count < 2 && p->folds[count].add != 0) ++count;
    return p->folds;
}

// The value holds the character's bytes, first byte highest. In 950, 0xA2E4 becomes 0xA2FE but
// 0xA2E5 becomes 0xA340, which is why that page needs two ranges.
std::uint32_t CodePage::FoldDouble(std::uint32_t value) const {
    if (IsUtf8()) return Utf8Fold(value);
    const PageInfo* p = Find(id_);
    if (!p) return value;
    for (const FoldRange& r : p->folds) {
        if (r.add != 0 && value >= r.first && value <= r.last) return value + r.add;
    }
    return value;
}

// Walks from the start because a second byte can equal c: in 932 the bytes 0x83 0x5C are one
// character, not one ending in a backslash of its own. A search from the end could not tell.
std::size_t CodePage::FindLast(std::string_view s, char c) const {
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (lead_[b] && i + 1 < s.size()) {
            i += 2;
            continue;
        }
        if (s[i] == c) found = i;
        ++i;
    }
    return found;
}

bool CodePage::EqualIgnoringAsciiCase(std::string_view a, std::string_view b) const {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[j]);
        bool dx = lead_[x] && i + 1 < a.size();
        bool dy = lead_[y] && j + 1 < b.size();
        if (dx != dy) return false;
        if (dx) {
            // Both bytes must match exactly. A second byte may lie in the range of A to Z, and
            // 0x83 0x41 and 0x83 0x61 are different characters in 932.
            if (x != y || a[i + 1] != b[j + 1]) return false;
            i += 2;
            j += 2;
            continue;
        }
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
        ++i;
        ++j;
    }
    // Both must be used up, so a text does not equal its own beginning.
    return i == a.size() && j == b.size();
}

// Empty means no converter is known for the page; Convert then refuses, and FromLocale accepts
// only ASCII.
std::string CodePage::IconvName() const {
    if (const PageInfo* p = Find(id_)) return p->iconvName;
    if (id_ == 65001) return "UTF-8";
    if (id_ >= 1250 && id_ <= 1258) return "CP" + std::to_string(id_);
    if (id_ == 437 || id_ == 850 || id_ == 874) return "CP" + std::to_string(id_);
    if (id_ == 20127) return "ASCII";
    if (id_ == 28591) return "ISO-8859-1";
    return {};
}

bool CodePage::Convert(std::string_view text, const std::string& from, std::string& out) const {
    std::string to = IconvName();
    if (to.empty()) return false;
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string result;
    // Four bytes for each input byte, plus 16 for what the final flush may add. If that is too
    // little, iconv fails and so does the conversion.
    result.resize(text.size() * 4 + 16);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* o = result.data();
    size_t outLeft = result.size();
    bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
    if (ok) ok = iconv(cd, nullptr, nullptr, &o, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!ok) return false;
    result.resize(result.size() - outLeft);
    // Reached only on full success, so a failed conversion leaves out untouched.
    out = std::move(result);
    return true;
}

bool CodePage::FromLocale(std::string_view text, std::string& out) const {
    std::string codeset = LocaleCodeset();
    std::string c = Upper(codeset);
    // Upper has removed the separators, so ANSI_X3.4-1968 is compared as ANSIX3.41968. In such a
    // locale the bytes are taken as given, even those above 0x7F.
    bool plain = c == "ANSIX3.41968" || c == "ASCII" || c == "USASCII" || c == "POSIX" || c == "C";
    // The locale's own charset is the code page (a one-byte charset this
    // program has no number for counts as code page 0).
    if (plain || IdForCodeset(codeset) == id_) {
        out.assign(text);
        return true;
    }
    // A one-byte code page without a converter of its own: the bytes are used
    // as given, as in the C locale, when they are plain ASCII.
    if (IconvName().empty()) {
        for (unsigned char ch : text)
            if (ch >= 0x80) return false;
        out.assign(text);
        return true;
    }
    return Convert(text, codeset, out);
}

}  // namespace velta::platform
