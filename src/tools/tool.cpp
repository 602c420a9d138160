#include "tools/tool.h"

#include <algorithm>
#include <cerrno>
#include <vector>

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
            platform::TempFileReplaced(name) ? report::IDS_TEMP_REPLACED : report::IDS_INPUT_OPEN_CAUSE,
            report::DisplayName(name), report::CauseText(platform::LastOpenError())));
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

bool CountLines(const std::string& name, const platform::CodePage& codePage, std::uint64_t& lines) {
    lines = 0;
    File file = File::Open(name, Access::Read, Creation::OpenExisting, Hint::Sequential);
    if (!file) return false;
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::vector<unsigned char> buffer(kPiece);
    std::uint64_t offset = 0;     // bytes read so far
    std::uint64_t lineStart = 0;  // where the line not yet ended starts
    unsigned char last = 0;
    for (;;) {
        std::size_t got = 0;
        if (!file.Read(buffer.data(), buffer.size(), got)) return false;
        if (got == 0) break;
        std::size_t from = 0;
        if (offset == 0) from = lineStart = codePage.MarkLength(buffer.data(), got);
        const unsigned char* const end = buffer.data() + got;
        for (const unsigned char* p = buffer.data() + from; p < end; ++p) {
            p = std::find(p, end, kLineFeed);
            if (p == end) break;
            ++lines;
            lineStart = offset + static_cast<std::uint64_t>(p - buffer.data()) + 1;
        }
        last = buffer[got - 1];
        offset += got;
        report::KeepAlive();
    }
    const std::uint64_t rest = offset - std::min(lineStart, offset);
    if (rest > 1 || (rest == 1 && last != kEndOfFile)) ++lines;
    return true;
}

std::string WriteCauseText() {
    const int error = platform::LastWriteError();
    // A write that fell short without an error number found no room.
    return report::CauseText(error != 0 ? error : ENOSPC);
}

std::string ReadCauseText(int error) {
    return error != 0 ? report::CauseText(error) : report::LoadString(report::IDS_CAUSE_READ);
}

std::string TempCreateFailureText(const std::string& dir) {
    if (platform::LastWriteFailure() == platform::WriteFailure::TooManyFiles)
        return report::LoadString(report::IDS_TOO_MANY_FILES);
    return report::FormatMessage(report::IDS_TEMP_CREATE, report::DisplayName(dir), WriteCauseText());
}

std::string WriteFailureText(const std::string& outputName) {
    switch (platform::LastWriteFailure()) {
    case platform::WriteFailure::Folder:
        return report::FormatMessage(report::IDS_FOLDER_NOT_WRITABLE,
                                     report::DisplayName(platform::FolderOf(outputName)), WriteCauseText());
    case platform::WriteFailure::Replaced:
        return report::FormatMessage(report::IDS_TEMP_REPLACED, report::DisplayName(outputName));
    case platform::WriteFailure::TooManyFiles:
        return report::LoadString(report::IDS_TOO_MANY_FILES);
    case platform::WriteFailure::None:
    case platform::WriteFailure::NoRoom:
    case platform::WriteFailure::File:
        break;
    }
    return report::FormatMessage(report::IDS_FILE_WRITE_FAILED, report::DisplayName(outputName), WriteCauseText());
}

std::string ChangedFileText(const std::string& fileName) {
    return report::FormatMessage(report::IDS_INPUT_CHANGED, report::DisplayName(fileName));
}

}  // namespace velta::tools
