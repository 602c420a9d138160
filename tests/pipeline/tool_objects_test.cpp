// The tool objects of a run as both front ends hold them, and the registry
// they are made from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pipeline/tool_objects.h"
#include "support/tool_settings.h"
#include "tools/registry.h"

namespace velta::test {
namespace {

using pipeline::ToolObjects;

TEST(ToolRegistry, NamesAreUniqueLowerCaseAndFoundByName) {
    for (const tools::ToolInfo& info : pipeline::kToolRegistry) {
        SCOPED_TRACE(info.commandName);
        const std::string name = info.commandName;
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos);
        EXPECT_EQ(pipeline::OfferedToolNamed(name), info.offered ? info.index : -1);
        for (const tools::ToolInfo& other : pipeline::kToolRegistry) {
            if (other.index == info.index) continue;
            EXPECT_NE(name, other.commandName);
            EXPECT_NE(info.nameId, other.nameId);
        }
    }
    EXPECT_EQ(pipeline::OfferedToolNamed("Sort"), -1) << "the caller lowers the case";
    EXPECT_EQ(pipeline::OfferedToolNamed(""), -1);
}

TEST(ToolObjects, EachIndexHoldsItsOwnToolAndTheTableEnds) {
    ToolObjects<> objects;
    objects.Get<tools::kGrep>().enabled = 1;
    objects.Get<tools::kSort>().enabled = 0;
    const pipeline::ToolSet set = objects.Set();
    tools::ToolEntry rows[pipeline::kToolCount + 1];
    std::memset(rows, 0xA5, sizeof rows);
    objects.FillToolTable(rows);
    std::vector<const tools::Tool*> seen;
    objects.ForEach([&](const tools::ToolInfo& info, auto& tool) {
        SCOPED_TRACE(info.commandName);
        EXPECT_EQ(set.byIndex[info.index], &tool);
        EXPECT_EQ(rows[info.index].tool, &tool);
        EXPECT_EQ(rows[info.index].nameId, info.nameId);
        EXPECT_EQ(rows[info.index].enabled, info.offered ? tool.enabled : 0);
        seen.push_back(&tool);
    });
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(pipeline::kToolCount));
    EXPECT_EQ(rows[pipeline::kToolCount].tool, nullptr);
    EXPECT_EQ(objects.Set().byIndex[tools::kMerge], &objects.Get<tools::kMerge>());
}

// The settings of all tools as one value bring every setting back, UNIQ too
// and texts at their limits whole, over settings of other tools; the code
// page is no setting and stays.
TEST(ToolObjects, TheSettingsBringEveryToolBack) {
    const std::string name260 = "/" + std::string(255, 'n') + ".txt";
    std::string pattern255;
    for (int i = 0; i < 127; ++i) pattern255 += "\x82\xA0";
    pattern255 += "z";
    ASSERT_EQ(name260.size(), 260u);
    ASSERT_EQ(pattern255.size(), 255u);

    ToolObjects<> objects;
    objects.Get<tools::kSort>().enabled = 0;
    objects.Get<tools::kSort>().descending = 1;
    objects.Get<tools::kSort>().keyColumn = 9;
    objects.Get<tools::kSort>().unique = 1;
    objects.Get<tools::kMerge>().enabled = 1;
    objects.Get<tools::kMerge>().mergeFile = name260;
    objects.Get<tools::kGrep>().enabled = 1;
    objects.Get<tools::kGrep>().ignoreCase = 0;
    objects.Get<tools::kGrep>().headOnly = 1;
    objects.Get<tools::kGrep>().invert = 1;
    objects.Get<tools::kGrep>().pattern = pattern255;
    objects.UseCodePage(platform::CodePage(932));
    const auto settings = objects.Settings();

    ToolObjects<> other;
    other.Get<tools::kMerge>().mergeFile = "other";
    other.Get<tools::kGrep>().pattern = "other";
    other.UseCodePage(platform::CodePage(949));
    other.SetSettings(settings);
    EXPECT_EQ(test::SettingTexts(other.Settings()), test::SettingTexts(objects.Settings()));
    EXPECT_TRUE(other.Settings() == settings);
    other.ForEach([](const tools::ToolInfo& info, const tools::Tool& tool) {
        SCOPED_TRACE(info.commandName);
        EXPECT_EQ(tool.codePage.Id(), 949u);
    });
}

TEST(ToolObjects, TheCodePageReachesEveryTool) {
    ToolObjects<> objects;
    const platform::CodePage utf8(platform::CodePage::kUtf8);
    objects.UseCodePage(utf8);
    // Taking the base `tools::Tool` lets one plain signature serve every tool, since the code page
    // is read through the base.
    objects.ForEach([](const tools::ToolInfo& info, const tools::Tool& tool) {
        SCOPED_TRACE(info.commandName);
        EXPECT_EQ(tool.codePage.Id(), platform::CodePage::kUtf8);
    });
}

}  // namespace
}  // namespace velta::test
