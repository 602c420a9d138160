// A run in which a tool reports a failure, for each way a tool fails: out of
// memory, an input that cannot be had, an input shortened while it is read, a
// full disk, and a failure in the middle of a chain. The later tools still
// run, but the result never replaces the output: an existing output keeps
// its bytes, one that the run created is removed, no temporary file is left,
// and velta-cli ends with status 1.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/pipeline.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "report/names.h"
#include "report/recording.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "tools/grep.h"
#include "tools/guard.h"
#include "tools/merge.h"
#include "tools/sort.h"

namespace velta {
namespace {

using report::LoadString;

const std::string kOld = "the old output\n";

// Lines of 14 bytes in no order, none of them repeated.
std::string Lines(std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "line %07zu\n", (count - i) * 7919 % 1000003);
        s += line;
    }
    return s;
}

// 4 M lines of 16 bytes: a 64 MB input whose line table needs as much again.
void WriteLargeInput(const std::string& name) {
    std::ofstream f(name, std::ios::binary);
    char line[17];
    for (std::size_t i = 0; i < (4u << 20); ++i) {
        std::snprintf(line, sizeof line, "%015zu\n", (i * 2654435761u) % 1000000007u);
        f.write(line, 16);
    }
}

enum class Failure {
    OutOfMemory,  // the address space runs out before the sort has room for its lines
    Refused,      // the input cannot be had whole (too large, or not mappable)
    Shortened,    // another program shortens the input while the sort reads it
    FullDisk,     // a write falls short
};

struct Case {
    const char* what;
    pipeline::ToolOrder order;
    Failure failure;
    unsigned message;  // IDS_FILE_WRITE_FAILED: a temporary file in the output's folder, no room
};

// Whether `error` is the one message `message` (see Case) of a run whose
// temporary files are made in `folder`.
bool IsMessage(const std::string& error, unsigned message, const std::string& folder) {
    if (message == report::IDS_FILE_WRITE_FAILED)
        return test::IsTempWriteFailure(error, folder, report::IDS_CAUSE_NO_ROOM);
    if (message == report::IDS_INPUT_CHANGED)
        return error == report::FormatMessage(message, report::DisplayName(folder + "/in"));
    return error == LoadString(message);
}

// Runs the case in a child through the real tools; 0 when the run went
// through every step, reported exactly the one failure and placed nothing.
int RunFailing(const Case& c, const std::string& dir) {
    std::vector<test::Limit> limits;
    if (c.failure == Failure::FullDisk) limits.push_back({RLIMIT_FSIZE, 100000});
    return test::RunInChild(
        [&] {
            report::RecordingReporter rec;
            report::ScopedReporter installed(&rec);
            tools::SortTool sort;
            tools::MergeTool merge;
            tools::GrepTool grep;
            merge.mergeFile = dir + "/merge";
            grep.pattern = "line 00";
            pipeline::ToolSet set;
            set.byIndex[tools::kSort] = &sort;
            set.byIndex[tools::kMerge] = &merge;
            set.byIndex[tools::kGrep] = &grep;
            const std::string out = dir + "/out";
            if (!pipeline::CreateOutputFile(out)) return 1;
            switch (c.failure) {
            case Failure::OutOfMemory: {
                // Too little room even for the runs of a sort by runs.
                if (!test::LimitAddressSpace(4ull << 20)) return 5;
                break;
            }
            case Failure::Refused:
                platform::FailNextMappings(1);
                break;
            case Failure::Shortened:
                tools::SetPhaseHook([&](tools::ToolPhase phase) {
                    if (phase == tools::ToolPhase::SortMapped && ::truncate((dir + "/in").c_str(), 1000) != 0) std::abort();
                });
                break;
            case Failure::FullDisk:
                break;
            }
            const pipeline::RunResult r = pipeline::RunPipeline(out, dir + "/in", &c.order, set,
                                                                platform::CodePage(0));
            tools::SetPhaseHook({});
            if (r.placed) return 2;
            if (r.steps != static_cast<int>(c.order.size())) return 3;
            if (rec.Errors().size() != 1 || !IsMessage(rec.Errors()[0], c.message, dir)) return 4;
            return 0;
        },
        limits);
}

