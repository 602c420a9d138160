#include "tools/grep_search.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELTA_GREP_X86 1
#endif

namespace velta::tools {

namespace {

constexpr unsigned char kLineFeed = 0x0A;

inline unsigned char UpperAscii(unsigned char b) {
    return (b >= 'a' && b <= 'z') ? static_cast<unsigned char>(b - 0x20) : b;
}

inline unsigned char LowerAscii(unsigned char b) {
    return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 0x20) : b;
}

inline bool IsAsciiLetter(unsigned char b) { return UpperAscii(b) >= 'A' && UpperAscii(b) <= 'Z'; }

// A rough guess of how often a byte occurs in text, English words or
// Shift-JIS Japanese: the filter looks at the bytes of the pattern that are
// likely to be rarest. Only the speed depends on it.
unsigned ByteWeight(unsigned char b) {
    static const unsigned char kLower[26] = {
        160, 45, 80, 95, 200, 60, 55, 120, 145, 6, 25, 100, 70,   // a-m
        140, 150, 60, 5, 130, 135, 170, 75, 35, 50, 8, 50, 4};    // n-z
    if (b >= 'a' && b <= 'z') return kLower[b - 'a'];
    if (b >= 'A' && b <= 'Z') return kLower[b - 'A'] / 6 + 5;
    if (b >= '0' && b <= '9') return 30;
    switch (b) {
    case ' ': return 255;
    case '\n': return 60;
    case '\r': return 40;
    case '\t': return 20;
    case '.': case ',': case '\'': case '-': return 40;
    case 0x81: return 120;
    case 0x82: return 220;
    case 0x83: return 150;
    default: break;
    }
    if (b < 0x20 || b == 0x7F) return 1;
    if (b < 0x80) return 15;
    if (b >= 0x88 && b <= 0x9F) return 60;
    if (b >= 0xA0 && b <= 0xDF) return 40;
    return 25;
}

// The bytes of the character at `i` of `pattern` by the UTF-8 rule: a valid
// sequence, else one byte.
std::size_t CharacterWidth(std::string_view pattern, std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(pattern.data());
    return std::max<std::size_t>(1, platform::Utf8SequenceLength(p + i, pattern.size() - i));
}

// The bytes of a character read as one number, the first byte highest.
inline std::uint32_t ValueOf(const unsigned char* at, std::uint32_t width) {
    std::uint32_t v = 0;
    for (std::uint32_t k = 0; k < width; ++k) v = v << 8 | at[k];
    return v;
}

struct Candidates {
    unsigned char bytes[4];
    int count = 0;
    void Add(unsigned char b) {
        for (int i = 0; i < count; ++i)
            if (bytes[i] == b) return;
        if (count < 4) bytes[count] = b;
        ++count;
    }
    bool Has(unsigned char b) const {
        for (int i = 0; i < count && i < 4; ++i)
            if (bytes[i] == b) return true;
        return false;
    }
};

}  // namespace

int CountCharacters(std::string_view pattern, const platform::CodePage& codePage) {
    std::size_t end = pattern.find('\0');
    if (end != std::string_view::npos) pattern = pattern.substr(0, end);
    int count = 0;
    for (std::size_t i = 0; i < pattern.size();) {
        if (codePage.IsUtf8()) {
            i += CharacterWidth(pattern, i);
        } else if (codePage.IsLead(static_cast<unsigned char>(pattern[i]))) {
            if (i + 1 >= pattern.size()) break;  // a final lead byte is not counted
            i += 2;
        } else {
            ++i;
        }
        ++count;
    }
    return count;
}

