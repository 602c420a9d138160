// The tools' settings records, their initial settings and their rows of the
// tool table, as the settings sheet uses them for its snapshot.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/strings.h"
#include "tools/grep.h"
#include "tools/merge.h"
#include "tools/sort.h"
#include "tools/registry.h"

namespace velta::tools {
namespace {

// The three records back to back, sort, merge, grep, as a snapshot holds them.
struct Tools {
    SortTool sort;
    MergeTool merge;
    GrepTool grep;

    std::size_t SnapshotSize() const {
        return sort.GetSettingsSize() + merge.GetSettingsSize() + grep.GetSettingsSize();
    }
    std::vector<unsigned char> Take() const {
        std::vector<unsigned char> block(SnapshotSize(), 0xEE);
        unsigned char* p = block.data();
        sort.GetSettings(p);
        p += sort.GetSettingsSize();
        merge.GetSettings(p);
        p += merge.GetSettingsSize();
        grep.GetSettings(p);
        return block;
    }
    void Restore(const std::vector<unsigned char>& block) {
        const unsigned char* p = block.data();
        sort.SetSettings(p);
        p += sort.GetSettingsSize();
        merge.SetSettings(p);
        p += merge.GetSettingsSize();
        grep.SetSettings(p);
    }
};

TEST(Settings, RecordSizes) {
    Tools t;
    EXPECT_EQ(t.sort.GetSettingsSize(), 12u);
    EXPECT_EQ(t.merge.GetSettingsSize(), 268u);
    EXPECT_EQ(t.grep.GetSettingsSize(), 272u);
    EXPECT_EQ(t.SnapshotSize(), 552u);
}

// The records' bytes are the fields in their order.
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
    auto word = [&](std::size_t at) {
        std::int32_t v;
        std::memcpy(&v, block.data() + at, 4);
        return v;
    };
    EXPECT_EQ(word(0), 1);
    EXPECT_EQ(word(4), 1);
    EXPECT_EQ(word(8), 0x1234);
    EXPECT_EQ(word(12), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 16)), "m.txt");
    EXPECT_EQ(word(280), 1);  // grep: enabled, ignoreCase, headOnly, invert
    EXPECT_EQ(word(284), 0);
    EXPECT_EQ(word(288), 1);
    EXPECT_EQ(word(292), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 296)), "ab");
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
    t.sort.enabled = 0;
    t.sort.descending = 1;
    t.sort.keyColumn = 32767;
    t.sort.unique = 0;
    t.merge.enabled = 1;
    t.merge.mergeFile = name260;
    t.grep.enabled = 1;
    t.grep.ignoreCase = 0;
    t.grep.headOnly = 1;
    t.grep.invert = 1;
    t.grep.pattern = pattern255;
    t.grep.codePage = platform::CodePage(932);
    const std::vector<unsigned char> block = t.Take();

    t.sort.enabled = 1;
    t.sort.descending = 0;
    t.sort.keyColumn = 5;
    t.sort.unique = 1;
    t.merge.enabled = 0;
    t.merge.mergeFile = "other";
    t.grep.enabled = 0;
    t.grep.ignoreCase = 1;
    t.grep.headOnly = 0;
    t.grep.invert = 0;
    t.grep.pattern = "";
    t.grep.codePage = platform::CodePage(949);
    t.Restore(block);

    EXPECT_EQ(t.sort.enabled, 0);
    EXPECT_EQ(t.sort.descending, 1);
    EXPECT_EQ(t.sort.keyColumn, 32767u);
    EXPECT_EQ(t.sort.unique, 1);  // not in the record: the later change stays
    EXPECT_EQ(t.merge.enabled, 1);
    EXPECT_EQ(t.merge.mergeFile, name260);
    EXPECT_EQ(t.grep.enabled, 1);
    EXPECT_EQ(t.grep.ignoreCase, 0);
    EXPECT_EQ(t.grep.headOnly, 1);
    EXPECT_EQ(t.grep.invert, 1);
    EXPECT_EQ(t.grep.pattern, pattern255);
    EXPECT_EQ(t.grep.codePage.Id(), 949u);
    // The block is unchanged by the restore and takes the same again.
    EXPECT_EQ(t.Take(), block);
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

TEST(Settings, InitialSettings) {
    Tools t;
    t.sort.unique = 1;
    t.sort.InitSettings(0, 1, 1);
    t.merge.InitSettings(nullptr, 0);
    t.grep.InitSettings(1, 0, nullptr, 0, 0);
    EXPECT_EQ(t.sort.enabled, 1);
    EXPECT_EQ(t.sort.descending, 0);
    EXPECT_EQ(t.sort.keyColumn, 1u);
    EXPECT_EQ(t.sort.unique, 1);
    EXPECT_EQ(t.merge.enabled, 0);
    EXPECT_EQ(t.merge.mergeFile, "");
    EXPECT_EQ(t.grep.enabled, 0);
    EXPECT_EQ(t.grep.ignoreCase, 1);
    EXPECT_EQ(t.grep.headOnly, 0);
    EXPECT_EQ(t.grep.invert, 0);
    EXPECT_EQ(t.grep.pattern, "");

    // The parameters in their orders.
    t.sort.InitSettings(1, 0, 7);
    EXPECT_EQ(t.sort.descending, 1);
    EXPECT_EQ(t.sort.enabled, 0);
    EXPECT_EQ(t.sort.keyColumn, 7u);
    t.merge.InitSettings("m.txt", 1);
    EXPECT_EQ(t.merge.mergeFile, "m.txt");
    EXPECT_EQ(t.merge.enabled, 1);
    t.grep.InitSettings(0, 1, "abc", 1, 1);
    EXPECT_EQ(t.grep.ignoreCase, 0);
    EXPECT_EQ(t.grep.headOnly, 1);
    EXPECT_EQ(t.grep.pattern, "abc");
    EXPECT_EQ(t.grep.invert, 1);
    EXPECT_EQ(t.grep.enabled, 1);
    t.grep.InitSettings(0, 1, "", 1, 1);
    EXPECT_EQ(t.grep.pattern, "");
}

// A tool's constructed settings are the initial ones.
TEST(Settings, ConstructedSettings) {
    Tools t;
    EXPECT_EQ(t.sort.enabled, 1);
    EXPECT_EQ(t.sort.descending, 0);
    EXPECT_EQ(t.sort.keyColumn, 1u);
    EXPECT_EQ(t.sort.unique, 0);
    EXPECT_EQ(t.merge.enabled, 0);
    EXPECT_EQ(t.merge.mergeFile, "");
    EXPECT_EQ(t.grep.enabled, 0);
    EXPECT_EQ(t.grep.pattern, "");
    EXPECT_EQ(t.grep.headOnly, 0);
    EXPECT_EQ(t.grep.ignoreCase, 1);
    EXPECT_EQ(t.grep.invert, 0);
}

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
