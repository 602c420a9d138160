// The tools and the pipeline when resources run out: a file size limit
// (RLIMIT_FSIZE) makes writes fall short, an address space limit (RLIMIT_AS)
// makes allocations and mappings fail, and an output directory that cannot
// be written to leaves no room for temporary files. Each failure is reported
// once, the run goes on or stops as it should, and no temporary file is left.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/pipeline.h"
#include "platform/codepage.h"
#include "report/recording.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "tools/grep.h"
#include "tools/merge.h"
#include "tools/sort.h"
#include "tools/workers.h"

namespace velta {
namespace {

using test::kSanitized;

// Child exit codes: 0 when the tool reported exactly `want` once and nothing
// else; 10 + the number of reports otherwise; 9 when the one report was
// another.
int ExpectOnly(const report::RecordingReporter& rec, unsigned want) {
    std::vector<std::string> errors = rec.Errors();
    if (!rec.Messages().empty()) return 8;
    if (errors.size() != 1) return 10 + static_cast<int>(errors.size());
    return errors[0] == report::LoadString(want) ? 0 : 9;
}

std::string Lines(std::size_t count, const char* stem) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%s %07zu\n", stem, (count - i) * 7919 % 1000003);
        s += line;
    }
    return s;
}

struct Tools {
    tools::SortTool sort;
    tools::MergeTool merge;
    tools::GrepTool grep;
    pipeline::ToolSet set;
    Tools() {
        set.byIndex[tools::kSort] = &sort;
        set.byIndex[tools::kMerge] = &merge;
        set.byIndex[tools::kGrep] = &grep;
        grep.pattern = "line";
    }
};

// Runs `order` through the pipeline in a child under a file size limit of
// `limit` bytes; the child's status tells whether the one report was that of
// a full disk and the result was not placed.
int RunLimited(const std::string& dir, const std::string& input, const std::string& mergeFile,
               pipeline::ToolOrder order, unsigned long long limit, bool unique) {
    return test::RunInChild(
        [&] {
            report::RecordingReporter rec;
            report::ScopedReporter installed(&rec);
            Tools t;
            t.merge.mergeFile = mergeFile;
            t.sort.unique = unique ? 1 : 0;
            platform::CodePage cp(0);
            std::string out = dir + "/out";
            if (!pipeline::CreateOutputFile(out)) return 7;
            pipeline::RunResult r = pipeline::RunPipeline(out, input, &order, t.set, cp);
            if (r.placed) return 6;
            // The one message names the temporary file that found no room.
            if (!rec.Messages().empty()) return 8;
            if (rec.Errors().size() != 1) return 10 + static_cast<int>(rec.Errors().size());
            return test::IsTempWriteFailure(rec.Errors()[0], dir, report::IDS_CAUSE_NO_ROOM) ? 0 : 9;
        },
        {{RLIMIT_FSIZE, limit}});
}

// Every tool's write that falls short is one "disk full", and the result does
// not replace the output: an existing one keeps its bytes, a new one is
// removed.
TEST(FileSizeLimit, EveryToolReportsDiskFullOnceAndPlacesNothing) {
    const std::string input = Lines(20000, "line");  // 280000 bytes
    const std::string mergeData = Lines(20000, "merged");
    struct Case {
        const char* what;
        pipeline::ToolOrder order;
        unsigned long long limit;
        bool unique = false;
    };
    const std::vector<Case> cases = {
        {"merge: the copy fits, the merge data does not", {1}, input.size() + 1000},
        {"grep", {2}, 100000},
        {"sort", {0}, 100000},
        {"sort with UNIQ", {0}, 100000, true},
    };
    for (const Case& c : cases) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (existing ? ", an existing output" : ", a new output"));
            test::TempDir dir;
            test::WriteFile(dir / "in", input);
            test::WriteFile(dir / "merge", mergeData);
            if (existing) test::WriteFile(dir / "out", "old\n");
            int status = RunLimited(dir.path(), dir / "in", dir / "merge", c.order, c.limit, c.unique);
            EXPECT_EQ(status, 0);
            if (existing) {
                EXPECT_EQ(test::ReadFile(dir / "out"), "old\n");
            } else {
                EXPECT_FALSE(test::FileExists(dir / "out"));
            }
            EXPECT_EQ(test::ReadFile(dir / "in"), input);
            EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
        }
    }
}

