// Lines with equal keys keep their input order, ascending and descending,
// for every thread count: many equal keys behind differing line starts,
// against the sort model.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/recording.h"
#include "report/reporter.h"
#include "support/sort_model.h"
#include "support/testutil.h"
#include "support/threads.h"
#include "tools/sort.h"

namespace velta::tools {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// `count` lines "NNNNNN " + one of a few keys: the line number in front of
// the key column, so that lines with equal keys differ and their order
// shows. Keys share long prefixes and some are prefixes of others; some
// lines end before the key column.
std::vector<std::string> NumberedKeys(std::size_t count, std::mt19937& rng) {
    static const char* const keys[] = {"abcdefghijklmnopqrstu", "abcdefghijklmnopqrstv", "abcdefgh",
                                       "abcdefghi",             "b",                     "abcdefgh\tx",
                                       "",                      "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"};
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        n = std::string(6 - n.size(), '0') + n;
        const unsigned pick = rng() % std::size(keys);
        // A line without its space ends before the key column.
        lines.push_back(pick == 6 && rng() % 2 ? n + "\n" : n + " " + keys[pick] + "\n");
    }
    return lines;
}

TEST(SortStable, EqualKeysKeepTheirInputOrder) {
    std::mt19937 rng(16);
    const std::vector<std::string> lines = NumberedKeys(60000, rng);
    std::string input;
    for (const std::string& l : lines) input += l;
    TempDir dir;
    WriteFile(dir / "in", input);
    for (int descending = 0; descending < 2; ++descending) {
        const std::string expected =
            test::SortModel(input, {.keyColumn = 8, .descending = descending != 0}).Outputs().front();
        for (unsigned threads : test::kThreadCounts) {
            SCOPED_TRACE(testing::Message() << "descending " << descending << " threads " << threads);
            test::ScopedThreads scoped(threads, {4096, 1024});
            SortTool tool;
            tool.keyColumn = 8;
            tool.descending = descending;
            WriteFile(dir / "out", "");
            report::RecordingReporter rec;
            {
                report::ScopedReporter installed(&rec);
                tool.RunTool(dir / "out", dir / "in");
            }
            EXPECT_TRUE(rec.Errors().empty());
            const std::string got = ReadFile(dir / "out");
            const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
            EXPECT_TRUE(differ.first == got.end() && differ.second == expected.end())
                << "first difference at byte " << (differ.first - got.begin()) << " of " << expected.size();
        }
    }
}

}  // namespace
}  // namespace velta::tools
