#include "tools/tool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/file.h"
#include "platform/memory.h"
#include "tools/guard.h"
#include "tools/workers.h"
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

namespace {

// The line feeds among `size` bytes at `p`, eight bytes at a time: a byte
// that equals a line feed becomes 0x01 in its byte of a word of sums, whose
// bytes are added up every 255 words.
std::uint64_t CountFeeds(const unsigned char* p, std::size_t size) {
    constexpr std::uint64_t kFeeds = 0x0A0A0A0A0A0A0A0AULL, kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFULL, kOnePerPair = 0x0001000100010001ULL;
    std::uint64_t count = 0;
    std::size_t i = 0;
    while (size - i >= 8) {
        std::uint64_t sums = 0;
        for (int word = 0; word < 255 && size - i >= 8; ++word, i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            const std::uint64_t v = w ^ kFeeds;
            // 0x80 in every byte of v that is 0, exactly.
            const std::uint64_t zero = ~(((v & kLow7) + kLow7) | v | kLow7);
            sums += zero >> 7;
        }
        // The eight byte sums (each at most 255) as four of 16 bits, then
        // their total.
        const std::uint64_t pairs = (sums & kEvenBytes) + ((sums >> 8) & kEvenBytes);
        count += (pairs * kOnePerPair) >> 48;
    }
    for (; i < size; ++i) count += p[i] == kLineFeed;
    return count;
}

// The lines of `size` bytes at `data`, as CountLines counts them: the line
// feeds after the byte order mark, by workers in pieces where the text is
// large, and a last line without one. A fault in the mapping (the file was
// shortened) leaves as MappedFileChanged.
std::uint64_t CountMappedLines(const unsigned char* data, std::size_t size, const platform::CodePage& codePage) {
    std::size_t mark = 0;
    RunGuarded(data, size, [&] { mark = codePage.MarkLength(data, size); });
    const unsigned char* const text = data + mark;
    const std::size_t length = size - mark;
    const auto feeds = [text](std::size_t begin, std::size_t end) {
        return CountFeeds(text + begin, end - begin);
    };
    std::uint64_t lines = 0;
    const unsigned threads = ThreadsWithin(platform::AvailableMemory(), 0);
    const std::size_t pieces = PieceCount(length, Grain().bytes, threads);
    if (pieces <= 1) {
        RunGuarded(data, size, [&] { lines = feeds(0, length); });
    } else {
        std::vector<std::uint64_t> counts(pieces, 0);
        const std::size_t pieceBytes = (length + pieces - 1) / pieces;
        Workers workers(static_cast<unsigned>(std::min<std::size_t>(threads, pieces)));
        workers.Run(
            pieces,
            [&](std::size_t p) {
                const std::size_t begin = p * pieceBytes;
                const std::size_t end = std::min(length, begin + pieceBytes);
                RunGuarded(data, size, [&] { counts[p] = feeds(begin, end); });
            },
            [] { report::KeepAlive(); });
        for (const std::uint64_t count : counts) lines += count;
    }
    // The bytes after the last line feed: a last line, unless they are only
    // the end-of-file mark.
    std::size_t rest = 0;
    unsigned char last = 0;
    RunGuarded(data, size, [&] {
        const unsigned char* p = text + length;
        while (p > text && p[-1] != kLineFeed) --p;
        rest = static_cast<std::size_t>(text + length - p);
        if (length > 0) last = text[length - 1];
    });
    if (rest > 1 || (rest == 1 && last != kEndOfFile)) ++lines;
    return lines;
}

}  // namespace

bool CountLines(const std::string& name, const platform::CodePage& codePage, std::uint64_t& lines) {
    lines = 0;
    {
        File mapped;
        platform::MappedView view;
        switch (platform::MapWholeFile(name, Hint::Sequential, std::numeric_limits<std::uint64_t>::max(), mapped, view)) {
        case platform::WholeMap::Mapped:
            try {
                lines = CountMappedLines(view.Data(), static_cast<std::size_t>(view.Size()), codePage);
                // A stop asked for while a small file was counted is heard.
                report::KeepAlive();
                return true;
            } catch (const MappedFileChanged&) {
                lines = 0;
                return false;
            }
        default:
            // Read a piece at a time: a file of the kernel's says it is
            // empty or cannot be mapped, and is read to its end.
            break;
        }
    }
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
