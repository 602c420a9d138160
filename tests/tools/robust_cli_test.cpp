// Hostile file names through the pipeline and velta-cli: spaces, quotes,
// leading '-', line feeds, bytes that are not UTF-8, the longest names; a
// symlink planted under a temporary name; names that are too long.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/pipeline.h"
#include "platform/codepage.h"
#include "report/recording.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "tools/merge.h"

namespace velta {
namespace {

const std::string kInput = "line two\nline one\r\n\x1a";
const std::string kMerge = "merged\n";
// The merge overwrites the input's final end-of-file mark.
const std::string kMerged = "line two\nline one\r\n" + kMerge;

struct HostileName {
    const char* what;
    std::string name;  // relative to the test directory
};

// Every name is relative, so that a leading '-' reaches the program as is.
std::vector<HostileName> HostileNames() {
    std::vector<HostileName> names = {
        {"spaces", "my input file.txt"},
        {"double quotes", "\"quoted\".txt"},
        {"single quote and backslash", "it's a\\b.txt"},
        {"leading dash", "-in.txt"},
        {"leading double dash", "--order"},
        {"a lone dash", "-"},
        {"line feed", "two\nlines.txt"},
        {"carriage return and tab", "cr\r\tin.txt"},
        {"bytes that are not UTF-8", "\xff\xfe\x80name\x82\xa0.txt"},
        {"Shift-JIS with 0x5C second byte", "\x95\x5c\x8e\xa6.txt"},
        {"shell characters", "$(rm -rf x);`id`|&<>*?.txt"},
        {"dots only", "..."},
    };
    // 259 bytes, the longest name: a directory and a leaf of 255 bytes.
    names.push_back({"259 bytes", "ddd/" + std::string(255, 'n')});
    return names;
}

std::string OtherName(const std::string& name, const char* tag) {
    // Another hostile name of the same kind in the same directory.
    std::size_t slash = name.rfind('/');
    std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    if (leaf.size() > 250) leaf.resize(250);
    return dir + tag + leaf;
}

void MakeParents(const test::TempDir& dir, const std::string& name) {
    std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) mkdir((dir / name.substr(0, slash)).c_str(), 0755);
}

TEST(HostileNames, GoThroughVeltaCliUnharmed) {
    for (const HostileName& h : HostileNames()) {
        SCOPED_TRACE(h.what);
        test::TempDir dir;
        MakeParents(dir, h.name);
        const std::string out = OtherName(h.name, "o-");
        const std::string merge = OtherName(h.name, "-m ");
        test::WriteFile(dir / h.name, kInput);
        test::WriteFile(dir / merge, kMerge);

        // A lone "-" is standard input; the file of that name is "./-".
        const std::string input = h.name == "-" ? "./-" : h.name;
        test::RunResult r = test::RunProgram(
            {test::CliPath(), "-q", "--order", "merge", "-m", merge, "--", input, out},
            {"LC_ALL=C", "VELTA_CODEPAGE=932"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(test::ReadFile(dir / out), kMerged);
        EXPECT_EQ(test::ReadFile(dir / h.name), kInput);
        EXPECT_EQ(test::ReadFile(dir / merge), kMerge);
        std::string sub = h.name.find('/') == std::string::npos ? "" : "/ddd";
        EXPECT_TRUE(test::TempFilesIn(dir.path() + sub).empty());
        EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
    }
}

TEST(HostileNames, DefaultOutputNameOfAHostileInput) {
    struct Case {
        const char* what;
        std::string input;
        std::string output;  // the default name
    };
    const Case cases[] = {
        {"spaces and a dot in the directory", "a dir.x/my memo", "a dir.x/my memo.OUT"},
        {"leading dash", "-memo.txt", "-memo.OUT"},
        {"line feed before the dot", "x\ny.txt", "x\ny.OUT"},
        // 0x2E is never a second byte in Shift-JIS; the dot after the
        // two-byte characters is the last one.
        {"Shift-JIS name", "\x95\x5c.\x8e\xa6", "\x95\x5c.OUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        MakeParents(dir, c.input);
        test::WriteFile(dir / c.input, kInput);
        test::WriteFile(dir / "m", kMerge);
        test::RunResult r = test::RunProgram(
            {test::CliPath(), "-q", "--order", "merge", "-m", "m", "--", c.input},
            {"LC_ALL=C", "VELTA_CODEPAGE=932"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(test::ReadFile(dir / c.output), kMerged);
        EXPECT_EQ(test::ReadFile(dir / c.input), kInput);
    }
}

TEST(HostileNames, GoThroughThePipelineUnharmed) {
    const platform::CodePage cp(932);
    for (const HostileName& h : HostileNames()) {
        SCOPED_TRACE(h.what);
        test::TempDir dir;
        MakeParents(dir, h.name);
        // Absolute names here; the 259-byte case is relative to stay at 259.
        const bool relative = h.name.size() + dir.path().size() + 1 > pipeline::kMaxName;
        auto at = [&](const std::string& n) { return relative ? n : dir / n; };
        const std::string out = OtherName(h.name, "o-");
        const std::string merge = OtherName(h.name, "-m ");
        test::WriteFile(dir / h.name, kInput);
        test::WriteFile(dir / merge, kMerge);

        const std::string cwd = std::filesystem::current_path().string();
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        report::RecordingReporter rec;
        report::ScopedReporter installed(&rec);
        tools::MergeTool tool;
        tool.mergeFile = at(merge);
        pipeline::ToolSet set;
        set.byIndex[tools::kMerge] = &tool;
        std::string output = at(out);
        ASSERT_TRUE(pipeline::CheckRunRequest(at(h.name), output, cp));
        ASSERT_TRUE(pipeline::CheckMergeTarget(output, tool.mergeFile, cp));
        ASSERT_TRUE(pipeline::CreateOutputFile(output));
        pipeline::ToolOrder order{1};
        pipeline::RunResult result = pipeline::RunPipeline(output, at(h.name), &order, set, cp);
        ASSERT_EQ(chdir(cwd.c_str()), 0);

        EXPECT_TRUE(result.placed);
        EXPECT_TRUE(rec.Errors().empty());
        EXPECT_TRUE(rec.Messages().empty());
        EXPECT_EQ(test::ReadFile(dir / out), kMerged);
        EXPECT_EQ(test::ReadFile(dir / h.name), kInput);
        EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
    }
}

// A name of more than 259 bytes is refused before anything is written, with
// the name in the message; it is never cut to the name of another file.
TEST(LongNames, RefusedWithAClearMessage) {
    const std::string tooLong = "dddd/" + std::string(255, 'n');  // 260 bytes
    const std::string cut = tooLong.substr(0, 259);                 // what a cut would name
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string named;  // the name the message shows
    };
    const std::string longest = "ddd/" + std::string(255, 'n');     // 259 bytes, no dot
    const Case cases[] = {
        {"input name", {"--", tooLong, "out"}, tooLong},
        {"output name", {"--", "in", tooLong}, tooLong},
        {"default output name past 259 bytes", {"--", longest}, longest + ".OUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        mkdir((dir / "dddd").c_str(), 0755);
        mkdir((dir / "ddd").c_str(), 0755);
        test::WriteFile(dir / tooLong, kInput);
        test::WriteFile(dir / cut, "a file that a cut name would hit\n");
        test::WriteFile(dir / longest, kInput);
        test::WriteFile(dir / "in", kInput);
        test::WriteFile(dir / "m", kMerge);
        std::vector<std::string> argv = {test::CliPath(), "-q", "--order", "merge", "-m", "m"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        test::RunResult r = test::RunProgram(argv, {"LC_ALL=C"}, dir.path());
        EXPECT_EQ(r.status, 2);
        const std::string text = report::FormatMessage(report::IDS_NAME_TOO_LONG, c.named);
        EXPECT_NE(r.err.find("velta-cli: " + text), std::string::npos) << r.err;
        EXPECT_EQ(test::ReadFile(dir / cut), "a file that a cut name would hit\n");
        EXPECT_EQ(test::ReadFile(dir / tooLong), kInput);
        EXPECT_FALSE(test::FileExists(dir / "out"));
        // A default name cut to 259 bytes would be the input itself.
        EXPECT_EQ(test::ReadFile(dir / longest), kInput);
        EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
        EXPECT_TRUE(test::TempFilesIn(dir / "dddd").empty());
    }
}

// Symlinks planted under every temporary name but one: the pipeline never
// writes through one, and takes the one free name.
TEST(PlantedLinks, AreNeverFollowed) {
    test::TempDir dir;
    const std::string victim = dir / "victim";
    test::WriteFile(victim, "precious\n");
    test::WriteFile(dir / "in", kInput);
    test::WriteFile(dir / "m", kMerge);
    mkdir((dir / "out").c_str(), 0755);
    std::set<std::string> planted;
    char name[32];
    for (unsigned n = 1; n <= 0xFFFF; ++n) {
        if (n == 0xBEEF) continue;
        std::snprintf(name, sizeof name, "VLT%X.TMP", n);
        // Half of them point at a file that exists, half at one that does not.
        std::string target = n % 2 ? victim : dir / ("ghost" + std::to_string(n % 7));
        ASSERT_EQ(symlink(target.c_str(), (dir / "out/" + name).c_str()), 0);
        planted.insert(name);
    }

    test::RunResult r = test::RunProgram(
        {test::CliPath(), "-q", "--order", "merge", "-m", "m", "in", "out/r.txt"}, {"LC_ALL=C"},
        dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadFile(dir / "out/r.txt"), kMerged);
    EXPECT_EQ(test::ReadFile(victim), "precious\n");
    for (int g = 0; g < 7; ++g) EXPECT_FALSE(test::FileExists(dir / ("ghost" + std::to_string(g))));
    std::vector<std::string> left = test::TempFilesIn(dir / "out");
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), planted);
    for (const std::string& n : left) {
        struct stat st;
        ASSERT_EQ(lstat((dir / "out/" + n).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << n;
    }

    // With the last name taken too, no temporary file can be made: the run
    // stops with its message, the output keeps the first run's result and
    // nothing is followed.
    std::snprintf(name, sizeof name, "VLT%X.TMP", 0xBEEFu);
    ASSERT_EQ(symlink(victim.c_str(), (dir / "out/" + name).c_str()), 0);
    r = test::RunProgram({test::CliPath(), "-q", "--order", "merge", "-m", "m", "in", "out/r.txt"},
                         {"LC_ALL=C"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(report::FormatMessage(report::IDS_TEMP_CREATE, "out", report::LoadString(report::IDS_CAUSE_EXISTS))), std::string::npos)
        << r.err;
    EXPECT_EQ(test::ReadFile(dir / "out/r.txt"), kMerged);
    EXPECT_EQ(test::ReadFile(victim), "precious\n");
    EXPECT_EQ(test::ReadFile(dir / "in"), kInput);
}

}  // namespace
}  // namespace velta
