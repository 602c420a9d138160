// PatternMatcher on its own: the positions Find gives from every starting
// point (inside lines and characters too) and with every limit, for each
// kind of pattern, against match positions written out by hand.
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
        {"a lone lead byte anywhere: the first-byte test alone", 932, "\x82", false, false,
         "a\x82\xA0" "b\n\x82\n", {1, 5}},
        {"a word anywhere, case ignored", 1252, "ab", false, true, "xAb ab\nab", {1, 4, 7}},
        {"a word at line starts", 1252, "ab", true, false, "ab xab\nab\n ab", {0, 7}},
        {"a match at a second byte by the two-byte rule", 932, "A", false, false, "\x83" "A\nA", {1, 3}},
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
    }
}

}  // namespace
}  // namespace velta::tools