PatternMatcher::PatternMatcher(std::string_view pattern, const platform::CodePage& codePage,
                               bool headOnly, bool ignoreCase)
    : codePage_(codePage), headOnly_(headOnly), ignoreCase_(ignoreCase) {
    std::size_t end = pattern.find('\0');
    if (end != std::string_view::npos) pattern = pattern.substr(0, end);
    if (pattern.empty()) return;  // Kind::Nothing
    firstByte_ = static_cast<unsigned char>(pattern[0]);

    // Moved values of the two-byte folding: (upper, lower) pairs.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> moved;
    if (ignoreCase_ && codePage_.HasLeadBytes()) {
        for (unsigned first = 0x80; first < 0x100; ++first) {
            if (!codePage_.IsLead(static_cast<unsigned char>(first))) continue;
            for (unsigned second = 1; second < 0x100; ++second) {
                std::uint32_t v = first * 256 + second;
                std::uint32_t f = codePage_.FoldDouble(v);
                if (f != v) {
                    foldsLead_[first] = true;
                    moved.emplace_back(v, f);
                }
            }
        }
    }
    if (ignoreCase_ && codePage_.IsUtf8())
        for (const platform::CodePage::FoldPair& f : codePage_.FoldPairs()) moved.emplace_back(f.value, f.folded);

    std::size_t counted = 0;
    while (counted < pattern.size()) {
        unsigned char b = static_cast<unsigned char>(pattern[counted]);
        PatternChar c;
        c.offset = static_cast<std::uint32_t>(counted);
        if (codePage_.IsUtf8()) {
            c.width = static_cast<std::uint32_t>(CharacterWidth(pattern, counted));
            c.folded = ValueOf(reinterpret_cast<const unsigned char*>(pattern.data()) + counted, c.width);
        } else if (codePage_.IsLead(b)) {
            if (counted + 1 >= pattern.size()) break;
            c.width = 2;
            c.folded = b * 256u + static_cast<unsigned char>(pattern[counted + 1]);
        } else {
            c.width = 1;
            c.folded = b;
        }
        if (ignoreCase_) c.folded = Fold(c.folded);
        chars_.push_back(c);
        counted += c.width;
    }
    pattern_.assign(pattern.substr(0, counted));
    patternLength_ = static_cast<int>(chars_.size());

    if (headOnly_ && patternLength_ == 0) {
        kind_ = Kind::EveryLine;
        return;
    }
    kind_ = Kind::Search;

    // The bytes that can stand at each offset of a match.
    shift_ = headOnly_ ? 1 : 0;
    needleLength_ = shift_ + (pattern_.empty() ? 1 : pattern_.size());
    std::vector<Candidates> sets(needleLength_);
    if (headOnly_) sets[0].Add(kLineFeed);
    if (pattern_.empty()) {
        sets[0].Add(firstByte_);  // a lone lead byte: the first-byte test alone
    }
    for (const PatternChar& c : chars_) {
        std::size_t at = shift_ + c.offset;
        if (!ignoreCase_) {
            for (std::uint32_t k = 0; k < c.width; ++k)
                sets[at + k].Add(static_cast<unsigned char>(pattern_[c.offset + k]));
        } else if (c.width == 1) {
            unsigned char b = static_cast<unsigned char>(c.folded);
            sets[at].Add(b);
            if (IsAsciiLetter(b)) sets[at].Add(static_cast<unsigned char>(b ^ 0x20));
        } else {
            for (std::uint32_t u : FoldedForms(c, moved))
                for (std::uint32_t k = 0; k < c.width; ++k)
                    sets[at + k].Add(static_cast<unsigned char>(u >> (8 * (c.width - 1 - k))));
        }
    }

    // The two offsets with the rarest bytes (sets of at most two bytes).
    auto weight = [&](const Candidates& s) {
        unsigned w = 0;
        for (int i = 0; i < s.count && i < 4; ++i) w += ByteWeight(s.bytes[i]);
        return w;
    };
    std::size_t best = needleLength_, second = needleLength_;
    for (std::size_t k = 0; k < needleLength_; ++k) {
        if (sets[k].count < 1 || sets[k].count > 2) continue;
        if (best == needleLength_ || weight(sets[k]) < weight(sets[best])) {
            second = best;
            best = k;
        } else if (second == needleLength_ || weight(sets[k]) < weight(sets[second])) {
            second = k;
        }
    }
    if (best == needleLength_) best = 0;  // cannot happen: offset 0 always qualifies
    if (second == needleLength_) second = best;
    if (second < best) std::swap(best, second);
    auto toSet = [&](const Candidates& s) {
        ByteSet r;
        r.a = s.count > 0 ? s.bytes[0] : 0;
        r.b = s.count > 1 ? s.bytes[1] : r.a;
        return r;
    };
    offset1_ = best;
    offset2_ = second;
    set1_ = sets[best].count >= 1 && sets[best].count <= 2 ? toSet(sets[best]) : ByteSet{};
    set2_ = sets[second].count >= 1 && sets[second].count <= 2 ? toSet(sets[second]) : ByteSet{};
    BuildByteTests(moved);
}

