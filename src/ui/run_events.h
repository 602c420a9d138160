// The notice a harness that drives the desktop program gets when a run has
// ended: with VELTA_RUN_EVENTS set to the number of a descriptor open for
// writing (a pipe or FIFO of the harness), every run that went ahead writes
// one line to it once the run is over, its progress window gone and its
// error boxes closed:
//
//     run-ended placed=1 stopped=0 steps=2
//
// placed: the result is in the output file; stopped: the run was stopped
// (中止) and left nothing; steps: the tools that ran. A harness waits for
// this line instead of looking at the output file, which the run creates
// empty at its start.
//
// Rules: without the variable, or with one that names no descriptor open
// for writing, nothing is written and nothing changes. The descriptor is
// not passed on to programs the desktop starts. A line is written with one
// write, so that a reader never sees half of one.
#pragma once

#include <string>

#include "pipeline/pipeline.h"

namespace velta::ui {

// The line for a run's result, without the line feed.
std::string RunEndedLine(const pipeline::RunResult& result);

// Writes the line of the run when it goes out of scope; a run that ends by
// an exception notes what the pipeline left (nothing placed).
class RunEndedNotice {
public:
    RunEndedNotice() = default;
    RunEndedNotice(const RunEndedNotice&) = delete;
    RunEndedNotice& operator=(const RunEndedNotice&) = delete;
    ~RunEndedNotice();

    void Record(const pipeline::RunResult& result) { result_ = result; }

private:
    pipeline::RunResult result_;
};

}  // namespace velta::ui
