// The indices of the tools the code names: a tool's index is its place in
// the list of the tools (pipeline/tool_list.h), the number a tool order
// holds and the row of its tool table. A tool that no code names needs no
// enumerator here.
//
// Rules: an index never changes, as orders refer to tools by number. A tool
// is described once, by its descriptor beside its class (tools/descriptor.h).
// README's "A new tool" lists what else a tool brings: its files, its
// strings, its page's template and its help section.
#pragma once

namespace velta::tools {

enum ToolIndex : int { kSort, kMerge, kGrep };

}  // namespace velta::tools