void PatternMatcher::BuildByteTests(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& moved) {
    length_ = pattern_.empty() ? 1 : pattern_.size();
    // Characters whose forms the byte tests do not decide: the offset of
    // their last byte and the pairs their last two bytes may form.
    std::vector<std::pair<std::size_t, std::vector<std::uint16_t>>> pairedChars;
    bool pairsDecide = true;
    accepts_.assign(length_ * 256, 0);
    auto row = [&](std::size_t offset) { return accepts_.data() + offset * 256; };
    if (pattern_.empty()) {
        // A lone lead byte: the first-byte test alone.
        for (unsigned t = 0; t < 256; ++t) row(0)[t] = FirstByteTest(static_cast<unsigned char>(t));
    }
    for (const PatternChar& c : chars_) {
        unsigned char* const first = row(c.offset);
        if (!ignoreCase_) {
            for (std::uint32_t k = 0; k < c.width; ++k)
                row(c.offset + k)[static_cast<unsigned char>(pattern_[c.offset + k])] = 1;
        } else if (c.width == 1) {
            // A text lead byte reads as a two-byte character or as 0.
            for (unsigned t = 0; t < 256; ++t) {
                const auto b = static_cast<unsigned char>(t);
                first[t] = !codePage_.IsLead(b) && LowerAscii(b) == c.folded;
            }
        } else {
            // Each byte of the values that fold to the pattern's character.
            const std::vector<std::uint32_t> forms = FoldedForms(c, moved);
            std::size_t product = 1;
            for (std::uint32_t k = 0; k < c.width; ++k) {
                unsigned char* const r = row(c.offset + k);
                for (std::uint32_t v : forms) r[(v >> (8 * (c.width - 1 - k))) & 0xFF] = 1;
                product *= static_cast<std::size_t>(std::count(r, r + 256, 1));
            }
            if (product != forms.size()) {
                testsDecide_ = false;
                // The forms' last two bytes taken as pairs, the bytes before
                // them one by one: exact when that product is the forms.
                std::vector<std::uint16_t> lastTwo;
                for (std::uint32_t v : forms) lastTwo.push_back(static_cast<std::uint16_t>(v & 0xFFFF));
                std::sort(lastTwo.begin(), lastTwo.end());
                lastTwo.erase(std::unique(lastTwo.begin(), lastTwo.end()), lastTwo.end());
                std::size_t paired = lastTwo.size();
                for (std::uint32_t k = 0; k + 2 < c.width; ++k) {
                    const unsigned char* const r = row(c.offset + k);
                    paired *= static_cast<std::size_t>(std::count(r, r + 256, 1));
                }
                if (paired == forms.size())
                    pairedChars.push_back({c.offset + c.width - 1, std::move(lastTwo)});
                else
                    pairsDecide = false;
            }
        }
    }

    // By the UTF-8 rule the text's characters inside a match are the
    // pattern's except where a character's bytes would run on past the
    // pattern's end: a lead byte among its last three bytes that the pattern
    // ends before completing. Only there, and at the first byte when it can
    // be one that follows in a sequence, is the text looked at again.
    if (codePage_.IsUtf8()) {
        utf8StartTest_ = firstByte_ >= 0x80 && firstByte_ < 0xC0;
        for (const PatternChar& c : chars_) {
            const auto b = static_cast<unsigned char>(pattern_[c.offset]);
            if (c.width == 1 && b >= 0xC2 && b <= 0xF4 && c.offset + 4 > pattern_.size())
                utf8Ends_[utf8EndCount_++] = c.offset;
        }
    }
    // Anywhere, a match begins at a character's first byte (see
    // StartsCharacter).
    leadStartTest_ = !headOnly_ && codePage_.HasLeadBytes();

    for (std::size_t j = 0; j < length_; ++j)
        for (unsigned t = 0; t < 256; ++t) accepted_[t] |= row(j)[t] != 0;
    for (unsigned t = 0; t < 256; ++t) {
        std::uint32_t s = static_cast<std::uint32_t>(length_);
        for (std::size_t j = 0; j + 1 < length_; ++j)
            if (row(j)[t]) s = static_cast<std::uint32_t>(length_ - 1 - j);
        skip_[t] = s;
    }
    words_ = (length_ + 63) / 64;
    masks_.assign(256 * words_, 0);
    for (std::size_t j = 0; j < length_; ++j)
        for (unsigned t = 0; t < 256; ++t)
            if (row(j)[t]) masks_[t * words_ + j / 64] |= std::uint64_t{1} << (j % 64);
    if (!testsDecide_ && pairsDecide) BuildPairTests(pairedChars);
    allAtOnceDecides_ = testsDecide_ || !pairIndex_.empty();

    // A long pattern whose window moves far on usual text is searched by
    // skipping rather than by the filter, which looks at every byte.
    if (!headOnly_ && length_ >= 16) {
        double weighted = 0, total = 0;
        for (unsigned t = 0; t < 256; ++t) {
            const double w = ByteWeight(static_cast<unsigned char>(t));
            weighted += w * skip_[t];
            total += w;
        }
        skipping_ = weighted >= 24 * total;
    }
}

