// Merges whose result passes 4 GiB: the merge file's copy lands across the
// 4 GiB mark (after an input whose end-of-file mark it overwrites), or it
// follows an input past 4 GiB; every byte goes to its true offset. The input and the merge file are sparse (a few bytes
// around holes), so making them takes no disk space, but the copies write
// the whole result (over 4 GiB) to disk: the test runs only when
// VELTA_LARGE_TESTS is set (.ci/run).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/recording.h"
#include "report/reporter.h"
#include "support/testutil.h"
#include "tools/merge.h"

namespace velta::tools {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t k4GiB = 4 * kGiB;

TEST(LargeInput, MergePast4GiB) {
    if (!std::getenv("VELTA_LARGE_TESTS")) GTEST_SKIP() << "set VELTA_LARGE_TESTS=1 to run it";
    const std::string inHead = "input head\n", inTail = "input tail\n", mergeHead = "merge head\n",
                      mergeTail = "merge tail\n", across = "across 4 GiB\n";
    struct Case {
        const char* name;
        std::uint64_t inputSize;  // ending in inTail
        bool mark;                // and then an end-of-file mark
        std::uint64_t mergeSize;
    };
    const Case cases[] = {
        {"the merge file's copy crosses 4 GiB", 5 * kGiB / 2 + 3, true, 7 * kGiB / 4},
        {"the input passes 4 GiB", k4GiB + 4099, false, 64 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string in = dir / "in", merge = dir / "merge", out = dir / "out";
        // The merge data begins at the input's end, or where its end-of-file
        // mark was.
        const std::uint64_t seam = c.mark ? c.inputSize - 1 : c.inputSize;
        const std::string end = c.mark ? "\x1A" : "";
        const std::uint64_t size = seam + c.mergeSize;
        ASSERT_GT(size, k4GiB);
        ASSERT_TRUE(test::WriteSparseFile(in, c.inputSize, {{0, inHead}, {seam - inTail.size(), inTail + end}}));
        std::vector<test::FilePiece> mergePieces = {{0, mergeHead}, {c.mergeSize - mergeTail.size(), mergeTail}};
        // Bytes of the merge file that land on both sides of 4 GiB.
        const std::uint64_t acrossAt = k4GiB - 5;
        if (acrossAt > seam) mergePieces.push_back({acrossAt - seam, across});
        ASSERT_TRUE(test::WriteSparseFile(merge, c.mergeSize, mergePieces));
        test::WriteFile(out, "old");

        report::RecordingReporter rec;
        {
            report::ScopedReporter installed(&rec);
            MergeTool tool;
            tool.mergeFile = merge;
            tool.RunTool(out, in);
        }
        EXPECT_EQ(rec.Errors(), std::vector<std::string>{});
        EXPECT_EQ(rec.WindowsOpen(), 0);

        EXPECT_EQ(std::filesystem::file_size(out), size);
        EXPECT_EQ(test::ReadAt(out, 0, inHead.size()), inHead);
        EXPECT_EQ(test::ReadAt(out, seam - inTail.size(), inTail.size() + mergeHead.size()), inTail + mergeHead)
            << "the merge data follows the input (over its end-of-file mark)";
        if (acrossAt > seam) {
            EXPECT_EQ(test::ReadAt(out, acrossAt - 8, 8 + across.size()), std::string(8, '\0') + across);
        }
        EXPECT_EQ(test::ReadAt(out, size - mergeTail.size(), mergeTail.size() + 1), mergeTail);
        // The files merged are as they were.
        EXPECT_EQ(std::filesystem::file_size(in), c.inputSize);
        EXPECT_EQ(std::filesystem::file_size(merge), c.mergeSize);
        EXPECT_EQ(test::ReadAt(in, seam - inTail.size(), inTail.size() + 2), inTail + end);
    }
}

}  // namespace
}  // namespace velta::tools
