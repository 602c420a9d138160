// File names in the run request's messages are shown in UTF-8, whatever
// bytes they hold.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/pipeline.h"
#include "platform/codepage.h"
#include "report/recording.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "tools/merge.h"

namespace velta::pipeline {
namespace {

using report::FormatMessage;

// Shift-JIS bytes of a name, as a file system in a UTF-8 locale holds them
// (LC_ALL=C.UTF-8 here): each byte that is no UTF-8 shows as U+FFFD.
TEST(DisplayNames, RunRequestMessagesAreUtf8) {
    test::TempDir dir;
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string sjisName = dir / "\x83\x81\x83\x82.txt";
    const std::string shown = dir / (fffd + fffd + fffd + fffd + ".txt");
    const platform::CodePage cp(932);
    report::RecordingReporter rec;
    report::ScopedReporter installed(&rec);

    std::string output;
    EXPECT_FALSE(CheckRunRequest(sjisName, output, cp));
    test::WriteFile(sjisName, "x\n");
    output = sjisName;
    EXPECT_FALSE(CheckRunRequest(sjisName, output, cp));
    EXPECT_FALSE(CheckMergeTarget(sjisName, sjisName, cp));
    EXPECT_FALSE(CreateOutputFile(dir / "\x82\xA0/out"));
    const std::string tooLong = dir / (std::string(260, 'n') + "\x82");
    output = "";
    EXPECT_FALSE(CheckRunRequest(tooLong, output, cp));

    const std::vector<std::string> expected{
        FormatMessage(report::IDS_INPUT_OPEN_CAUSE, shown, report::LoadString(report::IDS_CAUSE_NOT_FOUND)),
        FormatMessage(report::IDS_SAME_NAME, shown),
        FormatMessage(report::IDS_SAME_AS_MERGE, shown),
        FormatMessage(report::IDS_OUTPUT_CREATE_CAUSE, dir / (fffd + fffd + "/out"),
                      report::LoadString(report::IDS_CAUSE_NOT_FOUND)),
        FormatMessage(report::IDS_NAME_TOO_LONG, dir / (std::string(260, 'n') + fffd)),
    };
    EXPECT_EQ(rec.Messages(), expected);

    // The merge tool's failure at run time.
    tools::MergeTool merge;
    merge.mergeFile = dir / "\x82\xA0.txt";
    test::WriteFile(dir / "out", "");
    merge.RunTool(dir / "out", sjisName);
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{FormatMessage(report::IDS_MERGE_GONE,
                                                                   dir / (fffd + fffd + ".txt"))});
}

}  // namespace
}  // namespace velta::pipeline