void PatternMatcher::BuildPairTests(
    const std::vector<std::pair<std::size_t, std::vector<std::uint16_t>>>& pairedChars) {
    // Mask 0: every offset but the paired characters' last bytes. A pair
    // that some of them may end with gets a mask of its own that adds them.
    std::vector<std::uint64_t> base(words_, ~std::uint64_t{0});
    for (const auto& [last, pairs] : pairedChars) base[last / 64] &= ~(std::uint64_t{1} << (last % 64));
    pairMasks_ = base;
    pairIndex_.assign(std::size_t{1} << 16, 0);
    for (const auto& [last, pairs] : pairedChars) {
        for (std::uint16_t pair : pairs) {
            std::uint16_t& index = pairIndex_[pair];
            if (index == 0) {
                index = static_cast<std::uint16_t>(pairMasks_.size() / words_);
                pairMasks_.insert(pairMasks_.end(), base.begin(), base.end());
            }
            pairMasks_[index * words_ + last / 64] |= std::uint64_t{1} << (last % 64);
        }
    }
}

std::vector<std::uint32_t> PatternMatcher::FoldedForms(
    const PatternChar& c, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& moved) const {
    std::vector<std::uint32_t> forms;
    const std::uint32_t f = c.folded;
    const bool selfForm =
        codePage_.IsUtf8() ? true : (f & 0xFF) != 0 && codePage_.IsLead(static_cast<unsigned char>(f >> 8));
    if (selfForm && Fold(f) == f) forms.push_back(f);
    for (const auto& [from, to] : moved)
        if (to == f) forms.push_back(from);
    return forms;
}

std::uint32_t PatternMatcher::Fold(std::uint32_t value) const {
    if (value < 0x100) return LowerAscii(static_cast<unsigned char>(value));
    if (codePage_.IsUtf8()) return codePage_.FoldDouble(value);
    if (!foldsLead_[value >> 8]) return value;
    return codePage_.FoldDouble(value);
}

bool PatternMatcher::FirstByteTest(unsigned char byte) const {
    if (!ignoreCase_) return byte == firstByte_;
    return UpperAscii(byte) == UpperAscii(firstByte_);
}

