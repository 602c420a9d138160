// The sort against a small model of its rules, on random inputs: the lines
// and keys of the table, their order (a stable sort of the lines with a line
// feed under the model's comparison, the last line without one after those
// it does not come before), and the bytes written from the table's order;
// the same for every thread count.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "report/recording.h"
#include "report/reporter.h"
#include "support/testutil.h"
#include "support/threads.h"
#include "tools/guard.h"
#include "tools/sort.h"
#include "tools/sort_external.h"

namespace velta::tools {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct Line {
    std::uint32_t offset, length, keyLength, keyStart;
    bool operator<(const Line& o) const {
        return std::tie(offset, length, keyLength, keyStart) <
               std::tie(o.offset, o.length, o.keyLength, o.keyStart);
    }
    bool operator==(const Line& o) const = default;
};

std::vector<Line> ModelLines(const std::string& in, unsigned column) {
    std::vector<Line> lines;
    std::size_t end = in.size();
    if (end > 0 && in[end - 1] == '\x1A') --end;  // the end-of-file mark
    std::size_t start = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (in[i] != '\n' && i + 1 != end) continue;
        const auto o = static_cast<std::uint32_t>(start);
        const auto len = static_cast<std::uint32_t>(i + 1 - start);
        Line l{o, len, 0, 0};
        if (len >= column) {
            l.keyStart = o + column - 1;
            l.keyLength = len - column;
        } else {
            l.keyStart = o + len - 1;
        }
        lines.push_back(l);
        start = i + 1;
    }
    return lines;
}

int ModelCompare(const std::string& in, const Line& a, const Line& b) {
    const std::uint32_t n = std::max(a.keyLength, b.keyLength);
    int result = 0;
    for (std::uint32_t p = 0; p < n; ++p) {
        auto byte = [&](std::uint32_t at) {
            return at < in.size() ? static_cast<unsigned char>(in[at]) : 0;
        };
        const int x = byte(a.keyStart + p), y = byte(b.keyStart + p);
        result = x - y;
        if (x != y || x == 0) break;
    }
    return result;
}

// Fast and slow mode write the same bytes.
std::string ModelWrite(const std::string& in, const std::vector<Line>& order, bool unique) {
    std::string out;
    std::string last;
    bool haveLast = false;
    for (const Line& l : order) {
        const std::string line = in.substr(l.offset, l.length);
        // A repeat has every byte of the line before it, zero bytes too.
        if (unique && haveLast && line == last) continue;
        out += line;
        if (line.back() != '\n' && out.size() + 2 < in.size() + 2) out += "\r\n";
        last = line;
        haveLast = true;
    }
    return out;
}

std::string RandomBytes(std::mt19937& rng) {
    static const char alphabet[] = {'a', 'b', '\n', '\n', '\t', '\r', '\0', '\x1A', '\xFF', '\x0B'};
    std::string s(rng() % 80, ' ');
    for (char& c : s) c = alphabet[rng() % sizeof alphabet];
    return s;
}

// Many lines with long common prefixes, equal lines, zero bytes and bytes
// below the line feed: the radix sort's buckets, its loads of the next 8
// bytes and its ties.
std::string RandomLines(std::mt19937& rng) {
    static const std::string words[] = {"",         "a",         "ab",  "abc",  "abcdefgh",
                                        "abcdefghi", "abcdefghijklmnopq", std::string(1, '\0'),
                                        "\t",       "\r",        "b",   "\xE3\x81\x82", "abcdefgh\t"};
    std::string s;
    const unsigned lines = rng() % 300;
    for (unsigned i = 0; i < lines; ++i) {
        const unsigned n = rng() % 4;
        for (unsigned w = 0; w < n; ++w) s += words[rng() % std::size(words)];
        s += '\n';
    }
    switch (rng() % 4) {
    case 0: s += words[rng() % std::size(words)] + "x"; break;  // a last line without line feed
    case 1: s += '\x1A'; break;
    case 2: s += "abcdefgh" + std::string(rng() % 10, 'a') + '\x1A'; break;
    default: break;
    }
    return s;
}

