// The merge tool: appends a second file, the merge file, to the text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"
#include "tools/tool.h"

namespace velta::tools {

class MergeTool : public Tool {
public:
    MergeTool() = default;
    ~MergeTool() override;

    // Settings.
    int enabled = 0;
    std::string mergeFile;

    void RunTool(const std::string& outputName, const std::string& inputName) override;

    // Opens and maps the merge file whole. False when it cannot be opened,
    // read or mapped; then nothing of it stays open.
    bool MapMergeFile(const std::string& name);
    void UnmapMergeFile();

private:
    platform::File mergeHandle_;
    platform::MappedView mergeView_;
    std::uint64_t mergeSize_ = 0;
};

}  // namespace velta::tools
