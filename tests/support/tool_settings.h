// The three tools' settings side by side, as the settings sheet holds them:
// shared by the tests of the settings records, of the profile and of the
// sheet, and by the profile fuzzer.
//
// Rules: header only and free of the test framework (the fuzz build has
// none); every setting a user can make is in SettingsFields, UNIQ included,
// the code page not (it is no setting of a page).
#pragma once

#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include "tools/grep.h"
#include "tools/merge.h"
#include "tools/registry.h"
#include "tools/sort.h"

namespace velta::test {

static_assert(tools::kToolCount == 3,
              "a new tool's settings belong here too: in SettingsFields, SettingsRefs, kSettingsNames, "
              "InitialSettingsFields, ChangeEverySetting and ThreeTools");

// Every setting of the three tools, comparable as a whole (a tool is its
// settings too).
inline auto SettingsFields(const tools::SortTool::Settings& sort, const tools::MergeTool::Settings& merge,
                           const tools::GrepTool::Settings& grep) {
    return std::make_tuple(sort.enabled, sort.descending, sort.keyColumn, sort.unique, merge.enabled,
                           merge.mergeFile, grep.enabled, grep.ignoreCase, grep.headOnly, grep.invert,
                           grep.pattern);
}

// The same settings as references, in the same order, to change them one
// by one; and their names.
inline auto SettingsRefs(tools::SortTool::Settings& sort, tools::MergeTool::Settings& merge,
                         tools::GrepTool::Settings& grep) {
    return std::tie(sort.enabled, sort.descending, sort.keyColumn, sort.unique, merge.enabled, merge.mergeFile,
                    grep.enabled, grep.ignoreCase, grep.headOnly, grep.invert, grep.pattern);
}
inline constexpr const char* kSettingsNames[] = {
    "sort.enabled", "sort.descending", "sort.keyColumn", "sort.unique",  "merge.enabled", "merge.mergeFile",
    "grep.enabled", "grep.ignoreCase", "grep.headOnly",  "grep.invert", "grep.pattern"};

// SettingsFields of the tools as they start.
inline auto InitialSettingsFields() {
    return SettingsFields(tools::SortTool::Settings{}, tools::MergeTool::Settings{}, tools::GrepTool::Settings{});
}

// Every setting away from its initial value: sort off, descending, the last
// key column, UNIQ; merge on with `mergeFile`; grep on, case kept, at line
// starts, inverted, with `pattern`.
inline void ChangeEverySetting(tools::SortTool& sort, tools::MergeTool& merge, tools::GrepTool& grep,
                               const std::string& mergeFile, const std::string& pattern) {
    sort.enabled = 0;
    sort.descending = 1;
    sort.keyColumn = 32767;
    sort.unique = 1;
    merge.enabled = 1;
    merge.mergeFile = mergeFile;
    grep.enabled = 1;
    grep.ignoreCase = 0;
    grep.headOnly = 1;
    grep.invert = 1;
    grep.pattern = pattern;
}

// The three tools as constructed.
struct ThreeTools {
    tools::SortTool sort;
    tools::MergeTool merge;
    tools::GrepTool grep;

    auto Fields() const { return SettingsFields(sort, merge, grep); }
    auto Refs() { return SettingsRefs(sort, merge, grep); }
    void ChangeAll(const std::string& mergeFile, const std::string& pattern) {
        ChangeEverySetting(sort, merge, grep, mergeFile, pattern);
    }
};

}  // namespace velta::test
