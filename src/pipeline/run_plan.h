// One run as both front ends carry it out: the request's checks, the order,
// the files the tools read beside the input (none may be the output), the
// code page, the texts typed into the tools' settings converted into it, the
// output file, the tools and the failure no tool handles, in this order,
// once. What each tool brings to a run comes from its descriptor (the
// plan's ToolSet); the plan names no tool. What a front end
// adds (velta-cli's standard streams, the desktop's order dialog, the focus
// on the field at fault), the questions it puts to the user and how it
// shows the run's end are its RunFront's.
//
// Rules: a refusal at any step ends the run before the next one, with its
// message shown (by the check, or by the front end for its own steps) and
// nothing of the user's written: the output file is made only after every
// check and question. The run's code page is decided after the request's
// checks and the order, set on every tool, and the typed texts (the grep's
// pattern) of the tools in the order are converted into it before the output
// is touched; they are as typed again when the run has ended. A failure no tool handles
// (std::bad_alloc, another exception) ends the run as failed: the pipeline
// has removed its files and left the output as it was; its message is
// shown after the front end has heard how the run ended.
#pragma once

#include <functional>
#include <string>

#include "pipeline/encoding.h"
#include "pipeline/pipeline.h"
#include "platform/codepage.h"
#include "tools/checks.h"

namespace velta::pipeline {

// What a run is asked to do.
struct RunPlan {
    std::string input;
    // Empty for the default name, which the request's check writes here.
    std::string output;
    platform::CodePageChoice codePage;
    ToolSet tools;
};

// How far a run came and how it ended.
struct RunOutcome {
    bool wentAhead = false;  // the tools were started
    ToolOrder order;
    RunEncoding encoding;
    bool outputExisted = false;  // before the output file was made
    RunResult result;
    bool failed = false;  // a failure no tool handles ended the run
    std::string failure;  // its message
};

// A front end's part of a run. Each call that returns false has shown why
// (or the user chose not to go on); the run then ends there.
class RunFront {
public:
    virtual ~RunFront() = default;

    // Before the request's checks: the names may be replaced by the ones the
    // run reads and writes (velta-cli's standard streams).
    virtual bool TakeNames(RunPlan&) { return true; }
    // A check refused `name`; its message has been shown.
    virtual void Refused(RunName) {}
    // After the request's checks (the output's default name is in `plan`):
    // the order of the tools.
    virtual bool ChooseOrder(const RunPlan& plan, ToolOrder& order) = 0;
    // Reads what decides the code page by calling `read`; false when the
    // user stopped it.
    virtual bool ReadFiles(const std::function<void()>& read) {
        read();
        return true;
    }
    // The code page found from the files (an automatic choice only).
    virtual void CodePageFound(const RunEncoding&) {}
    // The input and the merge file hold text in different code pages: true
    // when the run goes on in the input's.
    virtual bool AcceptMismatch(const RunEncoding& encoding) = 0;
    // `typed`, a text the user gave a tool of the order (the grep's
    // pattern), in the run's code page with the text's limit (the same
    // bytes when the front end has converted it already). A refusal ends
    // the run, shown by ConversionRefused.
    virtual tools::Refusal ConvertTyped(const std::string& typed, const RunEncoding& encoding,
                                        std::string& converted) = 0;
    // By default the refusal's message.
    virtual void ConversionRefused(const tools::Refusal& refusal);
    // The output file is made; the tools are about to start.
    virtual void RunBegins(const RunPlan&) {}
    // Runs `order` on the plan's files in `codePage` (pipeline::RunPipeline,
    // with the front end's placement and counting).
    virtual RunResult Run(const RunPlan& plan, const ToolOrder& order, const platform::CodePage& codePage) = 0;
    // The run has ended, failed or not; a failure's message follows.
    virtual void RunEnded(const RunPlan&, const RunOutcome&) {}
};

// Carries out `plan` with `front`; the output's default name stays in
// `plan.output`.
RunOutcome CarryOutRun(RunPlan& plan, RunFront& front);

}  // namespace velta::pipeline
