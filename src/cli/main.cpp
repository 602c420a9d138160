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

#include <string>
#include <vector>

#include "cli/run.h"
#include "pipeline/pipeline.h"
#include "platform/file.h"

int main(int argc, char** argv) {
    using namespace velta;
    platform::GuardStandardStreams();
    // Every signal that would end the program ends the run as an interrupt,
    // a reader of standard output that has gone (SIGPIPE) included; a write
    // past the file size limit (ulimit -f) falls short and is reported as a
    // full disk.
    pipeline::InstallInterruptCleanup();
    return cli::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}
