// The sort against the model of its rules (support/sort_model.h), on random
// inputs: the lines and keys of the table, their order, and the bytes
// written from the table's order; the same for every thread count and by
// runs.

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
#include "support/sort_model.h"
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

using Line = test::SortModel::Line;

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
        std::string input = round % 3 == 0 ? RandomBytes(rng) : RandomLines(rng);
        SortTool tool;
        // Every fifth input by the UTF-8 rule; the bytes of a byte order mark
        // before every seventh: a mark by the UTF-8 rule, a line's own bytes
        // by the other.
        tool.codePage = platform::CodePage(round % 5 == 0 ? 65001 : 0);
        if (round % 7 == 0) input = "\xEF\xBB\xBF" + input;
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
                                        << tool.unique << " slow " << slow << " threads " << threads
                                        << " code page " << tool.codePage.Id());
        test::ScopedThreads scoped(threads);
        WriteFile(out, "");
        report::RecordingReporter rec;
        {
            report::ScopedReporter installed(&rec);
            tool.RunTool(out, in);
        }
        ASSERT_TRUE(rec.Errors().empty());
        if (input.empty()) continue;
        const test::SortModel model(input, {.keyColumn = tool.keyColumn,
                                            .descending = tool.descending != 0,
                                            .unique = tool.unique != 0,
                                            .codePage = tool.codePage.Id()});

        // The table holds the input's lines, in an order the model allows
        // (lines with equal keys keep their input order, in both
        // directions).
        std::vector<Line> table;
        for (std::uint32_t i = 0; i < tool.Lines().count; ++i) {
            const LineEntry* e = tool.Lines().GetItem(i);
            table.push_back({e->offset, e->length, e->keyLength, e->keyStart});
        }
        ASSERT_EQ(model.CheckOrder(table), "");
        // The bytes written follow from that order.
        const std::string written = ReadFile(out);
        ASSERT_EQ(written, model.Write(table));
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
