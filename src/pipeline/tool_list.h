// The one list of the tools: every tool's class, in index order. A tool's
// index is its place here, which a tool order holds and its row of the tool
// table takes; the code names the indices it needs by tools::ToolIndex
// (tools/registry.h), whose enumerators must stand at their classes' places.
//
// Rules: a tool is added at the end (orders refer to tools by number), with
// its header's include; everything else about it is its descriptor's
// (tools/descriptor.h).
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "tools/grep.h"
#include "tools/merge.h"
#include "tools/registry.h"
#include "tools/sort.h"

namespace velta::pipeline {

// The class of every tool, in index order: each front end creates one
// object of it (or of a class derived from it, the desktop's page).
using ToolClasses = std::tuple<tools::SortTool, tools::MergeTool, tools::GrepTool>;

inline constexpr int kToolCount = static_cast<int>(std::tuple_size_v<ToolClasses>);

// The index of the tool whose class `T` is, or derives from.
template <class T>
constexpr int IndexOf() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        int index = -1;
        ((index = index < 0 && std::is_base_of_v<std::tuple_element_t<I, ToolClasses>, T> ? static_cast<int>(I) : index),
         ...);
        return index;
    }(std::make_index_sequence<kToolCount>());
}

static_assert(IndexOf<tools::SortTool>() == tools::kSort && IndexOf<tools::MergeTool>() == tools::kMerge &&
                  IndexOf<tools::GrepTool>() == tools::kGrep,
              "the named indices at their classes' places");

}  // namespace velta::pipeline
