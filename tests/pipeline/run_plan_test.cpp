// A run's plan with a front end that answers each of its questions as a
// case says: the steps come in their order, a refusal or a "no" at any step
// ends the run before the output is touched, the tools have the run's code
// page before the pattern is converted, and a failure no tool handles is
// shown once the front end has heard of the run's end.
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/run_plan.h"
#include "pipeline/tool_objects.h"
#include "report/recording.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "tools/grep.h"
#include "tools/merge.h"
#include "tools/sort.h"

namespace velta::pipeline {
namespace {

using test::FileExists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Shift-JIS text (あいうえお 日本語です) and the same in UTF-8.
const std::string kShiftJis = "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\n\x93\xFA\x96\x7B\x8C\xEA\x82\xC5\x82\xB7\n";
const std::string kUtf8 = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A\n";

enum class Throw { Nothing, BadAlloc, Other };

// A sort that fails as no tool handles, from inside the run.
class FailingSort : public tools::SortTool {
public:
    Throw thrown = Throw::Nothing;
    void RunTool(const std::string& outputName, const std::string& inputName) override {
        if (thrown == Throw::BadAlloc) throw std::bad_alloc();
        if (thrown == Throw::Other) throw std::runtime_error("broken");
        SortTool::RunTool(outputName, inputName);
    }
};

// Writes down each question in the order asked and answers as told.
class StubFront : public RunFront {
public:
    bool names = true, order = true, read = true, mismatch = true, pattern = true;
    ToolOrder tools;
    ToolSet set;
    report::RecordingReporter* reporter = nullptr;
    std::vector<std::string> log;
    unsigned patternCodePage = 0;  // the grep's code page when the pattern was asked for
    std::size_t errorsAtEnd = 0;

