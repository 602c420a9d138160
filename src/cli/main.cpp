// velta-cli: the run request of the desktop program from a command line.
//
// Exit status: 0 done; 1 a tool reported a failure during the run (the run
// went on, as in the desktop program); 2 refused before anything was written;
// 128 + the signal number when SIGINT, SIGTERM or SIGHUP interrupted it (its
// temporary files are removed and the output is left as it was).

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/options.h"
#include "cli/terminal_reporter.h"
#include "pipeline/pipeline.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "tools/grep.h"
#include "tools/merge.h"
#include "tools/sort.h"

int main(int argc, char** argv) {
    using namespace velta;
    // A write past the file size limit (ulimit -f) then falls short and is
    // reported as a full disk, instead of the signal ending the program and
    // leaving its temporary files behind.
    std::signal(SIGXFSZ, SIG_IGN);
    pipeline::InstallInterruptCleanup({SIGINT, SIGTERM, SIGHUP});
    cli::Options opts;
    CLI::App app{"VELTA: sorts, merges and greps a text file.", "velta-cli"};
    cli::Describe(app, opts);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "velta-cli: %s\n", e.what());
        std::fprintf(stderr, "velta-cli: try 'velta-cli --help'\n");
        return 2;
    }

    cli::TerminalReporter reporter(!opts.quiet && isatty(2));
    report::ScopedReporter installed(&reporter);

    tools::SortTool sort;
    tools::MergeTool merge;
    tools::GrepTool grep;
    cli::Request request;
    if (!cli::Prepare(opts, request, sort, merge, grep)) return 2;

    pipeline::ToolSet set;
    set.byIndex[tools::kSort] = &sort;
    set.byIndex[tools::kMerge] = &merge;
    set.byIndex[tools::kGrep] = &grep;
    try {
        pipeline::RunPipeline(request.output, request.input, &request.order, set, request.codePage);
    } catch (const std::bad_alloc&) {
        reporter.ErrorDialog(report::LoadString(report::IDS_NO_MEMORY));
    } catch (const std::exception& e) {
        reporter.ErrorDialog(e.what());
    }
    return reporter.errors() == 0 ? 0 : 1;
}
