// The tool registry: the one table of the text tools, from which velta-cli,
// the settings sheet, its tool table and the tool order dialog take what
// they know of them.
//
// Rules: a row's place is the tool's index (ToolIndex), which is the row of
// the tool in the tool table and the number a tool order holds; rows never
// change places, as orders refer to them by number. The command-line name is
// lower case ASCII. Adding a tool means its own files, its enumerator and
// its row here, its library (velta_tool in CMakeLists.txt), its strings, its
// profile keys and, where it has settings, its page with its template and
// its section of the help (README, "A new tool", lists every place).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "report/strings.h"
#include "tools/grep.h"
#include "tools/merge.h"
#include "tools/sort.h"

namespace velta::tools {

enum ToolIndex : int { kSort, kMerge, kGrep, kToolCount };

struct ToolInfo {
    ToolIndex index;
    const char* commandName;  // as --order spells it
    std::uint32_t nameId;     // the display name, in the tool table and the order dialog
    bool offered;             // --order takes its name, the sheet shows its page, the order dialog lists it
    bool startsInOrder;       // it takes part from the start: on at start-up, and in --order's default
};

// A row of the registry: the tool's facts and its class, which each front
// end creates (or a class derived from it, the desktop's page).
template <class T>
struct ToolRow : ToolInfo {
    using Class = T;
};

inline constexpr std::tuple kToolRows{
    ToolRow<SortTool>{{kSort, "sort", report::IDS_SORT_NAME, true, true}},
    ToolRow<MergeTool>{{kMerge, "merge", report::IDS_MERGE_NAME, true, false}},
    ToolRow<GrepTool>{{kGrep, "grep", report::IDS_GREP_NAME, true, false}},
};

// The rows' facts by index.
inline constexpr std::array<ToolInfo, kToolCount> kToolRegistry =
    std::apply([](const auto&... row) { return std::array<ToolInfo, kToolCount>{row...}; }, kToolRows);

namespace registry_detail {
consteval bool IndicesInPlace() {
    for (std::size_t i = 0; i < kToolRegistry.size(); ++i)
        if (kToolRegistry[i].index != static_cast<int>(i)) return false;
    return true;
}
}  // namespace registry_detail
static_assert(std::tuple_size_v<decltype(kToolRows)> == kToolCount, "a row for every ToolIndex");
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
