// The tool objects of a run as both front ends hold them, and the registry
// they are made from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pipeline/tool_objects.h"
#include "tools/registry.h"

namespace velta::test {
namespace {

using pipeline::ToolObjects;

TEST(ToolRegistry, NamesAreUniqueLowerCaseAndFoundByName) {
    for (const tools::ToolInfo& info : tools::kToolRegistry) {
        SCOPED_TRACE(info.commandName);
        const std::string name = info.commandName;
        ASSERT_FALSE(name.empty());
        // Only a to z and the hyphen pass; a digit, a space or a capital fails.
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos);
        // A registered tool that is not offered must look like an unknown name, giving -1 and not
        // its index.
        EXPECT_EQ(tools::OfferedToolNamed(name), info.offered ? info.index : -1);
        for (const tools::ToolInfo& other : tools::kToolRegistry) {
            // Skips the entry itself, which would otherwise clash with its own name and id.
            if (other.index == info.index) continue;
            EXPECT_NE(name, other.commandName);
            EXPECT_NE(info.nameId, other.nameId);
        }
    }
    EXPECT_EQ(tools::OfferedToolNamed("Sort"), -1) << "the caller lowers the case";
    EXPECT_EQ(tools::OfferedToolNamed(""), -1);
}

TEST(ToolObjects, EachIndexHoldsItsOwnToolAndTheTableEnds) {
    ToolObjects<> objects;
    // Grep and sort get opposite flags, so a table that mixed up their rows or wrote one constant
    // would be noticed.
    objects.Get<tools::kGrep>().enabled = 1;
    objects.Get<tools::kSort>().enabled = 0;
    const pipeline::ToolSet set = objects.Set();
    // One row more than there are tools, for the entry with the null tool that ends the table.
    tools::ToolEntry rows[tools::kToolCount + 1];
    // Filled with a non-zero pattern so that the null pointer at the end, and each zero flag, can
    // only come from `FillToolTable`.
    std::memset(rows, 0xA5, sizeof rows);
    objects.FillToolTable(rows);
    std::vector<const tools::Tool*> seen;
    // The tool parameter is `auto&` because each tool arrives as its own type. The addresses are
    // compared, so the set and the table must point at the held objects and not at copies.
    objects.ForEach([&](const tools::ToolInfo& info, auto& tool) {
        SCOPED_TRACE(info.commandName);
        EXPECT_EQ(set.byIndex[info.index], &tool);
        EXPECT_EQ(rows[info.index].tool, &tool);
        EXPECT_EQ(rows[info.index].nameId, info.nameId);
        // A tool that is not offered shows 0 in the table whatever its own flag says.
        EXPECT_EQ(rows[info.index].enabled, info.offered ? tool.enabled : 0);
        seen.push_back(&tool);
    });
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(tools::kToolCount));
    EXPECT_EQ(rows[tools::kToolCount].tool, nullptr);
    EXPECT_EQ(objects.Set().byIndex[tools::kMerge], &objects.Get<tools::kMerge>());
}

TEST(ToolObjects, TheSettingsBlockBringsEveryToolBack) {
    ToolObjects<> objects;
    objects.Get<tools::kSort>().keyColumn = 9;
    objects.Get<tools::kMerge>().mergeFile = "more.txt";
    objects.Get<tools::kGrep>().pattern = "abc";
    objects.Get<tools::kGrep>().invert = 1;
    // `GetSettings` receives a bare pointer without a length, so the block must have its full size
    // beforehand.
    std::vector<unsigned char> block(objects.SettingsSize());
    std::size_t sum = 0;
    // The block is exactly the tools' own settings added up, with no room for a header or padding.
    objects.ForEach([&sum](const tools::ToolInfo&, const auto& tool) { sum += tool.GetSettingsSize(); });
    EXPECT_EQ(block.size(), sum);
    objects.GetSettings(block.data());

    // A fresh set of tools, so the values checked below can reach it only through the block.
    ToolObjects<> other;
    other.SetSettings(block.data());
    EXPECT_EQ(other.Get<tools::kSort>().keyColumn, 9u);
    EXPECT_EQ(other.Get<tools::kMerge>().mergeFile, "more.txt");
    EXPECT_EQ(other.Get<tools::kGrep>().pattern, "abc");
    EXPECT_EQ(other.Get<tools::kGrep>().invert, 1);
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
