// The run request checks, the output file and the pipeline of tools through
// temporary files.

#include <fcntl.h>
#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/pipeline.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "report/recording.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "tools/merge.h"

namespace velta::pipeline {
namespace {

using report::FormatMessage;
using report::LoadString;
using test::FileExists;
using test::ReadFile;
using test::TempDir;
using test::TempFilesIn;
using test::WriteFile;

std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
        names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir) {
        if (!getcwd(old_, sizeof old_)) old_[0] = 0;
        if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir;
    }
    ~ScopedCwd() {
        if (old_[0] && chdir(old_) != 0) ADD_FAILURE() << "chdir back";
    }

private:
    char old_[4096];
};

// A tool that records its calls and writes its input followed by its tag.
struct Call {
    std::string output, input;
    std::vector<std::string> tempsInOutputDir;  // VLT*.TMP at the time of the call
    bool outputExistedEmpty = false;
    unsigned outputMode = 0;  // permission bits of the temporary file
    std::string inputBytes;
};

class FakeTool : public tools::Tool {
public:
    FakeTool(std::string tag, std::string watchDir, std::vector<Call>& log)
        : tag_(std::move(tag)), watchDir_(std::move(watchDir)), log_(log) {}

    void RunTool(const std::string& outputName, const std::string& inputName) override {
        Call c;
        c.output = outputName;
        c.input = inputName;
        c.tempsInOutputDir = TempFilesIn(watchDir_);
        std::sort(c.tempsInOutputDir.begin(), c.tempsInOutputDir.end());
        struct stat st;
        c.outputExistedEmpty = ::stat(outputName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
        c.outputMode = c.outputExistedEmpty ? st.st_mode & 07777 : 0;
        c.inputBytes = ReadFile(inputName);
        log_.push_back(c);
        if (before) before(outputName, inputName);
        if (failWith) {
            report::ShowError(failWith);
            return;
        }
        WriteFile(outputName, c.inputBytes + tag_);
        if (after) after(outputName, inputName);
    }

    std::function<void(const std::string&, const std::string&)> before, after;
    unsigned failWith = 0;

private:
    std::string tag_;
    std::string watchDir_;
    std::vector<Call>& log_;
};

const std::string kPrecious = "precious data\n";

using test::Base;
using test::IsTempName;

class PipelineTest : public ::testing::Test {
protected:
    PipelineTest()
        : outDir(dir / "out"),
          sortLike("S", outDir, calls),
          mergeLike("M", outDir, calls),
          grepLike("G", outDir, calls) {
        mkdir(outDir.c_str(), 0755);
        mkdir((dir / "data").c_str(), 0755);
        tools.byIndex[tools::kSort] = &sortLike;
        tools.byIndex[tools::kMerge] = &mergeLike;
        tools.byIndex[tools::kGrep] = &grepLike;
        WriteFile(input(), "input\n");
    }
    std::string input() const { return dir / "data/in.txt"; }
    std::string output() const { return outDir + "/r.txt"; }

    RunResult Run(const ToolOrder& order, const std::string& out, const std::string& in) {
        report::ScopedReporter installed(&rec);
        EXPECT_TRUE(CreateOutputFile(out));
        return RunPipeline(out, in, &order, tools, cp);
    }
    RunResult Run(const ToolOrder& order) { return Run(order, output(), input()); }

    // Nothing but the output is left, and the input is as it was.
    void ExpectClean() {
        EXPECT_TRUE(TempFilesIn(outDir).empty()) << testing::PrintToString(TempFilesIn(outDir));
        EXPECT_TRUE(TempFilesIn(dir / "data").empty());
        EXPECT_EQ(ReadFile(input()), "input\n");
    }

