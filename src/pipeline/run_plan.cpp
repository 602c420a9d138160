#include "pipeline/run_plan.h"

#include <exception>
#include <new>

#include "platform/file.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "tools/registry.h"

namespace velta::pipeline {

RunOutcome CarryOutRun(RunPlan& plan, RunFront& front) {
    RunOutcome outcome;
    if (!front.TakeNames(plan)) return outcome;
    // The names are checked in the chosen code page, or the locale's until
    // the files have decided it.
    const platform::CodePage checked(plan.codePage.automatic ? platform::CodePage::OfLocale().Id()
                                                             : plan.codePage.id);
    RunName refused = RunName::Input;
    if (!CheckRunRequest(plan.input, plan.output, checked, &refused)) {
        front.Refused(refused);
        return outcome;
    }
    if (!front.ChooseOrder(plan, outcome.order)) return outcome;
    const bool merges = OrderHasTool(outcome.order, tools::kMerge);
    if (merges && !CheckMergeTarget(plan.output, plan.mergeFile, checked)) {
        front.Refused(RunName::Output);
        return outcome;
    }

    // The run's code page, before anything is written.
    RunEncoding& encoding = outcome.encoding;
    if (!front.ReadFiles([&] { encoding = DecideCodePage(plan.codePage, plan.input, merges ? &plan.mergeFile : nullptr); }))
        return outcome;
    UseCodePage(plan.tools, encoding.codePage);
    if (encoding.automatic) front.CodePageFound(encoding);
    if (encoding.mismatch && !front.AcceptMismatch(encoding)) return outcome;
    if (OrderHasTool(outcome.order, tools::kGrep) && !front.ConvertPattern(encoding)) return outcome;

    outcome.outputExisted = platform::Exists(plan.output);
    if (!CreateOutputFile(plan.output)) {
        front.Refused(RunName::Output);
        return outcome;
    }
    outcome.wentAhead = true;
    front.RunBegins(plan);
    try {
        outcome.result = front.Run(plan, outcome.order, encoding.codePage);
    } catch (const std::bad_alloc&) {
        outcome.failed = true;
        outcome.failure = report::LoadString(report::IDS_NO_MEMORY);
    } catch (const std::exception& e) {
        outcome.failed = true;
        outcome.failure = e.what();
    }
    front.RunEnded(plan, outcome);
    if (outcome.failed) report::ShowErrorText(outcome.failure);
    return outcome;
}

}  // namespace velta::pipeline
