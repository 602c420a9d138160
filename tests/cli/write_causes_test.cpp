// velta-cli's failed writes through the platform's seams, the run in a child
// of this process with its standard streams on files: each message names the
// file (or folder) and the cause, the exit status says how far the run got,
// and the output keeps what it held.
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
#include "pipeline/pipeline.h"
#include "pipeline/tool_objects.h"
#include "platform/file.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "support/testutil.h"

namespace velta {
namespace {

using platform::WriteFailure;
using report::FormatMessage;
using report::LoadString;

// Where the seam is turned on.
enum class When {
    TempFiles,       // every temporary file from the start
    Writes,          // every write from the start
    ToolWriting,     // every write once the step's temporary file is made
    Placement,       // every write and rename once the result is about to be placed
    AfterPlacement,  // every write once the result is staged for standard output
};

// Runs velta-cli with `args` in `dir` (standard input from `dir`/stdin,
// output and error into `dir`/stdout and `dir`/stderr, $TMPDIR `dir`/tmp)
// with the seam on at `when`; the exit status, or 100 + the step that
// failed to set up.
int RunFailing(const std::string& dir, const std::vector<std::string>& args, When when, WriteFailure cause) {
    return test::RunInChild([&] {
        if (const int failed = test::EnterRunFolder(dir)) return failed;
        switch (when) {
        case When::TempFiles: platform::FailTempFilesWith(cause); break;
        case When::Writes: platform::FailWritesWith(cause); break;
        case When::ToolWriting:
        case When::Placement:
        case When::AfterPlacement:
            pipeline::SetRunPointHook([when, cause](pipeline::RunPoint point, int) {
                const pipeline::RunPoint at = when == When::ToolWriting ? pipeline::RunPoint::StepFileMade
                                              : when == When::Placement ? pipeline::RunPoint::PlacementHeld
                                                                        : pipeline::RunPoint::AfterPlacement;
                if (point == at) platform::FailWritesWith(cause);
            });
            break;
        }
        return cli::RunCommandLine(args);
    });
}

unsigned CauseOf(WriteFailure cause) {
    switch (cause) {
    case WriteFailure::NoRoom: return report::IDS_CAUSE_NO_ROOM;
    case WriteFailure::Folder: return report::IDS_CAUSE_READ_ONLY;
    case WriteFailure::File: return report::IDS_CAUSE_IO;
    default: break;
    }
    return 0;
}

// "*" in a message stands for the name of a temporary file: the message
// matches `text` with a temporary file's name there.
bool Matches(const std::string& text, const std::string& message) {
    const std::size_t star = message.find('*');
    if (star == std::string::npos) return text == message;
    const std::string head = message.substr(0, star), tail = message.substr(star + 1);
    if (text.size() < head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    return test::IsTempName(test::Base(text.substr(head.size(), text.size() - head.size() - tail.size())));
}

TEST(CliWriteCauses, EachFailedWriteNamesTheFileAndTheCause) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        When when;
        WriteFailure cause;
        int status;
        // The message after "velta-cli: ", `cause` standing for the cause's
        // text and "*" for a temporary file's name.
        std::string message;
    };
    const std::string tmp = "TMP";  // replaced by the test's $TMPDIR
    const std::vector<Case> cases = {
        {"standard input's spool not made, a full disk", {"-q", "-", "out.txt"}, When::TempFiles,
         WriteFailure::NoRoom, 2, "作業ファイルを \"TMP\" に作成できません. 処理を中断します.\ncause"},
        {"standard input's spool not made, a read-only folder", {"-q", "-", "out.txt"}, When::TempFiles,
         WriteFailure::Folder, 2, "作業ファイルを \"TMP\" に作成できません. 処理を中断します.\ncause"},
        {"standard input's spool not written, a full disk", {"-q", "-", "out.txt"}, When::Writes,
         WriteFailure::NoRoom, 2, "ファイル \"TMP/*\" に書き込めません.\ncause"},
        {"standard input's spool not written, an input/output error", {"-q", "-", "out.txt"}, When::Writes,
         WriteFailure::File, 2, "ファイル \"TMP/*\" に書き込めません.\ncause"},
        {"standard input's spool not written, a read-only folder", {"-q", "-", "out.txt"}, When::Writes,
         WriteFailure::Folder, 2, "フォルダ \"TMP\" に書き込めません.\ncause"},
        {"the sort's result, a full disk", {"-q", "in.txt", "out.txt"}, When::ToolWriting, WriteFailure::NoRoom,
         1, "ファイル \"./*\" に書き込めません.\ncause"},
        {"the sort's result, an input/output error", {"-q", "in.txt", "out.txt"}, When::ToolWriting,
         WriteFailure::File, 1, "ファイル \"./*\" に書き込めません.\ncause"},
        {"the sort's result, a read-only folder", {"-q", "in.txt", "out.txt"}, When::ToolWriting,
         WriteFailure::Folder, 1, "フォルダ \".\" に書き込めません.\ncause"},
        {"the placement, a read-only folder", {"-q", "in.txt", "out.txt"}, When::Placement, WriteFailure::Folder,
         1, "結果を出力ファイル \"out.txt\" に移動できません.\ncause\n結果は \"./*\" に残っています."},
        {"the placement, an input/output error", {"-q", "in.txt", "out.txt"}, When::Placement, WriteFailure::File,
         1, "結果を出力ファイル \"out.txt\" に移動できません.\ncause\n結果は \"./*\" に残っています."},
        {"the copy to standard output, a full disk", {"-q", "in.txt", "-"}, When::AfterPlacement,
         WriteFailure::NoRoom, 1, "結果を標準出力に書き込めません.\ncause"},
        {"the copy to standard output, an input/output error", {"-q", "in.txt", "-"}, When::AfterPlacement,
         WriteFailure::File, 1, "結果を標準出力に書き込めません.\ncause"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        ASSERT_EQ(::mkdir((dir / "tmp").c_str(), 0755), 0);
        test::WriteFile(dir / "stdin", "b\na\n");
        test::WriteFile(dir / "in.txt", "d\nc\n");
        test::WriteFile(dir / "out.txt", "the old output\n");
        EXPECT_EQ(RunFailing(dir.path(), c.args, c.when, c.cause), c.status);
        std::string message = c.message;
        message.replace(message.find("cause"), 5, LoadString(CauseOf(c.cause)));
        if (const std::size_t at = message.find(tmp); at != std::string::npos) message.replace(at, tmp.size(), dir / "tmp");
        const std::string err = test::ReadFile(dir / "stderr");
        EXPECT_TRUE(Matches(err, "velta-cli: " + message + "\n")) << err;
        EXPECT_EQ(test::ReadFile(dir / "out.txt"), "the old output\n");
        EXPECT_EQ(test::ReadFile(dir / "stdout"), "");
        EXPECT_TRUE(test::TempFilesIn(dir / "tmp").empty());
        // The placement leaves the result where the message says; nothing
        // else of the run stays.
        const std::vector<std::string> left = test::TempFilesIn(dir.path());
        EXPECT_EQ(left.size(), c.when == When::Placement ? 1u : 0u);
    }
}

}  // namespace
}  // namespace velta
