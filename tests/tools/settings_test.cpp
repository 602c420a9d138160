// The tools' settings records, their initial settings and their rows of the
// tool table, as the settings sheet uses them for its snapshot.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/strings.h"
#include "support/tool_settings.h"
#include "tools/grep.h"
#include "tools/merge.h"
#include "tools/sort.h"
#include "tools/registry.h"

namespace velta::tools {
namespace {

using Tools = test::ThreeTools;

// Each tool reports its own record; a snapshot holds the three.
TEST(Settings, RecordSizes) {
    Tools t;
    EXPECT_EQ(t.sort.GetSettingsSize(), sizeof(SortSettings));
    EXPECT_EQ(t.merge.GetSettingsSize(), sizeof(MergeSettings));
    EXPECT_EQ(t.grep.GetSettingsSize(), sizeof(GrepSettings));
    EXPECT_EQ(t.SnapshotSize(), sizeof(SortSettings) + sizeof(MergeSettings) + sizeof(GrepSettings));
}

// The records in a snapshot hold the fields by their names, each record right
// behind the one before it.
TEST(Settings, RecordLayout) {
    Tools t;
    t.sort.enabled = 1;
    t.sort.descending = 1;
    t.sort.keyColumn = 0x1234;
    t.merge.enabled = 1;
    t.merge.mergeFile = "m.txt";
    t.grep.enabled = 1;
    t.grep.ignoreCase = 0;
    t.grep.headOnly = 1;
    t.grep.invert = 1;
    t.grep.pattern = "ab";
    const std::vector<unsigned char> block = t.Take();
    SortSettings sort;
    MergeSettings merge;
    GrepSettings grep;
    std::memcpy(&sort, block.data(), sizeof sort);
    std::memcpy(&merge, block.data() + sizeof sort, sizeof merge);
    std::memcpy(&grep, block.data() + sizeof sort + sizeof merge, sizeof grep);
    EXPECT_EQ(sort.enabled, 1);
    EXPECT_EQ(sort.descending, 1);
    EXPECT_EQ(sort.keyColumn, 0x1234u);
    EXPECT_EQ(merge.enabled, 1);
    EXPECT_EQ(std::string(merge.mergeFile), "m.txt");
    EXPECT_EQ(grep.enabled, 1);
    EXPECT_EQ(grep.ignoreCase, 0);
    EXPECT_EQ(grep.headOnly, 1);
    EXPECT_EQ(grep.invert, 1);
    EXPECT_EQ(std::string(grep.pattern), "ab");
}

// A snapshot brings every field of the records back, with texts at their
// limits whole; UNIQ and the code page are not part of it.
TEST(Settings, SnapshotRoundTrip) {
    const std::string name260 = "/" + std::string(255, 'n') + ".txt";
    ASSERT_EQ(name260.size(), 260u);
    std::string pattern255;
    for (int i = 0; i < 127; ++i) pattern255 += "\x82\xA0";
    pattern255 += "z";
    ASSERT_EQ(pattern255.size(), 255u);

    Tools t;
    t.ChangeAll(name260, pattern255);
    t.grep.codePage = platform::CodePage(932);
    const std::vector<unsigned char> block = t.Take();

    // Restored over the initial settings and texts of its own.
    Tools u;
    u.merge.mergeFile = "other";
    u.grep.pattern = "other";
    u.grep.codePage = platform::CodePage(949);
    u.Restore(block);
    auto expected = t.Fields();
    std::get<3>(expected) = 0;  // UNIQ is not in the record: it keeps its own value
    EXPECT_EQ(u.Fields(), expected);
    EXPECT_EQ(u.grep.codePage.Id(), 949u);
    // The block is unchanged by the restore and takes the same again.
    EXPECT_EQ(u.Take(), block);
}

// Texts longer than a record holds are cut there, never written past it.
TEST(Settings, OverlongTextsAreCutAtTheRecord) {
    Tools t;
    t.merge.mergeFile = std::string(400, 'm');
    t.grep.pattern = std::string(400, 'p');
    const std::vector<unsigned char> block = t.Take();
    ASSERT_EQ(block.size(), t.SnapshotSize());
    t.Restore(block);
    EXPECT_EQ(t.merge.mergeFile, std::string(263, 'm'));
    EXPECT_EQ(t.grep.pattern, std::string(255, 'p'));
}

// The initial settings by name reach the fields of those names; UNIQ is
// left as it is.
TEST(Settings, InitialSettings) {
    const struct Case {
        const char* what;
        SortTool::InitialSettings sort;
        MergeTool::InitialSettings merge;
        GrepTool::InitialSettings grep;
        int descending, sortEnabled;
        unsigned keyColumn;
        const char* mergeFile;
        int mergeEnabled, ignoreCase, headOnly;
        const char* pattern;
        int invert, grepEnabled;
    } cases[] = {
        {"the sheet's",
         {.descending = 0, .enabled = 1, .keyColumn = 1},
         {.mergeFile = nullptr, .enabled = 0},
         {.ignoreCase = 1, .headOnly = 0, .pattern = nullptr, .invert = 0, .enabled = 0},
         0, 1, 1, "", 0, 1, 0, "", 0, 0},
        {"every one the other way",
         {.descending = 1, .enabled = 0, .keyColumn = 7},
         {.mergeFile = "m.txt", .enabled = 1},
         {.ignoreCase = 0, .headOnly = 1, .pattern = "abc", .invert = 1, .enabled = 1},
         1, 0, 7, "m.txt", 1, 0, 1, "abc", 1, 1},
        {"an empty pattern",
         {.descending = 1, .enabled = 1, .keyColumn = 32767},
         {.mergeFile = "", .enabled = 0},
         {.ignoreCase = 1, .headOnly = 1, .pattern = "", .invert = 0, .enabled = 1},
         1, 1, 32767, "", 0, 1, 1, "", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tools t;
        t.ChangeAll("old.txt", "old");
        t.sort.InitSettings(c.sort);
        t.merge.InitSettings(c.merge);
        t.grep.InitSettings(c.grep);
        EXPECT_EQ(t.sort.descending, c.descending);
        EXPECT_EQ(t.sort.enabled, c.sortEnabled);
        EXPECT_EQ(t.sort.keyColumn, c.keyColumn);
        EXPECT_EQ(t.sort.unique, 1);
        EXPECT_EQ(t.merge.mergeFile, c.mergeFile);
        EXPECT_EQ(t.merge.enabled, c.mergeEnabled);
        EXPECT_EQ(t.grep.ignoreCase, c.ignoreCase);
        EXPECT_EQ(t.grep.headOnly, c.headOnly);
        EXPECT_EQ(t.grep.pattern, c.pattern);
        EXPECT_EQ(t.grep.invert, c.invert);
        EXPECT_EQ(t.grep.enabled, c.grepEnabled);
    }
}

TEST(Settings, ConstructedSettings) { EXPECT_EQ(Tools().Fields(), test::InitialSettingsFields()); }

TEST(Settings, ToolTableRows) {
    Tools t;
    for (int on = 0; on < 2; ++on) {
        SCOPED_TRACE(on);
        t.sort.enabled = on;
        t.merge.enabled = on;
        t.grep.enabled = on;
        ToolEntry rows[4];
        std::memset(rows, 0xEE, sizeof rows);
        t.sort.FillToolEntry(rows[kSort]);
        t.merge.FillToolEntry(rows[kMerge]);
        t.grep.FillToolEntry(rows[kGrep]);
        EXPECT_EQ(rows[kSort].tool, static_cast<Tool*>(&t.sort));
        EXPECT_EQ(rows[kMerge].tool, static_cast<Tool*>(&t.merge));
        EXPECT_EQ(rows[kGrep].tool, static_cast<Tool*>(&t.grep));
        for (const ToolEntry& row : {rows[0], rows[1], rows[2]}) EXPECT_EQ(row.enabled, on);
        EXPECT_EQ(rows[kSort].nameId, static_cast<unsigned>(report::IDS_SORT_NAME));
        EXPECT_EQ(rows[kMerge].nameId, static_cast<unsigned>(report::IDS_MERGE_NAME));
        EXPECT_EQ(rows[kGrep].nameId, static_cast<unsigned>(report::IDS_GREP_NAME));
        EXPECT_EQ(report::LoadString(rows[kSort].nameId), "ソート");
        EXPECT_EQ(report::LoadString(rows[kMerge].nameId), "マージ");
        EXPECT_EQ(report::LoadString(rows[kGrep].nameId), "GREP");
    }
}

}  // namespace
}  // namespace velta::tools
