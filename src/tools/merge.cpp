#include "tools/merge.h"

#include <string.h>  // strnlen

#include <cerrno>
#include <cstring>

#include "report/names.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "tools/guard.h"  // AtPhase
#include "tools/registry.h"

namespace velta::tools {

namespace {
// A copy of a large file takes long: it goes in pieces of this size, with a
// sign of life to the reporter (a stop point too) after each.
constexpr std::uint64_t kCopyPiece = std::uint64_t{16} << 20;

platform::CopyEnd CopyInPieces(const File& from, std::uint64_t fromOffset, const File& to, std::uint64_t toOffset,
                               std::uint64_t count, std::uint64_t& copied) {
    copied = 0;
    while (copied < count) {
        const std::uint64_t piece = count - copied < kCopyPiece ? count - copied : kCopyPiece;
        std::uint64_t n = 0;
        const platform::CopyEnd end =
            platform::CopyRange(from, fromOffset + copied, to, toOffset + copied, piece, n);
        copied += n;
        if (end != platform::CopyEnd::Done) return end;
        report::KeepAlive();
    }
    return platform::CopyEnd::Done;
}

// The input copied whole into the output, replacing what it held. The
// output is opened first: that forgets the cause of an earlier failed write,
// so that platform::LastWriteFailure tells this copy's.
bool CopyInput(const std::string& inputName, const std::string& outputName) {
    File output = File::Open(outputName, Access::Write, Creation::CreateAlways, Hint::Sequential);
    if (!output) return false;
    File input = File::Open(inputName, Access::Read, Creation::OpenExisting, Hint::Sequential);
    std::uint64_t size = 0;
    if (!input || !input.Size(size)) return false;
    std::uint64_t copied = 0;
    if (CopyInPieces(input, 0, output, 0, size, copied) != platform::CopyEnd::Done) return false;
    return output.Close();
}
}  // namespace

MergeTool::~MergeTool() { CloseMergeFile(); }

bool MergeTool::OpenMergeFile(const std::string& name) {
    CloseMergeFile();
    errno = 0;
    mergeHandle_ = File::Open(name, Access::Read, Creation::OpenExisting, Hint::Sequential);
    if (!mergeHandle_ || !mergeHandle_.Size(mergeSize_)) {
        const int error = errno;
        CloseMergeFile();
        errno = error;
        return false;
    }
    mergeStream_ = platform::ExamineInput(name) == platform::InputKind::Stream;
    return true;
}

void MergeTool::CloseMergeFile() {
    mergeHandle_.Close();
    mergeSize_ = 0;
    mergeStream_ = false;
}

void MergeTool::RunTool(const std::string& outputName, const std::string& inputName) {
    report::WaitCursor wait;
    report::ProgressWindow progress;
    progress.Open();
    progress.SetTitle(report::IDS_MERGING);

    // The input is copied by the kernel, never read through the program.
    // A copy that fails for lack of room, or in reading, is a failed copy;
    // one whose output cannot be written says why.
    errno = 0;
    if (!CopyInput(inputName, outputName)) {
        const int error = errno;
        const platform::WriteFailure cause = platform::LastWriteFailure();
        if (platform::TempFileReplaced(inputName)) {
            report::ShowErrorText(report::FormatMessage(report::IDS_TEMP_REPLACED, report::DisplayName(inputName)));
            return;
        }
        if (platform::LastOpenLackedDescriptors()) {
            report::ShowError(report::IDS_TOO_MANY_FILES);
            return;
        }
        if (cause == platform::WriteFailure::Folder || cause == platform::WriteFailure::File ||
            cause == platform::WriteFailure::Replaced) {
            report::ShowErrorText(WriteFailureText(outputName));
            return;
        }
        // The copy names both files and why it failed.
        const std::string why = cause == platform::WriteFailure::NoRoom ? WriteCauseText() : ReadCauseText(error);
        report::ShowErrorText(report::FormatMessage(report::IDS_COPY_FAILED_NAMED, report::DisplayName(inputName),
                                                    report::DisplayName(outputName)) +
                              "\n" + why);
        return;
    }

    File output = File::Open(outputName, Access::ReadWrite, Creation::OpenExisting, Hint::Sequential);
    std::uint64_t size = 0;
    if (!output || !output.Size(size)) {
        report::ShowErrorText(WriteFailureText(outputName));
        return;
    }
    // A final end-of-file mark of the input is overwritten by the merge data.
    std::uint64_t position = size;
    if (size != 0) {
        unsigned char last = 0;
        std::size_t got = 0;
        if (output.Seek(-1, platform::SeekFrom::End) && output.Read(&last, 1, got) && got == 1 &&
            last == kEndOfFile)
            position = size - 1;
    }

    if (!OpenMergeFile(mergeFile)) {
        // Gone or unreadable since the page checked it: the output keeps the
        // copy of the input.
        // The run cannot take another name: the message says what became of
        // the file.
        const int error = errno;
        if (error == ENOMEM)
            report::ShowError(report::IDS_NO_MEMORY);
        else if (error == ENOENT || error == ENOTDIR)
            report::ShowErrorText(report::FormatMessage(report::IDS_MERGE_GONE, report::DisplayName(mergeFile)));
        else if (platform::ExamineInput(mergeFile) == platform::InputKind::NotRegular)
            report::ShowErrorText(report::FormatMessage(report::IDS_NOT_REGULAR, report::DisplayName(mergeFile)));
        else if (platform::LastOpenLackedDescriptors())
            report::ShowError(report::IDS_TOO_MANY_FILES);
        else
            report::ShowErrorText(report::FormatMessage(report::IDS_MERGE_READ, report::DisplayName(mergeFile)) + "\n" +
                                  report::CauseText(error));
        return;
    }

    // Closed however the copy ends, also by a stop.
    struct CloseAtEnd {
        MergeTool& tool;
        ~CloseAtEnd() { tool.CloseMergeFile(); }
    } closeAtEnd{*this};
    AtPhase(ToolPhase::MergeOpened);

    if (mergeStream_) {
        // What such a file holds is known only once it has been read.
        std::uint64_t copied = 0;
        errno = 0;
        if (platform::CopyStream(mergeHandle_, output, position, copied) != platform::CopyEnd::Done) {
            // A read that failed records no cause of a write: errno tells it.
            const int error = errno;
            if (platform::LastWriteFailure() == platform::WriteFailure::None)
                report::ShowErrorText(report::FormatMessage(report::IDS_MERGE_READ, report::DisplayName(mergeFile)) +
                                      "\n" + ReadCauseText(error));
            else
                report::ShowErrorText(WriteFailureText(outputName));
            CloseMergeFile();
            output.Close();
            return;
        }
        CloseMergeFile();
        output.Close();
        return;
    }

    // A byte order mark that begins the merge file belongs to that file; it
    // is not copied into the middle of the text.
    std::uint64_t from = 0;
    if (position != 0 && codePage.IsUtf8() && mergeSize_ >= 3) {
        unsigned char head[3] = {};
        std::size_t got = 0;
        if (mergeHandle_.Read(head, sizeof head, got) && got == sizeof head) from = codePage.MarkLength(head, got);
    }

    // The size taken at the open is what the merge file holds; should another
    // program shorten it meanwhile, the copy meets its end early, which is
    // told apart from a full disk.
    std::uint64_t copied = 0;
    const platform::CopyEnd end = CopyInPieces(mergeHandle_, from, output, position, mergeSize_ - from, copied);
    if (end != platform::CopyEnd::Done) {
        const int error = errno;
        std::uint64_t now = 0;
        const bool shrank =
            end == platform::CopyEnd::SourceEnded || (mergeHandle_.Size(now) && now < mergeSize_);
        if (shrank)
            report::ShowErrorText(ChangedFileText(mergeFile));
        else if (platform::LastWriteFailure() == platform::WriteFailure::None)
            // A read that failed records no cause of a write: errno tells it.
            report::ShowErrorText(report::FormatMessage(report::IDS_MERGE_READ, report::DisplayName(mergeFile)) +
                                  "\n" + ReadCauseText(error));
        else
            report::ShowErrorText(WriteFailureText(outputName));
        CloseMergeFile();
        output.Close();  // without the flush
        return;
    }
    CloseMergeFile();
    output.Flush();
    output.Close();
}

}  // namespace velta::tools