TEST(FailedRun, KeepsTheOldOutputOrLeavesNoNewOne) {
    const std::vector<Case> cases = {
        {"out of memory in the sort", {tools::kSort}, Failure::OutOfMemory, report::IDS_NO_MEMORY},
        {"the grep's input refused", {tools::kGrep}, Failure::Refused, report::IDS_NO_MEMORY},
        {"the input shortened during the sort", {tools::kSort}, Failure::Shortened,
         report::IDS_INPUT_CHANGED},
        {"a full disk in the sort", {tools::kSort}, Failure::FullDisk, report::IDS_FILE_WRITE_FAILED},
        {"merge,sort: the sort refuses the merged result", {tools::kMerge, tools::kSort},
         Failure::Refused, report::IDS_NO_MEMORY},
        {"sort,grep: the grep runs on what the sort left", {tools::kSort, tools::kGrep},
         Failure::FullDisk, report::IDS_FILE_WRITE_FAILED},
        {"sort,merge,grep: the later tools run on the shortened input's result",
         {tools::kSort, tools::kMerge, tools::kGrep}, Failure::Shortened, report::IDS_INPUT_CHANGED},
    };
    const std::string input = Lines(20000);  // 280000 bytes
    for (const Case& c : cases) {
        if (c.failure == Failure::OutOfMemory && test::kSanitized) continue;  // no RLIMIT_AS there
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (existing ? ", an existing output" : ", a new output"));
            test::TempDir dir;
            if (c.failure == Failure::OutOfMemory)
                WriteLargeInput(dir / "in");
            else
                test::WriteFile(dir / "in", input);
            test::WriteFile(dir / "merge", "merged\n");
            if (existing) test::WriteFile(dir / "out", kOld);
            EXPECT_EQ(RunFailing(c, dir.path()), 0);
            if (existing) {
                EXPECT_EQ(test::ReadFile(dir / "out"), kOld);
            } else {
                EXPECT_FALSE(test::FileExists(dir / "out"));
            }
            if (c.failure != Failure::Shortened && c.failure != Failure::OutOfMemory) {
                EXPECT_EQ(test::ReadFile(dir / "in"), input);
            }
            EXPECT_EQ(test::ReadFile(dir / "merge"), "merged\n");
            EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
        }
    }
}

// The same through velta-cli: the message on standard error, status 1.
TEST(FailedRun, VeltaCliExitsOneAndKeepsTheOutput) {
    struct CliCase {
        const char* what;
        std::vector<std::string> args;
        std::vector<test::Limit> limits;
        unsigned message;
        bool sparseInput;  // an input of 4 GiB and a byte, without data blocks
    };
    const std::vector<CliCase> cases = {
        {"a full disk", {"--order", "sort"}, {{RLIMIT_FSIZE, 100000}}, report::IDS_FILE_WRITE_FAILED, false},
        {"sort,grep: a full disk in the sort", {"--order", "sort,grep", "-e", "line 00"},
         {{RLIMIT_FSIZE, 100000}}, report::IDS_FILE_WRITE_FAILED, false},
        // Refused for its size, or past the address space the limit leaves.
        {"sort: an input of 4 GiB and more", {"--order", "sort"}, {{RLIMIT_AS, 1ull << 30}},
         report::IDS_NO_MEMORY, true},
        {"grep: an input of 4 GiB and more", {"--order", "grep", "-e", "line"}, {{RLIMIT_AS, 1ull << 30}},
         report::IDS_NO_MEMORY, true},
    };
    const std::string input = Lines(20000);
    for (const CliCase& c : cases) {
        if (c.sparseInput && test::kSanitized) continue;
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (existing ? ", an existing output" : ", a new output"));
            test::TempDir dir;
            if (c.sparseInput) {
                test::WriteFile(dir / "in", "b\na\n");
                ASSERT_EQ(::truncate((dir / "in").c_str(), (4ll << 30) + 1), 0);
            } else {
                test::WriteFile(dir / "in", input);
            }
            if (existing) test::WriteFile(dir / "out", kOld);
            std::vector<std::string> argv = {test::CliPath(), "-q", "--code-page", "0"};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            argv.push_back("in");
            argv.push_back("out");
            const test::RunResult r = test::RunProgram(argv, {"LC_ALL=C"}, dir.path(), c.limits);
            EXPECT_EQ(r.status, 1) << r.err;
            const std::string head = "velta-cli: ";
            ASSERT_TRUE(r.err.size() > head.size() && r.err.compare(0, head.size(), head) == 0 && r.err.back() == '\n')
                << r.err;
            EXPECT_TRUE(IsMessage(r.err.substr(head.size(), r.err.size() - head.size() - 1), c.message, "."))
                << r.err;
            if (existing) {
                EXPECT_EQ(test::ReadFile(dir / "out"), kOld);
            } else {
                EXPECT_FALSE(test::FileExists(dir / "out"));
            }
            EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
        }
    }
}

// To standard output, a failed run writes nothing there: no partial result.
TEST(FailedRun, VeltaCliWritesNoPartialResultToStandardOutput) {
    test::TempDir dir;
    test::WriteFile(dir / "in", Lines(20000));
    const test::RunResult r =
        test::RunProgram({test::CliPath(), "-q", "--code-page", "0", "--order", "sort", "in", "-"},
                         {"LC_ALL=C", "TMPDIR=" + dir.path()}, dir.path(), {{RLIMIT_FSIZE, 100000}});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string head = "velta-cli: ";
    ASSERT_TRUE(r.err.size() > head.size() && r.err.compare(0, head.size(), head) == 0 && r.err.back() == '\n')
        << r.err;
    EXPECT_TRUE(test::IsTempWriteFailure(r.err.substr(head.size(), r.err.size() - head.size() - 1), dir.path(),
                                         report::IDS_CAUSE_NO_ROOM))
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
}

}  // namespace
}  // namespace velta
