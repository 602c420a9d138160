// The merge tool: the input followed by the merge file, a final 0x1A of the
// input overwritten, and its failures on a full disk; through the in-kernel
// copy and through the reading and writing that stands in for it.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "report/names.h"
#include "report/recording.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "tools/guard.h"
#include "tools/merge.h"

namespace velta::tools {
namespace {

using report::Event;
using report::LoadString;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A std::string rather than a literal, so that it joins with + on either side. It also keeps the
// byte apart from what follows: written as one literal, "\x1A" before a "B" would be read as one
// longer hex escape.
const std::string kEof = "\x1A";

// The message of an input copy that did not fit.
std::string CopyDidNotFit(const std::string& from, const std::string& to) {
    // The cause stands on a line of its own after the sentence naming both files. Only the no-room
    // cause is built here; a copy that fails on a read has another second line and is put together
    // in its own test.
    return report::FormatMessage(report::IDS_COPY_FAILED_NAMED, from, to) + "\n" +
           LoadString(report::IDS_CAUSE_NO_ROOM);
}

// Builds text whose bytes tell where they came from. The letter moves on by 31 % 26 = 5 places per
// byte, and each index with i % 61 == 60 is a line feed: seed 1 begins "bg", seed 7 begins "hm".
// The pattern repeats only after 26 * 61 = 1586 bytes, so a block of 256 KiB that is lost or
// written twice shows in a comparison. It never yields 0x1A; a test that wants one puts it there.
std::string Pattern(std::size_t size, unsigned seed) {
    std::string s;
    s.reserve(size);
    for (std::size_t i = 0; i < size; ++i)
        s += i % 61 == 60 ? '\n' : static_cast<char>('a' + (i * 31 + seed) % 26);
    return s;
}

// Keeps the input, the merge file and the output in one temporary directory, with one tool and one
// recorder for the whole test. A test that loops over cases therefore reuses the same tool, and
// has to clear the recorder itself before each case.
class MergeTest : public ::testing::Test {
protected:
    // Runs the merge as the pipeline does: the output exists, empty.
    std::string Run(const std::string& input, const std::string& merge) {
        // Both files are written anew, so a case does not depend on what the one before it left. A
        // test that needs a file missing or spoiled prepares the files itself and calls
        // RunOnFiles().
        WriteFile(in(), input);
        WriteFile(mergeName(), merge);
        return RunOnFiles();
    }
    std::string RunOnFiles() {
        // Emptied before each run, so that bytes of an earlier output cannot pass for the result
        // of this one.
        WriteFile(out(), "");
        tool.mergeFile = mergeName();
        // Installed for the length of this call only. What the run reports stays in rec
        // afterwards, where the test looks at it.
        report::ScopedReporter installed(&rec);
        tool.RunTool(out(), in());
        return ReadFile(out());
    }
    // Called after failed runs too: whatever way a run ends, its window must be closed and the
    // wait cursor given back. The cursor's depth is kept by the report code and not by rec, so
    // rec.Clear() would not hide one left over from an earlier case.
    void ExpectRunEndedCleanly() {
        EXPECT_EQ(rec.WindowsOpen(), 0);
        EXPECT_EQ(report::WaitCursorDepth(), 0);
    }
    std::string in() const { return dir / "in.txt"; }
    std::string out() const { return dir / "VLT1.TMP"; }
    std::string mergeName() const { return dir / "merge.txt"; }

