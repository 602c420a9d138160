#include "tools/tool.h"

#include "platform/file.h"
#include "report/names.h"
#include "report/strings.h"

namespace velta::tools {

std::string WriteFailureText(const std::string& outputName) {
    switch (platform::LastWriteFailure()) {
    case platform::WriteFailure::Folder:
        return report::FormatMessage(report::IDS_FOLDER_NOT_WRITABLE,
                                     report::DisplayName(platform::FolderOf(outputName)));
    case platform::WriteFailure::File:
        return report::FormatMessage(report::IDS_WRITE_FAILED, report::DisplayName(platform::FolderOf(outputName)));
    case platform::WriteFailure::None:
    case platform::WriteFailure::NoRoom:
        break;
    }
    return report::LoadString(report::IDS_DISK_FULL);
}

}  // namespace velta::tools
