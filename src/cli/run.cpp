#include "cli/run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "pipeline/run_plan.h"
#include "pipeline/tool_objects.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "report/names.h"
#include "report/reporter.h"
#include "report/strings.h"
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
    // A copy would hold the same name, and both destructors would remove the file.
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

// Standard output as the output: refused when it is the input file or a
// file a tool of the order reads beside it (written there, the result would
// replace what it was made of).
bool CheckStandardOutput(const Request& request, bool fromStdin, const pipeline::ToolSet& tools) {
    const platform::FileIdentity out = platform::IdentityOfStream(platform::StandardStream::Output);
    if (!out.valid) return true;
    const platform::FileIdentity in = fromStdin ? platform::IdentityOfStream(platform::StandardStream::Input)
                                                : platform::IdentityOf(request.input);
    if (out == in) {
        const std::string name = fromStdin ? LoadString(report::IDS_CLI_STDIN_NAME) : DisplayName(request.input);
        Refuse(FormatMessage(report::IDS_SAME_NAME, name) + "\n" + LoadString(report::IDS_CLI_STDOUT_IS_INPUT));
        return false;
    }
    for (int tool = 0; tool < pipeline::kToolCount; ++tool) {
        const pipeline::ToolSet::RunFacts& facts = tools.facts[tool];
        if (!facts.fileBesideInput || !pipeline::OrderHasTool(request.order, tool)) continue;
        if (out == platform::IdentityOf(*facts.fileBesideInput)) {
            Refuse(FormatMessage(facts.sameAsOutputId, DisplayName(*facts.fileBesideInput)) + "\n" +
                   LoadString(facts.sameAsStdoutId));
            return false;
        }
    }
    return true;
}

// Standard input into `spool`; false after its message.
bool SpoolInput(PrivateFile& spool) {
    platform::File f;
    if (!spool.Create(&f)) return false;
    std::uint64_t bytes = 0;
    errno = 0;
    if (f && platform::SpoolStandardInput(f, bytes) && f.Close()) return true;
    const int readError = errno;
    // A write that fell short (a full disk) says why; a read of standard
    // input that failed names the file it went to.
    if (platform::LastWriteFailure() != platform::WriteFailure::None)
        Refuse(tools::WriteFailureText(spool.name()));
    else
        Refuse(FormatMessage(report::IDS_CLI_STDIN_FAILED, DisplayName(spool.name()), tools::ReadCauseText(readError)));
    return false;
}

// velta-cli's part of a run: the standard streams through private files,
// the order of the command line, a mismatch warned of, and the result
// copied to standard output.
class CliFront : public pipeline::RunFront {
public:
    CliFront(const Request& request, TerminalReporter& reporter) : request_(request), reporter_(reporter) {}

    bool TakeNames(pipeline::RunPlan& plan) override {
        const bool fromStdin = request_.input == "-";
        // A name of the file on standard output (/dev/stdout, /proc/self/fd/1,
        // a log that standard output appends to) is written as "-" is: through
        // the descriptor, at its position, never replaced by a rename.
        toStdout_ = request_.output == "-" || (fromStdin && request_.output.empty()) ||
                    (!request_.output.empty() &&
                     platform::StandardStreamOf(request_.output) == platform::StandardTarget::Output);
        if (toStdout_ && !CheckStandardOutput(request_, fromStdin, plan.tools)) return false;
        if (fromStdin) {
            if (!SpoolInput(spool_)) return false;
            plan.input = spool_.name();
        }
        if (toStdout_) {
            if (!result_.Create()) return false;
            plan.output = result_.name();
        }
        return true;
    }

    bool ChooseOrder(const pipeline::RunPlan&, pipeline::ToolOrder& order) override {
        order = request_.order;
        return true;
    }

    void CodePageFound(const pipeline::RunEncoding& encoding) override {
        reporter_.SetProgressNote(
            FormatMessage(report::IDS_CODE_PAGE_FOUND, pipeline::CodePageName(encoding.codePage.Id())));
    }

    // Warned of; the run goes on.
    bool AcceptMismatch(const pipeline::RunEncoding& encoding) override {
        report::ShowMessage(pipeline::MismatchText(report::IDS_ENCODING_WARNING, encoding), report::MB_OK);
        return true;
    }

    tools::Refusal ConvertTyped(const std::string& typed, const pipeline::RunEncoding& encoding,
                                std::string& converted) override {
        return ConvertTypedText(request_, typed, encoding.codePage, converted);
    }

    pipeline::RunResult Run(const pipeline::RunPlan& plan, const pipeline::ToolOrder& order,
                            const platform::CodePage& codePage) override {
        tools::SetThreadCount(request_.threads);
        return pipeline::RunPipeline(plan.output, plan.input, &order, plan.tools, codePage,
                                     toStdout_ ? pipeline::Placement::Staged : pipeline::Placement::Final);
    }

    void RunEnded(const pipeline::RunPlan& plan, const pipeline::RunOutcome& outcome) override {
        if (!toStdout_ || !outcome.result.placed) return;
        platform::File f = platform::File::Open(plan.output, platform::Access::Read,
                                                platform::Creation::OpenExisting, platform::Hint::Sequential);
        // The copy stays interruptible (a reader may never read on); once it
        // has ended, the run is done.
        if (f && platform::CopyToStandardOutput(f))
            platform::SetRunDone(true);
        else
            report::ShowErrorText(FormatMessage(report::IDS_CLI_STDOUT_FAILED,
                                                f ? tools::WriteCauseText() : report::CauseText(platform::LastOpenError())));
    }

private:
    const Request& request_;
    TerminalReporter& reporter_;
    bool toStdout_ = false;
    PrivateFile spool_, result_;
};

}  // namespace

int Run(const Request& request, const pipeline::ToolSet& set, TerminalReporter& reporter) {
    pipeline::RunPlan plan{request.input, request.output, request.codePage, set};
    CliFront front(request, reporter);
    const pipeline::RunOutcome outcome = pipeline::CarryOutRun(plan, front);
    if (!outcome.wentAhead) return 2;
    return reporter.errors() == 0 ? 0 : 1;
}

namespace {

// A text on standard output, in the terminal's charset.
int PrintText(const std::string& utf8) {
    const std::string text = report::ForLocaleCharset(utf8);
    const bool ok = std::fputs(text.c_str(), stdout) >= 0 && (text.empty() || text.back() == '\n' ||
                                                                std::fputc('\n', stdout) != EOF);
    return std::fflush(stdout) == 0 && ok ? 0 : 1;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args) {
    Options opts;
    const tools::Refusal usage = ParseArguments(args, opts);
    if (opts.help) return PrintText(HelpText());
    if (opts.version) return PrintText(FormatMessage(report::IDS_CLI_VERSION, VELTA_VERSION));

    TerminalReporter reporter(!usage && !opts.quiet && isatty(2));
    report::ScopedReporter installed(&reporter);
    const auto tryHelp = [] { report::ShowMessage(LoadString(report::IDS_CLI_TRY_HELP), report::MB_OK); };
    if (usage) {
        report::ShowMessage(usage.Text(), usage.style);
        tryHelp();
        return 2;
    }

    pipeline::ToolObjects<> toolObjects;
    Request request;
    bool usageError = false;
    if (!Prepare(opts, request, toolObjects, usageError)) {
        if (usageError) tryHelp();
        return 2;
    }
    return Run(request, toolObjects.Set(), reporter);
}

}  // namespace velta::cli