    // Declared first and so destroyed last: the tool and the recorder are gone before the
    // directory object that holds their files.
    TempDir dir;
    MergeTool tool;
    report::RecordingReporter rec;
};

TEST_F(MergeTest, ByteTable) {
    struct Case {
        const char* what;
        std::string input, merge, output;
    };
    // The rows pin one rule: the merge data begins at the input's end, or one byte earlier if that
    // last byte is 0x1A and there is data to put over it. "ABC" 0x1A with "XYZ" is joined at
    // offset 3, giving 6 bytes. With a merge file of one 0x1A the new byte replaces the old one,
    // so the output equals the input. The last row gives its lengths explicitly, because a NUL
    // would end the string early.
    const Case cases[] = {
        {"CR LF kept, nothing inserted", "ABC\r\n", "XYZ", "ABC\r\nXYZ"},
        {"no line feed added", "ABC", "XYZ", "ABCXYZ"},
        {"final 0x1A overwritten", "ABC" + kEof, "XYZ", "ABCXYZ"},
        {"only the last of two 0x1A", "ABC" + kEof + kEof, "XYZ", "ABC" + kEof + "XYZ"},
        {"0x1A stays with an empty merge file", "ABC" + kEof, "", "ABC" + kEof},
        {"empty input", "", "XYZ", "XYZ"},
        {"empty merge file", "ABC\n", "", "ABC\n"},
        {"both empty", "", "", ""},
        {"merge file ending in 0x1A", "ABC\n", "XYZ" + kEof, "ABC\nXYZ" + kEof},
        {"input only 0x1A", kEof, "XYZ", "XYZ"},
        {"0x1A inside the input stays", "A" + kEof + "B", "XYZ", "A" + kEof + "BXYZ"},
        {"merge file only 0x1A", "ABC" + kEof, kEof, "ABC" + kEof},
        {"bytes of every value", std::string("\0\xFF\x82\xA0", 4), std::string("\0\x1A\n", 3),
         std::string("\0\xFF\x82\xA0\0\x1A\n", 7)},
    };
    for (const Case& c : cases) {
        rec.Clear();
        EXPECT_EQ(Run(c.input, c.merge), c.output) << c.what;
        // The 0x1A is overwritten in the copy; the user's own file must keep it.
        EXPECT_EQ(ReadFile(in()), c.input) << c.what << ": the input was changed";
        EXPECT_EQ(ReadFile(mergeName()), c.merge) << c.what << ": the merge file was changed";
        EXPECT_TRUE(rec.Errors().empty()) << c.what;
        // Messages are checked apart from errors: a merge that works says nothing at all.
        EXPECT_TRUE(rec.Messages().empty()) << c.what;
        ExpectRunEndedCleanly();
    }
}

// A merge file's UTF-8 byte order mark is not copied into the middle of
// the text; the input's stays where it is.
TEST_F(MergeTest, AByteOrderMarkOfTheMergeFileIsNotCopied) {
    // U+FEFF in UTF-8, three bytes.
    const std::string mark = "\xEF\xBB\xBF";
    struct Case {
        const char* what;
        unsigned codePage;
        std::string input, merge, output;
    };
    // The mark is dropped only under code page 65001, only at the very start of the merge file,
    // and only if something stands before it in the output. With an empty input it lands at offset
    // 0 and is kept. In "over an end-of-file mark" the x, not the mark, takes the place of the
    // 0x1A at offset 3.
    const Case cases[] = {
        {"merge file with a mark", 65001, "abc\n", mark + "xyz\n", "abc\nxyz\n"},
        {"both with a mark", 65001, mark + "abc\n", mark + "xyz\n", mark + "abc\nxyz\n"},
        {"over an end-of-file mark", 65001, "abc\x1A", mark + "xyz", "abcxyz"},
        {"an empty input: the mark begins the output", 65001, "", mark + "xyz\n", mark + "xyz\n"},
        {"the mark alone", 65001, "abc\n", mark, "abc\n"},
        {"a mark later on is text", 65001, "abc\n", "x" + mark, "abc\nx" + mark},
        {"Shift-JIS: copied as bytes", 932, "abc\n", mark + "xyz\n", "abc\n" + mark + "xyz\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for each row, since the tool is shared and would otherwise keep the code page of the
        // row before.
        tool.codePage = platform::CodePage(c.codePage);
        rec.Clear();
        EXPECT_EQ(Run(c.input, c.merge), c.output);
        EXPECT_TRUE(rec.Errors().empty());
        ExpectRunEndedCleanly();
    }
}

TEST_F(MergeTest, LargeFilesAreJoinedWhole) {
    // Sizes a few bytes past whole MiB, so that neither file ends on a round boundary and the seam
    // lies at an odd offset, 3 MiB + 5. The seeds differ, so bytes taken from the wrong file are
    // noticed.
    std::string input = Pattern(3 * 1024 * 1024 + 5, 1);
    std::string merge = Pattern(5 * 1024 * 1024 + 3, 7);
    std::string got = Run(input, merge);
    ASSERT_EQ(got.size(), input.size() + merge.size());
    // Compared inside EXPECT_TRUE, as with the other large strings here: EXPECT_EQ would print
    // megabytes on a failure. The size is asserted first to give a readable hint.
    EXPECT_TRUE(got == input + merge);
    EXPECT_TRUE(rec.Errors().empty());
}

TEST_F(MergeTest, TheInputAsItsOwnMergeFile) {
    WriteFile(in(), "ABC" + kEof);
    WriteFile(out(), "");
    // The tool is set up by hand, because RunOnFiles() would name merge.txt. The input is read
    // twice: its copy loses the 0x1A at offset 3, then all 4 bytes follow from there, 7 in total.
    // This works only as long as the input itself is left alone.
    tool.mergeFile = in();
    report::ScopedReporter installed(&rec);
    tool.RunTool(out(), in());
    EXPECT_EQ(ReadFile(out()), "ABCABC" + kEof);
    EXPECT_EQ(ReadFile(in()), "ABC" + kEof);
}

TEST_F(MergeTest, ShowsMergingWithBothCountersEmptyUnderTheWaitCursor) {
    Run("ABC\n", "XYZ\n");
    EXPECT_EQ(rec.WindowsOpened(), 1);
    // One window with two titles: the window opened for the reading is retitled for the merging,
    // not replaced by a second one.
    EXPECT_EQ(rec.Titles(), (std::vector<std::string>{"読み込み中", "マージ中"}));
    EXPECT_TRUE(rec.Values(Event::Total).empty());
    EXPECT_TRUE(rec.Values(Event::Current).empty());
    // An assertion that ends the test, because front(), back() and the index size() - 2 below need
    // events to be there.
    ASSERT_GE(rec.events.size(), 4u);
    EXPECT_EQ(rec.events.front().kind, Event::WaitBegin);
    EXPECT_EQ(rec.events.back().kind, Event::WaitEnd);
    // The window closes before the wait cursor ends, so the cursor spans the whole life of the
    // window.
    EXPECT_EQ(rec.events[rec.events.size() - 2].kind, Event::Close);
    ExpectRunEndedCleanly();
}

TEST_F(MergeTest, TheToolHoldsNothingBetweenRuns) {
    EXPECT_EQ(Run("one\n", "two\n"), "one\ntwo\n");
    // No line feed comes between the two texts: the first byte of "four" takes the place of the
    // 0x1A.
    EXPECT_EQ(Run("three" + kEof, "four\n"), "threefour\n");
    // The merge file can be deleted and replaced between runs.
    ASSERT_EQ(unlink(mergeName().c_str()), 0);
    WriteFile(mergeName(), "five");
    // Only the merge file is new. The input is still "three" with its 0x1A from the run before,
    // which also shows that the run did not strip it.
    EXPECT_EQ(RunOnFiles(), "threefive");
    EXPECT_TRUE(rec.Errors().empty());
}

// The merge file has gone, or is no longer a file, when the run comes: the
// run says so (a FIFO by what it is), and the output holds the copy of the
// input.
TEST_F(MergeTest, AMergeFileThatCannotBeReadAtRunTimeIsReported) {
    // The lambdas capture nothing, so they convert to the plain function pointer. The FIFO row's
    // `said` is not compared: its expected message is built from IDS_NOT_REGULAR below.
    struct Case {
        const char* what;
        void (*spoil)(const std::string& name);
        std::string said;  // after the name
    };
    const std::string notAFile = "\" を読み込めません.\n通常のファイルではありません (フォルダや FIFO など).";
    const Case cases[] = {
        {"deleted", [](const std::string& n) { unlink(n.c_str()); },
         "\" がありません (実行の前に削除されたか, 名前が変わりました)."},
        {"a directory", [](const std::string& n) { mkdir(n.c_str(), 0755); }, notAFile},
        {"a FIFO", [](const std::string& n) { mkfifo(n.c_str(), 0644); }, notAFile},
    };
    for (const Case& c : cases) {
        rec.Clear();
        WriteFile(in(), "ABC" + kEof);
        // The name must be free before it is spoiled, as mkdir and mkfifo fail on a name that
        // exists. In the "deleted" row the second unlink finds nothing, which does no harm.
        unlink(mergeName().c_str());
        c.spoil(mergeName());
        // Tried in a child first: opening a FIFO for reading can wait for a writer without end,
        // and the alarm then ends the child instead of hanging the whole test program. What the
        // child records does not come back, so its exit code carries the verdict.
        int status = test::RunInChild([&] {
            alarm(10);  // a FIFO must not block the run
            std::string got = RunOnFiles();
            return got == "ABC" + kEof && rec.Errors().size() == 1 ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << c.what;
        if (status != 0) continue;
        // Run once more in this process, now known not to block, so that rec holds the message to
        // compare. The 0x1A is still in the output, as no merge byte was there to overwrite it.
        std::string got = RunOnFiles();
        EXPECT_EQ(got, "ABC" + kEof) << c.what << ": the output is the copy of the input";
        // The run cannot take another name: the message asks for none. A
        // FIFO is no file of data: the message says so.
        const std::string expected = std::string(c.what) == "a FIFO"
                                         ? report::FormatMessage(report::IDS_NOT_REGULAR, mergeName())
                                         : "マージファイル \"" + mergeName() + c.said;
        EXPECT_EQ(rec.Errors(), std::vector<std::string>{expected}) << c.what;
        EXPECT_EQ(ReadFile(in()), "ABC" + kEof);
        ExpectRunEndedCleanly();
        // At most one of these two calls succeeds: rmdir for the directory, unlink for the FIFO.
        // The next row needs the name free.
        rmdir(mergeName().c_str());
        unlink(mergeName().c_str());
    }
}

TEST_F(MergeTest, AMissingInputIsAFailedCopyAndNothingElse) {
    WriteFile(mergeName(), "XYZ");
    WriteFile(out(), "");
    tool.mergeFile = mergeName();
    report::ScopedReporter installed(&rec);
    tool.RunTool(out(), dir / "missing.txt");
    // The text is spelled out instead of built from its id, so this also pins the wording. Exactly
    // one error is expected, although the merge file is there and readable: after a failed copy
    // the merge is not tried. In the expression, / binds tighter than +, so the path is joined
    // first.
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{"ファイル \"" + dir / "missing.txt" + "\" を \"" + out() +
                                                     "\" にコピーできません.\nファイルまたはフォルダがありません."});
    EXPECT_EQ(ReadFile(out()), "");
    ExpectRunEndedCleanly();
}

// A read-only input is copied into a copy that can be written to, so the
// merge works on it.
TEST_F(MergeTest, AReadOnlyInputStillMerges) {
    WriteFile(in(), "ABC" + kEof);
    WriteFile(mergeName(), "XYZ");
    ASSERT_EQ(chmod(in().c_str(), 0444), 0);
    ASSERT_EQ(chmod(mergeName().c_str(), 0444), 0);
    // Also into an output that does not exist yet.
    for (const std::string& output : {out(), dir / "fresh.txt"}) {
        rec.Clear();
        // Only the usual output is made beforehand; fresh.txt has to be created by the tool.
        if (output == out()) WriteFile(out(), "");
        tool.mergeFile = mergeName();
        {
            report::ScopedReporter installed(&rec);
            tool.RunTool(output, in());
        }
        EXPECT_EQ(ReadFile(output), "ABCXYZ") << output;
        EXPECT_TRUE(rec.Errors().empty()) << output;
        struct stat st;
        ASSERT_EQ(stat(output.c_str(), &st), 0);
        // The mode is looked at directly because root may write to a file whatever its mode, so a
        // right output alone would prove nothing there.
        EXPECT_NE(st.st_mode & S_IWUSR, 0u) << "the copy took over the read-only mode";
    }
    struct stat st;
    ASSERT_EQ(stat(in().c_str(), &st), 0);
    // The tool must not make the input writable to get its work done.
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(ReadFile(in()), "ABC" + kEof);
}

// ---------------------------------------------------------------------------
// Both ways of copying: the kernel's in-kernel copy, and reading and writing
// where a file system refuses it (forced through the platform's seam).

class MergeCopyTest : public MergeTest, public ::testing::WithParamInterface<bool> {
protected:
    // The parameter is true for reading and writing, false for the in-kernel copy. The choice is
    // made before the test body runs.
    MergeCopyTest() { platform::ForceCopyFallback(GetParam()); }
    // Puts all three seams back to normal, -1 for no limit and 0 for no failure. The destructor
    // also runs when an ASSERT leaves a test early, so a forced failure does not leak into the
    // tests that follow.
    ~MergeCopyTest() override {
        platform::ForceCopyFallback(false);
        platform::LimitCopiedBytes(-1);
        platform::FailReadsWith(0);
    }
};

INSTANTIATE_TEST_SUITE_P(Copies, MergeCopyTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ReadAndWrite" : "InKernel";
                         });

TEST_P(MergeCopyTest, JoinsWholeWithTheEndOfFileRule) {
    struct Case {
        const char* what;
        std::string input, merge, output;
    };
    // Sizes around the fallback's buffer and over several of its steps.
    const std::string big = Pattern(256 * 1024 * 3 + 17, 2);
    // One byte more than 256 KiB, so the last step of such a copy carries a single byte; `big`
    // takes three full steps and 17 bytes.
    const std::string bigMerge = Pattern(256 * 1024 + 1, 9);
    const Case cases[] = {
        {"final 0x1A overwritten", "ABC" + kEof, "XYZ", "ABCXYZ"},
        {"only the last of two 0x1A", "ABC" + kEof + kEof, "XYZ", "ABC" + kEof + "XYZ"},
        {"0x1A stays with an empty merge file", "ABC" + kEof, "", "ABC" + kEof},
        {"merge file ending in 0x1A", "ABC\n", "XYZ" + kEof, "ABC\nXYZ" + kEof},
        {"empty input", "", "XYZ", "XYZ"},
        {"large input ending in 0x1A", big + kEof, bigMerge, big + bigMerge},
        {"large merge file", "ABC", big, "ABC" + big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec.Clear();
        const std::string got = Run(c.input, c.merge);
        EXPECT_EQ(got.size(), c.output.size());
        EXPECT_TRUE(got == c.output);
        EXPECT_TRUE(ReadFile(in()) == c.input);
        EXPECT_TRUE(ReadFile(mergeName()) == c.merge);
        EXPECT_TRUE(rec.Errors().empty());
        ExpectRunEndedCleanly();
    }
}

// A copy that stops short, as on a full disk: the input copy fails as a
// whole (nothing appended); the append says that the output found the
// disk full, and the output
// holds the copy (its 0x1A overwritten) and the merge bytes that fitted.
TEST_P(MergeCopyTest, AShortCopyIsAFullDisk) {
    const std::string input = Pattern(5000, 3) + kEof;
    const std::string merge = Pattern(9000, 4);
    struct Case {
        const char* what;
        // Shared by both copies. Copying the input uses 5001, its 0x1A included, so room for 8001
        // leaves 3000 for the merge data. The output then has 8000 bytes, not 8001, because the
        // first merge byte goes over the 0x1A. With room for just 5001 no merge byte arrives and
        // the 0x1A stays.
        std::int64_t room;
        unsigned message;
        std::string output;
    };
    const Case cases[] = {
        {"the input copy falls short", 4000, report::IDS_COPY_FAILED, input.substr(0, 4000)},
        {"no merge byte fits", 5001, report::IDS_FILE_WRITE_FAILED, input},
        {"the merge data fits in part", 5001 + 3000, report::IDS_FILE_WRITE_FAILED,
         input.substr(0, 5000) + merge.substr(0, 3000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec.Clear();
        WriteFile(in(), input);
        WriteFile(mergeName(), merge);
        WriteFile(out(), "");
        tool.mergeFile = mergeName();
        // Set after the files are in place and for each row anew, so that it applies to this run
        // alone.
        platform::LimitCopiedBytes(c.room);
        {
            report::ScopedReporter installed(&rec);
            tool.RunTool(out(), in());
        }
        platform::LimitCopiedBytes(-1);
        // The row's id only chooses between the two full texts; the append's failure names the
        // output alone, the copy's names both files.
        EXPECT_EQ(rec.Errors(), std::vector<std::string>{c.message == report::IDS_COPY_FAILED
                                                              ? CopyDidNotFit(in(), out())
                                                              : test::FullDiskText(out())});
        const std::string got = ReadFile(out());
        EXPECT_EQ(got.size(), c.output.size());
        EXPECT_TRUE(got == c.output);
        EXPECT_TRUE(ReadFile(in()) == input);
        ExpectRunEndedCleanly();
    }
}

// Shortened by another program between the open and the copy: a changed
// file named, not a full disk, and the output holds the copy and what was left of the file.
TEST_P(MergeCopyTest, AMergeFileThatShrinksIsAChangedFile) {
    const std::string input = "ABC" + kEof;
    const std::string merge = Pattern(600 * 1024, 5);
    // With 0 bytes left nothing is appended, and the input's 0x1A survives. With 1000 the output
    // is "ABC" and those bytes, 1003 in all. 300 KiB lies past the first 256 KiB, so the end comes
    // only after a full step has been copied.
    for (std::size_t keep : {std::size_t{0}, std::size_t{1000}, std::size_t{300 * 1024}}) {
        SCOPED_TRACE(keep);
        rec.Clear();
        // Runs inside the tool once the merge file is open, the one moment at which truncating it
        // looks like another program's doing. An ASSERT in the lambda leaves the lambda only, not
        // the test.
        PhaseHook previous = SetPhaseHook([&](ToolPhase phase) {
            if (phase == ToolPhase::MergeOpened) {
                ASSERT_EQ(truncate(mergeName().c_str(), static_cast<off_t>(keep)), 0);
            }
        });
        const std::string got = Run(input, merge);
        // Put back before the iteration ends, since the hook refers to `keep` by reference.
        SetPhaseHook(std::move(previous));
        EXPECT_EQ(rec.Errors(), std::vector<std::string>{
                                   report::FormatMessage(report::IDS_INPUT_CHANGED, report::DisplayName(mergeName()))});
        const std::string expected = keep == 0 ? input : "ABC" + merge.substr(0, keep);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        ExpectRunEndedCleanly();
    }
}

// A read of the merge file that fails once it is open is the merge file's
// failure, with its cause, not a failed write of the output; the output
// keeps the copy of the input.
TEST_P(MergeCopyTest, AMergeFileThatCannotBeReadIsNamedWithTheCause) {
    const std::string input = "ABC\n";
    const std::string merge = Pattern(300 * 1024, 7);
    for (const int error : {EIO, EACCES, ESTALE}) {
        SCOPED_TRACE(std::strerror(error));
        rec.Clear();
        PhaseHook previous = SetPhaseHook([&](ToolPhase phase) {
            // Switched on only at this phase: the input has been copied by then, so the failure
            // hits the merge file's reads alone. Set before Run(), it would fail the input copy,
            // as in the next test.
            if (phase == ToolPhase::MergeOpened) platform::FailReadsWith(error);
        });
        const std::string got = Run(input, merge);
        // Run() has already read the output back while the failure was in force, so the seam must
        // not reach the test's own ReadFile, or `got` could not equal the input.
        platform::FailReadsWith(0);
        SetPhaseHook(std::move(previous));
        EXPECT_EQ(rec.Errors(),
                  std::vector<std::string>{report::FormatMessage(report::IDS_MERGE_READ,
                                                                 report::DisplayName(mergeName())) +
                                           "\n" + report::CauseText(error)});
        EXPECT_EQ(got, input);
        EXPECT_TRUE(ReadFile(mergeName()) == merge);
        ExpectRunEndedCleanly();
    }
}

// The same for the copy of the input that comes first: a failed copy that
// names both files and the read's cause.
TEST_P(MergeCopyTest, AnInputThatCannotBeReadIsAFailedCopyWithTheCause) {
    for (const int error : {EIO, EACCES, ESTALE}) {
        SCOPED_TRACE(std::strerror(error));
        rec.Clear();
        // Set before the run, so the first read to fail is that of the input, and the merge file
        // never gets its turn.
        platform::FailReadsWith(error);
        Run("ABC\n", "XYZ");
        platform::FailReadsWith(0);
        EXPECT_EQ(rec.Errors(), std::vector<std::string>{report::FormatMessage(report::IDS_COPY_FAILED_NAMED,
                                                                               report::DisplayName(in()),
                                                                               report::DisplayName(out())) +
                                                         "\n" + report::CauseText(error)});
        EXPECT_EQ(ReadFile(in()), "ABC\n");
        ExpectRunEndedCleanly();
    }
}

// ---------------------------------------------------------------------------
// A full disk: a file size limit in a child process.

struct LimitCase {
    const char* what;
    std::size_t inputSize;
    // The last byte is replaced, not added, so the file still has inputSize bytes.
    bool inputEndsInEof;
    std::size_t mergeSize;
    unsigned message;           // the one message expected
    // What the limit leaves after the copy: 10000 - 4000 = 6000, or 6001 when the input's last
    // byte is overwritten and the copy counts 3999.
    std::size_t mergeBytesKept; // merge bytes after the copy (failure B)
};

TEST_F(MergeTest, FileSizeLimitFailuresA_and_B) {
    const std::size_t limit = 10000;
    const LimitCase cases[] = {
        {"copy does not fit", 20000, false, 100, report::IDS_COPY_FAILED, 0},
        {"copy fits, merge data only in part", 4000, false, 20000, report::IDS_FILE_WRITE_FAILED, 6000},
        {"0x1A overwritten, then the disk is full", 4000, true, 20000, report::IDS_FILE_WRITE_FAILED, 6001},
        {"copy fills the disk exactly", 10000, false, 10, report::IDS_FILE_WRITE_FAILED, 0},
    };
    for (const LimitCase& c : cases) {
        std::string input = Pattern(c.inputSize, 3);
        if (c.inputEndsInEof) input.back() = '\x1A';
        std::string merge = Pattern(c.mergeSize, 11);
        WriteFile(in(), input);
        WriteFile(mergeName(), merge);
        WriteFile(out(), "");
        // The child's recorder is lost with the child, so its messages come back through this
        // file. It falls under the same size limit, which a line or two of text does not reach.
        const std::string errorsFile = dir / "errors";
        // The limit holds for the whole process; in a child it cannot hit the files this test
        // writes for itself.
        int status = test::RunInChild(
            [&] {
                tool.mergeFile = mergeName();
                {
                    report::ScopedReporter installed(&rec);
                    tool.RunTool(out(), in());
                }
                std::string all;
                for (const std::string& e : rec.Errors()) all += e + "\n";
                WriteFile(errorsFile, all);
                // A failed EXPECT would be recorded in the child only, so the check made elsewhere
                // by ExpectRunEndedCleanly() goes into the exit code here.
                return rec.WindowsOpen() == 0 && report::WaitCursorDepth() == 0 ? 0 : 3;
            },
            {{RLIMIT_FSIZE, limit}});
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends a process that does not ignore or
        // handle it. A status of 0 therefore also shows that the run lived on to report the
        // failure.
        ASSERT_EQ(status, 0) << c.what;
        EXPECT_EQ(ReadFile(errorsFile),
                  (c.message == report::IDS_COPY_FAILED ? CopyDidNotFit(in(), out()) : test::FullDiskText(out())) + "\n")
            << c.what;
        std::string got = ReadFile(out());
        EXPECT_EQ(ReadFile(in()), input) << c.what;
        if (c.message == report::IDS_COPY_FAILED) {
            // How much of a failed copy is left behind is not fixed; it must only be a true
            // beginning of the input.
            EXPECT_LE(got.size(), limit) << c.what;
            EXPECT_TRUE(got == input.substr(0, got.size())) << c.what;
        } else {
            std::string copy = c.inputEndsInEof ? input.substr(0, input.size() - 1) : input;
            EXPECT_EQ(got.size(), copy.size() + c.mergeBytesKept) << c.what;
            EXPECT_TRUE(got == copy + merge.substr(0, c.mergeBytesKept)) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------
// A full disk: a small tmpfs (needs root).

TEST_F(MergeTest, FullTmpfsCopyDoesNotFit) {
    test::SmallFilesystem fs(64 * 1024);
    if (!fs.ok()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    std::string input = Pattern(200 * 1024, 5);
    WriteFile(in(), input);
    WriteFile(mergeName(), "XYZ");
    // Only the output lies on the small file system. The input and the merge file stay in the
    // ordinary directory, so reading them is not affected.
    const std::string output = fs / "VLT1.TMP";
    WriteFile(output, "");
    tool.mergeFile = mergeName();
    {
        report::ScopedReporter installed(&rec);
        tool.RunTool(output, in());
    }
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{CopyDidNotFit(in(), output)});
    std::string got = ReadFile(output);
    EXPECT_LT(got.size(), input.size());
    EXPECT_TRUE(got == input.substr(0, got.size()));
    EXPECT_TRUE(ReadFile(in()) == input);
    ExpectRunEndedCleanly();
}

TEST_F(MergeTest, FullTmpfsMergeDataFitsInPart) {
    test::SmallFilesystem fs(64 * 1024);
    if (!fs.ok()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    // 16 KiB + 3 bytes and the 0x1A: the copy fits well within 64 KiB, and the merge data starts
    // at an offset that is no multiple of a page.
    std::string input = Pattern(16 * 1024 + 3, 5) + kEof;
    std::string merge = Pattern(200 * 1024, 9);
    WriteFile(in(), input);
    WriteFile(mergeName(), merge);
    const std::string output = fs / "VLT1.TMP";
    WriteFile(output, "");
    tool.mergeFile = mergeName();
    {
        report::ScopedReporter installed(&rec);
        tool.RunTool(output, in());
    }
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{"ファイル \"" + output +
                                                     "\" に書き込めません.\nディスクがいっぱいか, 使用できる容量 "
                                                     "(クォータ) やファイルの大きさの上限を超えました."});
    std::string got = ReadFile(output);
    std::string copy = input.substr(0, input.size() - 1);
    // The exact number of merge bytes that fit is left to the file system, so only bounds are set.
    // They are assertions because substr(copy.size()) below throws if the output is shorter than
    // the copy.
    ASSERT_GT(got.size(), copy.size()) << "no merge data fitted";
    ASSERT_LT(got.size(), copy.size() + merge.size());
    EXPECT_TRUE(got.substr(0, copy.size()) == copy);
    EXPECT_TRUE(got.substr(copy.size()) == merge.substr(0, got.size() - copy.size()));
    ExpectRunEndedCleanly();
}

}  // namespace
}  // namespace velta::tools
