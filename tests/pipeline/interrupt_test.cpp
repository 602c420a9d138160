// An interrupting signal that arrives while a parallel phase of the sort or
// the grep runs: inside a worker's job, or with one thread inside the phase
// on the calling thread. The run ends as every interrupt ends it: the status
// is 128 + the signal, no temporary file stays, an old output keeps its
// bytes and an output the run created is removed.
//
// The signal comes from the run itself at a fixed point (a worker's job of
// the phase, through the workers' job seam, or the phase's first sign of life
// on the calling thread), so that where it falls never depends on timing.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/pipeline.h"
#include "pipeline/tool_objects.h"
#include "platform/codepage.h"
#include "platform/interrupt.h"
#include "report/recording.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "support/threads.h"
#include "tools/grep.h"
#include "tools/guard.h"
#include "tools/merge.h"
#include "tools/sort.h"
#include "tools/sort_external.h"
#include "tools/workers.h"

namespace velta::pipeline {
namespace {

using test::FileExists;
using test::ReadFile;
using test::TempDir;
using test::TempFilesIn;
using test::WriteFile;

// Reading: the sort's line table is built, or its runs ordered and written.
enum class Stage { None, Reading, Ordering, Writing, Scan };

// Follows the run's stage on the calling thread (a worker reads it): the
// phase seam names the reading, a window's caption the others. `signOfLife` is called at every counter change and KeepAlive.
class StageReporter : public report::RecordingReporter {
public:
    std::atomic<Stage> stage{Stage::None};
    std::function<void()> signOfLife;

    std::unique_ptr<report::ProgressSink> OpenProgress() override {
        return std::make_unique<Sink>(*this, RecordingReporter::OpenProgress());
    }
    void KeepAlive() override { Tick(); }

private:
    class Sink : public report::ProgressSink {
    public:
        Sink(StageReporter& owner, std::unique_ptr<report::ProgressSink> inner)
            : owner_(owner), inner_(std::move(inner)) {}
        void SetTitle(const std::string& text) override {
            inner_->SetTitle(text);
            if (text == report::LoadString(report::IDS_SORTING)) owner_.stage = Stage::Ordering;
            if (text == report::LoadString(report::IDS_WRITING) ||
                text == report::LoadString(report::IDS_SLOW_WRITING))
                owner_.stage = Stage::Writing;
            if (text == report::LoadString(report::IDS_GREPPING)) owner_.stage = Stage::Scan;
        }
        void SetTotal(std::uint64_t value) override { inner_->SetTotal(value); }
        void SetCurrent(std::uint64_t value) override {
            inner_->SetCurrent(value);
            owner_.Tick();
        }
        void Close() override { inner_->Close(); }

    private:
        StageReporter& owner_;
        std::unique_ptr<report::ProgressSink> inner_;
    };

