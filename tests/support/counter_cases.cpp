/*
 * Builds texts with line feeds at chosen offsets and holds the table of inputs and expected
 * counter values. Each row's offsets and size are meant to be handed to the text builder, and its
 * last list is what the counter should show.
 */
#include "support/counter_cases.h"

namespace velta::test {

std::string TextWithLineFeedsAt(const std::vector<std::size_t>& lineFeeds, std::size_t size) {
    std::string s(size, 'a');
    // The letters repeat every 26 bytes and include no line feed, so the listed offsets are the
    // only line ends.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 26);
    // at() throws for an offset not below `size`, so a mistyped case stops instead of writing
    // outside the text.
    for (std::size_t at : lineFeeds) s.at(at) = '\n';
    return s;
}

const std::vector<CounterCase>& ReadingCounterCases() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const std::vector<CounterCase> cases = {
        {"a 1501-byte line before the mark", {499, 2000, 2500}, 2504, {2000}},
        {"a 1500-byte line before the mark", {1499, 2000}, 2100, {2000}},
        {"a mark right after two 1500-byte lines", {1499, 2999, 3000}, 3100, {3000}},
        {"several long lines", {1200, 3500, 4000, 7999, 8000, 12000, 15001}, 15002, {4000, 8000, 12000}},
        {"a mark after a line of exactly 1000 bytes", {999, 1999, 2000}, 2500, {2000}},
        {"the first byte, then a long line", {0, 5000}, 5010, {0, 5000}},
        {"a mark that is the last byte", {999, 2000}, 2001, {}},
        {"marks crossed with no line feed on them", {1001, 2999, 5001}, 6000, {}},
        {"short lines, then a long one, then short ones", {1000, 1100, 3200, 3999, 4000, 4100}, 4200,
         {1000, 4000}},
    };
    return cases;
}

}  // namespace velta::test
