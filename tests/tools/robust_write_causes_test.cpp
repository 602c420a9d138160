// A write that fails says why: a full disk, a folder that cannot be written
// into (gone, read-only, not the user's), or a write into it that failed
// otherwise; and a result that cannot be put in place is named only where it
// still exists, or said to be lost with its folder.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/pipeline.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "report/recording.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "support/tool_settings.h"
#include "support/threads.h"
#include "tools/grep.h"
#include "tools/guard.h"
#include "tools/merge.h"
#include "tools/sort.h"
#include "tools/sort_external.h"

namespace velta {
namespace {

using platform::WriteFailure;
using report::FormatMessage;
using report::LoadString;
using tools::ToolPhase;

// Turns the write seam on for the scope (at once, or from `phase` on).
class FailingWrites {
public:
    explicit FailingWrites(WriteFailure cause) { platform::FailWritesWith(cause); }
    FailingWrites(WriteFailure cause, ToolPhase phase) {
        previous_ = tools::SetPhaseHook([=](ToolPhase p) {
            if (p == phase) platform::FailWritesWith(cause);
        });
        hooked_ = true;
    }
    ~FailingWrites() {
        platform::FailWritesWith(WriteFailure::None);
        if (hooked_) tools::SetPhaseHook(std::move(previous_));
    }

private:
    tools::PhaseHook previous_;
    bool hooked_ = false;
};

// Calls `action` once at `phase`, for the scope.
class AtPhase {
public:
    AtPhase(ToolPhase phase, std::function<void()> action) {
        previous_ = tools::SetPhaseHook([phase, action = std::move(action), done = false](ToolPhase p) mutable {
            if (p != phase || done) return;
            done = true;
            action();
        });
    }
    ~AtPhase() { tools::SetPhaseHook(std::move(previous_)); }

private:
    tools::PhaseHook previous_;
};

// The tools, the grep looking for "line".
struct Tools : test::RunnableTools {
    explicit Tools(const std::string& mergeFile) : RunnableTools(mergeFile, "line") {}
};

// The cause text of each cause the seam gives.
unsigned CauseOf(WriteFailure cause) {
    switch (cause) {
    case WriteFailure::NoRoom: return report::IDS_CAUSE_NO_ROOM;
    case WriteFailure::Folder: return report::IDS_CAUSE_READ_ONLY;
    case WriteFailure::File: return report::IDS_CAUSE_IO;
    case WriteFailure::TooManyFiles: return report::IDS_CAUSE_TOO_MANY_FILES;
    case WriteFailure::None:
    case WriteFailure::Replaced: break;
    }
    return 0;
}

// Each tool, each cause the kernel may give: the message names the cause
// and the output, or its folder where that cannot be written into.
TEST(WriteCauses, EachToolSaysWhyItsWriteFailed) {
    struct Case {
        const char* what;
        int tool;
        bool fromMergeData;  // the seam starts once the merge file is open
        WriteFailure cause;
        unsigned message;    // 0: the folder's message of the cause
    };
    const Case cases[] = {
        {"sort, a full disk", tools::kSort, false, WriteFailure::NoRoom, report::IDS_FILE_WRITE_FAILED},
        {"sort, a read-only folder", tools::kSort, false, WriteFailure::Folder, report::IDS_FOLDER_NOT_WRITABLE},
        {"sort, an input/output error", tools::kSort, false, WriteFailure::File, report::IDS_FILE_WRITE_FAILED},
        {"grep, a full disk", tools::kGrep, false, WriteFailure::NoRoom, report::IDS_FILE_WRITE_FAILED},
        {"grep, a read-only folder", tools::kGrep, false, WriteFailure::Folder, report::IDS_FOLDER_NOT_WRITABLE},
        {"grep, an input/output error", tools::kGrep, false, WriteFailure::File, report::IDS_FILE_WRITE_FAILED},
        {"merge's copy, a full disk", tools::kMerge, false, WriteFailure::NoRoom, report::IDS_COPY_FAILED_NAMED},
        {"merge's copy, a read-only folder", tools::kMerge, false, WriteFailure::Folder,
         report::IDS_FOLDER_NOT_WRITABLE},
        {"merge's copy, an input/output error", tools::kMerge, false, WriteFailure::File, report::IDS_FILE_WRITE_FAILED},
        {"merge data, a full disk", tools::kMerge, true, WriteFailure::NoRoom, report::IDS_FILE_WRITE_FAILED},
        {"merge data, a read-only folder", tools::kMerge, true, WriteFailure::Folder,
         report::IDS_FOLDER_NOT_WRITABLE},
        {"merge data, an input/output error", tools::kMerge, true, WriteFailure::File, report::IDS_FILE_WRITE_FAILED},
        {"sort, no descriptor left", tools::kSort, false, WriteFailure::TooManyFiles, report::IDS_TOO_MANY_FILES},
        {"grep, no descriptor left", tools::kGrep, false, WriteFailure::TooManyFiles, report::IDS_TOO_MANY_FILES},
        {"merge's copy, no descriptor left", tools::kMerge, false, WriteFailure::TooManyFiles,
         report::IDS_TOO_MANY_FILES},
        {"merge data, no descriptor left", tools::kMerge, true, WriteFailure::TooManyFiles,
         report::IDS_TOO_MANY_FILES},
    };
    test::TempDir dir;
    ::mkdir((dir / "out").c_str(), 0755);
    test::WriteFile(dir / "in", "line b\nline a\n");
    test::WriteFile(dir / "merge", "merged\n");
    const std::string out = dir / "out/result";
    for (const Case& c : cases) {
      // The sort's writing and the grep's scan with workers too, on pieces
      // of a line; a write that a worker made fails with the same cause.
      for (unsigned threads : test::kThreadCounts) {
        for (bool once : {false, true}) {
            if (once && (c.tool != tools::kSort || threads == 1)) continue;
            SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads) +
                         (once ? ", writes fail once the output is made" : ""));
            test::ScopedThreads scopedThreads(threads, {1, 1});
            test::WriteFile(out, "");
            report::RecordingReporter rec;
            report::ScopedReporter installed(&rec);
            Tools t(dir / "merge");
            {
                std::unique_ptr<FailingWrites> failing =
                    c.fromMergeData ? std::make_unique<FailingWrites>(c.cause, ToolPhase::MergeOpened)
                    : once          ? std::make_unique<FailingWrites>(c.cause, ToolPhase::SortWriting)
                                    : std::make_unique<FailingWrites>(c.cause);
                t.set.byIndex[c.tool]->RunTool(out, dir / "in");
            }
            const std::string cause = LoadString(CauseOf(c.cause));
            const std::string expected =
                c.message == report::IDS_FOLDER_NOT_WRITABLE ? FormatMessage(c.message, dir / "out", cause)
                : c.message == report::IDS_FILE_WRITE_FAILED ? FormatMessage(c.message, out, cause)
                : c.message == report::IDS_COPY_FAILED_NAMED
                    ? FormatMessage(c.message, dir / "in", out) + "\n" + cause
                    : LoadString(c.message);
            EXPECT_EQ(rec.Errors(), std::vector<std::string>{expected});
            EXPECT_EQ(rec.WindowsOpen(), 0);
        }
      }
    }
}

