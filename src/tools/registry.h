// The tool registry: the one table of the text tools, from which velta-cli,
// the settings sheet, its tool table and the tool order dialog take what
// they know of them.
//
// Rules: a row's place is the tool's index (ToolIndex), which is the row of
// the tool in the tool table and the number a tool order holds; rows never
// change places, as orders refer to them by number. The command-line name is
// lower case ASCII. Adding a tool means its own files, its enumerator and
// its row here, its class in the list of pipeline::ToolObjects
// (pipeline/tool_objects.h), its library (velta_tool in CMakeLists.txt), its
// strings, its profile keys and, where it has settings, its page with its
// template and its section of the help (README, "A new tool", lists every
// place). The table names no tool's class: a tool's source reads its facts
// here without the other tools' headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "report/strings.h"

namespace velta::tools {

enum ToolIndex : int { kSort, kMerge, kGrep, kToolCount };

struct ToolInfo {
    ToolIndex index;
    const char* commandName;  // as --order spells it
    std::uint32_t nameId;     // the display name, in the tool table and the order dialog
    bool offered;             // --order takes its name, the sheet shows its page, the order dialog lists it
    bool startsInOrder;       // it takes part from the start: on at start-up, and in --order's default
};

// The rows by index.
inline constexpr std::array<ToolInfo, kToolCount> kToolRegistry{{
    {kSort, "sort", report::IDS_SORT_NAME, true, true},
    {kMerge, "merge", report::IDS_MERGE_NAME, true, false},
    {kGrep, "grep", report::IDS_GREP_NAME, true, false},
}};

namespace registry_detail {
consteval bool IndicesInPlace() {
    for (std::size_t i = 0; i < kToolRegistry.size(); ++i)
        if (kToolRegistry[i].index != static_cast<int>(i)) return false;
    return true;
}
}  // namespace registry_detail
static_assert(registry_detail::IndicesInPlace(), "each row at the place of its index");

// The row of tool `index` (0 to kToolCount - 1).
constexpr const ToolInfo& ToolInfoOf(int index) { return kToolRegistry[static_cast<std::size_t>(index)]; }

// The offered tool of command-line name `name` (exactly, lower case), or -1.
constexpr int OfferedToolNamed(std::string_view name) {
    for (const ToolInfo& info : kToolRegistry)
        if (info.offered && name == info.commandName) return info.index;
    return -1;
}

}  // namespace velta::tools