// A folder that cannot be written into is refused with the run request,
// before the output is touched. Should it become so after the check, no tool
// is called with no file to write to: the run stops with the message, the
// output stays as it was, and no temporary file is left.
TEST(UnwritableOutputDirectory, StopsTheRunBeforeAnyTool) {
    struct CountingTool : tools::Tool {
        int calls = 0;
        void RunTool(const std::string&, const std::string&) override { ++calls; }
    };
    test::TempDir dir;
    chmod(dir.path().c_str(), 0755);
    mkdir((dir / "out").c_str(), 0755);
    test::WriteFile(dir / "in", "b\na\n");
    test::WriteFile(dir / "out/r.txt", "old result\n");
    chmod((dir / "in").c_str(), 0644);
    chmod((dir / "out/r.txt").c_str(), 0666);
    chmod((dir / "out").c_str(), 0555);
    const std::string dirName = dir / "out";

    int status = test::RunInChild([&] {
        // Root writes anywhere; run as nobody so that the mode counts.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 5;
        report::RecordingReporter rec;
        report::ScopedReporter installed(&rec);
        CountingTool first, second, third;
        pipeline::ToolSet set;
        set.byIndex[0] = &first;
        set.byIndex[1] = &second;
        set.byIndex[2] = &third;
        platform::CodePage cp(0);
        std::string out = dirName + "/r.txt";
        if (pipeline::CheckRunRequest(dir / "in", out, cp)) return 4;
        if (rec.Messages() != std::vector<std::string>{report::FormatMessage(
                                  report::IDS_OUTPUT_FOLDER_LOCKED, dirName,
                                  report::LoadString(report::IDS_CAUSE_PERMISSION))})
            return 6;
        rec.Clear();
        if (!pipeline::CreateOutputFile(out)) return 3;
        pipeline::ToolOrder order{0, 1, 2};
        pipeline::RunResult r = pipeline::RunPipeline(out, dir / "in", &order, set, cp);
        if (first.calls + second.calls + third.calls != 0 || r.steps != 0) return 2;
        std::vector<std::string> errors = rec.Errors();
        if (errors.size() != 1 ||
            errors[0] != report::FormatMessage(report::IDS_TEMP_CREATE, dirName,
                                               report::LoadString(report::IDS_CAUSE_PERMISSION)))
            return 10 + static_cast<int>(errors.size());
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::ReadFile(dir / "out/r.txt"), "old result\n");
    EXPECT_EQ(test::ReadFile(dir / "in"), "b\na\n");
    EXPECT_TRUE(test::TempFilesIn(dir / "out").empty());

    // The same through velta-cli: the refusal on standard error, status 2.
    if (geteuid() == 0) return;  // velta-cli would run as root
    test::RunResult r = test::RunProgram({test::CliPath(), "-q", "in", "out/r.txt"}, {}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(report::FormatMessage(report::IDS_OUTPUT_FOLDER_LOCKED, "out",
                                               report::LoadString(report::IDS_CAUSE_PERMISSION))),
              std::string::npos);
    EXPECT_TRUE(test::TempFilesIn(dir / "out").empty());
}

// Allocates `size` bytes, writes them and frees them, in a way the compiler
// cannot leave out.
void* volatile g_allocated = nullptr;
void AllocateAndFree(std::size_t size) {
    void* p = std::malloc(size);
    if (p) std::memset(p, 1, size);
    g_allocated = p;
    std::free(g_allocated);
    g_allocated = nullptr;
}

// A block kept in use above freed ones, while a child runs.
void* volatile g_pinned = nullptr;

// A child limited to a few MB of room gets no more than that, whatever the
// process did before it was made: threads that allocated (as the workers of a
// parallel phase do) and ended, a large block allocated and freed, blocks
// freed between others still in use. Without
// that, the tests above would see a tool succeed on memory the earlier tests
// left behind.
TEST(AddressSpaceLimit, AChildGetsNoMoreThanItsRoom) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
    constexpr std::size_t kBlock = 1u << 20;
    constexpr unsigned long long kRoom = 4ull << 20;
    struct Case {
        const char* what;
        void (*before)();
        void (*after)() = nullptr;
    };
    const Case cases[] = {
        {"threads that allocated, all at once, and ended",
         [] {
             constexpr int kThreads = 4;
             std::latch together(kThreads);
             std::vector<std::thread> threads;
             for (int i = 0; i < kThreads; ++i)
                 threads.emplace_back([&together] {
                     together.arrive_and_wait();
                     AllocateAndFree(kBlock);
                 });
             for (std::thread& t : threads) t.join();
         }},
        {"a large block freed, after one larger still",
         [] {
             AllocateAndFree(std::size_t{24} << 20);
             AllocateAndFree(std::size_t{16} << 20);
         }},
        {"8 MB freed below a block still in use",
         [] {
             std::vector<void*> blocks(128);
             for (void*& b : blocks) b = std::malloc(64 << 10);
             g_pinned = std::malloc(64 << 10);
             for (void* b : blocks) std::free(b);
         },
         [] {
             std::free(g_pinned);
             g_pinned = nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        const int status = test::RunInChild([] {
            std::vector<void*> blocks;
            blocks.reserve(64);
            if (!test::LimitAddressSpace(kRoom)) return 100;
            while (blocks.size() < blocks.capacity()) {
                void* p = std::malloc(kBlock);
                if (!p) break;
                std::memset(p, 1, kBlock);
                blocks.push_back(p);
            }
            return static_cast<int>(blocks.size());  // the MB the child got
        });
        EXPECT_LE(status, static_cast<int>(kRoom / kBlock));
        if (c.after) c.after();
    }
}

// Under an address space limit: a sort whose line table cannot grow, and
// inputs too large to map, report "out of memory" once; the output stays
// empty; the pipeline goes on with the next tool.
TEST(AddressSpaceLimit, OutOfMemoryOnceAndTheOutputStaysEmpty) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
    struct Case {
        const char* what;
        int tool;
        std::size_t lines;          // input lines of 16 bytes
        unsigned long long headroom;  // address space granted above what is in use
    };
    // 4 M lines make a line table of 64 MB (and an input of 64 MB). The sort
    // goes by runs when the in-memory way does not fit; with 4 MB of room not
    // even a run's lines fit. With 16 MB of room the grep's input cannot be
    // mapped.
    const Case cases[] = {
        {"sort: no room even for a run", tools::kSort, 4u << 20, 4ull << 20},
        {"grep: the input cannot be mapped", tools::kGrep, 4u << 20, 16ull << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        {
            std::ofstream f(dir / "in", std::ios::binary);
            char line[17];
            for (std::size_t i = 0; i < c.lines; ++i) {
                std::snprintf(line, sizeof line, "%015zu\n", (i * 2654435761u) % 1000000007u);
                f.write(line, 16);
            }
        }
        int status = test::RunInChild([&] {
            report::RecordingReporter rec;
            report::ScopedReporter installed(&rec);
            Tools t;
            t.grep.pattern = "0";
            std::string out = dir / "out";
            test::WriteFile(out, "");
            if (!test::LimitAddressSpace(c.headroom)) return 5;
            t.set.byIndex[c.tool]->RunTool(out, dir / "in");
            return ExpectOnly(rec, report::IDS_NO_MEMORY);
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(test::ReadFile(dir / "out"), "");
        EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
    }
}

// Under an address space limit that the grep's one thread scans in, the
// default and larger thread counts scan too, with the same bytes: the
// workers are as many as their stacks and scratch find room for.
TEST(AddressSpaceLimit, ManyThreadsScanWhereOneThreadScans) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
    // 32 MB of lines of 32 digits, a third of them selected: more pieces
    // than eight threads scan, and many runs of selected lines in each.
    test::TempDir dir;
    {
        std::ofstream f(dir / "in", std::ios::binary);
        std::uint64_t x = 88172645463325252ull;
        char line[34];
        for (std::size_t i = 0; i < (std::size_t{1} << 20); ++i) {
            for (int k = 0; k < 32; ++k) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                line[k] = static_cast<char>('0' + x % 10);
            }
            line[32] = '\n';
            f.write(line, 33);
        }
    }
    std::string want;
    {
        test::WriteFile(dir / "out", "");
        report::RecordingReporter rec;
        report::ScopedReporter installed(&rec);
        Tools t;
        t.grep.pattern = "12";
        t.grep.RunTool(dir / "out", dir / "in");
        ASSERT_TRUE(rec.Errors().empty());
        want = test::ReadFile(dir / "out");
    }
    for (unsigned threads : {1u, 0u, 13u, 64u}) {
        SCOPED_TRACE(threads ? "threads " + std::to_string(threads) : std::string("threads of every core"));
        test::WriteFile(dir / "out", "");
        const int status = test::RunInChild([&] {
            report::RecordingReporter rec;
            report::ScopedReporter installed(&rec);
            Tools t;
            t.grep.pattern = "12";
            tools::SetThreadCount(threads);
            // Room for the mapped input and a few threads' stacks.
            if (!test::LimitAddressSpace(40ull << 20)) return 5;
            t.grep.RunTool(dir / "out", dir / "in");
            return rec.Errors().empty() ? 0 : 10 + static_cast<int>(rec.Errors().size());
        });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(test::ReadFile(dir / "out") == want);
    }
}

}  // namespace
}  // namespace velta
