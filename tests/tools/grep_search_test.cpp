// PatternMatcher on its own: the positions Find gives from every starting
// point (inside lines and characters too) and with every limit, for each
// kind of pattern, against match positions written out by hand.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "tools/grep_search.h"

namespace velta::tools {
namespace {

struct FindCase {
    const char* what;
    unsigned codePage;
    std::string pattern;
    bool headOnly, ignoreCase;
    std::string text;
    std::vector<std::size_t> matches;  // every position where the pattern matches
};

TEST(PatternMatcherFind, FromAnyPositionAndBelowAnyLimit) {
    const std::vector<FindCase> cases = {
        {"an empty pattern", 932, "", false, true, "ab\ncd\n", {}},
        {"an empty pattern, head only", 932, "", true, false, "ab\ncd\n", {}},
        {"a lone lead byte, head only: every line at its start", 932, "\x82", true, true, "ab\ncd\n\nef",
         {0, 3, 6, 7}},
        {"a lone lead byte anywhere: the first-byte test at character starts", 932, "\x82", false, false,
         "a\x82\xA0" "b\n\x82\n\x83\x82", {1, 5}},
        {"a word anywhere, case ignored", 1252, "ab", false, true, "xAb ab\nab", {1, 4, 7}},
        {"a word at line starts", 1252, "ab", true, false, "ab xab\nab\n ab", {0, 7}},
        {"no match at a second byte by the two-byte rule", 932, "A", false, false, "\x83" "A\nA", {3}},
        {"runs of lead bytes pair up", 932, "\x83" "A", false, true,
         "\x83\x83\x83" "A\n\x83\x83\x83\x83" "A\n" "A\x83" "A", {2, 12}},
        {"a lead byte before a line feed", 936, "A", false, false, "x\xB0\nA\xB0" "A", {3}},
        {"folding both ways, whatever the first byte", 950, "\xA3\x40", false, true,
         "\xA2\xE5\xA3\x40\xA4\xA2\xE5", {0, 2}},
        {"UTF-8: a character's first byte only", 65001, "\x81\x82", false, false,
         "\xE3\x81\x82 \x81\x82\n", {4}},
        {"UTF-8: three-byte characters", 65001, "\xE3\x81\x82", false, true,
         "x\xE3\x81\x82\n\xE3\x81\x82", {1, 5}},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.what);
        const PatternMatcher matcher(c.pattern, platform::CodePage(c.codePage), c.headOnly, c.ignoreCase);
        const auto* text = reinterpret_cast<const unsigned char*>(c.text.data());
        const std::size_t size = c.text.size();
        // The first listed match in [from, limit), else size.
        auto expected = [&](std::size_t from, std::size_t limit) {
            for (std::size_t m : c.matches)
                if (m >= from && m < limit) return m;
            return size;
        };
        for (std::size_t from = 0; from <= size; ++from) {
            SCOPED_TRACE("from " + std::to_string(from));
            EXPECT_EQ(matcher.Find(text, size, from), expected(from, size));
            for (std::size_t limit = from; limit <= size; ++limit)
                EXPECT_EQ(matcher.Find(text, size, from, limit), expected(from, limit)) << "limit " << limit;
        }
        // In pieces of every length, carrying where characters begin from
        // one search to the next.
        for (std::size_t piece = 1; piece <= size; ++piece) {
            std::vector<std::size_t> found;
            std::size_t known = 0;
            for (std::size_t from = 0; from < size; from += piece) {
                const std::size_t limit = std::min(size, from + piece);
                for (std::size_t p = from; (p = matcher.Find(text, size, p, limit, known)) < size; ++p)
                    found.push_back(p);
            }
            EXPECT_EQ(found, c.matches) << "pieces of " << piece;
        }
    }
}

std::string Repeat(const std::string& s, std::size_t n) {
    std::string r;
    for (std::size_t i = 0; i < n; ++i) r += s;
    return r;
}

// Texts made of one character over and over, where nearly every position
// looks like a match by its bytes and the character rule turns them down:
// every match Find gives, one after another, against the places where the
// text was built to hold one.
TEST(PatternMatcherFind, RepetitiveTextsByTheCharacterRule) {
    const std::string a = "\xE3\x81\x82";                           // あ
    const std::string upper = "\xEF\xBC\xA1", lower = "\xEF\xBD\x81";  // Ａ, ａ
    const std::string crossed = "\xEF\xBC\x81";  // ！: Ａ's first two bytes, ａ's last
    const std::string big5Upper = "\xA2\xE5", big5Lower = "\xA3\x40", big5Crossed = "\xA2\x40";
    struct Case {
        const char* what;
        unsigned codePage;
        std::string pattern;
        std::string text;
        std::vector<std::size_t> exact, ignoringCase;  // the matches
    };
    const std::string lines = Repeat(Repeat(a, 40) + "\n", 200);
    const std::string run = Repeat(a, 3000);
    const std::vector<Case> cases = {
        {"lines one character shorter than the pattern", 65001, Repeat(a, 41),
         lines + Repeat(a, 41) + "\n" + lines, {lines.size()}, {lines.size()}},
        {"a pattern that begins with the last bytes of a character", 65001, a.substr(1) + Repeat(a, 30),
         run + " " + a.substr(1) + Repeat(a, 30) + "\n" + run, {run.size() + 1}, {run.size() + 1}},
        {"a pattern that ends with the first bytes of a character", 65001, Repeat(a, 30) + a.substr(0, 2),
         run + a.substr(0, 2) + "\n" + run + "\n", {run.size() - 30 * a.size()}, {run.size() - 30 * a.size()}},
        {"full-width letters and a character of crossed forms", 65001, Repeat(lower, 80),
         Repeat(Repeat(lower, 79) + crossed, 40) + Repeat(upper, 80) + "\n", {}, {40 * 80 * 3}},
        // The forms of the letters differ in their first byte; the match
        // begins with the other form than the pattern's.
        {"two-byte letters and a character of crossed forms", 950, Repeat(big5Lower, 20),
         Repeat(Repeat(big5Lower, 19) + big5Crossed, 200) + big5Upper + Repeat(big5Lower, 19) + "\n", {},
         {200 * 20 * 2}},
        {"Shift-JIS: second bytes that are the pattern's letter", 932, "AA",
         Repeat("\x83" "A", 3000) + "AA" + Repeat("\x83" "A", 10) + "\n", {6000}, {6000}},
    };
    for (const Case& c : cases) {
        for (const bool ignoreCase : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (ignoreCase ? ", case ignored" : ", exact case"));
            const PatternMatcher matcher(c.pattern, platform::CodePage(c.codePage), false, ignoreCase);
            const auto* text = reinterpret_cast<const unsigned char*>(c.text.data());
            const std::size_t size = c.text.size();
            std::vector<std::size_t> found;
            for (std::size_t p = matcher.Find(text, size, 0); p < size; p = matcher.Find(text, size, p + 1))
                found.push_back(p);
            EXPECT_EQ(found, ignoreCase ? c.ignoringCase : c.exact);
        }
    }
}

}  // namespace
}  // namespace velta::tools
