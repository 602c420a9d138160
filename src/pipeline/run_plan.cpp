#include "pipeline/run_plan.h"

#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "tools/registry.h"

namespace velta::pipeline {

namespace {

// The typed texts of a run's tools, as typed again when the run has ended.
class TypedTexts {
public:
    TypedTexts() = default;
    TypedTexts(const TypedTexts&) = delete;
    TypedTexts& operator=(const TypedTexts&) = delete;
    ~TypedTexts() {
        for (auto& [field, typed] : kept_) *field = typed;
    }
    // Converts every typed text of the tools in `order`; false after the
    // refusal has been shown.
    bool Convert(const ToolSet& tools, const ToolOrder& order, const RunEncoding& encoding, RunFront& front) {
        for (int tool = 0; tool < pipeline::kToolCount; ++tool) {
            if (!OrderHasTool(order, tool)) continue;
            for (std::string* field : tools.facts[tool].typedTexts) {
                std::string converted;
                if (tools::Refusal r = front.ConvertTyped(*field, encoding, converted)) {
                    front.ConversionRefused(r);
                    return false;
                }
                kept_.emplace_back(field, *field);
                *field = std::move(converted);
            }
        }
        return true;
    }

private:
    std::vector<std::pair<std::string*, std::string>> kept_;
};

}  // namespace

void RunFront::ConversionRefused(const tools::Refusal& refusal) { report::ShowMessage(refusal.Text(), refusal.style); }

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
    // The file read beside the input, by the first tool of the order that
    // reads one; none may be the output.
    const std::string* beside = nullptr;
    for (int tool = 0; tool < pipeline::kToolCount; ++tool) {
        const ToolSet::RunFacts& facts = plan.tools.facts[tool];
        if (!facts.fileBesideInput || !OrderHasTool(outcome.order, tool)) continue;
        if (!CheckFileBesideInput(plan.output, *facts.fileBesideInput, facts.sameAsOutputId)) {
            front.Refused(RunName::Output);
            return outcome;
        }
        if (!beside) beside = facts.fileBesideInput;
    }

    // The run's code page, before anything is written.
    RunEncoding& encoding = outcome.encoding;
    if (!front.ReadFiles([&] { encoding = DecideCodePage(plan.codePage, plan.input, beside); })) return outcome;
    UseCodePage(plan.tools, encoding.codePage);
    if (encoding.automatic) front.CodePageFound(encoding);
    if (encoding.mismatch && !front.AcceptMismatch(encoding)) return outcome;
    TypedTexts typed;
    if (!typed.Convert(plan.tools, outcome.order, encoding, front)) return outcome;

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
