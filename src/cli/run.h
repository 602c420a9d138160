// Carrying out a checked command line: standard input and output, the Run
// command's checks, the pipeline.
//
// Rules: "-" as INPUT is standard input, read to its end into a private
// temporary file (mode 0600, in $TMPDIR or /tmp) before the run; "-" as
// OUTPUT, or no OUTPUT when INPUT is "-", is standard output: the run writes
// into a private temporary file there, which is copied to standard output
// once the result is in it. An OUTPUT that names the file on standard output
// (/dev/stdout, /proc/self/fd/1, ...) is standard output too. Both files are
// removed at the end and by an interrupt. An output on standard output that is the input file or a
// file a tool reads beside it (the merge file) is refused like an output file that is. Every message goes to
// standard error.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/terminal_reporter.h"
#include "pipeline/encoding.h"
#include "pipeline/pipeline.h"

namespace velta::cli {

// Runs `request` with the tools of `set`. Returns the exit status: 0 done,
// 1 a failure was reported during the run, 2 refused before anything was
// written.
int Run(const Request& request, const pipeline::ToolSet& set, TerminalReporter& reporter);

// velta-cli's command line `args` (without the program's name) once the
// standard streams and the signals are set up: --help and --version, a usage
// error with the hint at --help, the checks and the run, its messages on
// standard error. Returns the exit status.
int RunCommandLine(const std::vector<std::string>& args);

}  // namespace velta::cli