TEST(SortProperty, MatchesTheModel) {
    TempDir dir;
    const std::string in = dir / "in.txt", out = dir / "VLT1.TMP";
    std::mt19937 rng(20261220);
    bool slow = false;
    PhaseHook previous = SetPhaseHook([&](ToolPhase phase) {
        if (phase == ToolPhase::SortSorted && slow) platform::FailNextMappings(1);
    });
    for (int round = 0; round < 1500; ++round) {
        const std::string input = round % 3 == 0 ? RandomBytes(rng) : RandomLines(rng);
        SortTool tool;
        tool.keyColumn = 1 + rng() % (round % 2 ? 3 : 12);
        tool.descending = rng() % 2;
        tool.unique = rng() % 2;
        slow = rng() % 4 == 0;
        WriteFile(in, input);
      // Every third round also with workers, each cutting the work into pieces
      // of a few lines.
      for (unsigned threads : test::kThreadCounts) {
        if (threads > 1 && round % 3 != 1) continue;
        SCOPED_TRACE(testing::Message() << "round " << round << " column " << tool.keyColumn
                                        << " descending " << tool.descending << " unique "
                                        << tool.unique << " slow " << slow << " threads " << threads);
        test::ScopedThreads scoped(threads);
        WriteFile(out, "");
        report::RecordingReporter rec;
        {
            report::ScopedReporter installed(&rec);
            tool.RunTool(out, in);
        }
        ASSERT_TRUE(rec.Errors().empty());
        const std::vector<Line> expected = ModelLines(input, tool.keyColumn);
        if (input.empty()) continue;

        // The table holds the same lines, in an order the comparison accepts.
        std::vector<Line> table;
        for (std::uint32_t i = 0; i < tool.Lines().count; ++i) {
            const LineEntry* e = tool.Lines().GetItem(i);
            table.push_back({e->offset, e->length, e->keyLength, e->keyStart});
        }
        std::vector<Line> a = table, b = expected;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        ASSERT_EQ(a, b);
        // Lines with equal keys keep their input order, in both directions.
        auto direction = [&](const Line& x, const Line& y) {
            const int c = ModelCompare(input, x, y);
            return tool.descending ? -c : c;
        };
        auto endsLine = [&](const Line& l) { return input[l.offset + l.length - 1] == '\n'; };
        std::vector<Line> withLineFeed, stable;
        std::copy_if(table.begin(), table.end(), std::back_inserter(withLineFeed), endsLine);
        std::copy_if(expected.begin(), expected.end(), std::back_inserter(stable), endsLine);
        std::stable_sort(stable.begin(), stable.end(),
                         [&](const Line& x, const Line& y) { return direction(x, y) < 0; });
        ASSERT_EQ(withLineFeed, stable);
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (endsLine(table[i])) continue;
            if (i > 0) {
                ASSERT_LE(direction(table[i - 1], table[i]), 0) << "before the last line";
            }
            if (i + 1 < table.size()) {
                ASSERT_LT(direction(table[i], table[i + 1]), 0) << "after the last line";
            }
        }
        // The bytes written follow from that order.
        const std::string written = ReadFile(out);
        ASSERT_EQ(written, ModelWrite(input, table, tool.unique != 0));
        // The sort by runs writes the same bytes, with runs of a few lines.
        if (threads == 1) {
            SetExternalSortSeam({true, 1 + static_cast<std::uint64_t>(round % 61)});
            WriteFile(out, "");
            report::RecordingReporter runs;
            {
                report::ScopedReporter installed(&runs);
                tool.RunTool(out, in);
            }
            SetExternalSortSeam({});
            platform::FailNextMappings(0);  // the hook's, which the runs do not take
            ASSERT_TRUE(runs.Errors().empty());
            ASSERT_EQ(ReadFile(out), written) << "by runs";
        }
      }
    }
    SetPhaseHook(previous);
    platform::FailNextMappings(0);
}

}  // namespace
}  // namespace velta::tools