// Turns the temporary-file seam on for the scope.
class FailingTempFiles {
public:
    explicit FailingTempFiles(WriteFailure cause) { platform::FailTempFilesWith(cause); }
    ~FailingTempFiles() { platform::FailTempFilesWith(WriteFailure::None); }
};

// A temporary file that cannot be made names the folder and the cause: the
// run's result of a step, the copy of a stream input, the sort's run files
// (in the output's folder, then in $TMPDIR; the last one tried is named).
// No tool runs without one and the output keeps its bytes.
TEST(WriteCauses, ATemporaryFileNotMadeSaysWhy) {
    enum class Where { Step, StreamCopy, RunFile };
    struct Case {
        const char* what;
        Where where;
        WriteFailure cause;
    };
    const Case cases[] = {
        {"a step's result, a full disk", Where::Step, WriteFailure::NoRoom},
        {"a step's result, a read-only folder", Where::Step, WriteFailure::Folder},
        {"a step's result, an input/output error", Where::Step, WriteFailure::File},
        {"a stream's copy, a full disk", Where::StreamCopy, WriteFailure::NoRoom},
        {"a stream's copy, a read-only folder", Where::StreamCopy, WriteFailure::Folder},
        {"a sort's run file, a full disk", Where::RunFile, WriteFailure::NoRoom},
        {"a sort's run file, an input/output error", Where::RunFile, WriteFailure::File},
    };
    std::string input;
    for (int i = 0; i < 4000; ++i) input += "line " + std::to_string((i * 7919) % 4000) + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        ::mkdir((dir / "out").c_str(), 0755);
        test::WriteFile(dir / "in", input);
        const std::string out = dir / "out/result";
        test::WriteFile(out, "old\n");
        report::RecordingReporter rec;
        report::ScopedReporter installed(&rec);
        Tools t(dir / "merge");
        const pipeline::ToolOrder order{tools::kSort};
        // /proc/self/cmdline has no size: the run copies it first.
        const std::string from = c.where == Where::StreamCopy ? "/proc/self/cmdline" : dir / "in";
        ASSERT_TRUE(pipeline::CreateOutputFile(out));
        pipeline::RunResult r;
        {
            tools::SetExternalSortSeam({c.where == Where::RunFile, 256});
            std::unique_ptr<FailingTempFiles> failing;
            AtPhase runs(ToolPhase::SortMapped, [&] {
                if (c.where == Where::RunFile) failing = std::make_unique<FailingTempFiles>(c.cause);
            });
            if (c.where != Where::RunFile) failing = std::make_unique<FailingTempFiles>(c.cause);
            r = pipeline::RunPipeline(out, from, &order, t.set, platform::CodePage(0));
            tools::SetExternalSortSeam({false, 0});
        }
        const std::string folder = c.where == Where::RunFile ? platform::TempDirectory() : dir / "out";
        EXPECT_EQ(rec.Errors(), std::vector<std::string>{FormatMessage(report::IDS_TEMP_CREATE, folder,
                                                                       LoadString(CauseOf(c.cause)))});
        EXPECT_FALSE(r.placed);
        EXPECT_EQ(r.steps, c.where == Where::RunFile ? 1 : 0);
        EXPECT_EQ(test::ReadFile(out), "old\n");
        EXPECT_TRUE(test::TempFilesIn(dir / "out").empty());
    }
}