    TempDir dir;
    std::string outDir;
    std::vector<Call> calls;
    FakeTool sortLike, mergeLike, grepLike;
    ToolSet tools;
    report::RecordingReporter rec;
    platform::CodePage cp{932};
};

// The extension is that of the name's last component; the names are walked
// in the file system's encoding (UTF-8 here).
TEST(DefaultOutputName, ReplacesTheExtensionOfTheLastComponent) {
    struct Case {
        std::string input, output;
    };
    const Case cases[] = {
        {"data/memo.txt", "data/memo.OUT"},
        {"memo", "memo.OUT"},
        {"my.dir/memo", "my.dir/memo.OUT"},
        {"./memo", "./memo.OUT"},
        {"../noext", "../noext.OUT"},
        {".profile", ".profile.OUT"},
        {"dir/.profile", "dir/.profile.OUT"},
        {".a.b", ".a.OUT"},
        {"a.b.c", "a.b.OUT"},
        {"memo.", "memo.OUT"},
        {"/abs/path/memo.txt", "/abs/path/memo.OUT"},
        {"\xE3\x81\x82.txt", "\xE3\x81\x82.OUT"},            // あ.txt
        {"\xE3\x81\x82.d/memo", "\xE3\x81\x82.d/memo.OUT"},  // あ.d/memo
        {"data/\x95\x5C.txt", "data/\x95\x5C.OUT"},            // 表.txt in Shift-JIS
        {"\x83\x41\x82\x60", "\x83\x41\x82\x60.OUT"},       // no dot at all
        {"\x95.", "\x95.OUT"},
    };
    for (const Case& c : cases) EXPECT_EQ(DefaultOutputName(c.input), c.output) << c.input;
}

TEST(TempDirectoryOf, TheOutputsDirectoryOrTheCurrentOne) {
    EXPECT_EQ(TempDirectoryOf("out/r.txt"), "out");
    EXPECT_EQ(TempDirectoryOf("/a/b/r.txt"), "/a/b");
    EXPECT_EQ(TempDirectoryOf("r.txt"), ".");
    EXPECT_EQ(TempDirectoryOf("/r.txt"), "/");
    EXPECT_EQ(TempDirectoryOf("\x95\x5C/r"), "\x95\x5C");
    EXPECT_EQ(TempDirectoryOf("\xE3\x81\x82/r.txt"), "\xE3\x81\x82");  // あ/r.txt
}

TEST_F(PipelineTest, DefaultNamesThroughTheCheck) {
    ScopedCwd cwd(dir.path());
    mkdir("dir.x", 0755);
    WriteFile("dir.x/memo", "m");
    WriteFile("memo", "m");
    WriteFile(".profile", "m");
    WriteFile("data/memo.txt", "m");
    WriteFile("\xE3\x81\x82.txt", "m");
    // The working code page is 932, the names are UTF-8: あ.txt is walked
    // as UTF-8, where its dot is a dot.
    struct Case {
        std::string input, output;
    };
    const Case cases[] = {
        {"dir.x/memo", "dir.x/memo.OUT"},
        {"memo", "memo.OUT"},
        {"./memo", "./memo.OUT"},
        {".profile", ".profile.OUT"},
        {"data/memo.txt", "data/memo.OUT"},
        {"\xE3\x81\x82.txt", "\xE3\x81\x82.OUT"},
    };
    report::ScopedReporter installed(&rec);
    for (const Case& c : cases) {
        std::string out;
        auto before = Listing(".");
        ASSERT_TRUE(CheckRunRequest(c.input, out, cp)) << c.input;
        EXPECT_EQ(out, c.output);
        EXPECT_EQ(Listing("."), before) << "the check created something";
    }
    EXPECT_TRUE(rec.events.empty());
}

TEST_F(PipelineTest, EmptyInputNameComesFirst) {
    report::ScopedReporter installed(&rec);
    for (std::string out : {std::string(), std::string("x.txt")}) {
        rec.Clear();
        EXPECT_FALSE(CheckRunRequest("", out, cp));
        ASSERT_EQ(rec.events.size(), 1u);
        EXPECT_EQ(rec.events[0].kind, report::Event::Message);
        EXPECT_EQ(rec.events[0].text, "入力ファイルが指定されていません.");
        EXPECT_EQ(rec.events[0].style, 0u);
    }
}

// A FIFO is no file of data: the message says so.
TEST_F(PipelineTest, AnInputThatIsNotAReadableFileIsRefusedWithItsCause) {
    mkdir((dir / "adir").c_str(), 0755);
    mkfifo((dir / "fifo").c_str(), 0644);
    report::ScopedReporter installed(&rec);
    for (std::string name : {dir / "missing.txt", dir / "adir", dir / "fifo"}) {
        rec.Clear();
        std::string out;
        auto before = Listing(dir.path());
        EXPECT_FALSE(CheckRunRequest(name, out, cp)) << name;
        const std::string expected = name == dir / "fifo"
                                         ? FormatMessage(report::IDS_NOT_REGULAR, name)
                                         : "入力ファイル \"" + name + "\" をオープンできません.\n" +
                                               (name == dir / "adir" ? LoadString(report::IDS_CAUSE_NOT_REGULAR)
                                                                     : LoadString(report::IDS_CAUSE_NOT_FOUND));
        EXPECT_EQ(rec.Messages(), std::vector<std::string>{expected});
        ASSERT_EQ(rec.events.size(), 1u);
        EXPECT_EQ(rec.events[0].style, 0x30u);
        EXPECT_EQ(Listing(dir.path()), before);
    }
}

// An output that the result cannot replace by a rename: the program's own
// standard output or error under any name (the desktop program's terminal or
// log), a device, a FIFO. Refused with the reason before anything is
// created, and left as it is.
TEST_F(PipelineTest, AnOutputThatIsNoRegularFileNorOurStreamIsRefused) {
    WriteFile(dir / "stdout.log", "");
    WriteFile(dir / "stderr.log", "");
    mkfifo((dir / "fifo").c_str(), 0644);
    symlink((dir / "stdout.log").c_str(), (dir / "log-link").c_str());
    struct Case {
        const char* what;
        std::string output;
        unsigned id;
    };
    const std::vector<Case> cases = {
        {"/dev/stdout", "/dev/stdout", report::IDS_OUTPUT_IS_STDOUT},
        {"/proc/self/fd/1", "/proc/self/fd/1", report::IDS_OUTPUT_IS_STDOUT},
        {"the file on standard output, through a link", dir / "log-link", report::IDS_OUTPUT_IS_STDOUT},
        {"/dev/stderr", "/dev/stderr", report::IDS_OUTPUT_IS_STDERR},
        {"the file on standard error", dir / "stderr.log", report::IDS_OUTPUT_IS_STDERR},
        {"/dev/null", "/dev/null", report::IDS_OUTPUT_NOT_REGULAR},
        {"a FIFO", dir / "fifo", report::IDS_OUTPUT_NOT_REGULAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = Listing(dir.path());
        // Standard output and error on files of their own, in a child.
        const int status = test::RunInChild([&] {
            const int out = ::open((dir / "stdout.log").c_str(), O_WRONLY | O_APPEND);
            const int err = ::open((dir / "stderr.log").c_str(), O_WRONLY | O_APPEND);
            if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) return 10;
            report::RecordingReporter recorded;
            report::ScopedReporter installed(&recorded);
            std::string output = c.output;
            RunName refused = RunName::Input;
            if (CheckRunRequest(input(), output, cp, &refused)) return 1;
            if (refused != RunName::Output) return 2;
            if (recorded.Messages() != std::vector<std::string>{FormatMessage(c.id, c.output)}) return 3;
            return 0;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(Listing(dir.path()), before);
        EXPECT_EQ(ReadFile(dir / "stdout.log"), "");
        EXPECT_EQ(ReadFile(input()), "input\n");
    }
}

// The output names the input file: refused before anything is created,
// whichever way it is spelt (the same bytes, or another name of the file).
TEST_F(PipelineTest, SameNameAndSameFileAre10004) {
    ScopedCwd cwd(dir.path());
    WriteFile("a.txt", "the input");
    WriteFile("memo.OUT", "the input");
    WriteFile("memo.out", "the input");
    symlink("a.txt", "link.txt");
    link("a.txt", "hard.txt");
    struct Case {
        std::string input, output;
    };
    const std::string abs = dir / "a.txt";
    const Case cases[] = {
        {"memo.OUT", ""},          // the default name is the input's own
        {"a.txt", "a.txt"},
        {"a.txt", "./a.txt"},
        {"./a.txt", "a.txt"},
        {"a.txt", abs},
        {abs, "a.txt"},
        {"a.txt", "data/../a.txt"},
        {"a.txt", "link.txt"},
        {"link.txt", "a.txt"},
        {"a.txt", "hard.txt"},
        {"a.txt", dir / "/./hard.txt"},
    };
    report::ScopedReporter installed(&rec);
    for (const Case& c : cases) {
        rec.Clear();
        auto before = Listing(".");
        std::string out = c.output;
        EXPECT_FALSE(CheckRunRequest(c.input, out, cp)) << c.input << " -> " << c.output;
        ASSERT_EQ(rec.events.size(), 1u) << c.input << " -> " << c.output;
        EXPECT_EQ(rec.events[0].text, "入力ファイル名と出力ファイル名に同じです.\n \"" + c.input +
                                          "\" が使用されています.");
        EXPECT_EQ(rec.events[0].style, 0x30u);
        EXPECT_EQ(Listing("."), before);
        EXPECT_EQ(ReadFile("a.txt"), "the input");
        EXPECT_EQ(ReadFile("memo.OUT"), "the input");
        EXPECT_EQ(ReadFile("memo.out"), "the input");
    }
    // A copy of the input is another file.
    WriteFile("copy.txt", "the input");
    std::string out = "copy.txt";
    EXPECT_TRUE(CheckRunRequest("a.txt", out, cp));
}

// On a file system that tells case apart, names that differ in case only
// are other files: the names are compared byte for byte, and the identity
// test catches what names the same file.
TEST_F(PipelineTest, OnACaseSensitiveFileSystemOtherCaseIsAnotherFile) {
    ScopedCwd cwd(dir.path());
    WriteFile("fruit.txt", "the input");
    WriteFile("x.out", "the input");
    if (platform::IdentityOf("FRUIT.TXT").valid) GTEST_SKIP() << "the file system ignores case";
    WriteFile("Memo.Txt", "another file");
    WriteFile("memo.txt", "the input");
    struct Case {
        std::string input, output, expected;
    };
    const Case cases[] = {
        {"fruit.txt", "FRUIT.TXT", "FRUIT.TXT"},
        {"x.out", "", "x.OUT"},
        {"memo.txt", "Memo.Txt", "Memo.Txt"},
    };
    report::ScopedReporter installed(&rec);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.output);
        std::string out = c.output;
        EXPECT_TRUE(CheckRunRequest(c.input, out, cp));
        EXPECT_EQ(out, c.expected);
    }
    EXPECT_TRUE(rec.events.empty());
    // And the run goes through.
    Run({tools::kSort}, "FRUIT.TXT", "fruit.txt");
    EXPECT_EQ(ReadFile("FRUIT.TXT"), "the inputS");
    EXPECT_EQ(ReadFile("fruit.txt"), "the input");
}

TEST_F(PipelineTest, NamesLongerThan259BytesAreRefused) {
    ScopedCwd cwd(dir.path());
    std::string base;
    for (int i = 0; i < 23; ++i) base += "dddddddddd/";
    std::filesystem::create_directories(base);
    const std::string name259 = base + "ab.txt";
    ASSERT_EQ(name259.size(), 259u);
    WriteFile(name259, "x");
    report::ScopedReporter installed(&rec);
    std::string out = "ok.txt";
    EXPECT_TRUE(CheckRunRequest(name259, out, cp));
    EXPECT_TRUE(rec.events.empty());

    const std::string name260 = base + "abc.txt";
    WriteFile(name260, "x");
    out = "ok.txt";
    EXPECT_FALSE(CheckRunRequest(name260, out, cp));
    EXPECT_EQ(rec.Messages(), std::vector<std::string>{FormatMessage(report::IDS_NAME_TOO_LONG, name260)});

    // A default name that would be too long.
    rec.Clear();
    const std::string noDot = base + "xxxxx";
    WriteFile(noDot, "x");
    out.clear();
    EXPECT_FALSE(CheckRunRequest(noDot, out, cp));
    EXPECT_EQ(rec.Messages(), std::vector<std::string>{FormatMessage(report::IDS_NAME_TOO_LONG, noDot + ".OUT")});
    EXPECT_FALSE(FileExists(noDot + ".OUT"));
}

TEST_F(PipelineTest, OutputThatIsTheMergeFileIs10009) {
    ScopedCwd cwd(dir.path());
    WriteFile("m.txt", "merge data");
    symlink("m.txt", "mlink");
    link("m.txt", "mhard");
    struct Case {
        std::string output, merge;
        bool refused;
    };
    const Case cases[] = {
        {"m.txt", "m.txt", true},         {"M.TXT", "m.txt", false},
        {"./m.txt", "m.txt", true},       {dir / "m.txt", "m.txt", true},
        {"m.txt", dir / "m.txt", true},   {"mlink", "m.txt", true},
        {"m.txt", "mlink", true},         {"mhard", "m.txt", true},
        {"other.txt", "m.txt", false},    {"m.txt", "", false},
    };
    report::ScopedReporter installed(&rec);
    for (const Case& c : cases) {
        rec.Clear();
        auto before = Listing(".");
        EXPECT_EQ(CheckMergeTarget(c.output, c.merge, cp), !c.refused) << c.output << " " << c.merge;
        if (c.refused) {
            ASSERT_EQ(rec.events.size(), 1u);
            EXPECT_EQ(rec.events[0].text, "出力ファイル名とマージファイル名に同じです.\n \"" + c.merge +
                                              "\" が使用されています.");
            EXPECT_EQ(rec.events[0].style, 0x30u);
        } else {
            EXPECT_TRUE(rec.events.empty());
        }
        EXPECT_EQ(Listing("."), before);
        EXPECT_EQ(ReadFile("m.txt"), "merge data");
    }
}

TEST_F(PipelineTest, CreateOutputFileMakesANewOneEmptyKeepsAnOldOneOrSaysWhyNot) {
    report::ScopedReporter installed(&rec);
    WriteFile(output(), "old result");
    EXPECT_TRUE(CreateOutputFile(output()));
    EXPECT_EQ(ReadFile(output()), "old result");
    EXPECT_TRUE(CreateOutputFile(outDir + "/new.txt"));
    EXPECT_EQ(ReadFile(outDir + "/new.txt"), "");
    EXPECT_TRUE(rec.events.empty());

    mkfifo((dir / "fifo").c_str(), 0644);
    alarm(20);  // a FIFO must not block the creation
    const std::string notAFile = LoadString(report::IDS_CAUSE_NOT_REGULAR);
    const struct {
        std::string bad, cause;
    } cases[] = {
        {dir / "missing/r.txt", "ファイルまたはフォルダがありません."},
        {outDir, "フォルダです."},
        {dir / "fifo", notAFile},
        {std::string(), notAFile},
    };
    for (const auto& [bad, cause] : cases) {
        SCOPED_TRACE(bad);
        rec.Clear();
        auto before = Listing(dir.path());
        EXPECT_FALSE(CreateOutputFile(bad)) << bad;
        EXPECT_EQ(rec.Messages(), std::vector<std::string>{"出力ファイル \"" + bad + "\" を作成できません.\n" + cause});
        EXPECT_EQ(rec.events.size(), 1u);
        if (!rec.events.empty()) {
            EXPECT_EQ(rec.events[0].style, 0x30u);
        }
        EXPECT_EQ(Listing(dir.path()), before);
    }
    alarm(0);
    if (geteuid() == 0) return;  // root writes into read-only files
    rec.Clear();
    WriteFile(output(), "kept");
    chmod(output().c_str(), 0444);
    EXPECT_FALSE(CreateOutputFile(output()));
    EXPECT_EQ(rec.Messages(), std::vector<std::string>{"出力ファイル \"" + output() +
                                                       "\" を作成できません.\n書き込みの許可がありません."});
    EXPECT_EQ(ReadFile(output()), "kept");
}

TEST_F(PipelineTest, OneStepWorksInOneTemporaryFileOfTheOutputDirectory) {
    RunResult r = Run({tools::kSort});
    ASSERT_EQ(calls.size(), 1u);
    const Call& c = calls[0];
    EXPECT_EQ(c.input, input());
    EXPECT_EQ(c.output.substr(0, outDir.size() + 1), outDir + "/");
    EXPECT_TRUE(IsTempName(Base(c.output))) << c.output;
    EXPECT_TRUE(c.outputExistedEmpty);
    EXPECT_EQ(c.tempsInOutputDir, std::vector<std::string>{Base(c.output)});
    EXPECT_EQ(ReadFile(output()), "input\nS");
    EXPECT_FALSE(FileExists(c.output));
    EXPECT_EQ(r.steps, 1);
    EXPECT_TRUE(r.placed);
    EXPECT_TRUE(rec.events.empty());
    ExpectClean();
}

// Each step reads the previous one's result; at most two temporary files
// exist at a time, and none is left.
TEST_F(PipelineTest, StepsChainThroughTemporaryFilesThatAreDeleted) {
    struct Case {
        ToolOrder order;
        std::string result;
    };
    const Case cases[] = {
        {{0, 1}, "input\nSM"},
        {{0, 1, 2}, "input\nSMG"},
        {{2, 1, 0}, "input\nGMS"},
        {{0, 0}, "input\nSS"},
        {{1, 1, 1}, "input\nMMM"},
        {{2, 0, 2, 1, 2}, "input\nGSGMG"},
    };
    for (const Case& c : cases) {
        calls.clear();
        rec.Clear();
        RunResult r = Run(c.order);
        const std::string what = testing::PrintToString(c.order);
        ASSERT_EQ(calls.size(), c.order.size()) << what;
        std::set<std::string> names;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const Call& call = calls[i];
            EXPECT_TRUE(names.insert(call.output).second) << what << " step " << i << " reused a name";
            EXPECT_TRUE(call.outputExistedEmpty) << what << " step " << i;
            EXPECT_EQ(call.output.substr(0, outDir.size() + 1), outDir + "/");
            std::vector<std::string> expected;
            if (i == 0) {
                EXPECT_EQ(call.input, input());
                expected = {Base(call.output)};
            } else {
                EXPECT_EQ(call.input, calls[i - 1].output) << what << " step " << i;
                expected = {Base(call.input), Base(call.output)};
                std::sort(expected.begin(), expected.end());
            }
            EXPECT_EQ(call.tempsInOutputDir, expected) << what << " step " << i;
        }
        EXPECT_EQ(ReadFile(output()), c.result) << what;
        EXPECT_EQ(r.steps, static_cast<int>(c.order.size()));
        EXPECT_TRUE(r.placed);
        EXPECT_TRUE(rec.events.empty()) << what;
        ExpectClean();
    }
}