// The comparison at `at`; the caller has made sure that the pattern's bytes
// fit before the end of the text.
inline bool PatternMatcher::Compare(const unsigned char* at) const {
    if (!ignoreCase_) return std::memcmp(at, pattern_.data(), pattern_.size()) == 0;
    for (const PatternChar& c : chars_) {
        const unsigned char b = at[c.offset];
        if (c.width == 1) {
            // A text lead byte reads as a two-byte character or as 0 (or runs
            // past the end); neither equals a one-byte character of the pattern.
            if (codePage_.IsLead(b) || LowerAscii(b) != c.folded) return false;
        } else if (codePage_.IsUtf8()) {
            // The same bytes, or those of the other case: a valid sequence of
            // the same length either way (the boundaries are checked apart).
            if (Fold(ValueOf(at + c.offset, c.width)) != c.folded) return false;
        } else {
            if (!codePage_.IsLead(b)) return false;
            const unsigned char t = at[c.offset + 1];
            if (t == 0) return false;  // the character 0 stops the comparison
            const std::uint32_t v = b * 256u + t;
            if ((foldsLead_[b] ? codePage_.FoldDouble(v) : v) != c.folded) return false;
        }
    }
    return true;
}

bool PatternMatcher::MatchesAt(const unsigned char* text, std::size_t size, std::size_t p) const {
    switch (kind_) {
    case Kind::Nothing: return false;
    case Kind::EveryLine: return true;
    case Kind::Search: break;
    }
    if (pattern_.empty() && !FirstByteTest(text[p])) return false;
    if (pattern_.size() > size - p) return false;
    std::size_t known = 0;
    return Compare(text + p) && Utf8Characters(text, size, p) && (!leadStartTest_ || StartsCharacter(text, p, known));
}

inline bool PatternMatcher::StartsCharacter(const unsigned char* text, std::size_t p, std::size_t& known) const {
    // The byte after one that is not a lead byte begins a character (that
    // byte ends one, alone or as a second byte), and lead bytes after it
    // pair up. The walk back stops at `known`, a character start found
    // before, so that the search never walks a stretch twice.
    const std::size_t floor = known <= p ? known : 0;
    std::size_t q = p;
    while (q > floor && codePage_.IsLead(text[q - 1])) --q;
    const bool starts = (p - q) % 2 == 0;
    known = starts ? p : p - 1;
    return starts;
}

inline bool PatternMatcher::Utf8Characters(const unsigned char* text, std::size_t size, std::size_t p) const {
    if (utf8StartTest_ && !platform::Utf8StartsCharacter(text, size, p)) return false;
    for (int k = 0; k < utf8EndCount_; ++k) {
        // A one-byte character of the pattern: the text's lead byte there
        // must not begin a valid sequence either.
        const std::size_t at = p + utf8Ends_[k];
        if (platform::Utf8SequenceLength(text + at, size - at) > 1) return false;
    }
    return true;
}

inline bool PatternMatcher::Accepts(const unsigned char* text, std::size_t size, std::size_t p,
                                    bool testsDecide, std::size_t& known) const {
    if (!(testsDecide || Compare(text + p)) || !Utf8Characters(text, size, p)) return false;
    // Usually the byte before is no lead byte, and p begins a character.
    return !leadStartTest_ || p == 0 || !codePage_.IsLead(text[p - 1]) || StartsCharacter(text, p, known);
}

std::size_t PatternMatcher::Find(const unsigned char* text, std::size_t size, std::size_t from) const {
    std::size_t known = 0;
    return Find(text, size, from, size, known);
}

std::size_t PatternMatcher::Find(const unsigned char* text, std::size_t size, std::size_t from,
                                 std::size_t limit) const {
    std::size_t known = 0;
    return Find(text, size, from, limit, known);
}

