// A temporary file whose name someone else swaps for a link between its
// creation and its use, as another user who may write into the output's
// folder could: through the platform's seam, right after the creation, so
// that no race decides. The link's target is never written, and the run
// either fails with that cause and keeps the old output, or goes on through
// the file's own descriptor and places a sound result.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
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
#include "tools/merge.h"
#include "tools/sort.h"
#include "tools/sort_external.h"

namespace velta {
namespace {

using report::FormatMessage;

const std::string kInput = "line c\nline a\nline b\n";
const std::string kOldOutput = "the old output\n";
const std::string kPrecious = "precious, not the run's\n";

// Swaps the `nth` temporary file made from now on (1 the first) for a link
// to `target`, for the scope; `swapped` is the name it swapped.
class SwapTempFile {
public:
    SwapTempFile(int nth, std::string target) {
        platform::OnTempFileCreated([this, nth, target = std::move(target)](const std::string& name) {
            if (++count_ != nth) return;
            swapped = name;
            ASSERT_EQ(::unlink(name.c_str()), 0);
            ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
        });
    }
    ~SwapTempFile() { platform::OnTempFileCreated({}); }
    std::string swapped;

private:
    int count_ = 0;
};

bool IsLink(const std::string& name) {
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The tools, the grep looking for "line".
struct Tools : test::RunnableTools {
    explicit Tools(const std::string& mergeFile) : RunnableTools(mergeFile, "line") {}
};

struct Case {
    const char* what;
    pipeline::ToolOrder order;
    bool byRuns;
    int nth;      // the temporary file swapped, 1 the first
    bool placed;  // the run goes on through its own descriptors
    std::string input = {};  // in.txt when empty
};

const std::string kSorted = "line a\nline b\nline c\n";

// One case in `dir`, whose files it makes: the user's own file outside the
// output's folder is the link's target.
void RunSwapped(const Case& c, const std::string& dir) {
    ASSERT_EQ(::mkdir((dir + "/out").c_str(), 0777), 0);
    ::chmod((dir + "/out").c_str(), 0777);  // anyone may write into it
    test::WriteFile(dir + "/in.txt", kInput);
    test::WriteFile(dir + "/m.txt", "merged\n");
    test::WriteFile(dir + "/victim", kPrecious);
    ::chmod((dir + "/victim").c_str(), 0644);
    const std::string output = dir + "/out/result.txt";
    test::WriteFile(output, kOldOutput);
    tools::SetExternalSortSeam({c.byRuns, c.byRuns ? 8u : 0u});
    test::ScopedThreads threads(1);

    Tools tools(dir + "/m.txt");
    report::RecordingReporter rec;
    pipeline::RunResult r;
    std::string swapped;
    {
        report::ScopedReporter installed(&rec);
        SwapTempFile swap(c.nth, dir + "/victim");
        const std::string input = c.input.empty() ? dir + "/in.txt" : c.input;
        r = pipeline::RunPipeline(output, input, &c.order, tools.set, platform::CodePage(65001));
        swapped = swap.swapped;
    }
    tools::SetExternalSortSeam({false, 0});
    ASSERT_FALSE(swapped.empty()) << "no temporary file was swapped";

    EXPECT_EQ(test::ReadFile(dir + "/victim"), kPrecious);
    struct stat st;
    ASSERT_EQ(::stat((dir + "/victim").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "the link's target was given the result's mode";
    EXPECT_EQ(r.placed, c.placed) << testing::PrintToString(rec.Errors());
    if (c.placed) {
        EXPECT_TRUE(rec.Errors().empty()) << testing::PrintToString(rec.Errors());
        EXPECT_EQ(test::ReadFile(output), kSorted);
    } else {
        EXPECT_EQ(rec.Errors(), std::vector<std::string>{FormatMessage(report::IDS_TEMP_REPLACED, swapped)});
        EXPECT_EQ(test::ReadFile(output), kOldOutput);
        EXPECT_TRUE(r.leftOver.empty());
    }
    EXPECT_FALSE(IsLink(output)) << "the link was placed as the output";
    // The link is not the run's to remove; nothing of the run is left.
    EXPECT_TRUE(IsLink(swapped));
    EXPECT_EQ(test::TempFilesIn(platform::FolderOf(swapped)), std::vector<std::string>{test::Base(swapped)});
    EXPECT_EQ(platform::RegisteredCleanupFiles(), 0);
    EXPECT_EQ(test::ReadFile(dir + "/in.txt"), kInput);
}

// Each tool's temporary file, and the sort's run files: a swapped name of
// the pipeline is reported and nothing is placed; a swapped run file is
// never read or written by name again, and the sort's result is sound. As
// this user and, when the tests run as root, as an ordinary one.
TEST(SwappedTempFile, NeverWritesTheLinksTargetAndKeepsTheOutput) {
    const std::vector<Case> cases = {
        {"sort's output", {tools::kSort}, false, 1, false},
        {"grep's output", {tools::kGrep}, false, 1, false},
        {"merge's output", {tools::kMerge}, false, 1, false},
        {"the first step's result, read by the second", {tools::kGrep, tools::kSort}, false, 1, false},
        {"the last step's result, before it is placed", {tools::kGrep, tools::kSort}, false, 2, false},
        {"a run file of the sort by runs", {tools::kSort}, true, 2, true},
        {"the copy of a /proc input", {tools::kSort}, false, 1, false, "/proc/self/status"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            test::TempDir dir;
            RunSwapped(c, dir.path());
        }
        if (geteuid() != 0) continue;
        SCOPED_TRACE("as an ordinary user");
        test::TempDir dir;
        ::chmod(dir.path().c_str(), 0777);
        const bool failedBefore = testing::Test::HasFailure();
        const int status = test::RunInChild([&] {
            if (setgid(65534) != 0 || setuid(65534) != 0) return 5;
            RunSwapped(c, dir.path());
            return !failedBefore && testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_EQ(status, 0) << "the child's failures are shown above";
    }
}

}  // namespace
}  // namespace velta