// The result that cannot replace the output: the message says why, then
// where the result is; the output keeps its bytes.
TEST(WriteCauses, AResultNotPlacedSaysWhyAndWhereItIs) {
    const WriteFailure causes[] = {WriteFailure::NoRoom, WriteFailure::Folder, WriteFailure::File};
    for (const WriteFailure cause : causes) {
        SCOPED_TRACE(LoadString(CauseOf(cause)));
        test::TempDir dir;
        test::WriteFile(dir / "in", "line b\nline a\n");
        const std::string out = dir / "result";
        test::WriteFile(out, "old\n");
        report::RecordingReporter rec;
        report::ScopedReporter installed(&rec);
        Tools t(dir / "merge");
        const pipeline::ToolOrder order{tools::kSort};
        ASSERT_TRUE(pipeline::CreateOutputFile(out));
        pipeline::RunResult r;
        {
            pipeline::RunPointHook previous = pipeline::SetRunPointHook([cause](pipeline::RunPoint point, int) {
                if (point == pipeline::RunPoint::PlacementHeld) platform::FailWritesWith(cause);
            });
            r = pipeline::RunPipeline(out, dir / "in", &order, t.set, platform::CodePage(0));
            platform::FailWritesWith(WriteFailure::None);
            pipeline::SetRunPointHook(std::move(previous));
        }
        EXPECT_FALSE(r.placed);
        ASSERT_FALSE(r.leftOver.empty());
        EXPECT_EQ(test::ReadFile(r.leftOver), "line a\nline b\n");
        EXPECT_EQ(rec.Errors(), std::vector<std::string>{FormatMessage(report::IDS_MOVE_FAILED, out,
                                                                       LoadString(CauseOf(cause))) +
                                                         "\n" + FormatMessage(report::IDS_RESULT_KEPT_IN, r.leftOver)});
        EXPECT_EQ(test::ReadFile(out), "old\n");
        platform::DeleteFile(r.leftOver);
    }
}

