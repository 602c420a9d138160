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
#include "report/resource_ids.h"
#include "report/strings.h"
#include "tools/checks.h"
#include "tools/descriptor.h"
#include "tools/tool.h"

namespace velta::tools {

// The merge tool's settings as a value. The member initialisers are the
// settings a merge starts with: off, without a merge file.
struct MergeToolSettings {
    int enabled = 0;
    std::string mergeFile;  // bytes of the file system, at most 260

    bool operator==(const MergeToolSettings&) const = default;
};

// The merge: its settings with their profile keys, options and controls.
inline constexpr SettingRow<MergeToolSettings> kMergeSettings[] = {
    {"Merge/Enabled", SettingKind::Flag, &MergeToolSettings::enabled, IDC_MERGE_USE},
    {"Merge/File", SettingKind::FileName, &MergeToolSettings::mergeFile, IDC_MERGE_FILE,
     {'m', "merge-file", "FILE", report::IDS_CLI_HELP_MERGE_FILE, 1, 1, report::IDS_CLI_NEED_MERGE_FILE}},
};
static_assert(RowsFitFields<MergeToolSettings>(kMergeSettings), "each kind on a field of its type, the on/off row, the options in places");
// The file's label and browse button follow the on/off check box.
inline constexpr int kMergeAlsoFollowOnOff[] = {IDC_MERGE_BROWSE, IDC_MERGE_LABEL};

// A merge file that is on must open for reading.
inline Refusal CheckMergeSettings(const MergeToolSettings& settings) {
    return CheckMergeFileReadable(settings.mergeFile, kMaxMergeFile);
}

inline constexpr ToolDescriptor<MergeToolSettings> kMergeDescriptor{
    .commandName = "merge",
    .nameId = report::IDS_MERGE_NAME,
    .offered = true,
    .settings = kMergeSettings,
    .pageTemplate = IDD_MERGE_PAGE,
    .alsoFollowOnOff = kMergeAlsoFollowOnOff,
    .contextMenu = IDM_MERGE_PAGE,
    .clearedField = &MergeToolSettings::mergeFile,
    .check = CheckMergeSettings,
    .checkedField = &MergeToolSettings::mergeFile,
    .fileBesideInput = &MergeToolSettings::mergeFile,
    .sameAsOutputId = report::IDS_SAME_AS_MERGE,
    .sameAsStdoutId = report::IDS_CLI_STDOUT_IS_MERGE,
};

class MergeTool : public DescribedTool<MergeToolSettings, kMergeDescriptor> {
public:
    MergeTool() = default;
    ~MergeTool() override;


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