TEST_F(PipelineTest, WithTheRealMergeTool) {
    WriteFile(dir / "m.txt", "merged\n" + std::string(1, '\x1A'));
    tools::MergeTool merge;
    merge.mergeFile = dir / "m.txt";
    tools.byIndex[tools::kMerge] = &merge;
    WriteFile(input(), "input\n");
    Run({tools::kSort, tools::kMerge, tools::kMerge, tools::kGrep});
    EXPECT_EQ(ReadFile(output()), "input\nSmerged\nmerged\n\x1AG");
    EXPECT_TRUE(rec.Errors().empty());
    EXPECT_EQ(rec.WindowsOpened(), 2);
    EXPECT_EQ(rec.WindowsOpen(), 0);
    ExpectClean();
}

// A tool that fails reports it; the next tools go on with what it left, but
// the result is not placed: an existing output keeps its bytes, a new one is
// removed, and no temporary file stays. A failure in any step counts.
TEST_F(PipelineTest, AFailingToolLetsTheRunGoOnButPlacesNothing) {
    struct Case {
        const char* what;
        FakeTool* failing;
        std::vector<std::string> inputs;  // what each of sort, merge, grep read
    };
    const Case cases[] = {
        {"the first step", &sortLike, {"input\n", "", "M"}},
        {"the middle step", &mergeLike, {"input\n", "input\nS", ""}},
        {"the last step", &grepLike, {"input\n", "input\nS", "input\nSM"}},
    };
    for (const Case& c : cases) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (existing ? ", an existing output" : ", a new output"));
            calls.clear();
            rec.Clear();
            platform::DeleteFile(output());
            if (existing) WriteFile(output(), kPrecious);
            c.failing->failWith = report::IDS_DISK_FULL;
            RunResult r = Run({0, 1, 2});
            c.failing->failWith = 0;
            ASSERT_EQ(calls.size(), 3u);
            for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(calls[i].inputBytes, c.inputs[i]) << "step " << i;
            EXPECT_EQ(r.steps, 3);
            EXPECT_FALSE(r.placed);
            EXPECT_TRUE(r.leftOver.empty());
            EXPECT_EQ(rec.Errors(), std::vector<std::string>{"ディスクがいっぱいです."});
            if (existing) {
                EXPECT_EQ(ReadFile(output()), kPrecious);
            } else {
                EXPECT_FALSE(FileExists(output()));
            }
            EXPECT_EQ(platform::RegisteredCleanupFiles(), 0);
            ExpectClean();
        }
    }
}