    void Tick() {
        if (signOfLife) signOfLife();
    }
};

enum class Delivery { ToTheThread, ToTheProcess };

// Sends `signal` from where the run is now. Sent to the process, it may be
// taken by another thread; a worker then waits for it there, so that its
// phase cannot end meanwhile.
void Deliver(Delivery delivery, int signal, bool onWorker) {
    if (delivery == Delivery::ToTheThread) {
        ::raise(signal);
        return;
    }
    ::kill(::getpid(), signal);
    if (onWorker) {
        sigset_t none;
        sigemptyset(&none);
        sigsuspend(&none);
    }
}

TEST(InterruptTest, ASignalDuringAParallelPhaseEndsTheRunAsAnInterrupt) {
    std::string text;
    for (int i = 0; i < 40000; ++i) text += std::to_string((i * 7919) % 100003) + (i % 3 ? " a\n" : " b\n");
    const std::string old = "the old output\n";
    // The job of the phase at which a worker sends the signal: others have
    // begun before it, and some come after.
    constexpr std::size_t kAtJob = 2;
    struct Case {
        const char* name;
        ToolOrder order;
        Stage stage;
        bool byRuns;  // the sort goes by runs, and the signal waits for a run file
    };
    const Case cases[] = {
        {"sort, building the line table", {tools::kSort}, Stage::Reading, false},
        {"sort, ordering", {tools::kSort}, Stage::Ordering, false},
        {"sort, writing", {tools::kSort}, Stage::Writing, false},
        {"sort by runs, ordering a run", {tools::kSort}, Stage::Reading, true},
        {"grep, scanning", {tools::kGrep}, Stage::Scan, false},
        {"grep after a sort, scanning", {tools::kSort, tools::kGrep}, Stage::Scan, false},
    };
    struct Way {
        const char* name;
        Delivery delivery;
        int signal;
        bool existing;
    };
    const Way ways[] = {
        {"SIGINT to the thread, old output", Delivery::ToTheThread, SIGINT, true},
        {"SIGTERM to the process, old output", Delivery::ToTheProcess, SIGTERM, true},
        {"SIGINT to the process, new output", Delivery::ToTheProcess, SIGINT, false},
    };
    for (const Case& c : cases) {
        for (const Way& w : ways) {
            for (unsigned threads : test::kThreadCounts) {
                SCOPED_TRACE(std::string(c.name) + ", " + w.name + ", threads " + std::to_string(threads));
                test::ScopedThreads scopedThreads(threads, {4096, 1024});
                TempDir dir;
                WriteFile(dir / "in.txt", text);
                if (w.existing) WriteFile(dir / "out.txt", old);
                const int status = test::RunInChild([&] {
                    platform::InstallInterruptCleanup({SIGINT, SIGTERM});
                    StageReporter reporter;
                    report::ScopedReporter installed(&reporter);
                    tools::SetPhaseHook([&](tools::ToolPhase phase) {
                        if (phase == tools::ToolPhase::SortMapped) reporter.stage = Stage::Reading;
                    });
                    if (c.byRuns) tools::SetExternalSortSeam({true, 64 << 10});
                    // In the stage, and past the first run file's making (the
                    // pipeline's temporary output beside it).
                    auto due = [&] {
                        return reporter.stage == c.stage && (!c.byRuns || TempFilesIn(dir.path()).size() >= 2);
                    };
                    std::atomic<std::size_t> jobs{0};
                    if (threads == 1) {
                        reporter.signOfLife = [&] {
                            if (due()) Deliver(w.delivery, w.signal, false);
                        };
                    } else {
                        tools::SetJobHook([&](std::size_t) {
                            if (due() && jobs.fetch_add(1) == kAtJob)
                                Deliver(w.delivery, w.signal, true);
                        });
                    }
                    ToolObjects<> objects;
                    objects.Get<tools::kGrep>().pattern = "a";
                    if (!CreateOutputFile(dir / "out.txt")) return 2;
                    RunPipeline(dir / "out.txt", dir / "in.txt", &c.order, objects.Set(), platform::CodePage());
                    return 1;  // the run went on to its end
                });
                EXPECT_EQ(status, 128 + w.signal);
                EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
                if (w.existing)
                    EXPECT_TRUE(ReadFile(dir / "out.txt") == old) << "the old output changed";
                else
                    EXPECT_FALSE(FileExists(dir / "out.txt")) << "the output the run created is left";
                EXPECT_TRUE(ReadFile(dir / "in.txt") == text) << "the input changed";
            }
        }
    }
}

// The boundaries of a run's phases, as the run's seams name them: the
// pipeline's points around each step and the placement, and the tools'
// phases inside a step.
struct Boundary {
    bool tool;  // a tool's phase, else a point of the pipeline
    int what;   // the ToolPhase or the RunPoint
    int step;   // the pipeline's step, for a point of the pipeline
    bool operator==(const Boundary&) const = default;
};

std::string Describe(const Boundary& b) {
    static const char* const points[] = {"step start",      "step file made",  "step ended",    "before placement",
                                         "placement held", "placed",          "after placement"};
    static const char* const phases[] = {"merge opened", "sort mapped",  "sort sorted",
                                         "sort runs written", "sort writing", "grep mapped"};
    if (b.tool) return std::string("tool phase ") + phases[b.what];
    return std::string(points[b.what]) + " of step " + std::to_string(b.step);
}

// Calls `at` at every boundary the run passes, in order, on the thread that
// passes it; the hooks go with the object.
class Boundaries {
public:
    explicit Boundaries(std::function<void(const Boundary&)> at) : at_(std::move(at)) {
        SetRunPointHook([this](RunPoint point, int step) { at_({false, static_cast<int>(point), step}); });
        tools::SetPhaseHook([this](tools::ToolPhase phase) { at_({true, static_cast<int>(phase), 0}); });
    }
    ~Boundaries() {
        SetRunPointHook({});
        tools::SetPhaseHook({});
    }
    Boundaries(const Boundaries&) = delete;
    Boundaries& operator=(const Boundaries&) = delete;

private:
    std::function<void(const Boundary&)> at_;
};

// A signal at each boundary of a run, the placement included: the status
// says what became of the output. Before the result is in place the run is
// interrupted (128 + the signal, an old output byte for byte, a new one
// removed); a signal that falls on the placement waits for it, and then
// the run is done (0, the output holds the result), as it is after it. No temporary
// file stays either way. With the placement staged (velta-cli's result for
// standard output, a private file of the caller), the run is not done
// at the rename: the signal interrupts it and the private file goes.
TEST(InterruptTest, ASignalAtEveryBoundaryGivesTheStatusOfTheFiles) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += std::to_string((i * 7919) % 10007) + (i % 3 ? " a\n" : " b\n");
    const std::string old = "the old output\n";
    const ToolOrder order = {tools::kSort, tools::kMerge, tools::kGrep};
    auto run = [&](const TempDir& dir, Placement placement) {
        tools::SortTool sort;
        tools::MergeTool merge;
        merge.mergeFile = dir / "m.txt";
        tools::GrepTool grep;
        grep.pattern = "a";
        ToolSet set;
        set.byIndex[tools::kSort] = &sort;
        set.byIndex[tools::kMerge] = &merge;
        set.byIndex[tools::kGrep] = &grep;
        if (!CreateOutputFile(dir / "out.txt")) return RunResult{};
        return RunPipeline(dir / "out.txt", dir / "in.txt", &order, set, platform::CodePage(), placement);
    };
    auto prepare = [&](const TempDir& dir, bool existing) {
        WriteFile(dir / "in.txt", text);
        WriteFile(dir / "m.txt", "merged a\n");
        if (existing) WriteFile(dir / "out.txt", old);
    };