std::size_t PatternMatcher::Find(const unsigned char* text, std::size_t size, std::size_t from,
                                 std::size_t limit, std::size_t& known) const {
    if (limit > size) limit = size;
    if (from >= limit) return size;
    switch (kind_) {
    case Kind::Nothing: return size;
    case Kind::EveryLine: {
        // Every line matches at its start: the first line start at or after
        // `from`.
        if (from == 0 || text[from - 1] == kLineFeed) return from;
        const void* lf = std::memchr(text + from, kLineFeed, limit - from);
        if (!lf) return size;
        const std::size_t start = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - text) + 1;
        return start < limit ? start : size;
    }
    case Kind::Search: break;
    }
    if (size < length_) return size;
    // The last position at which a match could start below the limit.
    const std::size_t last = std::min(limit - 1, size - length_);
    if (from > last) return size;
    // The quick search works within a budget of comparisons; where it runs
    // out (text and pattern made of the same few bytes), the one-pass search
    // takes the stretch on, and hands back where no partial match is alive.
    std::size_t pos = from;
    for (;;) {
        Budget budget{pos, 4 * length_ + 256, 0, 0, known};
        std::size_t found;
        if (skipping_) {
            found = ScanSkipping(text, size, pos, last, budget);
        } else {
            std::size_t start = pos;
            found = kNone;
            if (headOnly_) {
                // Every later line start follows a line feed; the first
                // line's start is tested on its own.
                if (pos == 0) {
                    if (MatchesAt(text, size, 0)) return 0;
                } else {
                    start = pos - 1;
                }
            }
            // Candidate h stands for the position h + shift_.
            const std::size_t h = FindCandidate(text, size, start, last + 1 - shift_, budget);
            if (h == kGaveUp)
                found = kGaveUp;
            else if (h != size)
                found = h + shift_;
            if (found == kGaveUp) budget.stoppedAt += shift_;
        }
        known = budget.known;
        if (found != kGaveUp) return found == kNone ? size : found;
        std::size_t resumeAt = 0;
        found = ScanAllAtOnce(text, size, budget.stoppedAt, last, resumeAt, known);
        if (found != kGaveUp) return found == kNone ? size : found;
        pos = resumeAt;
    }
}

std::size_t PatternMatcher::MismatchAt(const unsigned char* at) const {
    const unsigned char* row = accepts_.data();
    for (std::size_t j = 0; j < length_; ++j, row += 256)
        if (!row[at[j]]) return j;
    return length_;
}

inline int PatternMatcher::Verify(const unsigned char* text, std::size_t size, std::size_t h, Budget& budget) const {
    if (headOnly_) {
        if (text[h] != kLineFeed) return 0;
        ++h;
    }
    const std::size_t miss = MismatchAt(text + h);
    if (miss == length_ && Accepts(text, size, h, testsDecide_, budget.known)) return 1;
    if (budget.Spend(h, miss + 1)) {
        budget.stoppedAt = h - shift_;
        return -1;
    }
    return 0;
}

std::size_t PatternMatcher::ScanScalar(const unsigned char* text, std::size_t size, std::size_t from,
                                       std::size_t last, Budget& budget) const {
    for (std::size_t h = from; h <= last; ++h) {
        const unsigned char x = text[h + offset1_], y = text[h + offset2_];
        if ((x == set1_.a || x == set1_.b) && (y == set2_.a || y == set2_.b)) {
            const int v = Verify(text, size, h, budget);
            if (v != 0) return v > 0 ? h : kGaveUp;
        }
    }
    return kNone;
}

std::size_t PatternMatcher::ScanSkipping(const unsigned char* text, std::size_t size, std::size_t from,
                                         std::size_t last, Budget& budget) const {
    const std::size_t end = length_ - 1;
    const unsigned char* const lastRow = accepts_.data() + end * 256;
    for (std::size_t h = from; h <= last;) {
        // Far skips visit a new cache line each time: ask for the next ones
        // early.
        __builtin_prefetch(text + h + end + 2048);
        const unsigned char t = text[h + end];
        if (lastRow[t]) {
            // No match holds a byte that no offset accepts (a line feed in
            // text of lines shorter than the pattern): the window moves past
            // the last such byte in it.
            std::size_t j = end;
            while (j > 0 && accepted_[text[h + j - 1]]) --j;
            if (j > 0) {
                if (budget.Spend(h, end - j + 1)) {
                    budget.stoppedAt = h;
                    return kGaveUp;
                }
                h += j;
                continue;
            }
            const std::size_t miss = MismatchAt(text + h);
            if (miss == length_ && Accepts(text, size, h, testsDecide_, budget.known)) return h;
            if (miss < length_ && !accepted_[text[h + miss]]) {
                // No match holds that byte: none starts before it either.
                h += miss + 1;
                continue;
            }
            if (budget.Spend(h, miss + 1)) {
                budget.stoppedAt = h;
                return kGaveUp;
            }
        }
        h += skip_[t];
    }
    return kNone;
}

