#include "cli/run.h"

#include <new>

#include "platform/file.h"
#include "platform/interrupt.h"
#include "report/names.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "tools/grep.h"
#include "tools/tool.h"
#include "tools/workers.h"

namespace velta::cli {

using report::DisplayName;
using report::FormatMessage;
using report::LoadString;

namespace {

// A private temporary file of the run in platform::TempDirectory(): removed
// when the run ends, and by an interrupt before that.
class PrivateFile {
public:
    PrivateFile() = default;
    ~PrivateFile() { Remove(); }
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    // False after IDS_TEMP_CREATE has been shown. With `file` given, it is
    // open on the file created, for writing it whatever becomes of its name.
    bool Create(platform::File* file = nullptr) {
        const std::string dir = platform::TempDirectory();
        const std::string prefix = LoadString(report::IDS_TEMP_PREFIX);
        bool created;
        {
            platform::InterruptHold hold;
            created = file ? platform::CreateTempFile(dir, prefix, name_, *file)
                           : platform::CreateTempFile(dir, prefix, name_);
            if (created) entry_ = platform::CleanupEntry(name_);
        }
        if (!created) {
            name_.clear();
            report::ShowMessage(tools::TempCreateFailureText(dir), report::MB_ICONEXCLAMATION);
        }
        return created;
    }
    void Remove() {
        if (name_.empty()) return;
        platform::InterruptHold hold;
        platform::DeleteFile(name_);
        entry_.Forget();
        name_.clear();
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    platform::CleanupEntry entry_;
};

void Refuse(const std::string& text) { report::ShowMessage(text, report::MB_ICONEXCLAMATION); }

// Standard output as the output: refused when it is the input file or the
// merge file (written there, the result would replace what it was made of).
bool CheckStandardOutput(const Request& request, bool fromStdin, const std::string& mergeFile) {
    const platform::FileIdentity out = platform::IdentityOfStream(platform::StandardStream::Output);
    if (!out.valid) return true;
    const platform::FileIdentity in = fromStdin ? platform::IdentityOfStream(platform::StandardStream::Input)
                                                : platform::IdentityOf(request.input);
    if (out == in) {
        const std::string name = fromStdin ? LoadString(report::IDS_CLI_STDIN_NAME) : DisplayName(request.input);
        Refuse(FormatMessage(report::IDS_SAME_NAME, name) + "\n" + LoadString(report::IDS_CLI_STDOUT_IS_INPUT));
        return false;
    }
    if (request.withMerge && out == platform::IdentityOf(mergeFile)) {
        Refuse(FormatMessage(report::IDS_SAME_AS_MERGE, DisplayName(mergeFile)) + "\n" +
               LoadString(report::IDS_CLI_STDOUT_IS_MERGE));
        return false;
    }
    return true;
}

// Standard input into `spool`; false after its message.
bool SpoolInput(PrivateFile& spool) {
    platform::File f;
    if (!spool.Create(&f)) return false;
    std::uint64_t bytes = 0;
    if (f && platform::SpoolStandardInput(f, bytes) && f.Close()) return true;
    // A write that fell short (a full disk) says why; a read of standard
    // input that failed names the file it went to.
    if (platform::LastWriteFailure() != platform::WriteFailure::None)
        Refuse(tools::WriteFailureText(spool.name()));
    else
        Refuse(FormatMessage(report::IDS_CLI_STDIN_FAILED, DisplayName(spool.name())));
    return false;
}

// The run's code page on every tool; with an automatic choice found from
// the files, shown with the progress, and the pattern converted into it.
// False after a refusal.
bool DecideCodePage(const Request& request, const std::string& input, const pipeline::ToolSet& set,
                    const std::string& mergeFile, TerminalReporter& reporter) {
    const pipeline::RunEncoding run =
        pipeline::DecideCodePage(request.codePage, input, request.withMerge ? &mergeFile : nullptr);
    pipeline::UseCodePage(set, run.codePage);
    if (!run.automatic) return true;
    reporter.SetProgressNote(FormatMessage(report::IDS_CODE_PAGE_FOUND, pipeline::CodePageName(run.codePage.Id())));
    if (run.mismatch) report::ShowMessage(pipeline::MismatchText(report::IDS_ENCODING_WARNING, run), report::MB_OK);
    auto* grep = static_cast<tools::GrepTool*>(set.byIndex[tools::kGrep]);
    return !request.withGrep || ConvertRunPattern(request, *grep);
}

}  // namespace

int Run(const Request& request, const pipeline::ToolSet& set, const std::string& mergeFile,
        TerminalReporter& reporter) {
    const bool fromStdin = request.input == "-";
    // A name of the file on standard output (/dev/stdout, /proc/self/fd/1, a
    // log that standard output appends to) is written as "-" is: through the
    // descriptor, at its position, never replaced by a rename.
    const bool toStdout = request.output == "-" || (fromStdin && request.output.empty()) ||
                          (!request.output.empty() &&
                           platform::StandardStreamOf(request.output) == platform::StandardTarget::Output);
    if (toStdout && !CheckStandardOutput(request, fromStdin, mergeFile)) return 2;

    PrivateFile spool, result;
    std::string input = request.input;
    std::string output = request.output;
    if (fromStdin) {
        if (!SpoolInput(spool)) return 2;
        input = spool.name();
    }
    if (toStdout) {
        if (!result.Create()) return 2;
        output = result.name();
    }

    const platform::CodePage cp(request.codePage.automatic ? platform::CodePage::OfLocale().Id()
                                                           : request.codePage.id);
    if (!pipeline::CheckRunRequest(input, output, cp)) return 2;
    if (request.withMerge && !pipeline::CheckMergeTarget(output, mergeFile, cp)) return 2;
    if (!DecideCodePage(request, input, set, mergeFile, reporter)) return 2;
    if (!pipeline::CreateOutputFile(output)) return 2;

    tools::SetThreadCount(request.threads);
    pipeline::RunResult run;
    try {
        run = pipeline::RunPipeline(output, input, &request.order, set, cp,
                                    toStdout ? pipeline::Placement::Staged : pipeline::Placement::Final);
    } catch (const std::bad_alloc&) {
        report::ShowErrorText(LoadString(report::IDS_NO_MEMORY));
    } catch (const std::exception& e) {
        report::ShowErrorText(e.what());
    }
    if (toStdout && run.placed) {
        platform::File f = platform::File::Open(output, platform::Access::Read,
                                                platform::Creation::OpenExisting, platform::Hint::Sequential);
        // The copy stays interruptible (a reader may never read on); once it
        // has ended, the run is done.
        if (f && platform::CopyToStandardOutput(f))
            platform::SetRunDone(true);
        else
            report::ShowError(report::IDS_CLI_STDOUT_FAILED);
    }
    return reporter.errors() == 0 ? 0 : 1;
}

}  // namespace velta::cli
