// The tools of a run: the table of their facts (kToolRegistry, from their
// descriptors and their places in the list of the tools,
// pipeline/tool_list.h), and one object of every tool, created and owned here for
// both front ends. velta-cli holds the tools' own classes; the desktop
// program holds its pages, each of which is at once a page and the tool
// (ToolObjects<PageOf>).
//
// Rules: the objects live as long as their owner and are never copied;
// `As<T>` must derive from T. The settings of all tools travel as one value,
// each tool's Settings in index order. Whatever walks the tools walks them
// here, by their descriptors: the profile, the tool table, a run's ToolSet.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "pipeline/pipeline.h"
#include "platform/codepage.h"
#include "pipeline/tool_list.h"
#include "tools/registry.h"
#include "tools/settings_profile.h"
#include "tools/tool.h"

namespace velta::pipeline {

namespace registry_detail {
// A tool's facts: its descriptor's, its place in the list, and whether it
// starts in the order from its initial settings (made when the program
// starts: a Settings with a string is no constant in every compiler).
template <std::size_t I>
tools::ToolInfo InfoOf() {
    using T = std::tuple_element_t<I, ToolClasses>;
    return {static_cast<int>(I), T::Descriptor().commandName, T::Descriptor().nameId, T::Descriptor().offered,
            typename T::Settings{}.enabled != 0};
}
}  // namespace registry_detail

// The facts of every tool by index.
inline const std::array<tools::ToolInfo, kToolCount> kToolRegistry =
    []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<tools::ToolInfo, kToolCount>{registry_detail::InfoOf<I>()...};
    }(std::make_index_sequence<kToolCount>());

// The facts of tool `index` (0 to kToolCount - 1).
inline const tools::ToolInfo& ToolInfoOf(int index) { return kToolRegistry[static_cast<std::size_t>(index)]; }

// The offered tool of command-line name `name` (exactly, lower case), or -1.
inline int OfferedToolNamed(std::string_view name) {
    for (const tools::ToolInfo& info : kToolRegistry)
        if (info.offered && name == info.commandName) return info.index;
    return -1;
}

// Puts `tool` (an object of a tool's class, or of one derived from it) into
// `set` at its index, with what a run prepares for it from its descriptor.
template <class T>
void AddToSet(ToolSet& set, T& tool) {
    const auto& descriptor = tool.Descriptor();
    using Settings = std::remove_cvref_t<decltype(tool.Values())>;
    constexpr int index = IndexOf<T>();
    ToolSet::RunFacts& facts = set.facts[index];
    set.byIndex[index] = &tool;
    facts.fileBesideInput =
        tools::Given(descriptor.fileBesideInput) ? &(tool.Values().*descriptor.fileBesideInput) : nullptr;
    facts.sameAsOutputId = descriptor.sameAsOutputId;
    facts.sameAsStdoutId = descriptor.sameAsStdoutId;
    facts.typedTexts.clear();
    for (const tools::SettingRow<Settings>& row : descriptor.settings)
        if (row.kind == tools::SettingKind::Pattern)
            facts.typedTexts.push_back(&(tool.Values().*std::get<std::string Settings::*>(row.field)));
}

template <template <class> class As = std::type_identity_t>
class ToolObjects {
    using Classes = ToolClasses;

    template <class List>
    struct ObjectsOf;
    template <class... T>
    struct ObjectsOf<std::tuple<T...>> {
        using type = std::tuple<As<T>...>;
        static_assert((std::is_base_of_v<T, As<T>> && ...), "a front end's object of a tool is that tool");
    };
    using Objects = typename ObjectsOf<Classes>::type;

    template <class List>
    struct SettingsOf;
    template <class... T>
    struct SettingsOf<std::tuple<T...>> {
        using type = std::tuple<typename T::Settings...>;
    };

public:
    // Every tool's settings, in index order, as one value.
    using AllSettings = typename SettingsOf<Classes>::type;

    ToolObjects() = default;
    ToolObjects(const ToolObjects&) = delete;
    ToolObjects& operator=(const ToolObjects&) = delete;

    template <int I>
    auto& Get() { return std::get<I>(objects_); }
    template <int I>
    const auto& Get() const { return std::get<I>(objects_); }

    // Calls f(info, object) for every tool, in index order.
    template <class F>
    void ForEach(F&& f) { Each(f, objects_); }
    template <class F>
    void ForEach(F&& f) const { Each(f, objects_); }

    // The objects by index with what a run prepares for them, for a run's
    // plan and RunPipeline.
    ToolSet Set() {
        ToolSet set;
        ForEach([&set](const tools::ToolInfo&, auto& tool) { AddToSet(set, tool); });
        return set;
    }

    // Every tool's settings as profile values, and back (tools/settings_profile.h).
    tools::ProfileValues ProfileSettings() const {
        tools::ProfileValues values;
        ForEach([&values](const tools::ToolInfo&, const auto& tool) {
            tools::WriteProfileSettings(tool.Descriptor(), tool.Values(), values);
        });
        return values;
    }
    void LoadProfileSettings(const tools::ProfileValues& values) {
        ForEach([&values](const tools::ToolInfo&, auto& tool) {
            tools::ReadProfileSettings(tool.Descriptor(), values, tool.Values());
        });
    }

    // A tool table in `rows` (kToolCount + 1 of them): every tool fills its
    // row (one that is not offered never takes part), and the row behind
    // them ends the table.
    void FillToolTable(tools::ToolEntry* rows) {
        ForEach([rows](const tools::ToolInfo& info, auto& tool) {
            tool.FillToolEntry(rows[info.index]);
            if (!info.offered) rows[info.index].enabled = 0;
        });
        rows[pipeline::kToolCount].tool = nullptr;
    }

    // The settings of every tool, and every tool's settings set from them.
    AllSettings Settings() const {
        return [this]<std::size_t... I>(std::index_sequence<I...>) {
            return AllSettings{std::get<I>(objects_).Values()...};
        }(std::make_index_sequence<pipeline::kToolCount>());
    }
    void SetSettings(const AllSettings& all) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((std::get<I>(objects_).Values() = std::get<I>(all)), ...);
        }(std::make_index_sequence<pipeline::kToolCount>());
    }

    void UseCodePage(const platform::CodePage& codePage) {
        ForEach([&codePage](const tools::ToolInfo&, tools::Tool& tool) { tool.codePage = codePage; });
    }

private:
    template <class F, class Tuple>
    static void Each(F& f, Tuple& objects) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (f(kToolRegistry[I], std::get<I>(objects)), ...);
        }(std::make_index_sequence<pipeline::kToolCount>());
    }

    Objects objects_;
};

}  // namespace velta::pipeline