std::size_t PatternMatcher::ScanAllAtOnce(const unsigned char* text, std::size_t size, std::size_t from,
                                          std::size_t last, std::size_t& resumeAt, std::size_t& known) const {
    const bool paired = !pairIndex_.empty();
    switch (words_) {
    case 1: return paired ? AllAtOnce<1, true>(text, size, from, last, resumeAt, known)
                          : AllAtOnce<1, false>(text, size, from, last, resumeAt, known);
    case 2: return paired ? AllAtOnce<2, true>(text, size, from, last, resumeAt, known)
                          : AllAtOnce<2, false>(text, size, from, last, resumeAt, known);
    case 3: return paired ? AllAtOnce<3, true>(text, size, from, last, resumeAt, known)
                          : AllAtOnce<3, false>(text, size, from, last, resumeAt, known);
    case 4: return paired ? AllAtOnce<4, true>(text, size, from, last, resumeAt, known)
                          : AllAtOnce<4, false>(text, size, from, last, resumeAt, known);
    default: return paired ? AllAtOnce<0, true>(text, size, from, last, resumeAt, known)
                           : AllAtOnce<0, false>(text, size, from, last, resumeAt, known);
    }
}

template <std::size_t kWords, bool kPaired>
std::size_t PatternMatcher::AllAtOnce(const unsigned char* text, std::size_t size, std::size_t from,
                                      std::size_t last, std::size_t& resumeAt, std::size_t& known) const {
    // Bit j of the state: the bytes up to here match offsets 0..j of a match
    // that starts j bytes back. A match may start at from..last only.
    // With the words fixed the state stays in registers.
    const std::size_t words = kWords != 0 ? kWords : words_;
    std::uint64_t fixed[kWords != 0 ? kWords : 1] = {};
    std::vector<std::uint64_t> longState;
    std::uint64_t* d = fixed;
    if constexpr (kWords == 0) {
        longState.assign(words, 0);
        d = longState.data();
    }
    const std::size_t top = words - 1;  // the word of the last offset
    const std::uint64_t full = std::uint64_t{1} << ((length_ - 1) % 64);
    // A stretch this long without a partial match hands the search back.
    const std::size_t calm = std::max<std::size_t>(4096, 8 * length_);
    const std::size_t end = std::min(size, last + length_);
    const std::uint64_t* const masks = masks_.data();
    for (std::size_t i = from; i < end; ++i) {
        const std::uint64_t* m = masks + text[i] * words;
        // The pair tests of the characters the byte tests leave undecided;
        // no such character ends at the text's first byte.
        const std::uint64_t* pm = nullptr;
        if constexpr (kPaired)
            pm = pairMasks_.data() + pairIndex_[(i == 0 ? 0 : text[i - 1] << 8) | text[i]] * words;
        const bool start = i <= last && (!headOnly_ || i == 0 || text[i - 1] == kLineFeed);
        std::uint64_t carry = start ? 1 : 0;
        std::uint64_t any = 0;
#pragma GCC unroll 4
        for (std::size_t k = 0; k < words; ++k) {
            const std::uint64_t next = d[k] >> 63;
            d[k] = ((d[k] << 1) | carry) & m[k];
            if constexpr (kPaired) d[k] &= pm[k];
            any |= d[k];
            carry = next;
        }
        if (d[top] & full) {
            const std::size_t p = i + 1 - length_;
            if (Accepts(text, size, p, allAtOnceDecides_, known)) return p;
            d[top] &= ~full;
        }
        if (any == 0 && i - from >= calm && i < last) {
            resumeAt = i + 1;
            return kGaveUp;
        }
    }
    return kNone;
}

