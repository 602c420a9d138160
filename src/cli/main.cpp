// velta-cli: the run request of the desktop program from a command line.
//
// Exit status: 0 done; 1 a tool reported a failure during the run (the run
// went on, as in the desktop program); 2 refused before anything was written,
// a usage error included; 128 + the signal number when SIGINT, SIGTERM,
// SIGHUP or SIGPIPE interrupted it (its temporary files are removed and the
// output is left as it was).

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "cli/run.h"
#include "cli/terminal_reporter.h"
#include "pipeline/pipeline.h"
#include "pipeline/tool_objects.h"
#include "platform/file.h"
#include "report/names.h"
#include "report/reporter.h"
#include "report/strings.h"

namespace {

// A text on standard output, in the terminal's charset.
int PrintText(const std::string& utf8) {
    const std::string text = velta::report::ForLocaleCharset(utf8);
    const bool ok = std::fputs(text.c_str(), stdout) >= 0 && (text.empty() || text.back() == '\n' ||
                                                                std::fputc('\n', stdout) != EOF);
    return std::fflush(stdout) == 0 && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velta;
    platform::GuardStandardStreams();
    // A write past the file size limit (ulimit -f) then falls short and is
    // reported as a full disk, instead of the signal ending the program and
    // leaving its temporary files behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader of standard output that has gone ends the run as an interrupt.
    pipeline::InstallInterruptCleanup({SIGINT, SIGTERM, SIGHUP, SIGPIPE});

    cli::Options opts;
    const tools::Refusal usage = cli::ParseArguments(std::vector<std::string>(argv + 1, argv + argc), opts);
    if (opts.help) return PrintText(cli::HelpText());
    if (opts.version) return PrintText(report::FormatMessage(report::IDS_CLI_VERSION, VELTA_VERSION));

    cli::TerminalReporter reporter(!usage && !opts.quiet && isatty(2));
    report::ScopedReporter installed(&reporter);
    const auto tryHelp = [] {
        report::ShowMessage(report::LoadString(report::IDS_CLI_TRY_HELP), report::MB_OK);
    };
    if (usage) {
        report::ShowMessage(usage.Text(), usage.style);
        tryHelp();
        return 2;
    }

    pipeline::ToolObjects<> toolObjects;
    cli::Request request;
    bool usageError = false;
    if (!cli::Prepare(opts, request, toolObjects, usageError)) {
        if (usageError) tryHelp();
        return 2;
    }

    return cli::Run(request, toolObjects.Set(), toolObjects.Get<tools::kMerge>().mergeFile, reporter);
}
