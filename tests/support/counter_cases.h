// Inputs for the reading counter of the sort and the grep, which both set it
// after every line feed (not the input's last byte) whose byte offset is a
// multiple of 1000.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velta::test {

struct CounterCase {
    const char* what;
    std::vector<std::size_t> lineFeeds;  // offsets of the line feeds
    std::size_t size;
    std::vector<std::uint32_t> currents;  // the counter's values, in bytes
};

// `size` bytes of letters with line feeds at `lineFeeds`.
std::string TextWithLineFeedsAt(const std::vector<std::size_t>& lineFeeds, std::size_t size);

// Line feeds after lines longer than 1000 bytes, on and off the marks.
const std::vector<CounterCase>& ReadingCounterCases();

}  // namespace velta::test