// A new output that another file has replaced during the run is not the
// run's to remove.
TEST_F(PipelineTest, AFailedRunRemovesOnlyTheOutputItCreated) {
    grepLike.before = [&](const std::string&, const std::string&) {
        WriteFile(outDir + "/other", "written by someone else\n");
        ASSERT_EQ(std::rename((outDir + "/other").c_str(), output().c_str()), 0);
    };
    grepLike.failWith = report::IDS_DISK_FULL;
    RunResult r = Run({0, 2});
    EXPECT_FALSE(r.placed);
    EXPECT_EQ(ReadFile(output()), "written by someone else\n");
    ExpectClean();
}

// A failure that no tool handles leaves the run at once; the temporary files
// of the run go with it, an existing output keeps its contents, and a new
// one is removed.
TEST_F(PipelineTest, AnUnhandledFailureLeavesNoTemporaryFile) {
    mergeLike.before = [](const std::string&, const std::string&) { throw std::bad_alloc(); };
    EXPECT_THROW(Run({0, 1, 2}), std::bad_alloc);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_FALSE(FileExists(output()));
    ExpectClean();

    calls.clear();
    WriteFile(output(), kPrecious);
    EXPECT_THROW(Run({0, 1, 2}), std::bad_alloc);
    EXPECT_EQ(ReadFile(output()), kPrecious);
    ExpectClean();
}

