// The tools' settings as the tests and the profile fuzzer see them: every
// setting a user can make, walked by the rows of the tools' descriptors
// (tools/descriptor.h), so that a new setting or a new tool is seen here
// without being typed again.
//
// Rules: header only and free of the test framework (the fuzz build has
// none). A setting is named by its profile key. The code page is no setting
// of a page and is not among them.
#pragma once

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "pipeline/tool_objects.h"
#include "tools/checks.h"
#include "tools/descriptor.h"
#include "tools/settings_profile.h"

namespace velta::test {

// Every tool's settings, in index order, as one value.
using AllSettings = pipeline::ToolObjects<>::AllSettings;

namespace settings_detail {
template <class Settings, class S, class F>
void Walk(const tools::ToolDescriptor<Settings>& tool, S& settings, F& f) {
    for (const tools::SettingRow<Settings>& row : tool.settings)
        std::visit([&](auto field) { f(row, settings.*field); }, row.field);
}
}  // namespace settings_detail

// Calls f(row, field) for every setting of `all`: the tools in index order,
// each tool's settings in the order of its rows.
template <class All, class F>
void ForEachSetting(All& all, F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (settings_detail::Walk(std::tuple_element_t<I, pipeline::ToolClasses>::Descriptor(), std::get<I>(all), f),
         ...);
    }(std::make_index_sequence<pipeline::kToolCount>());
}

// The names of the settings (their profile keys), in the order of ForEachSetting.
inline std::vector<std::string> SettingNames() {
    std::vector<std::string> names;
    const AllSettings all;
    ForEachSetting(all, [&names](const auto& row, const auto&) { names.push_back(row.profileKey); });
    return names;
}

// Every setting as "key=value", in that order: comparable and readable in a
// failure, and made from the rows, not from the Settings' own comparison.
inline std::vector<std::string> SettingTexts(const AllSettings& all) {
    std::vector<std::string> texts;
    ForEachSetting(all, [&texts](const auto& row, const auto& value) {
        texts.push_back(std::string(row.profileKey) + "=" + tools::ProfileText(value));
    });
    return texts;
}

// Setting number `index` of `to` set to its value in `from`.
inline void TakeSetting(AllSettings& to, const AllSettings& from, std::size_t index) {
    std::size_t i = 0;
    ForEachSetting(to, [&](const auto&, auto& field) {
        if (i++ != index) return;
        std::size_t j = 0;
        ForEachSetting(from, [&](const auto&, const auto& value) {
            if (j++ == index) {
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, std::remove_cvref_t<decltype(value)>>)
                    field = value;
            }
        });
    });
}

// The flag that is setting number `index` of `all`; null when it is no flag.
inline int* FlagAt(AllSettings& all, std::size_t index) {
    int* flag = nullptr;
    std::size_t i = 0;
    ForEachSetting(all, [&](const auto&, auto& field) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, int>)
            if (i == index) flag = &field;
        ++i;
    });
    return flag;
}

// Every setting away from its initial value: a flag turned over, the key
// column the last one, a file name `fileName`, a typed text `text`.
inline AllSettings EverySettingChanged(const std::string& fileName, const std::string& text) {
    AllSettings all;
    ForEachSetting(all, [&](const auto& row, auto& field) {
        using T = std::remove_cvref_t<decltype(field)>;
        if constexpr (std::is_same_v<T, int>)
            field = 1 - field;
        else if constexpr (std::is_same_v<T, unsigned>)
            field = tools::kMaxKeyColumn;
        else
            field = row.kind == tools::SettingKind::FileName ? fileName : text;
    });
    return all;
}

// The settings as profile values, and read back from them, by the rows.
inline tools::ProfileValues ProfileOf(const AllSettings& all) {
    tools::ProfileValues values;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (tools::WriteProfileSettings(std::tuple_element_t<I, pipeline::ToolClasses>::Descriptor(), std::get<I>(all),
                                     values),
         ...);
    }(std::make_index_sequence<pipeline::kToolCount>());
    return values;
}
inline void ReadProfile(const tools::ProfileValues& values, AllSettings& all) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (tools::ReadProfileSettings(std::tuple_element_t<I, pipeline::ToolClasses>::Descriptor(), values,
                                    std::get<I>(all)),
         ...);
    }(std::make_index_sequence<pipeline::kToolCount>());
}

// Every tool as constructed, the ones the tests set by hand by name.
struct NamedTools {
    pipeline::ToolObjects<> objects;
    tools::SortTool& sort = objects.Get<tools::kSort>();
    tools::MergeTool& merge = objects.Get<tools::kMerge>();
    tools::GrepTool& grep = objects.Get<tools::kGrep>();

    AllSettings Values() const { return objects.Settings(); }
    void SetValues(const AllSettings& all) { objects.SetSettings(all); }
    std::vector<std::string> Fields() const { return SettingTexts(Values()); }
    void ChangeAll(const std::string& fileName, const std::string& text) {
        SetValues(EverySettingChanged(fileName, text));
    }
};

// Every tool ready for a run of one-byte text: the merge appends
// `mergeFile`, the grep looks for `pattern`, and `set` holds them for
// pipeline::RunPipeline.
struct RunnableTools : NamedTools {
    pipeline::ToolSet set = objects.Set();
    RunnableTools(const std::string& mergeFile, const std::string& pattern) {
        merge.mergeFile = mergeFile;
        grep.pattern = pattern;
        grep.codePage = platform::CodePage(0);
    }
};

}  // namespace velta::test
