// Finding the grep pattern in mapped text.
//
// The pattern is read by the character rule of the code page: a lead byte
// followed by a non-zero byte is one two-byte character, a lead byte followed
// by zero is the character 0, every other byte is a one-byte character. A
// lead byte that ends the pattern is not counted and takes no part in a
// comparison.
//
// A comparison at a position reads as many characters from the text as the
// pattern holds and compares them pair by pair, folded when case is ignored
// (two characters match when they fold to the same value, whatever their
// first bytes); it fails at a text character 0 and where the characters
// would run past the end of the text. In the anywhere variants a position is
// a character start of its line, walked from the line's first byte by the
// character rule, so a second byte never begins a match; a pattern that
// holds no whole character (a lone lead byte) is compared only where the
// byte is its first byte. In the head-only variants only the first byte of a
// line is a position. By the rule of lead bytes a position begins a
// character when an even number of lead bytes stand between it and the last
// byte before it that is not one (or the start of the text): the search
// finds candidates by their bytes and counts back only to the last character
// start it knows, so that no stretch of a line is walked twice.
//
// By the UTF-8 rule (code page 65001) a character is a valid sequence of 1
// to 4 bytes, and a byte that begins none is a one-byte character; a match
// starts only at a character's first byte and its characters are the
// pattern's, so that the bytes of a pattern ending in part of a sequence do
// not match the whole sequence. Case folding there is Unicode's simple case
// folding where the folded character is as long in bytes (see
// CodePage::FoldDouble).
//
// PatternMatcher gives the same answers as testing every position that way,
// but finds candidate positions many bytes at a time, and in time linear in
// the text whatever the pattern: a search whose comparisons start to cost
// more than the text they pass over (a pattern of repeated bytes in text
// made of them) goes on as one pass that carries every partial match along.
// The UTF-8 rule is part of each way of searching and looks at a constant
// number of bytes per candidate, so that a candidate it turns down costs no
// more than one the bytes turn down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage.h"

namespace velta::tools {

// The number of characters of `pattern` by the character rule, read up to its
// first zero byte; a lead byte ending it is not counted.
int CountCharacters(std::string_view pattern, const platform::CodePage& codePage);

class PatternMatcher {
public:
    // `pattern` is read up to its first zero byte. An empty pattern matches
    // nothing.
    PatternMatcher(std::string_view pattern, const platform::CodePage& codePage, bool headOnly,
                   bool ignoreCase);

    int PatternLength() const { return patternLength_; }

    // The smallest position p >= from at which the pattern matches in the
    // `size` bytes at `text`, or `size` when there is none. In head-only mode
    // p is the start of a line. `from` may be any position, also one inside
    // a line or a character.
    std::size_t Find(const unsigned char* text, std::size_t size, std::size_t from) const;
    // The same for positions below `limit` only (the comparisons still see
    // the whole text): the smallest such p, or `size` when there is none
    // there. A search cut into pieces this way finds what one search finds.
    std::size_t Find(const unsigned char* text, std::size_t size, std::size_t from,
                     std::size_t limit) const;
    // The same, going on from an earlier search: `known` is a position at or
    // before `from` known to begin a character (0, a line start, or what an
    // earlier call left in it), and is left at a later one. A search of one
    // long line in pieces then never looks back over a piece again.
    std::size_t Find(const unsigned char* text, std::size_t size, std::size_t from, std::size_t limit,
                     std::size_t& known) const;

    // The comparison at one position, together with the position test of the
    // variant (anywhere a character start, and for a lone lead byte the
    // first-byte test; nothing head-only). `p` < `size`.
    bool MatchesAt(const unsigned char* text, std::size_t size, std::size_t p) const;

private:
    enum class Kind { Nothing, EveryLine, Search };

    struct PatternChar {
        std::uint32_t offset;  // byte offset in the pattern
        std::uint32_t width;   // 1 or 2, 1 to 4 by the UTF-8 rule
        std::uint32_t folded;  // value, folded when case is ignored
    };

    // The byte test of one filter offset: a byte passes when it equals `a`
    // or `b`.
    struct ByteSet {
        unsigned char a = 0, b = 0;
    };

    // The comparisons a search may make: at most twice the bytes it has
    // passed over, and `slack`. Once spent, the search gives up at `stoppedAt`.
    // `known`: a character start found so far (see StartsCharacter).
    struct Budget {
        std::size_t origin, slack, work = 0, stoppedAt = 0, known = 0;
        bool Spend(std::size_t at, std::size_t cost) {
            work += cost;
            return work > 2 * (at - origin) + slack;
        }
    };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    static constexpr std::size_t kGaveUp = static_cast<std::size_t>(-2);

