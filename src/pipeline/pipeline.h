// Checking a run request, preparing the output file and running the tools
// one after another through temporary files in the output's directory.
#pragma once

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "tools/tool.h"

namespace velta::pipeline {

// Tool indices in execution order (0 sort, 1 merge, 2 grep); an index may
// repeat, and each occurrence is a step of its own.
using ToolOrder = std::vector<int>;

// The tool objects by index; a null entry is a tool that is not there.
struct ToolSet {
    tools::Tool* byIndex[tools::kToolCount] = {nullptr, nullptr, nullptr};
};

// The longest file name, in bytes of the code page.
constexpr std::size_t kMaxName = 259;

// Checks the two names as the user gave them. An empty output name becomes
// the input name with its extension replaced by ".OUT". Refuses an output
// that is the input file, whether spelt the same or not (another path, a
// link). Shows the message of the failed check and returns false.
bool CheckRunRequest(const std::string& inputName, std::string& outputName,
                     const platform::CodePage& codePage);

// Refuses, with a message, an output that is the merge file: emptying the
// output before the run would lose the merge file. Only called when the merge
// tool is in the order.
bool CheckMergeTarget(const std::string& outputName, const std::string& mergeFile,
                      const platform::CodePage& codePage);

// True when `order` names the merge tool.
bool OrderHasTool(const ToolOrder& order, int tool);

// Creates the output file empty; message 10002 and false when it cannot.
bool CreateOutputFile(const std::string& outputName);

// What became of a run.
struct RunResult {
    int steps = 0;          // tools that ran
    bool placed = false;    // the result is in the output file
    std::string leftOver;   // the temporary file that holds the result when it could not be placed
};

// Runs `order` on the input and puts the last result in place of the output
// file. A null order does nothing.
RunResult RunPipeline(const std::string& outputName, const std::string& inputName,
                      const ToolOrder* order, const ToolSet& tools,
                      const platform::CodePage& codePage);

// The directory of the output's temporary files: the part of `outputName`
// before its last '/', "/" for a name in the root, else ".".
std::string TempDirectoryOf(const std::string& outputName, const platform::CodePage& codePage);
// The default output name of `inputName`.
std::string DefaultOutputName(const std::string& inputName, const platform::CodePage& codePage);

}  // namespace velta::pipeline