// A process that may open only a few more files (ulimit -n): a tool whose
// input or output, and a run whose temporary file, finds no descriptor says
// that too many files are open; the sort by runs merges no more runs at
// once than it may open and ends with the bytes of the sort in memory.
TEST(WriteCauses, NoFileDescriptorLeft) {
    // The sanitisers' runtime opens files of its own to start a thread and to
    // check a call through a base class: in a process that may open no more
    // it fails where the program does not.
    if (test::kSanitized) GTEST_SKIP() << "the sanitisers' runtime needs descriptors of its own";
    struct Case {
        const char* what;
        int more;                 // descriptors the child may still open
        bool pipeline;            // through RunPipeline, else the tool alone
        int tool;
        std::uint64_t runBytes;   // the sort by runs, of runs this large
        bool sorted;              // else too many files
    };
    const Case cases[] = {
        {"sort: the output", 1, false, tools::kSort, 0, false},
        {"grep: the output", 1, false, tools::kGrep, 0, false},
        {"merge: the copy of the input", 1, false, tools::kMerge, 0, false},
        {"the pipeline's temporary file", 0, true, tools::kSort, 0, false},
        {"sort by runs: too few to merge two runs", 2, false, tools::kSort, 256, false},
        {"sort by runs: a few, many runs", 6, false, tools::kSort, 256, true},
    };
    std::string input;
    for (int i = 0; i < 4000; ++i) input += "line " + std::to_string((i * 7919) % 4000) + "\n";
    test::TempDir dir;
    test::WriteFile(dir / "in", input);
    test::WriteFile(dir / "merge", "merged\n");
    const std::string out = dir / "out";
    std::string sorted;
    {
        test::WriteFile(out, "");
        report::RecordingReporter rec;
        report::ScopedReporter installed(&rec);
        Tools t(dir / "merge");
        t.sort.RunTool(out, dir / "in");
        ASSERT_TRUE(rec.Errors().empty());
        sorted = test::ReadFile(out);
    }
    const std::string tooMany = LoadString(report::IDS_TOO_MANY_FILES);
    for (const Case& c : cases) {
      for (unsigned threads : test::kThreadCounts) {
        SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
        test::ScopedThreads scopedThreads(threads, {1024, 64});
        test::WriteFile(out, "");
        const int status = test::RunInChild([&] {
            report::RecordingReporter rec;
            report::ScopedReporter installed(&rec);
            Tools t(dir / "merge");
            tools::SetExternalSortSeam({c.runBytes != 0, c.runBytes});
            const pipeline::ToolOrder order{c.tool};
            if (c.pipeline && !pipeline::CreateOutputFile(out)) return 3;
            if (!test::LimitOpenFiles(c.more)) return 4;
            if (c.pipeline)
                pipeline::RunPipeline(out, dir / "in", &order, t.set, platform::CodePage(0));
            else
                t.set.byIndex[c.tool]->RunTool(out, dir / "in");
            const std::vector<std::string> want = c.sorted ? std::vector<std::string>{}
                                                           : std::vector<std::string>{tooMany};
            return rec.Errors() == want ? 0 : 10 + static_cast<int>(rec.Errors().size());
        });
        EXPECT_EQ(status, 0);
        if (c.sorted) {
            EXPECT_TRUE(test::ReadFile(out) == sorted);
        }
        EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
      }
    }
}

