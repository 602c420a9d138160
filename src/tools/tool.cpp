#include "tools/tool.h"

#include "platform/file.h"
#include "report/names.h"
#include "report/reporter.h"
#include "report/strings.h"

namespace velta::tools {

bool InputMapped(platform::WholeMap result, const std::string& name) {
    switch (result) {
    case platform::WholeMap::Mapped:
        return true;
    case platform::WholeMap::Empty:
        return false;
    case platform::WholeMap::NotOpened:
        if (platform::LastOpenLackedDescriptors()) {
            report::ShowError(report::IDS_TOO_MANY_FILES);
            return false;
        }
        report::ShowErrorText(report::FormatMessage(
            platform::TempFileReplaced(name) ? report::IDS_TEMP_REPLACED : report::IDS_INPUT_OPEN,
            report::DisplayName(name)));
        return false;
    case platform::WholeMap::NotMappable:
        report::ShowErrorText(report::FormatMessage(report::IDS_NOT_MAPPABLE, report::DisplayName(name)));
        return false;
    case platform::WholeMap::Failed:
        report::ShowError(report::IDS_NO_MEMORY);
        return false;
    }
    return false;
}

std::string TempCreateFailureText(const std::string& dir) {
    if (platform::LastWriteFailure() == platform::WriteFailure::TooManyFiles)
        return report::LoadString(report::IDS_TOO_MANY_FILES);
    return report::FormatMessage(report::IDS_TEMP_CREATE, report::DisplayName(dir));
}

std::string WriteFailureText(const std::string& outputName) {
    switch (platform::LastWriteFailure()) {
    case platform::WriteFailure::Folder:
        return report::FormatMessage(report::IDS_FOLDER_NOT_WRITABLE,
                                     report::DisplayName(platform::FolderOf(outputName)));
    case platform::WriteFailure::File:
        return report::FormatMessage(report::IDS_WRITE_FAILED, report::DisplayName(platform::FolderOf(outputName)));
    case platform::WriteFailure::Replaced:
        return report::FormatMessage(report::IDS_TEMP_REPLACED, report::DisplayName(outputName));
    case platform::WriteFailure::TooManyFiles:
        return report::LoadString(report::IDS_TOO_MANY_FILES);
    case platform::WriteFailure::None:
    case platform::WriteFailure::NoRoom:
        break;
    }
    return report::LoadString(report::IDS_DISK_FULL);
}

}  // namespace velta::tools
