// velta-cli: the run request of the desktop program from a command line.
//
// Exit status: 0 done (the result is in the output file, or wholly written
// to standard output); 1 a tool reported a failure during the run (the run
// went on, as in the desktop program, and the output was left as it was);
// 2 refused before anything was written, a usage error included; 128 + the
// signal number when a signal that ends a program (SIGINT, SIGTERM, SIGHUP,
// SIGPIPE, SIGQUIT, ...) interrupted the run before its result was placed:
// its temporary files are removed and the output file is left as it was
// (standard output may hold part of the result). A signal that falls on the
// placement waits for it, and one after it ends the program with 0.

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
    // Every signal that would end the program ends the run as an interrupt,
    // a reader of standard output that has gone (SIGPIPE) included; a write
    // past the file size limit (ulimit -f) falls short and is reported as a
    // full disk.
    pipeline::InstallInterruptCleanup();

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

    return cli::Run(request, toolObjects.Set(), reporter);
}