    bool TakeNames(RunPlan&) override { return Say("names", names); }
    void Refused(RunName name) override { log.push_back(name == RunName::Input ? "refused input" : "refused output"); }
    bool ChooseOrder(const RunPlan&, ToolOrder& chosen) override {
        chosen = tools;
        return Say("order", order);
    }
    bool ReadFiles(const std::function<void()>& work) override {
        if (read) work();
        return Say("read", read);
    }
    void CodePageFound(const RunEncoding& e) override { log.push_back("found " + std::to_string(e.codePage.Id())); }
    bool AcceptMismatch(const RunEncoding&) override { return Say("mismatch", mismatch); }
    tools::Refusal ConvertTyped(const std::string& typed, const RunEncoding&, std::string& converted) override {
        patternCodePage = set.byIndex[tools::kGrep]->codePage.Id();
        converted = typed;
        if (Say("pattern", pattern)) return {};
        tools::Refusal refused;
        refused.messageId = report::IDS_GREP_EMPTY;
        return refused;
    }
    void ConversionRefused(const tools::Refusal&) override {}
    void RunBegins(const RunPlan&) override { log.push_back("begins"); }
    RunResult Run(const RunPlan& plan, const ToolOrder& chosen, const platform::CodePage& cp) override {
        log.push_back("run");
        return RunPipeline(plan.output, plan.input, &chosen, plan.tools, cp);
    }
    void RunEnded(const RunPlan&, const RunOutcome& outcome) override {
        log.push_back(outcome.failed ? "ended failed" : "ended");
        errorsAtEnd = reporter->Errors().size();
    }

private:
    bool Say(const std::string& step, bool answer) {
        log.push_back(step + (answer ? "" : " no"));
        return answer;
    }
};

FailingSort& Sort(StubFront& front) { return *static_cast<FailingSort*>(front.set.byIndex[tools::kSort]); }

TEST(RunPlanTest, EachStepInTurnAndARefusalEndsTheRunThere) {
    using Log = std::vector<std::string>;
    struct Case {
        const char* name;
        void (*set)(StubFront&, std::string& input, std::string& merge, std::string& output);
        Log log;
        bool made;          // the output file was made
        std::size_t shown;  // messages and errors the plan's checks and failures showed
    };
    const Case cases[] = {
        {"the front end's names refused", [](StubFront& f, std::string&, std::string&, std::string&) { f.names = false; },
         {"names no"}, false, 0},
        {"a missing input", [](StubFront&, std::string& in, std::string&, std::string&) { in += ".gone"; },
         {"names", "refused input"}, false, 1},
        {"no order", [](StubFront& f, std::string&, std::string&, std::string&) { f.order = false; },
         {"names", "order no"}, false, 0},
        {"the output is the merge file", [](StubFront&, std::string&, std::string& merge, std::string& out) { out = merge; },
         {"names", "order", "refused output"}, false, 1},
        {"the read stopped", [](StubFront& f, std::string&, std::string&, std::string&) { f.read = false; },
         {"names", "order", "read no"}, false, 0},
        {"the mismatch answered no", [](StubFront& f, std::string&, std::string&, std::string&) { f.mismatch = false; },
         {"names", "order", "read", "found 932", "mismatch no"}, false, 0},
        {"the pattern refused", [](StubFront& f, std::string&, std::string&, std::string&) { f.pattern = false; },
         {"names", "order", "read", "found 932", "mismatch", "pattern no"}, false, 0},
        {"the mismatch answered yes", [](StubFront&, std::string&, std::string&, std::string&) {},
         {"names", "order", "read", "found 932", "mismatch", "pattern", "begins", "run", "ended"}, true, 0},
        {"out of memory", [](StubFront& f, std::string&, std::string&, std::string&) { Sort(f).thrown = Throw::BadAlloc; },
         {"names", "order", "read", "found 932", "mismatch", "pattern", "begins", "run", "ended failed"}, false, 1},
        {"another failure", [](StubFront& f, std::string&, std::string&, std::string&) { Sort(f).thrown = Throw::Other; },
         {"names", "order", "read", "found 932", "mismatch", "pattern", "begins", "run", "ended failed"}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string input = dir / "in.txt", merge = dir / "m.txt", output;
        WriteFile(input, kShiftJis);
        WriteFile(merge, kUtf8);
        FailingSort sort;
        tools::MergeTool merger;
        merger.mergeFile = merge;
        tools::GrepTool grep;
        grep.pattern = "\x82\xA0";
        StubFront front;
        AddToSet(front.set, sort);
        AddToSet(front.set, merger);
        AddToSet(front.set, grep);
        front.tools = {tools::kMerge, tools::kGrep, tools::kSort};
        c.set(front, input, merge, output);
        report::RecordingReporter reporter;
        report::ScopedReporter installed(&reporter);
        front.reporter = &reporter;

        RunPlan plan{input, output, platform::CodePageChoice{}, front.set};
        const RunOutcome outcome = CarryOutRun(plan, front);
        EXPECT_EQ(front.log, c.log);
        EXPECT_EQ(reporter.Messages().size() + reporter.Errors().size(), c.shown);
        EXPECT_EQ(outcome.wentAhead, c.log.back().rfind("ended", 0) == 0);
        const std::string made = output.empty() ? dir / "in.OUT" : output;
        if (output.empty() && c.log.size() > 1 && c.log[1] != "refused input") {
            EXPECT_EQ(plan.output, made) << "the default name is the plan's";
        }
        if (output == merge)
            EXPECT_TRUE(ReadFile(merge) == kUtf8) << "the merge file changed";
        else
            EXPECT_EQ(FileExists(made), c.made);
        if (c.made) {
            EXPECT_TRUE(ReadFile(made) == kShiftJis.substr(0, 11)) << "merged, the line with あ kept, sorted";
        }
        if (front.patternCodePage != 0) {
            EXPECT_EQ(front.patternCodePage, 932u) << "the tools have the run's code page";
        }
        if (outcome.failed) {
            EXPECT_EQ(front.errorsAtEnd, 0u) << "the failure is shown after the run's end";
            ASSERT_EQ(reporter.Errors().size(), 1u);
            if (sort.thrown == Throw::BadAlloc) {
                EXPECT_EQ(reporter.Errors()[0], report::LoadString(report::IDS_NO_MEMORY));
            }
            if (sort.thrown == Throw::Other) {
                EXPECT_EQ(reporter.Errors()[0], "broken");
            }
        }
    }
}

// A chosen code page reads nothing to decide it, and asks no question.
TEST(RunPlanTest, AChosenCodePageIsUsedAsItIs) {
    TempDir dir;
    WriteFile(dir / "in.txt", kShiftJis);
    WriteFile(dir / "m.txt", kUtf8);
    tools::MergeTool merger;
    merger.mergeFile = dir / "m.txt";
    tools::GrepTool grep;
    grep.pattern = "\x82\xA0";
    StubFront front;
    AddToSet(front.set, merger);
    AddToSet(front.set, grep);
    front.tools = {tools::kMerge, tools::kGrep};
    report::RecordingReporter reporter;
    report::ScopedReporter installed(&reporter);
    front.reporter = &reporter;
    RunPlan plan{dir / "in.txt", dir / "out.txt", platform::CodePageChoice{false, 932}, front.set};
    const RunOutcome outcome = CarryOutRun(plan, front);
    EXPECT_EQ(front.log, (std::vector<std::string>{"names", "order", "read", "pattern", "begins", "run", "ended"}));
    EXPECT_EQ(outcome.encoding.codePage.Id(), 932u);
    EXPECT_FALSE(outcome.encoding.automatic);
    EXPECT_TRUE(outcome.result.placed);
}

// A text typed into a tool's settings (the grep's pattern) is converted only
// when its tool is in the order, holds the converted bytes while the tools
// run, and is as typed again after the run, however the run ended.
TEST(RunPlanTest, ATypedTextIsConvertedForTheRunOnlyAndOnlyWhenItsToolRuns) {
    // Converts by appending a mark, and notes what the grep held in the run.
    class ConvertingFront : public StubFront {
    public:
        tools::GrepTool* grep = nullptr;
        std::vector<std::string> converted;
        std::string duringRun;
        tools::Refusal ConvertTyped(const std::string& typed, const RunEncoding&, std::string& to) override {
            converted.push_back(typed);
            to = typed + "!";
            if (pattern) return {};
            tools::Refusal refused;
            refused.messageId = report::IDS_GREP_EMPTY;
            return refused;
        }
        RunResult Run(const RunPlan& plan, const ToolOrder& chosen, const platform::CodePage& cp) override {
            duringRun = grep->pattern;
            return StubFront::Run(plan, chosen, cp);
        }
    };
    const struct Case {
        const char* name;
        ToolOrder order;
        bool accepted;
        std::vector<std::string> converted;
        std::string duringRun;  // empty: the tools did not run
    } cases[] = {
        {"grep in the order", {tools::kSort, tools::kGrep}, true, {"abc"}, "abc!"},
        {"grep twice: converted once", {tools::kGrep, tools::kGrep}, true, {"abc"}, "abc!"},
        {"no grep", {tools::kSort}, true, {}, "abc"},
        {"the conversion refused", {tools::kGrep}, false, {"abc"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "in.txt", "b\nabc\n");
        tools::SortTool sort;
        tools::GrepTool grep;
        grep.pattern = "abc";
        ConvertingFront front;
        front.grep = &grep;
        front.pattern = c.accepted;
        AddToSet(front.set, sort);
        AddToSet(front.set, grep);
        front.tools = c.order;
        report::RecordingReporter reporter;
        report::ScopedReporter installed(&reporter);
        front.reporter = &reporter;
        RunPlan plan{dir / "in.txt", dir / "out.txt", platform::CodePageChoice{false, 1252}, front.set};
        CarryOutRun(plan, front);
        EXPECT_EQ(front.converted, c.converted);
        EXPECT_EQ(front.duringRun, c.duringRun);
        EXPECT_EQ(grep.pattern, "abc") << "as typed after the run";
    }
}

}  // namespace
}  // namespace velta::pipeline