    bool Compare(const unsigned char* at) const;
    // UTF-8: the match at p starts at a character's first byte and the text's
    // characters there are as long as the pattern's. In constant time: only
    // the first byte and the pattern's last bytes are looked at (see
    // utf8Ends_). True by the other rules.
    bool Utf8Characters(const unsigned char* text, std::size_t size, std::size_t p) const;
    // Whether the pattern matches at p, where the byte tests pass at every
    // offset: `testsDecide` when they settle the comparison without Compare.
    // `known`: see StartsCharacter.
    [[gnu::always_inline]] bool Accepts(const unsigned char* text, std::size_t size, std::size_t p,
                                        bool testsDecide, std::size_t& known) const;
    // By the rule of lead bytes: whether p begins a character of its line.
    // `known` is a character start at or before p (0 will do, but then the
    // walk back may pass over a run of lead bytes); it is left at one at or
    // before p, p - 1 at the most.
    bool StartsCharacter(const unsigned char* text, std::size_t p, std::size_t& known) const;
    bool FirstByteTest(unsigned char byte) const;
    std::uint32_t Fold(std::uint32_t value) const;
    // The values of `c`'s width that fold to its character (it is wider than
    // one byte and case is ignored). `moved`: the (value, folded value) pairs
    // of the characters that folding changes.
    std::vector<std::uint32_t> FoldedForms(const PatternChar& c,
                                           const std::vector<std::pair<std::uint32_t, std::uint32_t>>& moved) const;
    // `moved`: the (value, folded value) pairs of the characters that
    // folding changes.
    void BuildByteTests(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& moved);
    // `pairedChars`: the offset of the last byte of each character the byte
    // tests do not decide, with the pairs its last two bytes may form.
    void BuildPairTests(const std::vector<std::pair<std::size_t, std::vector<std::uint16_t>>>& pairedChars);
    // The offset of the first byte at `at` that cannot stand where it is in a
    // match, or the pattern's length when none is.
    std::size_t MismatchAt(const unsigned char* at) const;
    // 1 when candidate h of the filter matches, 0 when not, -1 when the
    // budget is spent (h is then undecided).
    int Verify(const unsigned char* text, std::size_t size, std::size_t h, Budget& budget) const;
    std::size_t FindCandidate(const unsigned char* text, std::size_t size, std::size_t from,
                              std::size_t end, Budget& budget) const;
    std::size_t ScanScalar(const unsigned char* text, std::size_t size, std::size_t from, std::size_t last,
                           Budget& budget) const;
    std::size_t ScanSse2(const unsigned char* text, std::size_t size, std::size_t from, std::size_t last,
                         Budget& budget) const;
    std::size_t ScanAvx2(const unsigned char* text, std::size_t size, std::size_t from, std::size_t last,
                         Budget& budget) const;
    // Positions from..last by the last byte of the window and skips.
    std::size_t ScanSkipping(const unsigned char* text, std::size_t size, std::size_t from, std::size_t last,
                             Budget& budget) const;
    // Positions from..last in one pass over the text; kGaveUp with
    // `resumeAt` set when it has passed a stretch without a partial match and
    // the quicker search may take over again.
    std::size_t ScanAllAtOnce(const unsigned char* text, std::size_t size, std::size_t from,
                              std::size_t last, std::size_t& resumeAt, std::size_t& known) const;
    // The same with the state's words (0: words_) and the pair tests fixed.
    template <std::size_t kWords, bool kPaired>
    std::size_t AllAtOnce(const unsigned char* text, std::size_t size, std::size_t from, std::size_t last,
                          std::size_t& resumeAt, std::size_t& known) const;

    platform::CodePage codePage_;
    bool headOnly_;
    bool ignoreCase_;
    Kind kind_ = Kind::Nothing;
    std::string pattern_;          // the counted bytes
    unsigned char firstByte_ = 0;      // the pattern's first byte, counted or not
    int patternLength_ = 0;
    std::vector<PatternChar> chars_;
    bool foldsLead_[256] = {};  // lead bytes of two-byte characters that fold

    // The candidate filter: a candidate h passes when text[h + offset1] is in
    // set1 and text[h + offset2] in set2; the pattern then starts at h + shift
    // (shift 1 head-only, where the filter also looks at the line feed before
    // the line).
    std::size_t needleLength_ = 0;
    std::size_t shift_ = 0;
    std::size_t offset1_ = 0, offset2_ = 0;
    ByteSet set1_, set2_;

    // The byte test of each offset of a match (length_ rows of 256): whether
    // a text byte may stand there. They decide a match alone unless a
    // two-byte character's folded forms do not split into a set of first
    // bytes and one of second bytes; Compare then has the last word.
    std::size_t length_ = 0;
    std::vector<unsigned char> accepts_;
    bool testsDecide_ = true;
    bool accepted_[256] = {};     // bytes that some offset accepts
    std::uint32_t skip_[256] = {};  // by the window's last byte: how far no match can start
    bool skipping_ = false;         // long patterns that skip far on usual text
    std::size_t words_ = 0;
    std::vector<std::uint64_t> masks_;  // words_ per byte value: bit j, offset j accepts it
    // Where the byte tests do not decide (the folded forms of a two-byte
    // character of 950 or a full-width letter of UTF-8 cross), the one-pass
    // search also tests the last two bytes of those characters as a pair:
    // by the pair's value (first byte * 256 + second), the index of a mask
    // of words_ in pairMasks_ (0: the pair ends none of them). Empty when
    // the byte tests decide, or when pairs would not either.
    std::vector<std::uint16_t> pairIndex_;
    std::vector<std::uint64_t> pairMasks_;
    bool allAtOnceDecides_ = true;  // the one-pass search needs no Compare

    // By the UTF-8 rule: the first byte can follow in a sequence, so the
    // match must not begin inside a character; and the offsets of the
    // pattern's one-byte characters that are lead bytes among its last three
    // bytes, whose text bytes must not begin a valid sequence (which the
    // pattern's end cuts off).
    bool utf8StartTest_ = false;
    // Two-byte code pages, anywhere: a match begins at a character start.
    bool leadStartTest_ = false;
    std::uint32_t utf8Ends_[3] = {};
    int utf8EndCount_ = 0;
};

}  // namespace velta::tools