#ifdef VELTA_GREP_X86
std::size_t PatternMatcher::ScanSse2(const unsigned char* text, std::size_t size, std::size_t from,
                                     std::size_t last, Budget& budget) const {
    const __m128i a1 = _mm_set1_epi8(static_cast<char>(set1_.a));
    const __m128i b1 = _mm_set1_epi8(static_cast<char>(set1_.b));
    const __m128i a2 = _mm_set1_epi8(static_cast<char>(set2_.a));
    const __m128i b2 = _mm_set1_epi8(static_cast<char>(set2_.b));
    const unsigned char* p1 = text + offset1_;
    const unsigned char* p2 = text + offset2_;
    std::size_t h = from;
    for (; last >= 15 && h <= last - 15; h += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + h));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + h));
        const __m128i m = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(x, a1), _mm_cmpeq_epi8(x, b1)),
                                        _mm_or_si128(_mm_cmpeq_epi8(y, a2), _mm_cmpeq_epi8(y, b2)));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(m));
        while (mask) {
            const std::size_t c = h + static_cast<std::size_t>(__builtin_ctz(mask));
            const int v = Verify(text, size, c, budget);
            if (v != 0) return v > 0 ? c : kGaveUp;
            mask &= mask - 1;
        }
    }
    return ScanScalar(text, size, h, last, budget);
}

__attribute__((target("avx2"))) std::size_t PatternMatcher::ScanAvx2(const unsigned char* text,
                                                                     std::size_t size,
                                                                     std::size_t from,
                                                                     std::size_t last,
                                                                     Budget& budget) const {
    const __m256i a1 = _mm256_set1_epi8(static_cast<char>(set1_.a));
    const __m256i b1 = _mm256_set1_epi8(static_cast<char>(set1_.b));
    const __m256i a2 = _mm256_set1_epi8(static_cast<char>(set2_.a));
    const __m256i b2 = _mm256_set1_epi8(static_cast<char>(set2_.b));
    const unsigned char* p1 = text + offset1_;
    const unsigned char* p2 = text + offset2_;
    std::size_t h = from;
    for (; last >= 31 && h <= last - 31; h += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + h));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p2 + h));
        const __m256i m =
            _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, a1), _mm256_cmpeq_epi8(x, b1)),
                             _mm256_or_si256(_mm256_cmpeq_epi8(y, a2), _mm256_cmpeq_epi8(y, b2)));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(m));
        while (mask) {
            const std::size_t c = h + static_cast<std::size_t>(__builtin_ctz(mask));
            const int v = Verify(text, size, c, budget);
            if (v != 0) return v > 0 ? c : kGaveUp;
            mask &= mask - 1;
        }
    }
    return ScanSse2(text, size, h, last, budget);
}
#else
std::size_t PatternMatcher::ScanSse2(const unsigned char* text, std::size_t size, std::size_t from,
                                     std::size_t last, Budget& budget) const {
    return ScanScalar(text, size, from, last, budget);
}
std::size_t PatternMatcher::ScanAvx2(const unsigned char* text, std::size_t size, std::size_t from,
                                     std::size_t last, Budget& budget) const {
    return ScanScalar(text, size, from, last, budget);
}
#endif

std::size_t PatternMatcher::FindCandidate(const unsigned char* text, std::size_t size,
                                          std::size_t from, std::size_t end, Budget& budget) const {
    if (size < needleLength_ || end == 0) return size;
    const std::size_t last = std::min(size - needleLength_, end - 1);
    if (from > last) return size;
#ifdef VELTA_GREP_X86
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const std::size_t h = avx2 ? ScanAvx2(text, size, from, last, budget) : ScanSse2(text, size, from, last, budget);
#else
    const std::size_t h = ScanScalar(text, size, from, last, budget);
#endif
    return h == kNone ? size : h;
}

}  // namespace velta::tools
