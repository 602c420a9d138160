// The tool objects of a run: one object of every tool of the registry
// (tools/registry.h), created and owned here for both front ends. velta-cli
// holds the tools' own classes; the desktop program holds its pages, each of
// which is at once a page and the tool (ToolObjects<PageOf>).
//
// Rules: the objects live as long as their owner and are never copied;
// `As<T>` must derive from T. The settings of all tools travel as one block,
// the records back to back in index order.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "pipeline/pipeline.h"
#include "platform/codepage.h"
#include "tools/grep.h"
#include "tools/merge.h"
#include "tools/registry.h"
#include "tools/sort.h"
#include "tools/tool.h"

namespace velta::pipeline {

template <template <class> class As = std::type_identity_t>
class ToolObjects {
    // The class of every tool of the registry, in index order: each front
    // end creates one object of it (or of a class derived from it, the
    // desktop's page).
    using Classes = std::tuple<tools::SortTool, tools::MergeTool, tools::GrepTool>;
    static_assert(std::tuple_size_v<Classes> == tools::kToolCount, "a class for every ToolIndex");

    template <class List>
    struct ObjectsOf;
    template <class... T>
    struct ObjectsOf<std::tuple<T...>> {
        using type = std::tuple<As<T>...>;
        static_assert((std::is_base_of_v<T, As<T>> && ...), "a front end's object of a tool is that tool");
    };
    using Objects = typename ObjectsOf<Classes>::type;

public:
    ToolObjects() = default;
    ToolObjects(const ToolObjects&) = delete;
    ToolObjects& operator=(const ToolObjects&) = delete;

    template <tools::ToolIndex I>
    auto& Get() { return std::get<I>(objects_); }
    template <tools::ToolIndex I>
    const auto& Get() const { return std::get<I>(objects_); }

    // Calls f(info, object) for every tool, in index order.
    template <class F>
    void ForEach(F&& f) { Each(f, objects_); }
    template <class F>
    void ForEach(F&& f) const { Each(f, objects_); }

    // The objects by index, for RunPipeline.
    ToolSet Set() {
        ToolSet set;
        ForEach([&set](const tools::ToolInfo& info, tools::Tool& tool) { set.byIndex[info.index] = &tool; });
        return set;
    }

    // A tool table in `rows` (kToolCount + 1 of them): every tool fills its
    // row (one that is not offered never takes part), and the row behind
    // them ends the table.
    void FillToolTable(tools::ToolEntry* rows) {
        ForEach([rows](const tools::ToolInfo& info, auto& tool) {
            tool.FillToolEntry(rows[info.index]);
            if (!info.offered) rows[info.index].enabled = 0;
        });
        rows[tools::kToolCount].tool = nullptr;
    }

    // The size of all settings records together, and the block of them.
    std::size_t SettingsSize() const {
        std::size_t size = 0;
        ForEach([&size](const tools::ToolInfo&, const auto& tool) { size += tool.GetSettingsSize(); });
        return size;
    }
    void GetSettings(void* block) const {
        auto* p = static_cast<unsigned char*>(block);
        ForEach([&p](const tools::ToolInfo&, const auto& tool) {
            tool.GetSettings(p);
            p += tool.GetSettingsSize();
        });
    }
    void SetSettings(const void* block) {
        auto* p = static_cast<const unsigned char*>(block);
        ForEach([&p](const tools::ToolInfo&, auto& tool) {
            tool.SetSettings(p);
            p += tool.GetSettingsSize();
        });
    }

    void UseCodePage(const platform::CodePage& codePage) {
        ForEach([&codePage](const tools::ToolInfo&, tools::Tool& tool) { tool.codePage = codePage; });
    }

private:
    template <class F, class Tuple>
    static void Each(F& f, Tuple& objects) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (f(tools::kToolRegistry[I], std::get<I>(objects)), ...);
        }(std::make_index_sequence<tools::kToolCount>());
    }

    Objects objects_;
};

}  // namespace velta::pipeline