TEST_F(PipelineTest, UnknownIndicesAndMissingToolsAreSkipped) {
    tools.byIndex[tools::kGrep] = nullptr;
    RunResult r = Run({7, 0, -3, 3, 2, 1, 1000});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].input, input());
    EXPECT_EQ(calls[1].input, calls[0].output);
    // No temporary file was made for a skipped entry.
    EXPECT_EQ(calls[0].tempsInOutputDir.size(), 1u);
    EXPECT_EQ(calls[1].tempsInOutputDir.size(), 2u);
    EXPECT_EQ(ReadFile(output()), "input\nSM");
    EXPECT_EQ(r.steps, 2);
    ExpectClean();
}

// Without a step that runs the input is never moved: the output stays the
// empty file, and nothing else is made.
TEST_F(PipelineTest, AnOrderWithoutAValidIndexLeavesInputAndEmptyOutput) {
    tools.byIndex[tools::kGrep] = nullptr;
    for (const ToolOrder& order : {ToolOrder{}, ToolOrder{5}, ToolOrder{-1, 3, 2}}) {
        calls.clear();
        RunResult r = Run(order);
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(FileExists(output()));
        EXPECT_EQ(ReadFile(output()), "");
        EXPECT_EQ(r.steps, 0);
        EXPECT_FALSE(r.placed);
        EXPECT_TRUE(rec.events.empty());
        ExpectClean();
    }
    // A null order: nothing at all happens.
    report::ScopedReporter installed(&rec);
    RunResult r = RunPipeline(outDir + "/none.txt", input(), nullptr, tools, cp);
    EXPECT_EQ(r.steps, 0);
    EXPECT_FALSE(FileExists(outDir + "/none.txt"));
    EXPECT_TRUE(calls.empty());
    ExpectClean();
}

