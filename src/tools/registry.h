// The tools by index: the number of a tool in a tool order, the row of its
// tool table and its place in every list of the tools of a run.
//
// Rules: an index never changes, as orders refer to tools by number. A tool
// is described once, by its descriptor beside its class (tools/descriptor.h);
// its class is listed in index order in pipeline::ToolObjects
// (pipeline/tool_objects.h), which is the one list of the tools. README's
// "A new tool" lists what else a tool brings: its files, its strings, its
// page's template and its help section.
#pragma once

namespace velta::tools {

enum ToolIndex : int { kSort, kMerge, kGrep, kToolCount };

}  // namespace velta::tools
