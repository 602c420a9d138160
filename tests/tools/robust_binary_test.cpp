// Binary input through all three tools and velta-cli: every byte value, zero
// bytes, no line feed at all, a lone end-of-file mark. Nothing crashes,
// nothing is reported, nothing is lost.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/grep_model.h"
#include "support/merge_model.h"
#include "support/sort_model.h"
#include "support/testutil.h"

namespace velta {
namespace {

struct BinaryInput {
    const char* what;
    std::string bytes;
};

// The inputs are the same on every run, since mt19937 gives a fixed sequence for a given seed. The
// random text is 300000 bytes long; the version without line feeds has each one changed to 'x', so
// it is a single line of that length.
std::vector<BinaryInput> BinaryInputs() {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string reversed(all.rbegin(), all.rend());
    std::mt19937 rng(1234);
    std::string noise(300000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    std::string noLineFeed = noise;
    std::replace(noLineFeed.begin(), noLineFeed.end(), '\n', 'x');
    // Where a literal holds zero bytes its length is given, 7 in the row with line feeds; without
    // it that string would end at its first byte and be empty.
    return {
        {"every byte value in order", all},
        {"every byte value backwards", reversed},
        {"every byte value, many times", all + all + reversed + all},
        {"zero bytes only", std::string(5000, '\0')},
        {"zero bytes and line feeds", std::string("\0\n\0\0\n\n\0", 7)},
        {"no line feed at all", noLineFeed},
        {"random bytes", noise},
        {"a single 0x1A", "\x1a"},
        {"two 0x1A", "\x1a\x1a"},
        {"a single line feed", "\n"},
        {"a single zero byte", std::string(1, '\0')},
        {"lead bytes at the end", "abc\n\x82"},
        {"0x1A after a line feed", "a\n\x1a"},
    };
}

class BinaryThroughCli : public ::testing::Test {
protected:
    // The options that the runs share come first. The names "in", "m" and "out" are relative, so
    // the program is started in the test's own directory.
    test::RunResult Run(const std::vector<std::string>& args, const std::string& codePage) {
        std::vector<std::string> argv = {test::CliPath(), "-q", "--code-page", codePage};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::RunProgram(argv, {"LC_ALL=C"}, dir.path());
    }
    test::TempDir dir;
};

TEST_F(BinaryThroughCli, EveryToolTakesItUnharmed) {
    for (const BinaryInput& input : BinaryInputs()) {
        for (const std::string cp : {"0", "932"}) {
            SCOPED_TRACE(std::string(input.what) + ", code page " + cp);
            const auto codePage = static_cast<unsigned>(std::stoul(cp));
            test::WriteFile(dir / "in", input.bytes);
            // The merge file holds the same bytes as the input, so they are checked both at the
            // start of the output and after the seam. For a lone 0x1A the merge file's byte takes
            // the place of the input's, and one byte comes out.
            test::WriteFile(dir / "m", input.bytes);

            // Merge: exactly the two files, less a final 0x1A of the first
            // when the second has data.
            test::RunResult r = Run({"--order", "merge", "-m", "m", "in", "out"}, cp);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(test::ReadFile(dir / "out") ==
                        test::MergeModel(codePage, input.bytes, input.bytes));

            // Grep: the lines holding the pattern, case ignored, or with
            // invert the others.
            for (const bool invert : {false, true}) {
                r = Run(invert ? std::vector<std::string>{"--order", "grep", "-v", "-e", "a", "in", "out"}
                               : std::vector<std::string>{"--order", "grep", "-e", "a", "in", "out"},
                        cp);
                EXPECT_EQ(r.status, 0) << r.err;
                const test::GrepModel model(codePage, "a", {.invert = invert});
                EXPECT_TRUE(test::ReadFile(dir / "out") == model.Select(input.bytes)) << "invert " << invert;
            }

            // Sort: what the sort model allows.
            const struct {
                const char* flag;
                test::SortOptions options;
            } sorts[] = {{"-k1", {.keyColumn = 1}},
                         {"-r", {.descending = true}},
                         {"-u", {.unique = true}},
                         {"-k7", {.keyColumn = 7}}};
            for (const auto& sort : sorts) {
                SCOPED_TRACE(sort.flag);
                r = Run({"--order", "sort", sort.flag, "in", "out"}, cp);
                EXPECT_EQ(r.status, 0) << r.err;
                const std::string out = test::ReadFile(dir / "out");
                // The model is asked whether it allows this output, instead of giving one text to
                // compare with.
                EXPECT_TRUE(test::SortModel(input.bytes, sort.options).MayWrite(out))
                    << out.size() << " bytes out of " << input.bytes.size();
            }

            // All three in a row, twice.
            r = Run({"--order", "sort,grep,merge,sort,merge,grep", "-e", "a", "-m", "m", "-u", "in",
                     "out"},
                    cp);
            // The contents of this last output are not compared. The checks are that six steps in
            // a row end with status 0 and an empty error output, that the input is unchanged, and
            // that no temporary file is left behind.
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(test::ReadFile(dir / "in") == input.bytes);
            EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
        }
    }
}

}  // namespace
}  // namespace velta