TEST_F(PipelineTest, OutputNameWithoutSlashUsesTheCurrentDirectory) {
    ScopedCwd cwd(outDir);
    WriteFile("in.txt", "local\n");
    outDir = ".";
    RunResult r = Run({0, 2}, "r.txt", "in.txt");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].output.substr(0, 5), "./VLT");
    EXPECT_EQ(calls[1].output.substr(0, 5), "./VLT");
    EXPECT_EQ(calls[1].tempsInOutputDir.size(), 2u);
    EXPECT_EQ(ReadFile("r.txt"), "local\nSG");
    EXPECT_EQ(ReadFile("in.txt"), "local\n");
    EXPECT_TRUE(r.placed);
    EXPECT_TRUE(TempFilesIn(".").empty());
}

// The user's input file is never deleted, even when its name looks like one
// of the pipeline's temporary files in the output directory.
TEST_F(PipelineTest, AnInputNamedLikeATemporaryFileIsKept) {
    const std::string in = outDir + "/VLT1.TMP";
    WriteFile(in, "tmp-like\n");
    Run({0, 1}, output(), in);
    EXPECT_EQ(ReadFile(in), "tmp-like\n");
    EXPECT_EQ(ReadFile(output()), "tmp-like\nSM");
    EXPECT_EQ(TempFilesIn(outDir), std::vector<std::string>{"VLT1.TMP"});
}

// No temporary file can be made: no tool runs without a file to write to,
// the run stops with a message, and the output stays as it was.
TEST_F(PipelineTest, NoTemporaryFileStopsTheRunWith10011) {
    {
        // The output's directory has gone.
        report::ScopedReporter installed(&rec);
        EXPECT_EQ(platform::RegisteredCleanupFiles(), 0);
        const std::string gone = dir / "gone";
        ToolOrder order{0, 1};
        RunResult r = RunPipeline(gone + "/r.txt", input(), &order, tools, cp);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(r.steps, 0);
        EXPECT_EQ(rec.Errors(), std::vector<std::string>{"作業ファイルを \"" + gone +
                                                         "\" に作成できません. 処理を中断します.\n"
                                                         "ファイルまたはフォルダがありません."});
        ExpectClean();
    }
    if (geteuid() == 0) return;  // root writes into read-only directories
    rec.Clear();
    WriteFile(output(), kPrecious);
    ASSERT_TRUE([&] {
        report::ScopedReporter installed(&rec);
        return CreateOutputFile(output());
    }());
    chmod(outDir.c_str(), 0555);
    ToolOrder order{0};
    report::ScopedReporter installed(&rec);
    RunPipeline(output(), input(), &order, tools, cp);
    chmod(outDir.c_str(), 0755);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(rec.Errors().size(), 1u);
    EXPECT_EQ(ReadFile(output()), kPrecious);
    ExpectClean();
}

// The same on a file system that runs out of inodes, before the first step
// and between two steps.
TEST_F(PipelineTest, NoInodeLeftStopsTheRunWith10011) {
    const std::string noRoom = report::LoadString(report::IDS_CAUSE_NO_ROOM);
    {
        // Room for the root directory and the output file only; the output
        // holds the user's data, which it keeps.
        test::SmallFilesystem fs(1 << 20, 2);
        if (!fs.ok()) GTEST_SKIP() << "needs root to mount a small tmpfs";
        outDir = fs.path();
        WriteFile(fs / "r.txt", kPrecious);
        ToolOrder order{0, 1};
        RunResult r = Run(order, fs / "r.txt", input());
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(r.steps, 0);
        EXPECT_EQ(rec.Errors(), std::vector<std::string>{FormatMessage(report::IDS_TEMP_CREATE, fs.path(), noRoom)});
        EXPECT_EQ(ReadFile(fs / "r.txt"), kPrecious);
        ExpectClean();
    }
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "an existing output" : "a new output");
        test::SmallFilesystem fs(1 << 20, 8);
        ASSERT_TRUE(fs.ok());
        outDir = fs.path();
        calls.clear();
        rec.Clear();
        // The first step uses up the inodes that are left; a new output is
        // removed, an existing one keeps its bytes.
        if (existing) WriteFile(fs / "r.txt", kPrecious);
        sortLike.after = [&](const std::string&, const std::string&) {
            for (int i = 0; i < 10; ++i) {
                FILE* f = std::fopen((fs / ("filler" + std::to_string(i))).c_str(), "w");
                if (f) std::fclose(f);
            }
        };
        RunResult r = Run({0, 1}, fs / "r.txt", input());
        EXPECT_EQ(calls.size(), 1u) << "a tool ran without a temporary file";
        EXPECT_EQ(r.steps, 1);
        EXPECT_EQ(rec.Errors(), std::vector<std::string>{FormatMessage(report::IDS_TEMP_CREATE, fs.path(), noRoom)});
        if (existing) {
            EXPECT_EQ(ReadFile(fs / "r.txt"), kPrecious);
        } else {
            EXPECT_FALSE(FileExists(fs / "r.txt"));
        }
        ExpectClean();
    }
    {
        // As above, but the first step's result cannot be deleted either (a
        // directory holding a file stands in its place): the message names it.
        test::SmallFilesystem fs(1 << 20, 10);
        ASSERT_TRUE(fs.ok());
        outDir = fs.path();
        calls.clear();
        rec.Clear();
        std::string firstResult;
        sortLike.after = [&](const std::string& out, const std::string&) {
            firstResult = out;
            ::unlink(out.c_str());
            ::mkdir(out.c_str(), 0755);
            WriteFile(out + "/x", "x");
            for (int i = 0; i < 10; ++i) {
                FILE* f = std::fopen((fs / ("filler" + std::to_string(i))).c_str(), "w");
                if (f) std::fclose(f);
            }
        };
        Run({0, 1}, fs / "r.txt", input());
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_EQ(rec.Errors(),
                  (std::vector<std::string>{FormatMessage(report::IDS_TEMP_CREATE, fs.path(), noRoom),
                                            FormatMessage(report::IDS_MOVE_FAILED, fs / "r.txt", noRoom) + "\n" +
                                                FormatMessage(report::IDS_RESULT_KEPT_IN, firstResult)}));
        ::unlink((firstResult + "/x").c_str());
        ::rmdir(firstResult.c_str());
    }
}

