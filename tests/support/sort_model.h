// A plain model of the sort tool, which the property tests, the fuzzers and
// the soak check the tool against: its lines and keys, the comparison, the
// orders it may leave and the bytes it writes for an order.
//
// Rules: nothing of the program in it (the soak builds it on its own with
// g++). A line ends at a line feed, which belongs to it; the bytes after the
// last one form a last line without one; a final 0x1A is an end-of-file mark
// and belongs to no line; with UTF-8 (65001) a byte order mark that begins
// the input belongs to no line and begins the output. A line's key begins at
// the key column (counted in bytes from 1) and ends before its last byte; a
// line shorter than that has an empty key at its last byte. Two keys compare
// over the longer one's length, a shorter one running on into the bytes
// after it (past the input's end: zero bytes), up to the first difference or
// the first zero byte. The lines with a line feed keep their input order
// where their keys compare equal; the last line without one may stand
// wherever no line before it comes after it and it comes before the next.
// Writing: that last line gets a carriage return and line feed unless it
// completes an output as long as the input; UNIQ leaves out a line that has
// every byte of the line written just before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace velta::test {

struct SortOptions {
    unsigned keyColumn = 1;
    bool descending = false;
    bool unique = false;
    unsigned codePage = 0;
};

class SortModel {
public:
    // One line as the tool's line table describes it.
    struct Line {
        std::uint32_t offset, length, keyLength, keyStart;
        bool operator<(const Line& o) const {
            return std::tie(offset, length, keyLength, keyStart) <
                   std::tie(o.offset, o.length, o.keyLength, o.keyStart);
        }
        bool operator==(const Line& o) const = default;
    };

    SortModel(std::string text, SortOptions options);

    const std::string& Text() const { return text_; }
    // The bytes of the byte order mark before the first line (3 or 0).
    std::size_t MarkLength() const { return mark_; }
    // The lines in input order.
    const std::vector<Line>& Lines() const { return lines_; }
    bool EndsWithLineFeed(const Line& l) const { return text_[l.offset + l.length - 1] == '\n'; }

    // The comparison in the sort's direction: negative when a comes first.
    int Compare(const Line& a, const Line& b) const;

    // Empty when the sort may leave the lines in `order`, else what is wrong.
    std::string CheckOrder(const std::vector<Line>& order) const;
    // The bytes written for the lines in `order`.
    std::string Write(const std::vector<Line>& order) const;
    // Every output the sort may write, the first with the last line without
    // a line feed at its first possible place.
    std::vector<std::string> Outputs() const;
    bool MayWrite(const std::string& output) const;

private:
    // The lines with a line feed in their sorted order.
    std::vector<Line> StableOrder() const;

    std::string text_;
    SortOptions options_;
    std::size_t mark_ = 0;
    std::vector<Line> lines_;
};

}  // namespace velta::test
