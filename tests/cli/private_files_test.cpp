// velta-cli's private temporary files (standard input read into one, the
// result for standard output kept in one) whose name someone else swaps for
// a link right after their creation, through the platform's seam: the run
// in this process, standard streams on files. The link's target is never
// written or copied out, the output keeps what it held, and the run fails
// with the cause.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/options.h"
#include "cli/run.h"
#include "cli/terminal_reporter.h"
#include "pipeline/tool_objects.h"
#include "platform/file.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "support/testutil.h"

namespace velta {
namespace {

const std::string kPrecious = "precious, not the run's\n";

// Runs velta-cli with `args` in a child of this process, standard input
// from `dir`/stdin, output and error into `dir`/stdout and `dir`/stderr,
// $TMPDIR `dir`/tmp, and the `nth` temporary file made swapped for a link
// to `dir`/victim, its name written to `dir`/swapped. The exit status, or
// 100 + the step that failed to set up.
// With `asUser` set the child runs as an ordinary user (nobody) first.
int RunSwapped(const std::string& dir, const std::vector<std::string>& args, int nth, bool asUser) {
    return test::RunInChild([&] {
        if (asUser && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 107;
        if (const int failed = test::EnterRunFolder(dir)) return failed;
        int count = 0;
        const std::string victim = dir + "/victim";
        platform::OnTempFileCreated([&](const std::string& name) {
            if (++count != nth) return;
            if (::unlink(name.c_str()) != 0 || ::symlink(victim.c_str(), name.c_str()) != 0) _exit(103);
            test::WriteFile(dir + "/swapped", name);
        });
        const int status = cli::RunCommandLine(args);
        return count >= nth ? status : 106;
    });
}

TEST(PrivateFiles, ASwappedNameIsNeverWrittenNorCopiedOut) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int nth;
        const char* swappedIn;  // the folder of the file swapped
    };
    const Case cases[] = {
        {"standard input's spool", {"-q", "-", "out.txt"}, 1, "tmp"},
        {"the result kept for standard output", {"-q", "in.txt", "-"}, 1, "tmp"},
        {"the tool's result for standard output", {"-q", "in.txt", "-"}, 2, "tmp"},
        {"the tool's result beside the output", {"-q", "-", "out.txt"}, 2, "."},
    };
    // As this user and, when the tests run as root, as an ordinary one whose
    // own files the links lead to.
    std::vector<bool> users = {false};
    if (::geteuid() == 0) users.push_back(true);
    for (const bool asUser : users) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(asUser ? "as an ordinary user" : "as this user");
            test::TempDir dir;
            ASSERT_EQ(::mkdir((dir / "tmp").c_str(), 0777), 0);
            ::chmod((dir / "tmp").c_str(), 0777);
            test::WriteFile(dir / "stdin", "b\na\n");
            test::WriteFile(dir / "in.txt", "d\nc\n");
            test::WriteFile(dir / "out.txt", "the old output\n");
            test::WriteFile(dir / "victim", kPrecious);
            if (asUser) {
                ::chmod(dir.path().c_str(), 0777);
                for (const char* name : {"stdin", "in.txt", "out.txt", "victim"})
                    ASSERT_EQ(::chown((dir / name).c_str(), 65534, 65534), 0);
            }
            const int status = RunSwapped(dir.path(), c.args, c.nth, asUser);
            EXPECT_TRUE(status == 1 || status == 2) << status;
            EXPECT_EQ(test::ReadFile(dir / "victim"), kPrecious);
            EXPECT_EQ(test::ReadFile(dir / "out.txt"), "the old output\n");
            EXPECT_EQ(test::ReadFile(dir / "stdout"), "") << "something was copied out";
            const std::string swapped = test::ReadFile(dir / "swapped");
            std::string message = report::FormatMessage(report::IDS_TEMP_REPLACED, swapped);
            message = message.substr(0, message.find('\n'));
            const std::string err = test::ReadFile(dir / "stderr");
            EXPECT_NE(err.find("velta-cli: " + message), std::string::npos) << err;
            // Only the link is left, not the run's to remove.
            const std::string folder = dir / c.swappedIn;
            std::vector<std::string> left = test::TempFilesIn(folder);
            ASSERT_EQ(left.size(), 1u);
            struct stat st;
            ASSERT_EQ(::lstat((folder + "/" + left[0]).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
    }
}

}  // namespace
}  // namespace velta