    // The run without a signal: its boundaries in order, and its result.
    std::vector<Boundary> seen;
    std::string result;
    {
        TempDir dir;
        prepare(dir, false);
        report::RecordingReporter reporter;
        report::ScopedReporter installed(&reporter);
        Boundaries hooks([&](const Boundary& b) { seen.push_back(b); });
        ASSERT_TRUE(run(dir, Placement::Final).placed);
        result = ReadFile(dir / "out.txt");
    }
    // The placement begins with its hold: a signal from there on waits for
    // the rename.
    const Boundary placing{false, static_cast<int>(RunPoint::PlacementHeld), 3};
    ASSERT_NE(std::find(seen.begin(), seen.end(), placing), seen.end());
    ASSERT_EQ(seen.back(), (Boundary{false, static_cast<int>(RunPoint::AfterPlacement), 3}));
    for (const Boundary& b : {Boundary{true, static_cast<int>(tools::ToolPhase::SortMapped), 0},
                              Boundary{true, static_cast<int>(tools::ToolPhase::MergeOpened), 0},
                              Boundary{true, static_cast<int>(tools::ToolPhase::GrepMapped), 0},
                              Boundary{false, static_cast<int>(RunPoint::StepFileMade), 2}})
        EXPECT_NE(std::find(seen.begin(), seen.end(), b), seen.end()) << Describe(b) << " not passed";

    struct Way {
        const char* name;
        Placement placement;
        bool existing;
        int signal;
    };
    const Way ways[] = {
        {"an old output, SIGTERM", Placement::Final, true, SIGTERM},
        {"a new output, SIGQUIT", Placement::Final, false, SIGQUIT},
        {"staged into a private file, SIGINT", Placement::Staged, true, SIGINT},
    };
    for (const Way& w : ways) {
        bool done = false;  // the boundaries from the placement's hold on
        for (std::size_t at = 0; at < seen.size(); ++at) {
            if (seen[at] == placing) done = w.placement == Placement::Final;
            SCOPED_TRACE(std::string(w.name) + ", at " + Describe(seen[at]));
            TempDir dir;
            prepare(dir, w.existing);
            const int status = test::RunInChild([&] {
                platform::InstallInterruptCleanup();
                // velta-cli's private file for standard output is removed by
                // an interrupt.
                platform::CleanupEntry privateFile;
                if (w.placement == Placement::Staged) privateFile = platform::CleanupEntry(dir / "out.txt");
                report::RecordingReporter reporter;
                report::ScopedReporter installed(&reporter);
                std::size_t passed = 0;
                Boundaries hooks([&](const Boundary&) {
                    if (passed++ == at) ::raise(w.signal);
                });
                const RunResult r = run(dir, w.placement);
                return r.placed ? 3 : 4;  // the run went on past the signal
            });
            if (done) {
                EXPECT_EQ(status, 0);
                EXPECT_TRUE(ReadFile(dir / "out.txt") == result) << "the result is not in the output";
            } else {
                EXPECT_EQ(status, 128 + w.signal);
                if (w.placement == Placement::Staged)
                    EXPECT_FALSE(FileExists(dir / "out.txt")) << "the private file is left";
                else if (w.existing)
                    EXPECT_TRUE(ReadFile(dir / "out.txt") == old) << "the old output changed";
                else
                    EXPECT_FALSE(FileExists(dir / "out.txt")) << "the output the run created is left";
            }
            EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
            EXPECT_TRUE(ReadFile(dir / "in.txt") == text) << "the input changed";
        }
    }
}

}  // namespace
}  // namespace velta::pipeline
