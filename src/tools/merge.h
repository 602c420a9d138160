// The merge tool: appends a second file, the merge file, to the text.
//
// Rules: the input is copied and the merge file appended by the kernel's
// in-kernel copy (read and written through a small buffer where a file system
// refuses it), so that no byte of either passes through the program and its
// memory stays small whatever the sizes. A final 0x1A of the input is an
// end-of-file mark: the merge data overwrites it (it stays when the merge
// file is empty).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"
#include "tools/profile_keys.h"
#include "tools/tool.h"

namespace velta::tools {

// The merge tool's settings as a value. The member initialisers are the
// settings a merge starts with: off, without a merge file.
struct MergeToolSettings {
    int enabled = 0;
    std::string mergeFile;  // bytes of the file system, at most 260

    bool operator==(const MergeToolSettings&) const = default;
};

// The merge tool's keys in the profile.
inline constexpr ProfileKey<MergeToolSettings> kMergeProfileKeys[] = {
    {"Merge/Enabled", ProfileKind::Flag, &MergeToolSettings::enabled},
    {"Merge/File", ProfileKind::FileName, &MergeToolSettings::mergeFile},
};
static_assert(KindsFitFields(kMergeProfileKeys), "each kind on a field of its type");

class MergeTool : public Tool, public MergeToolSettings {
public:
    using Settings = MergeToolSettings;

    MergeTool() = default;
    ~MergeTool() override;

    // The settings as one value, to copy, compare or assign whole.
    Settings& Values() { return *this; }
    const Settings& Values() const { return *this; }

    // This tool's row of the tool table.
    void FillToolEntry(ToolEntry& row);

    void RunTool(const std::string& outputName, const std::string& inputName) override;

    // Opens the merge file for reading and takes its size. False when it
    // cannot be opened or is not a regular file, with errno telling why;
    // then nothing stays open. A file of the kernel's whose size tells
    // nothing (/proc, /sys) is read to its end instead.
    bool OpenMergeFile(const std::string& name);
    void CloseMergeFile();

private:
    platform::File mergeHandle_;
    std::uint64_t mergeSize_ = 0;
    bool mergeStream_ = false;  // read to its end, not by its size
};

}  // namespace velta::tools
