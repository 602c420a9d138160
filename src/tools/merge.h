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
#include "tools/tool.h"

namespace velta::tools {

// The merge tool's settings as a snapshot of the settings sheet carries
// them: the name is zero-terminated, at most 260 bytes of text.
struct MergeSettings {
    std::int32_t enabled;
    char mergeFile[264];
};
static_assert(sizeof(MergeSettings) == 268, "a 32-bit flag and a 264-byte name");
static_assert(offsetof(MergeSettings, mergeFile) == 4, "in the order enabled, mergeFile");

class MergeTool : public Tool {
public:
    MergeTool() = default;
    ~MergeTool() override;

    // Settings.
    int enabled = 0;
    std::string mergeFile;

    // The settings record (a MergeSettings). A name longer than the record
    // holds (263 bytes) is cut; the pages never let one through.
    std::size_t GetSettingsSize() const { return sizeof(MergeSettings); }
    void GetSettings(void* record) const;
    void SetSettings(const void* record);
    // The initial settings; a null name leaves the name empty.
    void InitSettings(const char* mergeFileSetting, int enabledSetting);
    // The same by name, in that order:
    //   merge.InitSettings({.mergeFile = nullptr, .enabled = 0});
    struct InitialSettings {
        const char* mergeFile;
        int enabled;
    };
    void InitSettings(const InitialSettings& s) { InitSettings(s.mergeFile, s.enabled); }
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
