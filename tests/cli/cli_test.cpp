// velta-cli end to end: exit status, the messages on standard error and the
// files it leaves.

#include <fcntl.h>
#include <iconv.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/strings.h"
#include "pipeline/tool_objects.h"
#include "support/testutil.h"

namespace velta {
namespace {

using test::CliPath;
using test::FileExists;
using test::Iconv;
using test::ReadFile;
using test::RunProgram;
using test::TempDir;
using test::TempFilesIn;
using test::WriteFile;

// The base environment of the runs. The UTF-8 locale lets the expected Japanese messages be
// compared byte for byte with what the program writes, and the empty VELTA_CODEPAGE stands for no
// code page given. Tests that need a value append a second VELTA_CODEPAGE entry and count on the
// later one taking effect.
const std::vector<std::string> kEnv = {"LC_ALL=C.UTF-8", "VELTA_CODEPAGE="};

// The fixture for runs on small files. A test may add files of its own, but must leave in.txt and
// m.txt as the constructor wrote them, because ExpectUntouched compares both with those same
// texts.
class CliTest : public ::testing::Test {
protected:
    // The runs have the directory as their working directory, so tests can name these two files
    // without a path. The texts are repeated in ExpectUntouched and in many expected outputs; a
    // change here has to be made there too.
    CliTest() {
        WriteFile(dir / "in.txt", "line 1\nline 2\n");
        WriteFile(dir / "m.txt", "merged\n");
    }
    // Takes the arguments by value because it puts the program's path in front of them, where
    // argv[0] belongs. `limits` are resource limits for the run, as in the tests that make the
    // disk look full.
    test::RunResult Cli(std::vector<std::string> args, const std::vector<test::Limit>& limits = {}) {
        args.insert(args.begin(), CliPath());
        return RunProgram(args, kEnv, dir.path(), limits);
    }
    // The input and the merge file are as they were, and no temporary file
    // is left.
    void ExpectUntouched() {
        // Fit for calling after each case of a loop, since it compares contents and changes
        // nothing. The search for temporary files is given the test's own directory; tests that
        // write elsewhere look there themselves.
        EXPECT_EQ(ReadFile(dir / "in.txt"), "line 1\nline 2\n");
        EXPECT_EQ(ReadFile(dir / "m.txt"), "merged\n");
        EXPECT_TRUE(TempFilesIn(dir.path()).empty());
    }
    // A member is constructed before the constructor's body runs, so the body can already write
    // files into the directory. Derived fixtures rely on the same order.
    TempDir dir;
};

// Two runs of the merge, with the short option and relative names, then with the long option and
// absolute names. The empty standard error of the first run matters: without a terminal there is
// no progress to see, even without -q.
TEST_F(CliTest, MergesAndExitsZeroSilently) {
    auto r = Cli({"--order", "merge", "-m", "m.txt", "in.txt", "out.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir / "out.txt"), "line 1\nline 2\nmerged\n");
    ExpectUntouched();

    // The merge named twice appends the merge file twice, so "merged" stands on two lines. The
    // second run writes to a new name, so it cannot pass on the result of the first.
    r = Cli({"-q", "--order", "merge,merge", "--merge-file", dir / "m.txt", dir / "in.txt", dir / "out2.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out2.txt"), "line 1\nline 2\nmerged\nmerged\n");
    ExpectUntouched();
}

// The tools chain in the order given, a tool may repeat, and the order
// defaults to sort.
TEST_F(CliTest, ToolsRunInTheOrderGiven) {
    // The numbers keep lines with like letters apart. They show in the results that "A 4" sorts
    // before "a 1", as the byte of "A" is smaller, and that "a 0" from the merge file goes before
    // "a 1".
    WriteFile(dir / "s.txt", "b 2\na 1\nc 3\nA 4\n");
    WriteFile(dir / "sm.txt", "z 9\na 0\n");
    auto r = Cli({"s.txt", "sorted.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "sorted.txt"), "A 4\na 1\nb 2\nc 3\n");
    // Traced: the sort gives A 4, a 1, b 2, c 3; the merge adds z 9 and a 0 at the end; the grep
    // for "a" ignores case and keeps A 4, a 1, a 0; the last sort puts a 0 before a 1. Without
    // that last step the order would be A 4, a 1, a 0.
    r = Cli({"--order", "sort,merge,grep,sort", "-m", "sm.txt", "-e", "a", "s.txt", "chain.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "chain.txt"), "A 4\na 0\na 1\n");
    // The descending order is the exact reverse of the ascending one for these lines, so "A 4",
    // first before, is now last. The merge comes first here, so its two lines are sorted along
    // with the input's.
    r = Cli({"--order", "merge,sort", "-r", "-m", "sm.txt", "s.txt", "desc.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "desc.txt"), "z 9\nc 3\nb 2\na 1\na 0\nA 4\n");
    EXPECT_EQ(ReadFile(dir / "s.txt"), "b 2\na 1\nc 3\nA 4\n");
    ExpectUntouched();
}

// In the C locale the pattern's bytes are taken as they are; otherwise the
// pattern is converted from the locale's charset to the code page.
TEST_F(CliTest, ThePatternIsTakenFromTheLocaleIntoTheCodePage) {
    // Three lines in Shift-JIS: two characters of two bytes each, plain ASCII, and the second
    // character alone. A pattern of the first character therefore selects one line and a pattern
    // of the second selects two.
    const std::string sjis = "\x82\xA0\x82\xA2\nabc\n\x82\xA2\n";  // あい, abc, い
    WriteFile(dir / "sj.txt", sjis);
    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> extra;
        std::string pattern, output;
    };
    // The first two cases differ in the pattern alone. Under the C locale the two Shift-JIS bytes
    // match, while the three UTF-8 bytes of the same character are searched for as they stand, are
    // not in the file and give an empty result with status 0. The last case converts twice over:
    // \xA4\xA2 is the EUC-JP form of the character whose Shift-JIS form is \x82\xA0.
    const Case cases[] = {
        {{"LC_ALL=C", "VELTA_CODEPAGE=932"}, {}, "\x82\xA0", "\x82\xA0\x82\xA2\n"},
        {{"LC_ALL=C", "VELTA_CODEPAGE=932"}, {}, "あ", ""},  // UTF-8 bytes, not converted
        {{"LC_ALL=C.UTF-8", "VELTA_CODEPAGE=932"}, {}, "あ", "\x82\xA0\x82\xA2\n"},
        {{"LC_ALL=C.UTF-8", "VELTA_CODEPAGE="}, {"--code-page", "932"}, "い", "\x82\xA0\x82\xA2\n\x82\xA2\n"},
        // Locales that are not installed: the codeset of the name.
        {{"LC_ALL=ja_JP.UTF-8", "VELTA_CODEPAGE=932"}, {}, "あ", "\x82\xA0\x82\xA2\n"},
        {{"LC_ALL=", "LC_CTYPE=", "LANG=ja_JP.eucJP", "VELTA_CODEPAGE="}, {"--code-page", "932"}, "\xA4\xA2",
         "\x82\xA0\x82\xA2\n"},
    };
    // All the cases write to the same sj.out, so a run also has to replace what the run before it
    // left. The second case depends on this: it expects an empty file where the first one put a
    // line.
    for (const Case& c : cases) {
        std::vector<std::string> args = {CliPath()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        for (const char* a : {"--order", "grep", "-e"}) args.push_back(a);
        args.push_back(c.pattern);
        args.push_back("sj.txt");
        args.push_back("sj.out");
        auto r = RunProgram(args, c.env, dir.path());
        // The environment goes into the failure text because several cases share one pattern and
        // differ just in their locale.
        const std::string what = testing::PrintToString(c.env) + " " + testing::PrintToString(c.pattern);
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_EQ(ReadFile(dir / "sj.out"), c.output) << what;
        EXPECT_EQ(ReadFile(dir / "sj.txt"), sjis);
    }
    ExpectUntouched();
}

// With no OUTPUT, the extension of the input's name gives way to .OUT, and a name without an
// extension gets .OUT added. The result lies beside the input, data/memo.OUT for data/memo.txt,
// and not in the working directory.
TEST_F(CliTest, DefaultOutputName) {
    mkdir((dir / "data").c_str(), 0755);
    WriteFile(dir / "data/memo.txt", "memo\n");
    auto r = Cli({"--order", "merge", "-m", "m.txt", "data/memo.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "data/memo.OUT"), "memo\nmerged\n");
    // The temporary file of a run goes where its output goes, so this directory is looked at as
    // well as the one ExpectUntouched covers.
    EXPECT_TRUE(TempFilesIn(dir / "data").empty());

    WriteFile(dir / "memo", "bare\n");
    r = Cli({"--order", "merge", "-m", "m.txt", "memo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "memo.OUT"), "bare\nmerged\n");
    ExpectUntouched();
}

// The extension is that of the last component, and the names are walked in
// the locale's UTF-8 whatever the working code page; temporary files go to
// the output's directory.
TEST_F(CliTest, DefaultOutputNameOfTheLastComponentInUtf8) {
    // The bytes are E3 81 82. Read in code page 932, E3 would pair with 81, and 82, a lead byte
    // there, would take the dot or slash after it as its second half. The name would then seem to
    // have no extension or no directory, which the cases with this character would show.
    const std::string a = "\xE3\x81\x82";  // あ
    mkdir((dir / "my.dir").c_str(), 0755);
    mkdir((dir / a).c_str(), 0755);
    struct Case {
        std::string input, output;
    };
    // The first three cases have a dot that starts no extension: in a directory's name, at the
    // front of the name, and in "./". Each of them gets .OUT added at the end. The last two have a
    // real extension, which is replaced.
    const Case cases[] = {
        {"my.dir/memo", "my.dir/memo.OUT"},
        {".profile", ".profile.OUT"},
        {"./memo", "./memo.OUT"},
        {a + ".txt", a + ".OUT"},
        {a + "/r.txt", a + "/r.OUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        WriteFile(dir / c.input, "x\n");
        // The code page is forced to 932 while the locale stays UTF-8, so the two disagree on how
        // the bytes of the name divide.
        auto r = Cli({"--code-page", "932", "--order", "merge", "-m", "m.txt", c.input});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(dir / c.output), "x\nmerged\n");
        EXPECT_EQ(ReadFile(dir / c.input), "x\n");
        EXPECT_TRUE(TempFilesIn(dir / a).empty());
    }
    // These are the names that would come out if the dot of "my.dir" or the one at the front of
    // ".profile" were taken for the start of an extension.
    EXPECT_FALSE(FileExists(dir / "my.OUT"));
    EXPECT_FALSE(FileExists(dir / ".OUT"));
    ExpectUntouched();
}

// The result keeps the mode of the output it replaces.
TEST_F(CliTest, AReplacedOutputKeepsItsMode) {
    // An old output with a mode of its own. The run has to put new contents under the name and
    // still leave 0600, whatever mode its temporary file was created with.
    WriteFile(dir / "out.txt", "old\n");
    ASSERT_EQ(chmod((dir / "out.txt").c_str(), 0600), 0);
    auto r = Cli({"--order", "merge", "-m", "m.txt", "in.txt", "out.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out.txt"), "line 1\nline 2\nmerged\n");
    struct stat st;
    ASSERT_EQ(stat((dir / "out.txt").c_str(), &st), 0);
    // The mask keeps the permission bits together with the set-ID and sticky bits and drops the
    // file type, which st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ExpectUntouched();
}

// The result has to reach the file behind the link. Renaming a temporary file over the link's own
// name would leave target.txt with its old text and turn link.txt into a regular file; the two
// checks at the end tell these apart.
TEST_F(CliTest, AnOutputLinkGetsTheResultInTheFileItNames) {
    WriteFile(dir / "target.txt", "precious");
    // The link's text is relative, so it is resolved from the directory that holds the link and
    // not from the working directory of the test.
    ASSERT_EQ(symlink("target.txt", (dir / "link.txt").c_str()), 0);
    auto r = Cli({"--order", "merge", "-m", "m.txt", "in.txt", "link.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "target.txt"), "line 1\nline 2\nmerged\n");
    struct stat st;
    // lstat looks at the link itself. stat would follow it and report a regular file even where
    // the link is still there.
    ASSERT_EQ(lstat((dir / "link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ExpectUntouched();
}

// After "--" both names are taken as names although they begin with a dash. The spaces show that a
// name reaches the program as one argument and is not split later.
TEST_F(CliTest, NamesWithSpacesAndALeadingDash) {
    WriteFile(dir / "-in put.txt", "dash\n");
    auto r = Cli({"--order", "merge", "-m", "m.txt", "--", "-in put.txt", "-out put.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "-out put.txt"), "dash\nmerged\n");
    EXPECT_EQ(ReadFile(dir / "-in put.txt"), "dash\n");
    ExpectUntouched();
}

// Every refusal: exit 2, its one message on standard error, and nothing
// written.
TEST_F(CliTest, RefusalsExitTwoWithTheirMessage) {
    mkdir((dir / "adir").c_str(), 0755);
    const std::string longMerge(261, 'm');
    const std::string okMerge(260, 'm');
    const std::string longPattern(256, 'p');
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--order", "merge", "-m", "m.txt"}, "入力ファイルが指定されていません."},
        {{"--order", "merge", "-m", "m.txt", "", "out.txt"}, "入力ファイルが指定されていません."},
        {{"--order", "merge", "-m", "m.txt", "missing.txt", "out.txt"},
         "入力ファイル \"missing.txt\" をオープンできません.\nファイルまたはフォルダがありません."},
        {{"--order", "merge", "-m", "m.txt", "adir", "out.txt"},
         "入力ファイル \"adir\" をオープンできません.\n通常のファイルではありません (フォルダや FIFO など)."},
        {{"--order", "merge", "-m", "m.txt", "in.txt", "in.txt"},
         "入力ファイル名と出力ファイル名に同じです.\n \"in.txt\" が使用されています."},
        {{"--order", "merge", "-m", "m.txt", "in.txt", dir / "in.txt"},
         "入力ファイル名と出力ファイル名に同じです.\n \"in.txt\" が使用されています."},
        {{"--order", "merge", "-m", "m.txt", "./in.txt", "in.txt"},
         "入力ファイル名と出力ファイル名に同じです.\n \"./in.txt\" が使用されています."},
        {{"--order", "merge", "-m", "m.txt", "in.txt", "nodir/out.txt"},
         "出力ファイルのフォルダ \"nodir\" がありません."},
        {{"--order", "merge", "-m", "m.txt", "in.txt", "adir"},
         "出力ファイル \"adir\" はフォルダです. ファイルの名前を指定してください."},
        {{"--order", "merge", "-m", "m.txt", "in.txt", "m.txt"},
         "出力ファイル名とマージファイル名に同じです.\n \"m.txt\" が使用されています."},
        {{"--order", "merge", "-m", "gone.txt", "in.txt", "out.txt"},
         "ファイル\"gone.txt\"はオープンできません.\nファイルまたはフォルダがありません.\n正しいファイル名を入力してください."},
        {{"--order", "merge", "-m", "adir", "in.txt", "out.txt"},
         "ファイル\"adir\"はオープンできません.\n通常のファイルではありません (フォルダや FIFO など).\n"
         "正しいファイル名を入力してください."},
        {{"--order", "merge", "-m", longMerge, "in.txt", "out.txt"}, "260 文字以内で入力してください。"},
        {{"--order", "merge", "-m", okMerge, "in.txt", "out.txt"},
         "ファイル\"" + okMerge + "\"はオープンできません.\n名前が長すぎます.\n"
         "正しいファイル名を入力してください."},
        {{"--order", "merge,grep", "-m", "m.txt", "-e", longPattern, "in.txt", "out.txt"},
         "255 文字以内で入力してください。"},
        {{"--order", "merge,grep", "-m", "m.txt", "-e", "a\nb", "in.txt", "out.txt"},
         "検索する文字列に改行を含めることはできません."},
        {{"--order", "grep", "-e", "", "in.txt", "out.txt"}, "検索する文字列が指定されていません"},
        {{"--order", "sort", "-k", "abc", "in.txt", "out.txt"}, "整数を入力してください。"},
        {{"--order", "sort", "-k", "1x", "in.txt", "out.txt"}, "整数を入力してください。"},
        {{"--order", "sort", "-k", "-1", "in.txt", "out.txt"}, "整数を入力してください。"},
        {{"--order", "sort", "-k", "0", "in.txt", "out.txt"},
         "1 から 32767 迄の整数を入力してください。"},
        {{"--order", "sort", "-k", "32768", "in.txt", "out.txt"},
         "1 から 32767 迄の整数を入力してください。"},
        {{"--order", "sort", "-k", "99999999999999999999", "in.txt", "out.txt"},
         "1 から 32767 迄の整数を入力してください。"},
        {{"--order", "merge,grep", "-m", "m.txt", "--code-page", "932", "-e", "한", "in.txt", "out.txt"},
         "検索する文字列をコードページ 932 で表せません."},
    };
    for (const Case& c : cases) {
        auto r = Cli(c.args);
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 2) << what << "\n" << r.err;
        EXPECT_EQ(r.err, "velta-cli: " + c.message + "\n") << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_FALSE(FileExists(dir / "out.txt")) << what;
        EXPECT_FALSE(FileExists(dir / "IN.TXT")) << what;
        ExpectUntouched();
    }
}

// Names and values the user gave go to the terminal with their controls
// escaped: a name made to retitle or recolour the terminal, or to forge a
// line of its own, is shown, not obeyed.
TEST_F(CliTest, ControlsOfNamesAreEscapedOnTheTerminal) {
    const std::string evil = "\x1B]0;PWNED\a\x1B[31mred.txt";
    const std::string shown = "\\e]0;PWNED\\a\\e[31mred.txt";
    WriteFile(dir / "evil-merge", "");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {"an input that cannot be opened", {"-q", evil},
         "velta-cli: 入力ファイル \"" + shown + "\" をオープンできません.\n"},
        {"a line of its own", {"-q", "a\nvelta-cli: done.txt"},
         "velta-cli: 入力ファイル \"a\\nvelta-cli: done.txt\" をオープンできません.\n"},
        {"C1 controls", {"-q", "x\xC2\x9B" "2J\xC2\x9D" "0;t.txt"},
         "velta-cli: 入力ファイル \"x\\u009B2J\\u009D0;t.txt\" をオープンできません.\n"},
        {"a backslash beside an escape", {"-q", "\\e\x1B"},
         "velta-cli: 入力ファイル \"\\\\e\\e\" をオープンできません.\n"},
        {"a merge file", {"--order", "merge", "-m", evil, "in.txt", "out.txt"},
         "velta-cli: ファイル\"" + shown + "\"はオープンできません.\n"},
        {"a third argument", {"in.txt", "out.txt", evil},
         "velta-cli: 余分な引数 \"" + shown + "\" があります. 引数は INPUT と OUTPUT の二つまでです.\n"},
        {"an unknown option", {"-\x1B[2J", "in.txt"}, "velta-cli: 不明なオプション \"-\\e\" です.\n"},
        {"a code page", {"--code-page", "\x1B[31m", "in.txt"},
         "velta-cli: --code-page の値 \"\\e[31m\" は auto, 0 から 65535 迄の数, コードページの名前のいずれでもありません.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = Cli(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.message);
        for (std::size_t i = 0; i < r.err.size(); ++i) {
            const auto b = static_cast<unsigned char>(r.err[i]);
            EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7F)) << "a control at " << i << ": " << r.err;
            if (b == 0xC2 && i + 1 < r.err.size()) {
                EXPECT_FALSE(static_cast<unsigned char>(r.err[i + 1]) < 0xA0) << "a C1 control: " << r.err;
            }
        }
        EXPECT_EQ(r.out, "");
    }
    ExpectUntouched();
    EXPECT_FALSE(FileExists(dir / "out.txt"));
}

// An input already named .OUT has a default output name equal to its own. The run must refuse it
// as it refuses two equal names on the command line, or it would replace its own input.
TEST_F(CliTest, ADefaultNameThatIsTheInputIsRefused) {
    const char* name = "memo.OUT";
    WriteFile(dir / name, "keep\n");
    auto r = Cli({"--order", "merge", "-m", "m.txt", name});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(r.err, std::string("velta-cli: 入力ファイル名と出力ファイル名に同じです.\n \"") + name +
                         "\" が使用されています.\n");
    EXPECT_EQ(ReadFile(dir / name), "keep\n");
    ExpectUntouched();
    // Removed so that the second half starts without a memo.OUT; the one read at the end then
    // comes from the run.
    unlink((dir / name).c_str());
    // On a file system that tells case apart, memo.out and its default name
    // memo.OUT are two files.
    WriteFile(dir / "memo.out", "keep\n");
    // The file just written is called memo.out. If it can also be found as MEMO.OUT, the file
    // system ignores case, memo.out and memo.OUT are one file there, and the rest of the test
    // cannot hold.
    if (FileExists(dir / "MEMO.OUT")) GTEST_SKIP() << "the file system ignores case";
    r = Cli({"--order", "merge", "-m", "m.txt", "memo.out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "memo.out"), "keep\n");
    EXPECT_EQ(ReadFile(dir / "memo.OUT"), "keep\nmerged\n");
    ExpectUntouched();
}

// The counterpart of the refusals: values right at the limits, which have to be let through.
// Together the two tests fix a limit from both sides, 260 against 261 bytes and 255 against 256.
TEST_F(CliTest, AcceptedEdgesOfTheChecks) {
    // A key column with spaces around it, the limits of the column, and a
    // merge file name of exactly 260 bytes through a long path.
    for (const char* column : {" 12 ", "1", "32767", "\t7"}) {
        // Spaces and a tab around the number are allowed. The column 32767 lies far past the end
        // of these lines, which must not be an error.
        auto r = Cli({"--order", "merge,sort", "-m", "m.txt", "-k", column, "in.txt", "out.txt"});
        EXPECT_EQ(r.status, 0) << column << ": " << r.err;
        // Only the size is compared, 21 bytes for three lines of seven. The order of the lines
        // depends on the column and is not at stake here; losing or doubling a line would change
        // the size.
        EXPECT_EQ(ReadFile(dir / "out.txt").size(), std::string("line 1\nline 2\nmerged\n").size()) << column;
    }
    // Pads the path to 260 bytes with slashes: the directory's length, the filling and the five
    // bytes of "m.txt" add up to 260, and a run of slashes counts as one. The directory's path
    // must be at most 254 bytes long, so that one slash at least remains and the unsigned
    // subtraction does not wrap.
    std::string longName = dir.path() + std::string(260 - dir.path().size() - 5, '/') + "m.txt";
    ASSERT_EQ(longName.size(), 260u);
    auto exact = Cli({"--order", "merge", "-m", longName, "in.txt", "out.txt"});
    EXPECT_EQ(exact.status, 0) << exact.err;
    // A pattern of 255 bytes, the longest.
    auto r = Cli({"--order", "merge,grep", "-m", "m.txt", "-e", std::string(255, 'p'), "in.txt", "out.txt"});
    // A pattern that occurs in no line is not an error: status 0 and an empty output.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out.txt"), "");
    ExpectUntouched();
}

TEST_F(CliTest, UsageErrorsExitTwoAndHelpExitsZero) {
    // 4294968228 is 4294967296 + 932, so a reader that kept 32 bits would take it for 932 and run.
    // "-1" would likewise turn into a large unsigned number. The last case has an option without
    // its value and no file name.
    for (std::vector<std::string> args : {std::vector<std::string>{"--order", "bogus", "in.txt"},
                                          {"--order", "merge,", "-m", "m.txt", "in.txt"},
                                          {"--no-such-option", "in.txt"},
                                          {"in.txt", "out.txt", "third"},
                                          {"--code-page", "-1", "in.txt"},
                                          {"--code-page", "4294968228", "in.txt"},
                                          {"-k"}}) {
        auto r = Cli(args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
        // rfind with a start position of 0 can match at the front alone, so this tests how the
        // text begins. The full messages are compared in StrictOptionsAreUsageErrors.
        EXPECT_EQ(r.err.rfind("velta-cli: ", 0), 0u) << r.err;
        EXPECT_FALSE(FileExists(dir / "out.txt"));
        EXPECT_FALSE(FileExists(dir / "in.OUT"));
        ExpectUntouched();
    }
    // Help and version go to standard output with status 0, unlike the usage errors above, which
    // write to standard error.
    auto r = Cli({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--order"), std::string::npos);
    EXPECT_NE(r.out.find("--merge-file"), std::string::npos);
    r = Cli({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.out.empty());
}

// ---------------------------------------------------------------------------
// Strict options: an option of a tool that the order does not name, a value
// that is not one, an unknown name. Each is a usage error: exit 2, the
// message naming what is wrong, the hint to --help, nothing written.

const std::string kTryHelp = "velta-cli: 使い方は velta-cli --help で表示されます.\n";

// Compares the whole of standard error, so the first thing wrong on the line has to be the one
// reported, and just once. Status 2 is shared with the refusals about files; the second line with
// the hint is what sets usage errors apart.
TEST_F(CliTest, StrictOptionsAreUsageErrors) {
    // Builds the message for an option whose tool is not in the order. `option` is the spelling
    // that was used, short or long, without a value: "--key-column=3" is reported as
    // "--key-column".
    auto toolOption = [](const std::string& option, const std::string& tool) {
        return "オプション " + option + " は " + tool + " のオプションですが, --order に " + tool + " がありません.";
    };
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::vector<std::string> env = {};
    };
    // Letters joined behind one dash are reported one by one. "-ru" without a sort names -r, the
    // first that does not fit; "-rv" with the default order accepts -r for the sort and names -v;
    // "-qx" and "-xq" both name -x. In "-qm" the q takes no value, so m is left without one at the
    // end of the line. An empty value counts as a missing merge file, but an empty --order as an
    // item without a name.
    const Case cases[] = {
        {{"-e", "x", "in.txt", "out.txt"}, toolOption("-e", "grep")},
        {{"--order", "merge", "-m", "m.txt", "--pattern", "x", "in.txt", "out.txt"}, toolOption("--pattern", "grep")},
        {{"--order", "sort", "--head-only", "in.txt", "out.txt"}, toolOption("--head-only", "grep")},
        {{"--order", "sort", "--match-case", "in.txt", "out.txt"}, toolOption("--match-case", "grep")},
        {{"--order", "sort", "-v", "in.txt", "out.txt"}, toolOption("-v", "grep")},
        {{"--order", "sort", "--invert", "in.txt", "out.txt"}, toolOption("--invert", "grep")},
        {{"--order", "grep", "-e", "x", "-k", "3", "in.txt", "out.txt"}, toolOption("-k", "sort")},
        {{"--order", "grep", "-e", "x", "--key-column=3", "in.txt", "out.txt"}, toolOption("--key-column", "sort")},
        {{"--order", "merge", "-m", "m.txt", "-r", "in.txt", "out.txt"}, toolOption("-r", "sort")},
        {{"--order", "merge", "-m", "m.txt", "--descending", "in.txt", "out.txt"}, toolOption("--descending", "sort")},
        {{"--order", "merge", "-m", "m.txt", "-u", "in.txt", "out.txt"}, toolOption("-u", "sort")},
        {{"--order", "merge", "-m", "m.txt", "--unique", "in.txt", "out.txt"}, toolOption("--unique", "sort")},
        {{"--order", "grep", "-e", "x", "-ru", "in.txt", "out.txt"}, toolOption("-r", "sort")},
        {{"-rv", "in.txt", "out.txt"}, toolOption("-v", "grep")},
        {{"-m", "m.txt", "in.txt", "out.txt"}, toolOption("-m", "merge")},
        {{"--order", "sort,grep", "-e", "x", "--merge-file", "m.txt", "in.txt", "out.txt"},
         toolOption("--merge-file", "merge")},
        // A tool in the order without what it needs.
        {{"--order", "merge", "in.txt", "out.txt"},
         "--order に merge があるときは -m (--merge-file) でマージファイルを指定してください."},
        {{"--order", "merge", "-m", "", "in.txt", "out.txt"},
         "--order に merge があるときは -m (--merge-file) でマージファイルを指定してください."},
        {{"--order", "sort,grep", "in.txt", "out.txt"},
         "--order に grep があるときは -e (--pattern) で検索する文字列を指定してください."},
        // The order.
        {{"--order", "bogus", "in.txt"}, "--order のツール \"bogus\" はありません. sort, merge, grep のいずれかを指定してください."},
        {{"--order", "sort;grep", "in.txt"}, "--order のツール \"sort;grep\" はありません. sort, merge, grep のいずれかを指定してください."},
        {{"--order", "merge,", "-m", "m.txt", "in.txt"}, "--order \"merge,\" にツール名のない項目があります."},
        {{"--order", "", "in.txt"}, "--order \"\" にツール名のない項目があります."},
        // Names and values.
        {{"--no-such-option", "in.txt"}, "不明なオプション \"--no-such-option\" です."},
        {{"-x", "in.txt"}, "不明なオプション \"-x\" です."},
        {{"-qx", "in.txt"}, "不明なオプション \"-x\" です."},
        {{"-xq", "in.txt"}, "不明なオプション \"-x\" です."},
        {{"--no-such-option=1", "in.txt"}, "不明なオプション \"--no-such-option\" です."},
        // A digit is an option letter, not the start of a file name.
        {{"-1", "in.txt"}, "不明なオプション \"-1\" です."},
        {{"--Order", "sort", "in.txt"}, "不明なオプション \"--Order\" です."},
        {{"in.txt", "-k"}, "オプション -k には値が必要です."},
        {{"in.txt", "--order"}, "オプション --order には値が必要です."},
        {{"in.txt", "-qm"}, "オプション -m には値が必要です."},
        {{"in.txt", "--key-column"}, "オプション --key-column には値が必要です."},
        {{"in.txt", "out.txt", "third"}, "余分な引数 \"third\" があります. 引数は INPUT と OUTPUT の二つまでです."},
        {{"--", "in.txt", "out.txt", "-third"}, "余分な引数 \"-third\" があります. 引数は INPUT と OUTPUT の二つまでです."},
        {{"--quiet=yes", "in.txt"}, "オプション --quiet は値をとりません."},
        {{"--order", "merge", "-m", "m.txt", "--unique=1", "in.txt"}, "オプション --unique は値をとりません."},
        {{"--code-page", "-1", "in.txt"}, "--code-page の値 \"-1\" は auto, 0 から 65535 迄の数, コードページの名前のいずれでもありません."},
        {{"--code-page", "65536", "in.txt"}, "--code-page の値 \"65536\" は auto, 0 から 65535 迄の数, コードページの名前のいずれでもありません."},
        {{"--code-page", "4294968228", "in.txt"}, "--code-page の値 \"4294968228\" は auto, 0 から 65535 迄の数, コードページの名前のいずれでもありません."},
        {{"--code-page=932x", "in.txt"}, "--code-page の値 \"932x\" は auto, 0 から 65535 迄の数, コードページの名前のいずれでもありません."},
        {{"--code-page", "", "in.txt"}, "--code-page の値 \"\" は auto, 0 から 65535 迄の数, コードページの名前のいずれでもありません."},
        {{"in.txt", "out.txt"}, "環境変数 VELTA_CODEPAGE の値 \"sjisx\" は auto, 0 から 65535 迄の数, コードページの名前のいずれでもありません.",
         {"VELTA_CODEPAGE=sjisx"}},
        {{"in.txt", "out.txt"}, "環境変数 VELTA_CODEPAGE の値 \"65536\" は auto, 0 から 65535 迄の数, コードページの名前のいずれでもありません.",
         {"VELTA_CODEPAGE=65536"}},
        {{"in.txt", "out.txt"}, "環境変数 VELTA_CODEPAGE の値 \"-932\" は auto, 0 から 65535 迄の数, コードページの名前のいずれでもありません.",
         {"VELTA_CODEPAGE=-932"}},
        {{"in.txt", "out.txt"}, "環境変数 VELTA_CODEPAGE の値 \" 932\" は auto, 0 から 65535 迄の数, コードページの名前のいずれでもありません.",
         {"VELTA_CODEPAGE= 932"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " " + testing::PrintToString(c.env));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), CliPath());
        std::vector<std::string> env = kEnv;
        // Added behind the base entries, so a case's VELTA_CODEPAGE comes after the empty one it
        // has to replace.
        env.insert(env.end(), c.env.begin(), c.env.end());
        auto r = RunProgram(args, env, dir.path());
        EXPECT_EQ(r.status, 2) << r.err;
        // The message, then the hint on a line of its own, and nothing more.
        EXPECT_EQ(r.err, "velta-cli: " + c.message + "\n" + kTryHelp);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(FileExists(dir / "out.txt"));
        EXPECT_FALSE(FileExists(dir / "in.OUT"));
        ExpectUntouched();
    }
}

// The other side of the strict rules: what they let through.
TEST_F(CliTest, ToolNamesInAnyCaseAndTheCodePageTheUserSet) {
    // The smallest input whose order shows what ran: "b a" is untouched or descending, "a b" is
    // sorted.
    WriteFile(dir / "s.txt", "b\na\n");
    struct Case {
        std::vector<std::string> args;
        std::string output;
        std::vector<std::string> env = {};
    };
    // Traced, second case: the merge gives b, a, merged, and -r turns the sorted lines into
    // merged, b, a. In "-mm.txt" the value is joined to its letter and is "m.txt". In "-e -b" the
    // word after the option is its value although it begins with a dash, so the run looks for "-b"
    // and finds no line. "00932" shows that leading zeros are allowed, and 65535 is the largest
    // number accepted.
    const Case cases[] = {
        {{"--order", "SORT", "s.txt", "out.txt"}, "a\nb\n"},
        {{"--order", " Merge , sort ", "-m", "m.txt", "-r", "s.txt", "out.txt"}, "merged\nb\na\n"},
        {{"--order=grep,\tSort", "-e", "A", "s.txt", "out.txt"}, "a\n"},
        {{"--order", "merge", "-mm.txt", "s.txt", "out.txt"}, "b\na\nmerged\n"},
        {{"-rq", "-k1", "s.txt", "out.txt"}, "b\na\n"},
        {{"--order", "grep", "-e", "-b", "s.txt", "out.txt"}, ""},
        // A later occurrence replaces an earlier one.
        {{"--order", "grep", "--order", "sort", "s.txt", "out.txt"}, "a\nb\n"},
        // The option overrides the variable, which is then not read.
        {{"--code-page", "932", "s.txt", "out.txt"}, "a\nb\n", {"VELTA_CODEPAGE=not-a-code-page"}},
        {{"s.txt", "out.txt"}, "a\nb\n", {"VELTA_CODEPAGE=00932"}},
        {{"s.txt", "out.txt"}, "a\nb\n", {"VELTA_CODEPAGE=65535"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " " + testing::PrintToString(c.env));
        // Several cases expect the same text. Without the removal, a run that wrote nothing would
        // pass on the result of the case before it.
        unlink((dir / "out.txt").c_str());
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), CliPath());
        std::vector<std::string> env = kEnv;
        env.insert(env.end(), c.env.begin(), c.env.end());
        auto r = RunProgram(args, env, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        // Also for the case whose VELTA_CODEPAGE is not a code page: --code-page is given, so the
        // variable must not even cause a message.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadFile(dir / "out.txt"), c.output);
    }
    ExpectUntouched();
}

// ---------------------------------------------------------------------------
// Pipes: "-" as INPUT is standard input, "-" as OUTPUT (or no OUTPUT after an
// INPUT "-") standard output. Their private files lie in $TMPDIR and are
// gone at the end.

class CliPipeTest : public CliTest {
protected:
    // The base fixture is constructed first, so its directory exists by now. A directory just for
    // $TMPDIR lets the tests count the private files of the pipes apart from the temporary files
    // beside an output.
    CliPipeTest() { mkdir(tmp().c_str(), 0700); }
    std::string tmp() const { return dir / "tmp"; }
    // Works as Cli does, with the standard streams taken from `io` and TMPDIR set. Tests fill in a
    // text or a file for the input, and may send the output to a file; otherwise it is collected
    // in the result.
    test::RunResult Piped(std::vector<std::string> args, const test::Stdio& io) {
        args.insert(args.begin(), CliPath());
        std::vector<std::string> env = kEnv;
        env.push_back("TMPDIR=" + tmp());
        return test::RunWithStdio(args, io, env, dir.path());
    }
    // Looks in both places a run may use: $TMPDIR for the streams and the test's directory for
    // named outputs. It also compares in.txt and m.txt, which some tests connect to the standard
    // streams.
    void ExpectNothingLeft() {
        EXPECT_TRUE(TempFilesIn(tmp()).empty());
        ExpectUntouched();
    }
};

TEST_F(CliPipeTest, EachToolBetweenPipes) {
    // A repeated line, one line that ends in CR LF, and a last byte \x1A with no line feed after
    // it. They show what the tools keep: the CR passes through a merge as it is, and the byte at
    // the end is treated differently by the merge and the grep.
    const std::string text = "pear 3\napple 1\nfig 2\r\napple 1\n\x1A";
    struct Case {
        std::vector<std::string> args;
        std::string input, output;
    };
    // The merge drops the last \x1A before it appends, hence the text less one byte; the inverted
    // grep passes it on as a last line of its own. The chain keeps pear 3 and both apple 1 by the
    // "p", adds "merged", sorts, and the final grep drops "merged", which has no "p". An input "x"
    // without a line feed gets none added, so the first merged line is "xmerged".
    const Case cases[] = {
        {{"-"}, "b\na\nc\n", "a\nb\nc\n"},
        {{"-", "-"}, "b\na\nc\n", "a\nb\nc\n"},
        {{"-u", "-r", "-", "-"}, "b\na\nb\nb\n", "b\na\n"},
        {{"--order", "merge", "-m", "m.txt", "-"}, text, text.substr(0, text.size() - 1) + "merged\n"},
        {{"--order", "grep", "-e", "APPLE", "-"}, text, "apple 1\napple 1\n"},
        {{"--order", "grep", "-v", "--head-only", "-e", "fig", "-", "-"}, text, "pear 3\napple 1\napple 1\n\x1A"},
        // A chain with repeats.
        {{"--order", "grep,sort,merge,sort,grep", "-e", "p", "-m", "m.txt", "-"}, text, "apple 1\napple 1\npear 3\n"},
        {{"--order", "merge,merge", "-m", "m.txt", "-"}, "x", "xmerged\nmerged\n"},
        // An empty standard input is an empty input.
        {{"-"}, "", ""},
        {{"--order", "grep", "-e", "x", "-"}, "", ""},
        {{"--order", "merge", "-m", "m.txt", "-"}, "", "merged\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Made anew for each case, so no stream setting carries over from the one before.
        test::Stdio io;
        io.input = c.input;
        auto r = Piped(c.args, io);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.output);
        ExpectNothingLeft();
        // "-" must not be taken for a file name from which the default output name is made.
        EXPECT_FALSE(FileExists(dir / "-.OUT"));
    }
}

// Large enough for several steps of every copy, and through a regular file
// as standard input and output (the in-kernel copy) as well as pipes.
TEST_F(CliPipeTest, FilesAndPipesOnEitherSide) {
    std::string big;
    // 7919 has no factor in common with 200000, so the product modulo 200000 takes each value from
    // 0 to 199999 once, in a scattered order. The largest product, 199999 * 7919, still fits in an
    // int. The text comes to 2088890 bytes, far more than a pipe usually holds, so a run has to
    // read and write in turns.
    for (int i = 0; i < 200000; ++i) big += "row " + std::to_string((i * 7919) % 200000) + "\n";
    WriteFile(dir / "big.txt", big);
    const std::string merged = big + "merged\n";
    const std::vector<std::string> args = {"--order", "merge", "-m", "m.txt"};
    // Puts the names of a case behind the common options. It refers to `args` and copies it, so
    // the options stay the same for the next case.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> all = args;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool inputFromFile, outputToFile;
    };
    // The second and fifth cases leave the input named on the command line but still feed the text
    // to standard input; their result must come from the named file. The fourth gives no OUTPUT,
    // which after "-" means standard output.
    const Case cases[] = {
        {"pipe to pipe", {"-", "-"}, false, false},
        {"file to pipe", {"big.txt", "-"}, false, false},
        {"pipe to file", {"-", "out.txt"}, false, false},
        {"regular file as standard input and output", {"-"}, true, true},
        {"file to a regular file as standard output", {"big.txt", "-"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both possible outputs are removed, since all the cases expect the same text and an old
        // file would hide a run that wrote nothing.
        unlink((dir / "out.txt").c_str());
        unlink((dir / "stdout.txt").c_str());
        test::Stdio io;
        if (c.inputFromFile)
            io.inputFile = dir / "big.txt";
        else
            io.input = big;
        if (c.outputToFile) io.outputFile = dir / "stdout.txt";
        auto r = Piped(with(c.names), io);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The result lies in one of three places: in the named output if there is one, else in the
        // file connected to standard output, else in what was collected from the pipe.
        std::string got = c.names.back() == "out.txt" ? ReadFile(dir / "out.txt")
                          : c.outputToFile            ? ReadFile(dir / "stdout.txt")
                                                      : r.out;
        // Sizes first, then a comparison inside EXPECT_TRUE, so that a failure prints two numbers
        // and not two texts of two megabytes.
        EXPECT_EQ(got.size(), merged.size());
        EXPECT_TRUE(got == merged);
        // This file is also the standard input of one case, and a run must not write to it through
        // that stream.
        EXPECT_EQ(ReadFile(dir / "big.txt"), big);
        ExpectNothingLeft();
    }
}

// Standard output that is the input file or the merge file is refused, by
// identity, with the message of an output that is; nothing is written.
TEST_F(CliPipeTest, StandardOutputThatIsTheInputOrTheMergeFileIsRefused) {
    // %1 takes the input's name as it was given, "in.txt" or "./in.txt"; when the input is
    // standard input there is no name, and the words for standard input are put there.
    const std::string sameName = "入力ファイル名と出力ファイル名に同じです.\n \"%1\" が使用されています.\n"
                                 "出力先の標準出力が入力ファイルです.";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string stdinFile, stdoutFile;
        std::string message;
    };
    // In the first two cases the input is named and just the output is a stream; in the next two
    // both are streams, so there is no name to compare and the files themselves have to be. The
    // merge file needs a case of its own because its message differs.
    const Case cases[] = {
        {"f - >> f", {"in.txt", "-"}, "", "in.txt", report::FormatText(sameName, "in.txt")},
        {"./f - >> f", {"./in.txt", "-"}, "", "in.txt", report::FormatText(sameName, "./in.txt")},
        {"- - < f >> f", {"-", "-"}, "in.txt", "in.txt", report::FormatText(sameName, "標準入力")},
        {"- < f >> f", {"-"}, "in.txt", "in.txt", report::FormatText(sameName, "標準入力")},
        {"merge file", {"--order", "merge", "-m", "m.txt", "in.txt", "-"}, "", "m.txt",
         "出力ファイル名とマージファイル名に同じです.\n \"m.txt\" が使用されています.\n"
         "出力先の標準出力がマージファイルです."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::Stdio io;
        if (!c.stdinFile.empty()) io.inputFile = dir / c.stdinFile;
        // The stream is opened on the very file the run reads. Every case here must end before the
        // first byte is written, or the run could read back its own output.
        io.outputFile = dir / c.stdoutFile;
        io.appendOutput = true;  // so that the file keeps what it held
        auto r = Piped(c.args, io);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, "velta-cli: " + c.message + "\n");
        // The files standard output was connected to are in.txt and m.txt, so this also shows that
        // nothing was appended to them.
        ExpectNothingLeft();
    }
    // Another file as standard output, and the input file as standard input
    // with a file as the output, are fine.
    test::Stdio io;
    // The other side of the rule: standard input is a file, the output is another one beside it,
    // and the run goes through. The lines are already in order, so the sorted copy equals the
    // input.
    io.inputFile = dir / "in.txt";
    auto r = Piped({"-", "in.txt.sorted"}, io);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "in.txt.sorted"), "line 1\nline 2\n");
    ExpectNothingLeft();
}

TEST_F(CliPipeTest, NoPlaceForThePrivateFilesIsRefused) {
    ASSERT_EQ(rmdir(tmp().c_str()), 0);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-"}, {"in.txt", "-"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        test::Stdio io;
        io.input = "b\na\n";
        auto r = Piped(args, io);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "velta-cli: 作業ファイルを \"" + tmp() +
                             "\" に作成できません. 処理を中断します.\nファイルまたはフォルダがありません.\n");
        EXPECT_EQ(r.out, "");
    }
    ExpectUntouched();
}

// Standard input that finds no room in $TMPDIR says that the disk is full,
// not that standard input could not be read; nothing is left behind.
TEST_F(CliPipeTest, StandardInputWithoutRoomForItSaysTheDiskIsFull) {
    std::string input;
    for (int i = 0; i < 20000; ++i) input += "line " + std::to_string((i * 7919) % 20000) + "\n";
    const test::SmallFilesystem small(64 * 1024);
    struct Case {
        const char* what;
        std::vector<test::Limit> limits;
        std::string tmpdir;  // empty: the test's own
    };
    std::vector<Case> cases = {{"a file size limit", {{RLIMIT_FSIZE, 16 * 1024}}, ""}};
    if (small.ok()) cases.push_back({"a full file system", {}, small.path()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::vector<std::string>& args : {std::vector<std::string>{"-"}, {"-", "out.txt"}}) {
            SCOPED_TRACE(testing::PrintToString(args));
            test::Stdio io;
            io.input = input;
            io.limits = c.limits;
            std::vector<std::string> all = args;
            all.insert(all.begin(), CliPath());
            std::vector<std::string> env = kEnv;
            env.push_back("TMPDIR=" + (c.tmpdir.empty() ? tmp() : c.tmpdir));
            auto r = test::RunWithStdio(all, io, env, dir.path());
            EXPECT_EQ(r.status, 2);
            // The spool in TMPDIR is named, with the cause.
            const std::string head = "velta-cli: ";
            ASSERT_TRUE(r.err.size() > head.size() && r.err.rfind(head, 0) == 0 && r.err.back() == '\n') << r.err;
            EXPECT_TRUE(test::IsTempWriteFailure(r.err.substr(head.size(), r.err.size() - head.size() - 1),
                                                 c.tmpdir.empty() ? tmp() : c.tmpdir, report::IDS_CAUSE_NO_ROOM))
                << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(FileExists(dir / "out.txt"));
            EXPECT_TRUE(TempFilesIn(c.tmpdir.empty() ? tmp() : c.tmpdir).empty());
        }
    }
    ExpectUntouched();
}

// Runs velta-cli in `dir` with `in` and `out` as standard input and output,
// TMPDIR `tmp`, without waiting for it.
pid_t Start(const std::vector<std::string>& args, const std::string& dir, const std::string& tmp, int in,
            int out) {
    // Made before the fork and kept in a variable because the argument list points into it until
    // execv.
    const std::string cli = CliPath();
    // Empties the stdio buffers before the process is doubled, so the child has no copy of text
    // still to be written.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The child's streams are set before the change of directory and the exec. Standard error
        // goes to /dev/null because callers judge the run by its status and by the files it
        // leaves.
        dup2(in, 0);
        dup2(out, 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        // A signal that is ignored stays ignored across exec. If the test was itself started with
        // one of these ignored, the program would inherit that and the tests of interrupts and of
        // a closed pipe would not see the end they expect.
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("VELTA_CODEPAGE", "", 1);
        setenv("TMPDIR", tmp.c_str(), 1);
        // Ends the child with _exit, which runs none of the test program's exit handlers. 127
        // differs from each status the tests expect, so a failed start is not taken for a result.
        if (chdir(dir.c_str()) != 0) _exit(127);
        // execv wants pointers to char without const and a null pointer at the end. The strings
        // stay where they are until the call, which on success does not return.
        std::vector<char*> argv{const_cast<char*>(cli.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Gives one number as a shell does: the exit status, or 128 plus the signal's number when a signal
// ended the process. SIGTERM therefore gives the same value for a program that dies of it and for
// one that tidies up and exits with 128 + 15. waitpid is repeated when a signal interrupts it.
int WaitFor(pid_t pid) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// While standard input is read, its bytes lie in a private file in $TMPDIR,
// which an interrupt removes.
TEST_F(CliPipeTest, TheSpooledInputIsPrivateAndAnInterruptRemovesIt) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    int null = open("/dev/null", O_WRONLY);
    pid_t pid = Start({"-", "out.txt"}, dir.path(), tmp(), in[0], null);
    close(in[0]);
    close(null);
    ASSERT_EQ(write(in[1], "b\na\n", 4), 4);
    const std::vector<std::string> spooled = test::AwaitTempFilesIn(tmp());
    ASSERT_EQ(spooled.size(), 1u);
    struct stat st;
    ASSERT_EQ(stat((tmp() + "/" + spooled[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitFor(pid), 128 + SIGTERM);
    close(in[1]);
    EXPECT_FALSE(FileExists(dir / "out.txt"));
    ExpectNothingLeft();
}

// A reader of standard output that has gone ends the run as an interrupt
// does (SIGPIPE), without a temporary file left behind.
TEST_F(CliPipeTest, AReaderThatHasGoneEndsTheRunCleanly) {
    std::string big;
    for (int i = 0; i < 100000; ++i) big += "line " + std::to_string(i) + "\n";
    WriteFile(dir / "big.txt", big);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // Closed before the fork. Otherwise the child would inherit a read end of its own pipe, and
    // its writes would fill the pipe and block where they should raise SIGPIPE.
    close(out[0]);
    int null = open("/dev/null", O_RDONLY);
    pid_t pid = Start({"big.txt", "-"}, dir.path(), tmp(), null, out[1]);
    close(null);
    // The child now holds the write end alone.
    close(out[1]);
    // The status a shell shows for a program that a broken pipe has ended. WaitFor gives the same
    // number whether the run died of the signal or exited with it after tidying up.
    EXPECT_EQ(WaitFor(pid), 128 + SIGPIPE);
    ExpectNothingLeft();
}

// A result for standard output is not done until all of it is written: a
// signal while it is copied (the reader has taken its first bytes and reads
// no more, so the copy cannot end) interrupts the run, with 128 + the
// signal, and its private files go.
TEST_F(CliPipeTest, ASignalWhileTheResultIsCopiedToStandardOutputInterrupts) {
    std::string big;
    for (int i = 0; i < 200000; ++i) big += "line " + std::to_string(i) + "\n";
    WriteFile(dir / "big.txt", big);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"big.txt", "-"}, {"-"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        int in = open((dir / "big.txt").c_str(), O_RDONLY);
        pid_t pid = Start(args, dir.path(), tmp(), in, out[1]);
        close(in);
        close(out[1]);
        char first = 0;
        ssize_t n;
        while ((n = read(out[0], &first, 1)) < 0 && errno == EINTR) {
        }
        EXPECT_EQ(n, 1) << "nothing reached standard output";
        kill(pid, SIGTERM);
        EXPECT_EQ(WaitFor(pid), 128 + SIGTERM);
        close(out[0]);
        ExpectNothingLeft();
        EXPECT_FALSE(FileExists(dir / "big.OUT"));
    }
}

// A standard stream that is closed: no file of the run takes its number, and
// its use fails with a message.
TEST_F(CliPipeTest, AClosedStandardStreamFailsClearly) {
    struct Case {
        int closed;
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {1, {"in.txt", "-"}, 1, "velta-cli: 結果を標準出力に書き込めません.\n" + report::CauseText(EBADF) + "\n"},
        {0, {"-", "out.txt"}, 2, "velta-cli: 標準入力を作業ファイル \"" + tmp() + "/VLT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closed);
        const std::string errName = dir / "err.txt";
        const std::string cli = CliPath();
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            close(err);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            close(null);
            close(c.closed);
            setenv("LC_ALL", "C.UTF-8", 1);
            setenv("VELTA_CODEPAGE", "", 1);
            setenv("TMPDIR", tmp().c_str(), 1);
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            std::vector<char*> argv{const_cast<char*>(cli.c_str())};
            for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        EXPECT_EQ(WaitFor(pid), c.status);
        EXPECT_EQ(ReadFile(errName).rfind(c.message, 0), 0u) << ReadFile(errName);
        EXPECT_FALSE(FileExists(dir / "out.txt"));
        ExpectNothingLeft();
    }
}

// ---------------------------------------------------------------------------
// The charset of the messages: the locale's. A Shift-JIS locale is made with
// localedef into the test's own directory (LOCPATH); where that cannot be
// done, a locale that is not installed and names its codeset stands in.

TEST_F(CliTest, MessagesAreInTheCharsetOfAShiftJisLocale) {
    std::vector<std::string> env = {"LC_ALL=ja_JP.SJIS", "VELTA_CODEPAGE="};
    for (const std::string& e : test::MakeLocale(dir, "ja_JP", "SHIFT_JIS", "ja_JP.SJIS")) env.push_back(e);
    const std::string memo = Iconv("メモ.txt", "UTF-8", "SHIFT_JIS");  // a name in the locale's charset
    struct Case {
        std::vector<std::string> args;
        std::string err;  // UTF-8
    };
    const Case cases[] = {
        {{"--order", "merge", "-m", "m.txt", memo, "out.txt"},
         "velta-cli: 入力ファイル \"メモ.txt\" をオープンできません.\nファイルまたはフォルダがありません.\n"},
        {{"-e", "x", "in.txt", "out.txt"},
         "velta-cli: オプション -e は grep のオプションですが, --order に grep がありません.\n" + kTryHelp},
        {{"--bogus", "in.txt"}, "velta-cli: 不明なオプション \"--bogus\" です.\n" + kTryHelp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), CliPath());
        auto r = RunProgram(args, env, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err, c.err) << "the UTF-8 text itself";
        EXPECT_EQ(Iconv(r.err, "SHIFT_JIS", "UTF-8"), c.err);
    }
    auto help = RunProgram({CliPath(), "--help"}, env, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(Iconv(help.out, "SHIFT_JIS", "UTF-8"), Cli({"--help"}).out);
    ExpectUntouched();
}

// ---------------------------------------------------------------------------
// --help: every option with its value name, the tools each option belongs
// to, and the same text as README.

// The indented block after "`velta-cli --help` prints this" in README.md,
// without its indent.
std::string ReadmeHelp() {
    // The path comes from a macro of the build, so the tests find the file from whatever directory
    // they are started in.
    std::ifstream readme(std::string(VELTA_SOURCE_DIR) + "/README.md");
    std::string block, line;
    // Passes over the lines up to the sentence that introduces the block, and the loop below
    // passes over those up to the first indented one. That line is then still in `line` and starts
    // the block.
    while (std::getline(readme, line) && line.rfind("`velta-cli --help` prints this", 0) != 0) {
    }
    while (std::getline(readme, line) && line.rfind("    ", 0) != 0) {
    }
    // At the end of the file `line` can be shorter than four characters, where substr(4) would
    // throw. Without the introducing sentence the result is one short line, and the comparison
    // with the help fails plainly.
    block = line.substr(std::min<std::size_t>(4, line.size())) + "\n";
    // Blank lines are held back until another indented line follows. Those inside the block are
    // kept, while those between the block and the next paragraph are dropped, as the block has
    // ended by then.
    std::string blanks;
    while (std::getline(readme, line) && (line.empty() || line.rfind("    ", 0) == 0)) {
        if (line.empty()) {
            blanks += "\n";
            continue;
        }
        block += blanks + line.substr(4) + "\n";
        blanks.clear();
    }
    return block;
}

TEST_F(CliTest, HelpNamesEveryOptionAndMatchesTheReadme) {
    const std::string help = Cli({"--help"}).out;
    ASSERT_FALSE(help.empty());
    for (const std::vector<std::string>& line :
         std::vector<std::vector<std::string>>{{"-h"}, {"--bogus", "--help", "in.txt", "-k"}, {"-q", "-h", "-x"}}) {
        // --help wins over anything else on the line, and writes nothing:
        // also past an unknown option and with a value missing at the end.
        SCOPED_TRACE(testing::PrintToString(line));
        auto r = Cli(line);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, help);
    }
    auto r = Cli({"--order", "bogus", "-e", "x", "in.txt", "out.txt", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(FileExists(dir / "out.txt"));
    // The tools as the registry has them.
    std::string toolNames;
    for (const tools::ToolInfo& info : pipeline::kToolRegistry)
        if (info.offered) toolNames += (toolNames.empty() ? "" : ", ") + std::string(info.commandName);
    for (const std::string& text : {"ツール (" + toolNames + ") に通し",
                                    "\n      --order LIST        ツールの実行順: " + toolNames +
                                        " をコンマで区切って並べます.\n                          同じツールを繰り返せます"}) {
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }
    for (const char* option :
         {"--order LIST", "-k, --key-column N", "-r, --descending", "-u, --unique", "-m, --merge-file FILE",
          "-e, --pattern TEXT", "--head-only", "--match-case", "-v, --invert", "--code-page CP", "-q, --quiet",
          "-h, --help", "--version", "VELTA_CODEPAGE", ".OUT", "INPUT", "OUTPUT", "128 + ",
          "(省略時: sort)\n",
          "\n  -k, --key-column N      ソートのキーの桁", "\n      --head-only         行頭だけを",
          "\n-k, -r, -u は --order に sort があるとき, -m は merge があるとき, -e, --head-only,\n",
          "は grep があるときだけ使えます."}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    // README's copy, line by line up to the first that differs.
    std::istringstream readme(ReadmeHelp()), shown(help);
    for (std::string a, b; std::getline(shown, a);) {
        const bool more = static_cast<bool>(std::getline(readme, b));
        if (!more || a != b) {
            ADD_FAILURE() << "README.md's copy of --help is not current (make readme)\n  --help: " << a
                          << "\n  README: " << (more ? b : "(ends)");
            break;
        }
    }
    EXPECT_EQ(ReadmeHelp().size(), help.size()) << "README.md's copy of --help is not current (make readme)";
    r = Cli({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "velta-cli 0.1.0\n");
}

// A tool that fails during the run: its message, the run goes on to the end
// and the exit status is 1. The file size limit makes the disk full.
// A failure during the run: its message, status 1, and the output as it was
// (an old one byte for byte, a new one not left behind).
TEST_F(CliTest, AFailureDuringTheRunExitsOne) {
    struct Case {
        const char* what;
        std::size_t inputSize;
        std::string message;
    };
    const Case cases[] = {
        // The copy and the append name the temporary file they wrote to ("*"
        // here).
        {"copy does not fit", 20000, "ファイル \"big.txt\" を \"*\" にコピーできません.\nディスクがいっぱいか, 使用できる容量 (クォータ) やファイルの大きさの上限を超えました."},
        {"merge data fits in part", 4000, "ファイル \"*\" に書き込めません.\nディスクがいっぱいか, 使用できる容量 (クォータ) やファイルの大きさの上限を超えました."},
    };
    std::string merge(20000, 'z');
    for (const Case& c : cases) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (existing ? ", an existing output" : ", a new output"));
            std::string input(c.inputSize, 'a');
            WriteFile(dir / "big.txt", input);
            WriteFile(dir / "bigm.txt", merge);
            std::remove((dir / "out.txt").c_str());
            if (existing) WriteFile(dir / "out.txt", "old\n");
            auto r = Cli({"--order", "merge", "-m", "bigm.txt", "big.txt", "out.txt"}, {{RLIMIT_FSIZE, 10000}});
            EXPECT_EQ(r.status, 1) << r.err;
            const std::string said = "velta-cli: " + c.message + "\n";
            const std::size_t star = said.find('*');
            if (star == std::string::npos) {
                EXPECT_EQ(r.err, said);
            } else {
                EXPECT_EQ(r.err.substr(0, star), said.substr(0, star)) << r.err;
                ASSERT_GE(r.err.size(), said.size() - star - 1);
                EXPECT_EQ(r.err.substr(r.err.size() - (said.size() - star - 1)), said.substr(star + 1)) << r.err;
                EXPECT_TRUE(test::IsTempName(test::Base(r.err.substr(star, r.err.size() - said.size() + 1)))) << r.err;
            }
            if (existing) {
                EXPECT_EQ(ReadFile(dir / "out.txt"), "old\n");
            } else {
                EXPECT_FALSE(FileExists(dir / "out.txt"));
            }
            EXPECT_EQ(ReadFile(dir / "big.txt"), input);
            ExpectUntouched();
        }
    }
}

// A file size limit set by the user's shell leaves SIGXFSZ at its default,
// which would end the program at the first write past the limit: it must
// show up as a full disk, the run going on and nothing left behind.
TEST_F(CliTest, AFileSizeLimitFromTheShellIsAFullDisk) {
    // One line of 20000 letters without a line feed. Sorted, searched for "a" or merged, the
    // result is at least 20000 bytes, so each of the three runs must pass the limit of 10000.
    const std::string input(20000, 'a');
    WriteFile(dir / "big.txt", input);
    const std::string cli = CliPath();
    const std::vector<std::vector<std::string>> runs = {
        {"--order", "sort", "big.txt", "out.txt"},
        {"--order", "grep", "-e", "a", "big.txt", "out.txt"},
        {"--order", "merge", "-m", "m.txt", "big.txt", "out.txt"},
    };
    for (const auto& args : runs) {
        fflush(nullptr);
        // Forked by hand because the test depends on the state of SIGXFSZ at the exec, which it
        // has to set itself.
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 2);
            // The default action ends the process. An ignored signal would stay ignored across
            // exec, and then the test would pass whatever the program does about it.
            signal(SIGXFSZ, SIG_DFL);
            rlimit r{10000, 10000};
            // The limit is set last, just before the exec. 126 marks a failed preparation and 127
            // a failed exec, both apart from the expected 1.
            if (chdir(dir.path().c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(126);
            std::vector<char*> argv{const_cast<char*>(cli.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        // A process ended by SIGXFSZ has not exited, and this is where that would show, with the
        // signal's number. args[1] is the name of the tool.
        ASSERT_TRUE(WIFEXITED(st)) << args[1] << ": ended by signal " << WTERMSIG(st);
        EXPECT_EQ(WEXITSTATUS(st), 1) << args[1];
        EXPECT_EQ(ReadFile(dir / "big.txt"), input);
        ExpectUntouched();
    }
}

// Runs velta-cli with a terminal as its standard error (and output) and
// returns all it wrote to the terminal.
std::string RunOnTerminal(const std::vector<std::string>& args, const std::string& cwd, int& status) {
    // forkpty starts the child in a session of its own with the new terminal as its input, output
    // and error. The parent holds the other side and reads there what the child shows.
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    // Returned as text, which fails the caller's searches and shows the reason in their output.
    // `status` keeps its value in this case.
    if (pid < 0) return "<no pty>";
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("VELTA_CODEPAGE", "", 1);
        std::vector<char*> argv;
        std::string cli = CliPath();
        // `cli` is not const here, so data() gives the pointer without a cast.
        argv.push_back(cli.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string seen;
    char buf[4096];
    // Reads to the end before it waits for the child. The terminal's buffer is small, and a child
    // blocked on a full one would not end while the parent waited for it.
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO once the child has gone
        seen.append(buf, static_cast<std::size_t>(n));
    }
    close(master);
    int st = 0;
    waitpid(pid, &st, 0);
    // The same single number that WaitFor gives: the status, or 128 plus the signal.
    status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return seen;
}

TEST_F(CliTest, OnATerminalEachPhaseShowsItsCaptionUnlessQuiet) {
    int status = -1;
    // `seen` holds what the terminal got, control characters included, so it is put through
    // PrintToString in the failure texts.
    std::string seen = RunOnTerminal({"--order", "merge", "-m", "m.txt", "in.txt", "out.txt"}, dir.path(), status);
    EXPECT_EQ(status, 0) << seen;
    EXPECT_NE(seen.find("マージ中"), std::string::npos) << testing::PrintToString(seen);
    // The line is cleared when the phase ends.
    EXPECT_EQ(seen.substr(seen.size() >= 4 ? seen.size() - 4 : 0), "\r\x1B[K") << testing::PrintToString(seen);
    // The progress on the terminal must not find its way into the output file.
    EXPECT_EQ(ReadFile(dir / "out.txt"), "line 1\nline 2\nmerged\n");

    seen = RunOnTerminal({"-q", "--order", "merge", "-m", "m.txt", "in.txt", "out2.txt"}, dir.path(), status);
    EXPECT_EQ(status, 0);
    // Entirely empty: -q leaves out the captions and also the sequence that clears the line.
    EXPECT_EQ(seen, "");

    // A phase shorter than the redraw interval still shows its final count:
    // the grep's counter stands at the last line feed on a multiple of 1000
    // before the input's last byte.
    std::string lines = std::string(1000, 'x') + "\n";
    // The first line is 1001 bytes and the next four 1000 each, 5001 in all. Counted from 0, the
    // line feeds lie at 1000, 2000, 3000, 4000 and 5000. The last one is also the input's last
    // byte, so the counter stops at 4000.
    for (int i = 0; i < 4; ++i) lines += std::string(999, 'y') + "\n";
    WriteFile(dir / "lines.txt", lines);
    seen = RunOnTerminal({"--order", "grep", "-e", "x", "lines.txt", "out4.txt"}, dir.path(), status);
    EXPECT_EQ(status, 0);
    // With a total, the bar of the phase and its percentage, rounded down,
    // follow the counter; a phase without counters has no bar.
    EXPECT_NE(seen.find("GREP中 4000/5001 [###############-----]  79%"), std::string::npos)
        << testing::PrintToString(seen);
    // The first line of the phase: the total is known, the count is still blank, and the bar is
    // empty. For the line checked above, 4000 of 5001 is 79.98 percent, shown as 79, and 15.99 of
    // the 20 marks, shown as 15.
    EXPECT_NE(seen.find("GREP中 /5001 [--------------------]   0%"), std::string::npos)
        << testing::PrintToString(seen);
    seen = RunOnTerminal({"--order", "sort", "lines.txt", "out5.txt"}, dir.path(), status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(seen.find("読み込み中 4000/5001 [###############-----]  79%"), std::string::npos)
        << testing::PrintToString(seen);
    // While writing, the sort counts lines and not bytes: five of five, so the bar is full.
    EXPECT_NE(seen.find("書き込み中 5/5 [####################] 100%"), std::string::npos)
        << testing::PrintToString(seen);
    // A counter or bar would follow the caption after a space. The sorting phase has neither, so
    // the caption with a space must not occur.
    EXPECT_EQ(seen.find("ソート中 "), std::string::npos) << testing::PrintToString(seen);

    // A message during a run stands on a line of its own.
    seen = RunOnTerminal({"--order", "merge", "-m", "m.txt", "missing.txt", "out3.txt"}, dir.path(), status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(seen.find("velta-cli: 入力ファイル \"missing.txt\" をオープンできません."), std::string::npos)
        << testing::PrintToString(seen);
    ExpectUntouched();
}

// Interrupted in a phase: the terminal that is velta-cli's standard error
// has its output stopped, so the run blocks at its first progress line,
// inside the first tool, once its temporary file exists. Every signal whose
// default would end the program then removes the temporary files, the output
// stays as it was, and the status is 128 + the signal. SIGXFSZ is ignored
// (a write past the file size limit is reported as a full disk): the run
// goes on to its end once the terminal takes output again.
TEST_F(CliTest, AnInterruptRemovesTheTemporaryFilesAndKeepsTheOutput) {
    std::string big;
    for (int i = 0; i < 50000; ++i) big += "line " + std::to_string(50000 - i) + "\n";
    WriteFile(dir / "big.txt", big);
    const std::string precious = "precious data\n";
    struct Case {
        int signal;
        std::vector<std::string> args;
        bool ends = true;  // the signal ends the run
    };
    const std::vector<std::string> sortGrep = {"--order", "sort,grep", "-e", "1"};
    const std::vector<std::string> sort = {"--order", "sort"};
    const std::vector<std::string> grepSort = {"--order", "grep,sort", "-e", "1"};
    const std::vector<std::string> mergeSort = {"--order", "merge,sort", "-m", "m.txt"};
    const Case cases[] = {
        {SIGINT, sortGrep},    {SIGTERM, sort},      {SIGTERM, grepSort},    {SIGHUP, mergeSort},
        {SIGQUIT, sort},       {SIGUSR1, grepSort},  {SIGUSR2, mergeSort},   {SIGALRM, sortGrep},
        {SIGVTALRM, sort},     {SIGPROF, grepSort},  {SIGXCPU, mergeSort},   {SIGPOLL, sort},
        {SIGRTMIN, sortGrep},  {SIGRTMAX, sort},     {SIGPIPE, grepSort},    {SIGXFSZ, sort, false},
    };
    const std::string cli = CliPath();
    std::string sorted;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << c.signal << " " << testing::PrintToString(c.args));
        WriteFile(dir / "out.txt", precious);
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcflow(slave, TCOOFF), 0);
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            setsid();
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            close(master);
            // As a shell starts it: the signal at its default, nothing blocked.
            signal(c.signal, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            setenv("LC_ALL", "C.UTF-8", 1);
            setenv("VELTA_CODEPAGE", "", 1);
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            std::vector<char*> argv{const_cast<char*>(cli.c_str())};
            for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
            for (const char* a : {"big.txt", "out.txt"}) argv.push_back(const_cast<char*>(a));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // The temporary file of the first step appears; the run cannot get
        // past that step's first progress line.
        EXPECT_EQ(test::AwaitTempFilesIn(dir.path()).size(), 1u);
        kill(pid, c.signal);
        // An ignored signal is dropped as it is sent: the run may go on.
        if (!c.ends) {
            EXPECT_EQ(tcflow(slave, TCOON), 0);
        }
        close(slave);
        char buf[4096];
        for (;;) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // EIO once the child has gone
        }
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        close(master);
        ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st);
        if (c.ends) {
            EXPECT_EQ(WEXITSTATUS(st), 128 + c.signal);
            EXPECT_EQ(ReadFile(dir / "out.txt"), precious);
        } else {
            EXPECT_EQ(WEXITSTATUS(st), 0);
            EXPECT_EQ(ReadFile(dir / "out.txt"), test::SortedLines(big));
        }
        EXPECT_EQ(ReadFile(dir / "big.txt"), big);
        ExpectUntouched();
    }
}

// ---------------------------------------------------------------------------
// The run's code page: found from the input file unless the user gives one.

class CliCodePageTest : public CliTest {
protected:
    // The environment of a run in `locale`, made with localedef.
    std::vector<std::string> LocaleEnv(const char* source, const char* charmap, const char* locale) {
        // The locale's entry first, then the entries MakeLocale returns, which lead the program to
        // the locale made in the test's directory. VELTA_CODEPAGE is empty, so the code page is
        // left to be found.
        std::vector<std::string> env = {std::string("LC_ALL=") + locale, "VELTA_CODEPAGE="};
        for (const std::string& e : test::MakeLocale(dir, source, charmap, locale)) env.push_back(e);
        return env;
    }
};

TEST_F(CliCodePageTest, TheInputDecidesTheCodePageOfTheRun) {
    // Of the three lines, the first and the third contain the pattern, so the expected result
    // shows both that the text was understood and that the other line was left out.
    const std::string text = "東京都\n大阪府\n東京タワー\n";
    const std::string tokyoLines = "東京都\n東京タワー\n";
    const std::string sjis = Iconv(text, "UTF-8", "CP932");
    const std::string chinese = "北京是中国的首都。\n上海也是一个大城市。\n北京大学\n";
    const std::string korean = "서울은 한국의 수도입니다.\n부산도 큰 도시입니다.\n서울역\n";
    const auto ja = LocaleEnv("ja_JP", "UTF-8", "ja_JP.UTF-8");
    const auto zh = LocaleEnv("zh_CN", "UTF-8", "zh_CN.UTF-8");
    const auto ko = LocaleEnv("ko_KR", "UTF-8", "ko_KR.UTF-8");
    // `env` points to one of the three environments above, which live as long as the table.
    // `input` and `expected` are bytes in the file's own encoding, while the pattern is in UTF-8
    // as the locale has it.
    struct Case {
        const char* name;
        const std::vector<std::string>* env;
        std::vector<std::string> options;
        std::string input;
        std::string pattern;  // UTF-8, as typed
        std::string expected;
    };
    // For the Shift-JIS file the typed pattern has to be converted to Shift-JIS before it can
    // match, and the result stays in Shift-JIS. The mark of the UTF-8 file belongs to its first
    // line and is copied with it. Where the user names the wrong code page, the pattern is
    // searched for in that encoding, does not occur, and the run ends with status 0 and an empty
    // output.
    const Case cases[] = {
        {"Shift-JIS file on a UTF-8 desktop", &ja, {}, sjis, "東京", Iconv(tokyoLines, "UTF-8", "CP932")},
        {"the same with --code-page auto", &ja, {"--code-page", "auto"}, sjis, "東京",
         Iconv(tokyoLines, "UTF-8", "CP932")},
        {"UTF-8 file", &ja, {}, text, "東京", tokyoLines},
        {"UTF-8 file with its mark", &ja, {}, "\xEF\xBB\xBF" + text, "東京", "\xEF\xBB\xBF" + tokyoLines},
        {"GBK file in zh_CN.UTF-8", &zh, {}, Iconv(chinese, "UTF-8", "GBK"), "北京",
         Iconv("北京是中国的首都。\n北京大学\n", "UTF-8", "GBK")},
        {"UHC file in ko_KR.UTF-8", &ko, {}, Iconv(korean, "UTF-8", "CP949"), "서울",
         Iconv("서울은 한국의 수도입니다.\n서울역\n", "UTF-8", "CP949")},
        // A code page the user names is used as it is.
        {"--code-page sjis", &ja, {"--code-page", "sjis"}, sjis, "東京", Iconv(tokyoLines, "UTF-8", "CP932")},
        {"--code-page utf-8 on a Shift-JIS file finds nothing", &ja, {"--code-page", "UTF-8"}, sjis, "東京", ""},
        {"--code-page 932 on a UTF-8 file finds nothing", &ja, {"--code-page", "932"}, text, "東京", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "text.txt", c.input);
        unlink((dir / "out.txt").c_str());
        std::vector<std::string> args = {CliPath(), "-q", "--order", "grep", "-e", c.pattern};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"text.txt", "out.txt"});
        auto r = RunProgram(args, *c.env, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadFile(dir / "out.txt"), c.expected);
    }
    // VELTA_CODEPAGE takes the same values.
    WriteFile(dir / "text.txt", sjis);
    // A copy, so the entry added for this run does not change the environment the cases share.
    std::vector<std::string> env = ja;
    env.push_back("VELTA_CODEPAGE=utf-8");
    auto r = RunProgram({CliPath(), "-q", "--order", "grep", "-e", "東京", "text.txt", "out.txt"}, env, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out.txt"), "");
}

// A pattern the code page found cannot hold is refused before anything is
// written.
TEST_F(CliCodePageTest, APatternTheFoundCodePageCannotHoldIsRefused) {
    // The file is recognized as Shift-JIS, and the Korean character has no place in code page 932.
    // The user named no code page, so the number in the message must come from the file.
    const auto ja = LocaleEnv("ja_JP", "UTF-8", "ja_JP.UTF-8");
    WriteFile(dir / "text.txt", Iconv("東京都\n", "UTF-8", "CP932"));
    WriteFile(dir / "out.txt", "precious\n");
    auto r = RunProgram({CliPath(), "-q", "--order", "grep", "-e", "한", "text.txt", "out.txt"}, ja, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "velta-cli: 検索する文字列をコードページ 932 で表せません.\n");
    // The refusal comes before the output is touched, so the old text is still there.
    EXPECT_EQ(ReadFile(dir / "out.txt"), "precious\n");
    EXPECT_TRUE(TempFilesIn(dir.path()).empty());
}

// An input and a merge file in different encodings: a warning on standard
// error, and the run goes on in the input's code page.
TEST_F(CliCodePageTest, DifferentEncodingsOfInputAndMergeFileAreWarnedOf) {
    const auto ja = LocaleEnv("ja_JP", "UTF-8", "ja_JP.UTF-8");
    const std::string sjis = Iconv("東京都\n", "UTF-8", "CP932");
    const std::string warning =
        "velta-cli: 警告: 入力ファイル (Shift-JIS) とマージファイル (UTF-8) の文字コードが違います. "
        "Shift-JIS として処理を続けます.\n";
    struct Case {
        const char* name;
        std::string merge;
        std::string err;
    };
    // The same text in another encoding is warned of, in the same encoding it is not. Plain ASCII
    // has the same bytes in both, so a merge file of that kind gives no reason for a warning.
    const Case cases[] = {
        {"UTF-8 merge file", "大阪府\n", warning},
        {"Shift-JIS merge file", Iconv("大阪府\n", "UTF-8", "CP932"), ""},
        {"ASCII merge file", "plain\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "text.txt", sjis);
        WriteFile(dir / "more.txt", c.merge);
        // The merge comes first, so the added line passes through the grep as well. It contains no
        // 東京 in any of the three cases.
        auto r = RunProgram({CliPath(), "-q", "--order", "merge,grep", "-m", "more.txt", "-e", "東京", "text.txt",
                             "out.txt"},
                            ja, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        // The same in all cases: the merged line is dropped by the grep, and the input's line is
        // left byte for byte. The warning changes nothing about the result.
        EXPECT_EQ(ReadFile(dir / "out.txt"), sjis);
    }
}

// On a terminal the code page found stands with the progress; -q shows
// neither.
TEST_F(CliCodePageTest, TheCodePageFoundIsShownWithTheProgress) {
    WriteFile(dir / "text.txt", Iconv("東京都\n大阪府\n", "UTF-8", "CP932"));
    const std::vector<std::string> env = LocaleEnv("ja_JP", "UTF-8", "ja_JP.UTF-8");
    const std::string cli = CliPath();
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "-q" : "with progress");
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            // Just standard error is the terminal here; input and output are /dev/null. The
            // progress must go by standard error alone.
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(slave, 2);
            close(master);
            // putenv keeps the pointer and does not copy the text. `env` is not changed between
            // here and the exec, so the entries stay valid.
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            std::vector<const char*> argv{cli.c_str()};
            if (quiet) argv.push_back("-q");
            for (const char* a : {"--order", "sort", "text.txt", "out.txt"}) argv.push_back(a);
            argv.push_back(nullptr);
            execv(argv[0], const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        // The parent must give up its copy of the terminal's side. The read below ends when no
        // process has that side open, and with this copy it would wait for ever.
        close(slave);
        std::string seen;
        char buf[4096];
        // Stops at 0 or at an error, the latter being what Linux reports once the child has closed
        // the terminal.
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
        close(master);
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << seen;
        const bool shown = seen.find("[文字コード: Shift-JIS (自動判定)] ") != std::string::npos;
        // One check for both passes: the text has to be there without -q and must be missing with
        // it.
        EXPECT_EQ(shown, !quiet) << seen;
    }
}

}  // namespace
}  // namespace velta
