// The tools' settings as values, their initial settings and their rows of
// the tool table.

#include <cstring>
#include <functional>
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

using Tools = test::NamedTools;

// The settings a tool starts with: sort alone on, ascending from column 1
// without UNIQ; no merge file; grep with case ignored, anywhere in the line,
// not inverted, without a pattern.
TEST(Settings, InitialValues) {
    const SortTool::Settings sort;
    const MergeTool::Settings merge;
    const GrepTool::Settings grep;
    EXPECT_EQ(sort.enabled, 1);
    EXPECT_EQ(sort.descending, 0);
    EXPECT_EQ(sort.unique, 0);
    EXPECT_EQ(sort.keyColumn, 1u);
    EXPECT_EQ(merge.enabled, 0);
    EXPECT_EQ(merge.mergeFile, "");
    EXPECT_EQ(grep.enabled, 0);
    EXPECT_EQ(grep.ignoreCase, 1);
    EXPECT_EQ(grep.headOnly, 0);
    EXPECT_EQ(grep.invert, 0);
    EXPECT_EQ(grep.pattern, "");
}

// Settings compare equal only when every field does, and a copy of a tool's
// settings set into another tool makes its settings equal, the code page and
// the working state aside.
TEST(Settings, ValuesCompareAndCopyWhole) {
    struct Case {
        const char* what;
        std::function<void(Tools&)> change;
    };
    const Case cases[] = {
        {"sort.enabled", [](Tools& t) { t.sort.enabled = 0; }},
        {"sort.descending", [](Tools& t) { t.sort.descending = 1; }},
        {"sort.unique", [](Tools& t) { t.sort.unique = 1; }},
        {"sort.keyColumn", [](Tools& t) { t.sort.keyColumn = 2; }},
        {"merge.enabled", [](Tools& t) { t.merge.enabled = 1; }},
        {"merge.mergeFile", [](Tools& t) { t.merge.mergeFile = "m.txt"; }},
        {"grep.enabled", [](Tools& t) { t.grep.enabled = 1; }},
        {"grep.ignoreCase", [](Tools& t) { t.grep.ignoreCase = 0; }},
        {"grep.headOnly", [](Tools& t) { t.grep.headOnly = 1; }},
        {"grep.invert", [](Tools& t) { t.grep.invert = 1; }},
        {"grep.pattern", [](Tools& t) { t.grep.pattern = "abc"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tools changed, initial;
        c.change(changed);
        EXPECT_NE(changed.Fields(), initial.Fields());
        EXPECT_FALSE(changed.sort.Values() == initial.sort.Values() &&
                     changed.merge.Values() == initial.merge.Values() &&
                     changed.grep.Values() == initial.grep.Values());

        Tools copy;
        copy.grep.codePage = platform::CodePage(949);
        copy.sort.Values() = changed.sort.Values();
        copy.merge.Values() = changed.merge.Values();
        copy.grep.Values() = changed.grep.Values();
        EXPECT_EQ(copy.Fields(), changed.Fields());
        EXPECT_TRUE(copy.sort.Values() == changed.sort.Values() && copy.merge.Values() == changed.merge.Values() &&
                    copy.grep.Values() == changed.grep.Values());
        EXPECT_EQ(copy.grep.codePage.Id(), 949u);
    }
}

TEST(Settings, ConstructedSettings) { EXPECT_EQ(Tools().Fields(), test::SettingTexts({})); }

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