// The output's folder removed during a run: a tool that has still to open
// its output says that the folder cannot be written (not that the disk is
// full); a result made in a file that was open already is lost with the
// folder, and the message says so rather than naming a file that is gone.
TEST(WriteCauses, TheOutputsFolderRemovedDuringTheRun) {
    struct Case {
        const char* what;
        pipeline::ToolOrder order;
        ToolPhase phase;
        bool resultLost;  // else the tool's write fails
        bool nextStep;    // a later step then has no folder for its file
    };
    const Case cases[] = {
        {"sort, before it writes", {tools::kSort}, ToolPhase::SortSorted, false, false},
        {"grep, before it writes", {tools::kGrep}, ToolPhase::GrepMapped, false, false},
        {"sort,grep: the sort, before it writes", {tools::kSort, tools::kGrep}, ToolPhase::SortSorted, false, true},
        {"sort, its output mapped", {tools::kSort}, ToolPhase::SortWriting, true, false},
        {"merge, its output open", {tools::kMerge}, ToolPhase::MergeOpened, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string outDir = dir / "out";
        ::mkdir(outDir.c_str(), 0755);
        test::WriteFile(dir / "in", "line b\nline a\n");
        test::WriteFile(dir / "merge", "merged\n");
        const std::string out = outDir + "/result.txt";
        report::RecordingReporter rec;
        report::ScopedReporter installed(&rec);
        Tools t(dir / "merge");
        ASSERT_TRUE(pipeline::CreateOutputFile(out));
        pipeline::RunResult r;
        {
            AtPhase removal(c.phase, [&] { std::filesystem::remove_all(outDir); });
            r = pipeline::RunPipeline(out, dir / "in", &c.order, t.set, platform::CodePage(0));
        }
        EXPECT_FALSE(r.placed);
        EXPECT_TRUE(r.leftOver.empty());
        const std::string gone = LoadString(report::IDS_CAUSE_NOT_FOUND);
        std::vector<std::string> expected{c.resultLost ? FormatMessage(report::IDS_RESULT_LOST, outDir)
                                                       : FormatMessage(report::IDS_FOLDER_NOT_WRITABLE, outDir, gone)};
        if (c.nextStep) expected.push_back(FormatMessage(report::IDS_TEMP_CREATE, outDir, gone));
        EXPECT_EQ(rec.Errors(), expected);
        EXPECT_FALSE(test::FileExists(outDir));
        EXPECT_EQ(platform::RegisteredCleanupFiles(), 0);
        EXPECT_EQ(test::ReadFile(dir / "in"), "line b\nline a\n");
    }
}

// A file system that turns read-only during the sort (a tmpfs remounted,
// where the tests may mount): the sort says that the folder cannot be
// written, and the old output keeps its bytes.
TEST(WriteCauses, AFileSystemThatTurnsReadOnly) {
    test::SmallFilesystem fs(1 << 20);
    if (!fs.ok()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    test::TempDir dir;
    test::WriteFile(dir / "in", "line b\nline a\n");
    test::WriteFile(fs / "result.txt", "old\n");
    report::RecordingReporter rec;
    report::ScopedReporter installed(&rec);
    Tools t(dir / "merge");
    ASSERT_TRUE(pipeline::CreateOutputFile(fs / "result.txt"));
    const pipeline::ToolOrder order{tools::kSort};
    bool remounted = false;
    {
        AtPhase readOnly(ToolPhase::SortSorted, [&] {
            remounted = ::mount(nullptr, fs.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        });
        pipeline::RunPipeline(fs / "result.txt", dir / "in", &order, t.set, platform::CodePage(0));
    }
    if (!remounted) GTEST_SKIP() << "the tmpfs cannot be remounted read-only here";
    ASSERT_EQ(::mount(nullptr, fs.path().c_str(), nullptr, MS_REMOUNT, nullptr), 0);
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{FormatMessage(report::IDS_FOLDER_NOT_WRITABLE, fs.path(),
                                                                   LoadString(report::IDS_CAUSE_READ_ONLY))});
    EXPECT_EQ(test::ReadFile(fs / "result.txt"), "old\n");
}

}  // namespace
}  // namespace velta