// The result cannot be put in place of the output: the run says so and
// names the temporary file that holds it.
TEST_F(PipelineTest, AFailedFinalMoveIs10010AndKeepsTheResult) {
    grepLike.after = [&](const std::string&, const std::string&) {
        // Something puts a directory with a file in it where the output was.
        unlink(output().c_str());
        mkdir(output().c_str(), 0755);
        WriteFile(output() + "/keep", "k");
    };
    RunResult r = Run({0, 2});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(r.placed);
    EXPECT_EQ(r.leftOver, calls[1].output);
    EXPECT_EQ(ReadFile(r.leftOver), "input\nSG");
    EXPECT_EQ(TempFilesIn(outDir), std::vector<std::string>{Base(r.leftOver)});
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{"結果を出力ファイル \"" + output() +
                                                     "\" に移動できません.\nフォルダです.\n結果は \"" + r.leftOver +
                                                     "\" に残っています."});
    EXPECT_NE(rec.Errors()[0].find(r.leftOver), std::string::npos);
    EXPECT_EQ(ReadFile(output() + "/keep"), "k");
    EXPECT_EQ(ReadFile(input()), "input\n");
}

// The output becomes a FIFO during the run: the result is not renamed over
// it, the run says why, and nothing of the run is left.
TEST_F(PipelineTest, AnOutputThatBecameAFifoIsNotRenamedOver) {
    grepLike.after = [&](const std::string&, const std::string&) {
        unlink(output().c_str());
        mkfifo(output().c_str(), 0644);
    };
    RunResult r = Run({0, 2});
    EXPECT_FALSE(r.placed);
    EXPECT_TRUE(r.leftOver.empty());
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{FormatMessage(report::IDS_OUTPUT_NOT_REGULAR, output())});
    struct stat st;
    ASSERT_EQ(lstat(output().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ExpectClean();
}

// The output's folder goes with the result in it before the result is put
// in place: the message says that the result is lost with the folder, and
// names no file that is gone.
TEST_F(PipelineTest, AResultGoneWithItsFolderIsSaidToBeLost) {
    grepLike.after = [&](const std::string&, const std::string&) { std::filesystem::remove_all(outDir); };
    RunResult r = Run({0, 2});
    EXPECT_FALSE(r.placed);
    EXPECT_TRUE(r.leftOver.empty());
    EXPECT_EQ(rec.Errors(), std::vector<std::string>{FormatMessage(report::IDS_RESULT_LOST, outDir)});
    EXPECT_EQ(platform::RegisteredCleanupFiles(), 0);
    EXPECT_EQ(ReadFile(input()), "input\n");
}

// An output name that is a symbolic link: the file it names gets the
// result and the link stays.
TEST_F(PipelineTest, AnOutputThatIsALinkGetsTheResultInTheFileItNames) {
    const std::string elsewhere = dir / "elsewhere";
    mkdir(elsewhere.c_str(), 0755);
    WriteFile(elsewhere + "/target.txt", "old contents");
    ASSERT_EQ(symlink((elsewhere + "/target.txt").c_str(), output().c_str()), 0);
    RunResult r = Run({0, 1});
    EXPECT_TRUE(r.placed);
    EXPECT_EQ(ReadFile(elsewhere + "/target.txt"), "input\nSM");
    struct stat st;
    ASSERT_EQ(lstat(output().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(output()), "input\nSM");
    EXPECT_TRUE(TempFilesIn(elsewhere).empty());
    EXPECT_TRUE(rec.Errors().empty());
    ExpectClean();
}

// The output name starts with the same byte as the temporary names (both in
// the current directory): the result is moved; an output that exists by then
// is replaced.
TEST_F(PipelineTest, TheFinalMoveReplacesAFileThatAppearedMeanwhile) {
    ScopedCwd cwd(outDir);
    outDir = ".";
    sortLike.after = [&](const std::string&, const std::string&) { WriteFile("./r.txt", "stale"); };
    RunResult r = Run({0}, "./r.txt", input());
    EXPECT_TRUE(r.placed);
    EXPECT_EQ(ReadFile("r.txt"), "input\nS");
    EXPECT_TRUE(TempFilesIn(".").empty());
    EXPECT_TRUE(rec.Errors().empty());
}

// ---------------------------------------------------------------------------
// The old output until the result replaces it; modes

unsigned ModeOf(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

// While the tools run, the output keeps its old contents; the result then
// takes its place in one rename, and a hard link to the old output keeps
// the old contents, as with any replaced file.
TEST_F(PipelineTest, TheOldOutputStaysUntilTheResultReplacesIt) {
    WriteFile(output(), kPrecious);
    ASSERT_EQ(link(output().c_str(), (outDir + "/other-name").c_str()), 0);
    std::vector<std::string> seen;
    auto look = [&](const std::string&, const std::string&) { seen.push_back(ReadFile(output())); };
    sortLike.after = look;
    grepLike.after = look;
    RunResult r = Run({0, 2});
    EXPECT_TRUE(r.placed);
    EXPECT_EQ(seen, (std::vector<std::string>{kPrecious, kPrecious}));
    EXPECT_EQ(ReadFile(output()), "input\nSG");
    EXPECT_EQ(ReadFile(outDir + "/other-name"), kPrecious);
    EXPECT_EQ(platform::RegisteredCleanupFiles(), 0);
    ExpectClean();
}

// The temporary files are the owner's only, whatever the umask; the result
// takes the mode of the output it replaces, or that of a new file.
TEST_F(PipelineTest, PrivateTemporaryFilesAndTheOutputsMode) {
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        ScopedUmask um(mask);
        calls.clear();
        Run({0, 1});
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].outputMode, 0600u);
        EXPECT_EQ(calls[1].outputMode, 0600u);
        platform::DeleteFile(output());
    }
    struct Case {
        mode_t umask;
        bool existing;
        unsigned oldMode, resultMode;
    };
    const Case cases[] = {
        {022, true, 0600, 0600}, {022, true, 0640, 0640}, {077, true, 0664, 0664},
        {022, true, 0755, 0755}, {022, false, 0, 0644},   {077, false, 0, 0600},
        {002, false, 0, 0664},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << " old " << c.oldMode);
        ScopedUmask um(c.umask);
        platform::DeleteFile(output());
        if (c.existing) {
            WriteFile(output(), kPrecious);
            ASSERT_EQ(chmod(output().c_str(), c.oldMode), 0);
        }
        RunResult r = Run({0});
        ASSERT_TRUE(r.placed);
        EXPECT_EQ(ModeOf(output()), c.resultMode);
        EXPECT_EQ(ReadFile(output()), "input\nS");
    }
    ExpectClean();
}

