/*
 * Splits a text into lines with keys, sorts them and works out which outputs are acceptable. The
 * constructor fills the line table, and everything later reads the text through its offsets.
 * StableOrder fixes the one order of the lines that end in a line feed; a last line without one
 * may have several places, which Outputs tries in turn and CheckOrder tests in a given order.
 * Write turns an order into bytes.
 */
#include "support/sort_model.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace velta::test {

SortModel::SortModel(std::string text, SortOptions options) : text_(std::move(text)), options_(options) {
    if (options_.codePage == 65001 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0) mark_ = 3;
    std::size_t end = text_.size();
    // The test against mark_ keeps an input of nothing but a mark and 0x1A from going wrong: it
    // simply has no lines.
    if (end > mark_ && text_[end - 1] == '\x1A') --end;  // the end-of-file mark
    const unsigned column = options_.keyColumn;
    for (std::size_t start = mark_, i = mark_; i < end; ++i) {
        if (text_[i] != '\n' && i + 1 != end) continue;
        const auto o = static_cast<std::uint32_t>(start);
        const auto length = static_cast<std::uint32_t>(i + 1 - start);
        // With column 3, a line "abcd" plus line feed at offset 10 has length 5, key length 2 and
        // key start 12, which is "cd". The last byte stays outside the key even when it is no line
        // feed.
        if (length >= column)
            lines_.push_back({o, length, length - column, o + column - 1});
        else
            lines_.push_back({o, length, 0, o + length - 1});
        start = i + 1;
    }
}

// With column 1, "a" against "ab" compares the line feed after "a" with "b", 10 - 98, so "a" comes
// first. Two empty keys compare equal without reading a byte.
int SortModel::Compare(const Line& a, const Line& b) const {
    auto byte = [&](std::size_t at) { return at < text_.size() ? static_cast<unsigned char>(text_[at]) : 0; };
    const std::uint32_t n = std::max(a.keyLength, b.keyLength);
    int result = 0;
    for (std::uint32_t p = 0; p < n; ++p) {
        const int x = byte(std::size_t{a.keyStart} + p), y = byte(std::size_t{b.keyStart} + p);
        result = x - y;
        // When x is 0 here and y is not, the difference already decides; when both are 0 the keys
        // are equal, whatever follows.
        if (x != y || x == 0) break;
    }
    return options_.descending ? -result : result;
}

std::vector<SortModel::Line> SortModel::StableOrder() const {
    std::vector<Line> order;
    std::copy_if(lines_.begin(), lines_.end(), std::back_inserter(order),
                 [&](const Line& l) { return EndsWithLineFeed(l); });
    std::stable_sort(order.begin(), order.end(), [&](const Line& x, const Line& y) { return Compare(x, y) < 0; });
    return order;
}

std::string SortModel::CheckOrder(const std::vector<Line>& order) const {
    std::vector<Line> a = order, b = lines_;
    // Sorting copies of both tables compares them regardless of order, so a lost, doubled or
    // altered line shows up.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) return "not the input's lines";
    std::vector<Line> withLineFeed;
    std::copy_if(order.begin(), order.end(), std::back_inserter(withLineFeed),
                 [&](const Line& l) { return EndsWithLineFeed(l); });
    if (withLineFeed != StableOrder()) return "the lines with a line feed are not in their stable order";
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (EndsWithLineFeed(order[i])) continue;
        // An equal line may stand before the last line, but the line after it must be strictly
        // greater. Outputs applies the same two tests.
        if (i > 0 && Compare(order[i - 1], order[i]) > 0) return "a line before the last line comes after it";
        if (i + 1 < order.size() && Compare(order[i], order[i + 1]) >= 0)
            return "the last line does not come before the line after it";
    }
    return "";
}

std::string SortModel::Write(const std::vector<Line>& order) const {
    std::string out = text_.substr(0, mark_);
    const char* last = nullptr;
    std::size_t lastLength = 0;
    for (const Line& l : order) {
        const char* bytes = text_.data() + l.offset;
        // A repeat has every byte of the line before it, zero bytes too.
        if (options_.unique && last && l.length == lastLength && std::equal(bytes, bytes + l.length, last))
            continue;
        out.append(bytes, l.length);
        // For the text "b", line feed, "a", the "a" is written first: 1 byte is less than 3, so it
        // gets a line end. A dropped 0x1A or repeat also leaves the output shorter, so even a line
        // written at the end can get one.
        if (bytes[l.length - 1] != '\n' && out.size() < text_.size()) out += "\r\n";
        last = bytes;
        lastLength = l.length;
    }
    return out;
}

std::vector<std::string> SortModel::Outputs() const {
    const std::vector<Line> sorted = StableOrder();
    // The emptiness test must come first, since back() needs a line. Without lines the output is
    // just the mark.
    if (lines_.empty() || EndsWithLineFeed(lines_.back())) return {Write(sorted)};
    // The places of the last line: after every line it does not come before,
    // before one it comes before. There is always one: the first line it
    // comes before, or the end.
    const Line& last = lines_.back();
    std::vector<std::string> outputs;
    for (std::size_t k = 0; k <= sorted.size(); ++k) {
        // For lines "a", "b" and a final "a" without a line feed, place 0 fails because the first
        // "a" is equal, place 2 fails because "b" is greater, and only place 1 remains.
        if (k > 0 && Compare(sorted[k - 1], last) > 0) continue;
        if (k < sorted.size() && Compare(last, sorted[k]) >= 0) continue;
        std::vector<Line> order = sorted;
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(k), last);
        std::string out = Write(order);
        if (std::find(outputs.begin(), outputs.end(), out) == outputs.end()) outputs.push_back(std::move(out));
    }
    return outputs;
}

// Each call sorts and builds the outputs anew; to test many results against one input, call
// Outputs once and keep the list.
bool SortModel::MayWrite(const std::string& output) const {
    const std::vector<std::string> outputs = Outputs();
    return std::find(outputs.begin(), outputs.end(), output) != outputs.end();
}

}  // namespace velta::test
