// velta-cli with files that are not plain files of data: the kernel's files
// that report no size or cannot be mapped are read to their end; devices,
// FIFOs and sockets are refused with the reason; an output that is the
// program's own standard output is written through it, and nothing that is
// not a regular file is ever renamed over.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/strings.h"
#include "support/testutil.h"

namespace velta {
namespace {

using report::FormatMessage;

const std::vector<std::string> kEnv = {"LC_ALL=C.UTF-8", "VELTA_CODEPAGE="};
const std::string kInput = "b\na\n";
const std::string kSorted = "a\nb\n";
const std::string kKept = "the old output\n";

// The first line of a message, as velta-cli shows it.
std::string Shown(unsigned id, const std::string& name) {
    const std::string text = FormatMessage(id, name);
    return "velta-cli: " + text.substr(0, text.find('\n'));
}

class SpecialFilesTest : public ::testing::Test {
protected:
    SpecialFilesTest() {
        test::WriteFile(dir / "in.txt", kInput);
        test::WriteFile(dir / "keep.out", kKept);
        ::mkfifo((dir / "fifo").c_str(), 0644);
    }
    test::RunResult Cli(std::vector<std::string> args, const test::Stdio& io = {}) {
        args.insert(args.begin(), test::CliPath());
        return test::RunWithStdio(args, io, kEnv, dir.path());
    }
    test::TempDir dir;
};

TEST_F(SpecialFilesTest, KernelFilesAreReadToTheirEndDevicesAreRefused) {
    const std::string sysFile = "/sys/devices/system/cpu/online";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string contains;  // in keep.out when the run is done, else on standard error
    };
    const std::vector<Case> cases = {
        {"a /proc input of size 0", {"-q", "--order", "grep", "-e", "Name:", "/proc/self/status", "keep.out"}, 0,
         "Name:\tvelta-cli\n"},
        {"a /proc merge file", {"-q", "--order", "merge", "-m", "/proc/self/status", "in.txt", "keep.out"}, 0,
         kInput + "Name:\tvelta-cli\n"},
        {"a /sys input that cannot be mapped", {"-q", sysFile, "keep.out"}, 0, test::ReadFile(sysFile)},
        {"a character device as input", {"-q", "/dev/zero", "keep.out"}, 2, Shown(report::IDS_NOT_REGULAR, "/dev/zero")},
        {"/dev/null as input", {"-q", "/dev/null", "keep.out"}, 2, Shown(report::IDS_NOT_REGULAR, "/dev/null")},
        {"a FIFO as input", {"-q", "fifo", "keep.out"}, 2, Shown(report::IDS_NOT_REGULAR, "fifo")},
        {"a character device as merge file", {"-q", "--order", "merge", "-m", "/dev/zero", "in.txt", "keep.out"}, 2,
         Shown(report::IDS_NOT_REGULAR, "/dev/zero")},
        {"a FIFO as merge file", {"-q", "--order", "merge", "-m", "fifo", "in.txt", "keep.out"}, 2,
         Shown(report::IDS_NOT_REGULAR, "fifo")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool fromSys = c.args[1] == sysFile;
        if (fromSys && !test::FileExists(sysFile)) continue;  // no such file on this kernel
        test::WriteFile(dir / "keep.out", kKept);
        test::RunResult r = Cli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            const std::string out = test::ReadFile(dir / "keep.out");
            EXPECT_NE(out, kKept);
            EXPECT_NE(out.find(c.contains), std::string::npos) << out;
            if (fromSys) {
                EXPECT_EQ(out, c.contains);
            }
        } else {
            EXPECT_NE(r.err.find(c.contains), std::string::npos) << r.err;
            EXPECT_EQ(test::ReadFile(dir / "keep.out"), kKept);
        }
        EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
        EXPECT_EQ(test::ReadFile(dir / "in.txt"), kInput);
    }
}

// Names of velta-cli's own standard output are written as "-" is, through
// the descriptor, at its position; its standard error, a device and a FIFO
// are refused and stay what they are.
TEST_F(SpecialFilesTest, TheProgramsOwnStreamsAndDevicesAreNeverRenamedOver) {
    struct Case {
        const char* what;
        std::string output;
        bool toLog;  // standard output appends to log.txt, else a pipe
        int status;
        std::string err;  // on standard error, when refused
    };
    const std::vector<Case> cases = {
        {"/dev/stdout appending to a log", "/dev/stdout", true, 0, ""},
        {"/proc/self/fd/1 appending to a log", "/proc/self/fd/1", true, 0, ""},
        {"the log's own name", "log.txt", true, 0, ""},
        {"a link to the log", "log-link", true, 0, ""},
        {"/dev/stdout on a pipe", "/dev/stdout", false, 0, ""},
        {"/dev/stderr", "/dev/stderr", false, 2, Shown(report::IDS_OUTPUT_IS_STDERR, "/dev/stderr")},
        {"/dev/null", "/dev/null", false, 2, Shown(report::IDS_OUTPUT_NOT_REGULAR, "/dev/null")},
        {"a FIFO", "fifo", false, 2, Shown(report::IDS_OUTPUT_NOT_REGULAR, "fifo")},
    };
    ::symlink("log.txt", (dir / "log-link").c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteFile(dir / "log.txt", "an earlier line\n");
        test::Stdio io;
        if (c.toLog) {
            io.outputFile = dir / "log.txt";
            io.appendOutput = true;
        }
        test::RunResult r = Cli({"-q", "in.txt", c.output}, io);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
            if (c.toLog)
                EXPECT_EQ(test::ReadFile(dir / "log.txt"), "an earlier line\n" + kSorted);
            else
                EXPECT_EQ(r.out, kSorted);
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
        struct stat st;
        ASSERT_EQ(::lstat((dir / "log-link").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ASSERT_EQ(::lstat((dir / "fifo").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        ASSERT_EQ(::stat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
        EXPECT_EQ(test::ReadFile(dir / "in.txt"), kInput);
    }
}

}  // namespace
}  // namespace velta
