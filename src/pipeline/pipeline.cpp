#include "pipeline/pipeline.h"

#include "platform/file.h"
#include "tools/grep.h"
#include "platform/interrupt.h"
#include "report/names.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "tools/seam_hook.h"

#include <algorithm>
#include <cerrno>

namespace velta::pipeline {

using report::DisplayName;
using report::FormatMessage;
using report::ShowMessage;

namespace {

// The same name byte for byte, or another name of the same file: a case
// that a file system ignores, "./", a link are all caught by the identity.
bool SameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    return platform::IdentityOf(a) == platform::IdentityOf(b);
}

bool SameNameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

bool TooLong(const std::string& name) {
    if (name.size() <= kMaxName) return false;
    ShowMessage(FormatMessage(report::IDS_NAME_TOO_LONG, DisplayName(name)),
                report::MB_ICONEXCLAMATION);
    return true;
}

// An output that is a folder, or whose folder is missing or cannot be
// written into, is refused with the cause.
bool OutputPlaceReady(const std::string& output) {
    int error = 0;
    const std::string folder = DisplayName(platform::FolderOf(platform::FollowLinks(output)));
    switch (platform::PlaceOf(output, error)) {
    case platform::FilePlace::Ready:
        return true;
    case platform::FilePlace::IsFolder:
        ShowMessage(FormatMessage(report::IDS_OUTPUT_IS_FOLDER, DisplayName(output)), report::MB_ICONEXCLAMATION);
        return false;
    case platform::FilePlace::NoFolder:
        ShowMessage(FormatMessage(report::IDS_OUTPUT_FOLDER_MISSING, folder), report::MB_ICONEXCLAMATION);
        return false;
    case platform::FilePlace::FolderLocked:
        ShowMessage(FormatMessage(report::IDS_OUTPUT_FOLDER_LOCKED, folder, report::CauseText(error)),
                    report::MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

// The output file that CreateOutputFile made for the coming run: an
// interrupt, a failure or a run that stops before the result is in place
// removes it, since the user did not have it.
struct CreatedOutput {
    platform::CleanupEntry entry;
    std::string name;  // the file the output name leads to
    platform::FileIdentity identity;
};
CreatedOutput g_createdOutput;

tools::SeamHook<RunPoint, int> g_runPointHook;

void AtRunPoint(RunPoint point, int step) { g_runPointHook(point, step); }

// Removes the output the run created, unless another file has taken its name
// meanwhile (a device, FIFO or socket never is the file created, whatever
// inode it was given).
void RemoveCreatedOutput(CreatedOutput& created) {
    platform::InterruptHold hold;
    if (!created.name.empty() && platform::KindOf(created.name) == platform::NodeKind::Regular &&
        platform::IdentityOf(created.name) == created.identity)
        platform::DeleteFile(created.name);
    created.entry.Forget();
    created.name.clear();
}

// The result not moved to `output` for `cause`: where it is instead.
std::string MoveFailureText(const std::string& output, const std::string& cause, const std::string& left) {
    return FormatMessage(report::IDS_MOVE_FAILED, DisplayName(output), cause) + "\n" +
           FormatMessage(report::IDS_RESULT_KEPT_IN, DisplayName(left));
}

}  // namespace

std::string DefaultOutputName(const std::string& inputName) {
    const platform::CodePage names = platform::FileNameCodePage();
    const std::size_t slash = names.FindLast(inputName, '/');
    const std::size_t leaf = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = names.FindLast(std::string_view(inputName).substr(leaf), '.');
    // A dot that begins the last component (".profile") starts no extension.
    std::string base = dot == std::string::npos || dot == 0 ? inputName : inputName.substr(0, leaf + dot);
    return base + report::LoadString(report::IDS_DEFAULT_EXT);
}

std::string TempDirectoryOf(const std::string& outputName) { return platform::FolderOf(outputName); }

void InstallInterruptCleanup(std::initializer_list<int> signalNumbers) {
    platform::InstallInterruptCleanup(signalNumbers);
}

void InstallInterruptCleanup() { platform::InstallInterruptCleanup(); }

RunPointHook SetRunPointHook(RunPointHook hook) { return g_runPointHook.Set(std::move(hook)); }

bool CheckRunRequest(const std::string& inputName, std::string& outputName,
                     const platform::CodePage&, RunName* refused) {
    RunName unused;
    RunName& at = refused ? *refused : unused;
    at = RunName::Input;
    if (inputName.empty()) {
        ShowMessage(report::LoadString(report::IDS_NO_INPUT), report::MB_OK);
        return false;
    }
    if (TooLong(inputName)) return false;
    errno = 0;
    if (!platform::CanOpenForReading(inputName)) {
        // Say why: a device, FIFO or socket is never read; a temporary file
        // of the run has been replaced; else the system's cause.
        const int error = errno;
        unsigned id = report::IDS_INPUT_OPEN_CAUSE;
        if (platform::TempFileReplaced(inputName))
            id = report::IDS_TEMP_REPLACED;
        else if (platform::ExamineInput(inputName) == platform::InputKind::NotRegular)
            id = report::IDS_NOT_REGULAR;
        ShowMessage(FormatMessage(id, DisplayName(inputName), report::CauseText(error)), report::MB_ICONEXCLAMATION);
        return false;
    }
    at = RunName::Output;
    std::string output = outputName.empty() ? DefaultOutputName(inputName) : outputName;
    if (TooLong(output)) return false;
    if (SameFile(output, inputName)) {
        ShowMessage(FormatMessage(report::IDS_SAME_NAME, DisplayName(inputName)), report::MB_ICONEXCLAMATION);
        return false;
    }
    if (!OutputPlaceReady(output)) return false;
    // The result replaces the output by a rename: the program's own standard
    // streams and a device, FIFO or socket are never renamed over.
    unsigned refusal = 0;
    switch (platform::StandardStreamOf(output)) {
    case platform::StandardTarget::Output: refusal = report::IDS_OUTPUT_IS_STDOUT; break;
    case platform::StandardTarget::Error: refusal = report::IDS_OUTPUT_IS_STDERR; break;
    case platform::StandardTarget::None:
        if (platform::KindOf(output) == platform::NodeKind::Other) refusal = report::IDS_OUTPUT_NOT_REGULAR;
        break;
    }
    if (refusal != 0) {
        ShowMessage(FormatMessage(refusal, DisplayName(output)), report::MB_ICONEXCLAMATION);
        return false;
    }
    outputName = output;
    return true;
}

bool CheckMergeTarget(const std::string& outputName, const std::string& mergeFile,
                      const platform::CodePage&) {
    return CheckFileBesideInput(outputName, mergeFile, report::IDS_SAME_AS_MERGE);
}

bool CheckFileBesideInput(const std::string& outputName, const std::string& file, unsigned messageId) {
    if (file.empty() || !SameFile(outputName, file)) return true;
    ShowMessage(FormatMessage(messageId, DisplayName(file)), report::MB_ICONEXCLAMATION);
    return false;
}

bool OrderHasTool(const ToolOrder& order, int tool) {
    for (int t : order)
        if (t == tool) return true;
    return false;
}

bool CreateOutputFile(const std::string& outputName) {
    bool opened;
    int error = 0;
    {
        platform::InterruptHold hold;
        const bool existed = platform::IdentityOf(outputName).valid;
        errno = 0;
        platform::File f = platform::File::Open(outputName, platform::Access::Write,
                                                platform::Creation::OpenAlways,
                                                platform::Hint::Sequential);
        opened = f.IsOpen();
        error = errno;
        g_createdOutput = CreatedOutput();
        if (opened && !existed) {
            g_createdOutput.name = platform::FollowLinks(outputName);
            g_createdOutput.entry = platform::CleanupEntry(g_createdOutput.name);
            g_createdOutput.identity = platform::IdentityOf(g_createdOutput.name);
        }
    }
    if (!opened) {
        const unsigned id =
            platform::TempFileReplaced(outputName) ? report::IDS_TEMP_REPLACED : report::IDS_OUTPUT_CREATE_CAUSE;
        ShowMessage(FormatMessage(id, DisplayName(outputName), report::CauseText(error)), report::MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

RunResult RunPipeline(const std::string& outputName, const std::string& inputName,
                      const ToolOrder* order, const ToolSet& tools,
                      const platform::CodePage& codePage, Placement placement, bool countLines) {
    RunResult result;
    platform::SetRunDone(false);
    // From here on the created output is this run's: it stays only when the
    // run ends without a failure (as the result, or empty when no step ran).
    CreatedOutput ownOutput = std::move(g_createdOutput);
    g_createdOutput = CreatedOutput();
    if (!order) return result;
    const std::string prefix = report::LoadString(report::IDS_TEMP_PREFIX);
    // An output name that is a symbolic link stands for the file it leads to:
    // that file gets the result and the link stays; the temporary files lie
    // beside it.
    const std::string output = platform::FollowLinks(outputName);
    const std::string dir = TempDirectoryOf(output);
    std::string current = inputName;
    platform::CleanupEntry currentEntry;

    // The previous intermediate result goes; the user's input is never deleted.
    auto dropCurrent = [&] {
        platform::InterruptHold hold;
        if (current != inputName) platform::DeleteFile(current);
        currentEntry.Forget();
    };
    // A failure that a tool reports does not stop the run, but its result,
    // empty or partial, never replaces the output.
    const unsigned long failuresBefore = report::FailuresShown();

    // An input whose size tells nothing (the kernel's files under /proc and
    // /sys) is read to its end into a temporary file first, which the tools
    // then read as any other; they would see it empty, or fail to map it.
    if (platform::ExamineInput(inputName) == platform::InputKind::Stream) {
        std::string spool;
        platform::File to;
        bool created;
        {
            platform::InterruptHold hold;
            created = platform::CreateTempFile(dir, prefix, spool, to);
            if (created) currentEntry = platform::CleanupEntry(spool);
        }
        if (!created) {
            report::ShowErrorText(tools::TempCreateFailureText(dir));
            RemoveCreatedOutput(ownOutput);
            return result;
        }
        current = spool;
        errno = 0;
        platform::File from = platform::File::Open(inputName, platform::Access::Read,
                                                   platform::Creation::OpenExisting, platform::Hint::Sequential);
        std::uint64_t copied = 0;
        platform::RecordWriteFailure(platform::WriteFailure::None);
        if (!from || platform::CopyStream(from, to, 0, copied) != platform::CopyEnd::Done || !to.Close()) {
            // A read that failed records no cause of a write: its error
            // number is that of the open or the read.
            const int readError = errno;
            if (platform::LastWriteFailure() == platform::WriteFailure::None)
                report::ShowErrorText(
                    FormatMessage(report::IDS_STREAM_READ, DisplayName(inputName), DisplayName(spool)) + "\n" +
                    tools::ReadCauseText(readError));
            else
                report::ShowErrorText(tools::WriteFailureText(spool));
            dropCurrent();
            RemoveCreatedOutput(ownOutput);
            return result;
        }
    }

    // A stop leaves nothing of the run behind: what an interrupt removes.
    auto stop = [&] {
        dropCurrent();
        RemoveCreatedOutput(ownOutput);
        result.stopped = true;
        return result;
    };

    // The lines of the input and of each step's result; a file that cannot
    // be read leaves the run uncounted.
    bool counting = countLines;
    std::uint64_t linesBefore = 0;
    auto count = [&](const std::string& name, std::uint64_t& lines) {
        if (counting && !tools::CountLines(name, codePage, lines)) counting = false;
    };
    try {
        count(inputName, result.lines.input);
    } catch (const report::RunStopped&) {
        return stop();
    }
    linesBefore = result.lines.input;

    // The steps that run a tool; a step's result is counted only where a
    // count is told: the last one, the grep's, and the grep's input.
    std::vector<int> steps;
    for (int index : *order)
        if (index >= 0 && index < pipeline::kToolCount && tools.byIndex[index]) steps.push_back(index);
    const auto counted = [&steps](std::size_t step) {
        return step + 1 == steps.size() || steps[step] == tools::kGrep || steps[step + 1] == tools::kGrep;
    };
    std::size_t step = 0;

    for (int index : *order) {
        if (report::Current().StopRequested()) return stop();
        // An index without a tool is skipped before a temporary file is made
        // for it, so that no empty temporary file is left behind.
        if (index < 0 || index >= pipeline::kToolCount || !tools.byIndex[index]) continue;
        AtRunPoint(RunPoint::StepStart, result.steps);
        std::string next;
        platform::CleanupEntry nextEntry;
        bool created;
        {
            platform::InterruptHold hold;
            created = platform::CreateTempFile(dir, prefix, next);
            while (created && SameNameIgnoringAsciiCase(next, current)) {
                std::string spurious = next;
                created = platform::CreateTempFile(dir, prefix, next);
                platform::DeleteFile(spurious);
            }
            if (created) nextEntry = platform::CleanupEntry(next);
        }
        if (!created) {
            // No tool is called without a file to write to: the run stops
            // here, and the output stays as it was.
            const std::string cause = tools::WriteCauseText();
            report::ShowErrorText(tools::TempCreateFailureText(dir));
            result.failed = true;
            RemoveCreatedOutput(ownOutput);
            if (current != inputName && !platform::DeleteFile(current) && platform::Exists(current)) {
                // The last intermediate result stays: say where.
                result.leftOver = current;
                report::ShowErrorText(MoveFailureText(outputName, cause, current));
            }
            return result;
        }
        AtRunPoint(RunPoint::StepFileMade, result.steps);
        try {
            tools.byIndex[index]->RunTool(next, current);
        } catch (const report::RunStopped&) {
            platform::DeleteFile(next);
            return stop();
        } catch (...) {
            // A failure no tool handles (out of memory outside the tools'
            // own handlers) ends the run at once; its temporary files go with
            // it, and the output stays as it was.
            platform::DeleteFile(next);
            dropCurrent();
            RemoveCreatedOutput(ownOutput);
            throw;
        }
        AtRunPoint(RunPoint::StepEnded, result.steps);
        ++result.steps;
        dropCurrent();
        current = next;
        currentEntry = std::move(nextEntry);
        // A result whose name holds another file now is no input for the
        // next tool: the run ends here, said once, the output as it was.
        if (platform::TempFileReplaced(current)) {
            if (report::FailuresShown() == failuresBefore)
                report::ShowErrorText(FormatMessage(report::IDS_TEMP_REPLACED, DisplayName(current)));
            dropCurrent();
            RemoveCreatedOutput(ownOutput);
            return result;
        }
        if (counted(step++)) {
            std::uint64_t linesAfter = 0;
            try {
                count(current, linesAfter);
            } catch (const report::RunStopped&) {
                return stop();
            }
            if (index == tools::kGrep) {
                const auto* grep = dynamic_cast<const tools::GrepTool*>(tools.byIndex[index]);
                result.lines.grepped = true;
                result.lines.matched =
                    grep && grep->invert ? linesBefore - std::min(linesBefore, linesAfter) : linesAfter;
            }
            result.lines.output = linesBefore = linesAfter;
        }
    }
    result.lines.counted = counting;
    // Without a step that ran, the input itself would be moved to the output.
    if (result.steps == 0) {
        dropCurrent();
        return result;
    }
    if (report::Current().StopRequested()) return stop();
    if (report::FailuresShown() != failuresBefore) {
        // The output stays as it was: an old one byte for byte, a new one
        // removed.
        result.failed = true;
        dropCurrent();
        RemoveCreatedOutput(ownOutput);
        return result;
    }

    AtRunPoint(RunPoint::BeforePlacement, result.steps);
    // Only the file the last tool wrote is placed: another put under its
    // name meanwhile is left where it is, and the output as it was (the
    // rename checks it again).
    if (platform::TempFileReplaced(current)) {
        report::ShowErrorText(FormatMessage(report::IDS_TEMP_REPLACED, DisplayName(current)));
        dropCurrent();
        RemoveCreatedOutput(ownOutput);
        return result;
    }
    // An output that has become a device, a FIFO or a socket since the
    // checks is not renamed over either.
    if (platform::KindOf(output) == platform::NodeKind::Other) {
        report::ShowErrorText(FormatMessage(report::IDS_OUTPUT_NOT_REGULAR, DisplayName(outputName)));
        dropCurrent();
        RemoveCreatedOutput(ownOutput);
        return result;
    }
    std::string moveCause;  // why the rename failed, said after the placement
    {
        // A signal that falls on the placement waits for its end; with the
        // result in place it no longer interrupts the run.
        platform::InterruptHold hold;
        AtRunPoint(RunPoint::PlacementHeld, result.steps);
        // The result takes the output's permission bits (those of a new file
        // when the output has gone meanwhile) and replaces it in one rename:
        // until then the output keeps its old contents.
        platform::CopyPermissions(output, current);
        result.placed = platform::ReplaceFile(current, output);
        if (!result.placed) moveCause = tools::WriteCauseText();
        if (result.placed) {
            currentEntry.Forget();
            ownOutput.entry.Forget();
            if (placement == Placement::Final) platform::SetRunDone(true);
            AtRunPoint(RunPoint::Placed, result.steps);
        }
    }
    AtRunPoint(RunPoint::AfterPlacement, result.steps);
    if (!result.placed) {
        result.failed = true;
        if (platform::Exists(current)) {
            result.leftOver = current;
            report::ShowErrorText(MoveFailureText(outputName, moveCause, current));
        } else {
            // The result went with its folder (removed, or renamed, meanwhile).
            currentEntry.Forget();
            report::ShowErrorText(FormatMessage(report::IDS_RESULT_LOST, DisplayName(dir)));
        }
    }
    return result;
}

}  // namespace velta::pipeline