// With code page 932 and UTF-8 names, an output in あ/ keeps its temporary
// files there, and the result is renamed in place.
TEST_F(PipelineTest, TemporaryFilesLieInTheOutputsDirectoryWalkedInUtf8) {
    const std::string sub = dir / "\xE3\x81\x82";  // あ
    mkdir(sub.c_str(), 0755);
    outDir = sub;
    RunResult r = Run({0, 1}, sub + "/r.txt", input());
    ASSERT_EQ(calls.size(), 2u);
    for (const Call& call : calls) {
        EXPECT_EQ(call.output.substr(0, sub.size() + 1), sub + "/");
        EXPECT_TRUE(IsTempName(Base(call.output))) << call.output;
    }
    EXPECT_TRUE(r.placed);
    EXPECT_EQ(ReadFile(sub + "/r.txt"), "input\nSM");
    EXPECT_TRUE(rec.events.empty());
    ExpectClean();
}

// A signal during a run, with the cleanup installed: the temporary files go,
// the output is as it was (kept, or gone when the run created it), and the
// status is 128 + the signal. Each case runs in a child of its own.
TEST_F(PipelineTest, AnInterruptedRunRemovesItsFilesAndKeepsTheOutput) {
    struct Case {
        const char* what;
        int signal;
        int interruptedStep;  // in the order {sort, merge, grep}
        bool existing;
    };
    const Case cases[] = {
        {"SIGINT in the first step", SIGINT, 0, true},
        {"SIGTERM in the second step", SIGTERM, 1, true},
        {"SIGHUP in the last step", SIGHUP, 2, true},
        {"SIGTERM, the output new", SIGTERM, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::DeleteFile(output());
        if (c.existing) WriteFile(output(), kPrecious);
        FakeTool* steps[] = {&sortLike, &mergeLike, &grepLike};
        for (FakeTool* t : steps) t->after = nullptr;
        steps[c.interruptedStep]->after = [&](const std::string&, const std::string&) { ::raise(c.signal); };
        const int status = test::RunInChild([&] {
            InstallInterruptCleanup({SIGINT, SIGTERM, SIGHUP});
            Run({0, 1, 2});
            return 0;
        });
        EXPECT_EQ(status, 128 + c.signal);
        if (c.existing)
            EXPECT_EQ(ReadFile(output()), kPrecious);
        else
            EXPECT_FALSE(FileExists(output()));
        ExpectClean();
    }
}

// A signal that falls on a step that creates or removes a file waits for
// its end, so that no file is left unregistered.
TEST(InterruptHold, ASignalWaitsForTheEndOfTheHold) {
    TempDir dir;
    const std::string name = dir / "VLT1.TMP";
    const int status = test::RunInChild([&] {
        InstallInterruptCleanup({SIGTERM});
        platform::CleanupEntry entry;
        {
            platform::InterruptHold hold;
            WriteFile(name, "x");
            ::raise(SIGTERM);
            if (!FileExists(name)) return 1;
            entry = platform::CleanupEntry(name);
        }
        return 2;  // not reached: the signal takes effect here
    });
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_FALSE(FileExists(name));
}

}  // namespace
}  // namespace velta::pipeline
