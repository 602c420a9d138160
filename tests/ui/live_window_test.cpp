// The run's window stays alive in every phase: while the run's thread is
// held inside a phase (a read held as on a slow disk, or a call of the tool
// to its window held; the count of the input's lines before the tools run is
// a phase of its own), the window is exposed and paints, shows what the
// phase counts as a person reads it (through the accessibility interface),
// and takes 中止, Escape and its close box through its QWindow; the run then
// ends at its next stop point and leaves the old output as it was.
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "platform/file.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "tools/sort_external.h"
#include "ui/desktop_reporter.h"
#include "ui/main_dlg.h"
#include "ui/progress_dlg.h"
#include "ui/prop_dlg.h"
#include "ui_support.h"

namespace velta::test {
namespace {

using framework::Dialog;
using namespace ui;

// Where a phase is held: a call of the tool to its progress window, with
// the caption it has then ("title" once it is set, "current" at a value).
struct At {
    std::string caption, call;
    std::uint64_t value = 0;
};

// The desktop reporter, with the tool's calls to its window held at `at`.
class HoldingReporter : public DesktopReporter {
public:
    HoldingReporter(Gate& gate, std::optional<At> at) : gate_(gate), at_(std::move(at)) {}
    std::unique_ptr<report::ProgressSink> OpenProgress() override;
    void Called(const std::string& caption, const char* call, std::uint64_t value) {
        if (at_ && at_->caption == caption && at_->call == call && (at_->call == "title" || at_->value == value))
            gate_.Hold();
    }

private:
    Gate& gate_;
    std::optional<At> at_;
};

class HeldSink : public report::ProgressSink {
public:
    HeldSink(HoldingReporter& r, std::unique_ptr<report::ProgressSink> real) : r_(r), real_(std::move(real)) {}
    void SetTitle(const std::string& text) override {
        caption_ = text;
        real_->SetTitle(text);
        r_.Called(caption_, "title", 0);
    }
    void SetUnit(report::CountUnit unit) override { real_->SetUnit(unit); }
    void SetTotal(std::uint64_t v) override { real_->SetTotal(v); }
    void SetCurrent(std::uint64_t v) override {
        real_->SetCurrent(v);
        r_.Called(caption_, "current", v);
    }
    void Close() override { real_->Close(); }

private:
    HoldingReporter& r_;
    std::unique_ptr<report::ProgressSink> real_;
    std::string caption_ = "読み込み中";
};

std::unique_ptr<report::ProgressSink> HoldingReporter::OpenProgress() {
    auto real = DesktopReporter::OpenProgress();
    if (!real) return nullptr;
    return std::make_unique<HeldSink>(*this, std::move(real));
}

// 25,000 lines of 1 to 60 bytes in no order: 819,503 bytes.
std::string Lines25000() {
    std::string text;
    unsigned seed = 11;
    for (int i = 0; i < 25000; ++i) {
        seed = seed * 1103515245u + 12345u;
        text += std::to_string(seed % 100000);
        text.append((seed >> 20) % 55, 'x');
        text += '\n';
    }
    return text;
}

// What the window shows, as the accessibility interface tells it.
struct Showing {
    std::string caption, current, slash, total, bar;
    bool operator==(const Showing&) const = default;
};

Showing Read(CProgressDlg& d) {
    Showing s;
    s.caption = AccessibleText(d.Window());
    s.current = AccessibleText(d.Item(IDC_PROGRESS_CURRENT));
    QWidget* slash = d.Item(IDC_PROGRESS_SLASH);
    s.slash = slash && slash->isVisible() ? AccessibleText(slash) : "";
    s.total = AccessibleText(d.Item(IDC_PROGRESS_TOTAL));
    // The bar's share as a screen reader tells it, from its value and range;
    // the text drawn in the bar says the same.
    auto* bar = d.ItemAs<QProgressBar>(IDC_PROGRESS_BAR);
    QAccessibleInterface* a = bar ? QAccessible::queryAccessibleInterface(bar) : nullptr;
    if (QAccessibleValueInterface* v = a ? a->valueInterface() : nullptr) {
        const long long low = v->minimumValue().toLongLong(), high = v->maximumValue().toLongLong();
        if (high > low) {
            s.bar = std::to_string((v->currentValue().toLongLong() - low) * 100 / (high - low)) + "%";
            if (!bar->isTextVisible() || bar->text().toStdString() != s.bar) s.bar += " (drawn: " + bar->text().toStdString() + ")";
        }
    }
    return s;
}

std::ostream& operator<<(std::ostream& o, const Showing& s) {
    return o << "[" << s.caption << "] " << s.current << " " << s.slash << " " << s.total << " (" << s.bar << ")";
}

// A phase without counters: its name, the time it has taken, a busy bar.
bool ShowsNameAndTime(const Showing& s, const std::string& caption) {
    const std::string prefix = report::FormatMessage(report::IDS_PROGRESS_ELAPSED, "");
    return s.caption == caption && s.current == caption && s.slash.empty() &&
           s.total.rfind(prefix, 0) == 0 && s.total.size() > prefix.size() && s.bar.empty();
}

// Looks at the run's window while the run's thread is held, pass by pass of
// the event loop: first until the window is exposed and shows what `shows`
// wants (it takes the latest values at a pass of its own), then until a
// repaint asked for has come, then presses `stop` through the window and
// lets the run go on.
class HeldWindow {
public:
    HeldWindow(Gate& gate, std::function<bool(const Showing&)> shows, std::function<void(Dialog&)> stop)
        : gate_(gate), shows_(std::move(shows)), stop_(std::move(stop)) {}

    // One pass; true once the stop was pressed.
    bool Step() {
        RunScope* run = RunScope::Current();
        if (!run || !gate_.Held() || stage_ == kStopped) return false;
        CProgressDlg& window = run->Progress();
        switch (stage_) {
        case kWaiting:
            seen = Read(window);
            exposed = window.Window()->windowHandle()->isExposed();
            if (!shows_(seen) || !exposed) return false;
            paints_ = std::make_unique<EventCounter>(window.Window(), QEvent::Paint);
            window.Window()->update();
            stage_ = kPainting;
            return false;
        case kPainting:
            if (paints_->count == 0) return false;
            // Input may process events: a pass that comes meanwhile finds
            // the stage moved on.
            stage_ = kStopped;
            stop_(window);
            stopHeard = window.StopRequested() && !window.ItemAs<QPushButton>(IDC_PROGRESS_STOP)->isEnabled();
            gate_.Release();
            return true;
        case kStopped:
            break;
        }
        return false;
    }
    bool stopped() const { return stage_ == kStopped; }

    Showing seen;  // what the window showed last
    bool exposed = false, stopHeard = false;

private:
    Gate& gate_;
    std::function<bool(const Showing&)> shows_;
    std::function<void(Dialog&)> stop_;
    enum Stage { kWaiting, kPainting, kStopped } stage_ = kWaiting;
    std::unique_ptr<EventCounter> paints_;
};

TEST(LiveWindowTest, EveryPhaseHeldShowsItsCountsPaintsAndStops) {
    struct Phase {
        const char* name;
        std::function<void(CPropDlg&, const std::string& dir)> setUp;
        pipeline::ToolOrder order;
        tools::ExternalSortSeam external;
        std::optional<platform::ReadCall> read;  // held at the first such read of the tool
        std::optional<At> at;                   // else held at this call
        Showing expected;                        // empty current: a phase without counters
        // The read held is one of the count of the input's lines, which the
        // run's thread makes before the tool runs.
        bool counting = false;
    };
    const auto grep = [](CPropDlg& sheet, const std::string&) { sheet.grepPage.pattern = "x"; };
    const auto merge = [](CPropDlg& sheet, const std::string& dir) {
        sheet.mergePage.enabled = 1;
        sheet.mergePage.mergeFile = dir + "/m.txt";
    };
    const auto none = [](CPropDlg&, const std::string&) {};
    const tools::ExternalSortSeam inMemory{}, byRuns{true, 16384}, inGroups{true, 4096};
    const Phase phases[] = {
        {"the input's lines counted", none, {tools::kSort}, inMemory, platform::ReadCall::Map, {},
         {"読み込み中", "", "", "", ""}, true},
        {"sort: mapping the input", none, {tools::kSort}, inMemory, platform::ReadCall::Map, {},
         {"読み込み中", "", "", "", ""}},
        {"sort: the line table", none, {tools::kSort}, inMemory, {}, At{"読み込み中", "current", 9000},
         {"読み込み中", "9", "/", "820 KB", "1%"}},
        {"sort: ordering", none, {tools::kSort}, inMemory, {}, At{"ソート中", "title"}, {"ソート中", "", "", "", ""}},
        {"sort: ordering the chunks", none, {tools::kSort}, inMemory, {}, At{"ソート中(2)", "title"},
         {"ソート中(2)", "", "", "", ""}},
        {"sort: writing", none, {tools::kSort}, inMemory, {}, At{"書き込み中", "current", 1000},
         {"書き込み中", "1,000", "/", "25,000 行", "4%"}},
        {"sort: finishing the mapped output", none, {tools::kSort}, inMemory, {}, At{"バッファ・フラッシュ中", "title"},
         {"バッファ・フラッシュ中", "25,000", "/", "25,000 行", "100%"}},
        {"sort by runs: reading", none, {tools::kSort}, byRuns, platform::ReadCall::Read, {},
         {"読み込み中", "0", "/", "820 KB", "0%"}},
        {"sort by runs: merging in groups", none, {tools::kSort}, inGroups, {}, At{"ソート中", "current", 2},
         {"ソート中", "2", "/", "4 グループ", "25%"}},
        {"sort by runs: writing", none, {tools::kSort}, byRuns, {}, At{"書き込み中", "current", 2000},
         {"書き込み中", "2,000", "/", "25,000 行", "8%"}},
        {"grep", grep, {tools::kGrep}, inMemory, {}, At{"GREP中", "current", 9000},
         {"GREP中", "9", "/", "820 KB", "1%"}},
        {"merge: the copy", merge, {tools::kMerge}, inMemory, platform::ReadCall::Copy, {},
         {"マージ中", "", "", "", ""}},
    };
    struct Way {
        const char* name;
        std::function<void(Dialog&)> press;
    };
    const Way ways[] = {
        {"中止 clicked", [](Dialog& d) { ClickWindow(d, IDC_PROGRESS_STOP); }},
        {"Space on 中止", [](Dialog& d) { KeyWindow(d, Qt::Key_Space); }},
        {"Escape", [](Dialog& d) { KeyWindow(d, Qt::Key_Escape); }},
        {"close box", [](Dialog& d) { d.Window()->windowHandle()->close(); }},
    };
    const std::string text = Lines25000();
    ASSERT_EQ(text.size(), 819503u);
    const std::string old = "the old output\n";
    int n = 0;
    for (const Phase& phase : phases) {
        const Way& way = ways[n++ % std::size(ways)];
        SCOPED_TRACE(std::string(phase.name) + ", stopped by " + way.name);
        TempDir dir;
        WriteFile(dir / "in.txt", text);
        WriteFile(dir / "m.txt", "merged\n");
        WriteFile(dir / "out.txt", old);
        Gate gate;
        HoldingReporter reporter(gate, phase.at);
        report::ScopedReporter installed(&reporter);
        tools::SetExternalSortSeam(phase.external);
        // The run counts the input's lines, reading it, before its tool runs.
        std::atomic<bool> toolRuns{false};
        pipeline::RunPointHook previousPoint = pipeline::SetRunPointHook([&](pipeline::RunPoint point, int) {
            if (point == pipeline::RunPoint::StepFileMade) toolRuns = true;
        });
        platform::ReadHook previous = platform::SetReadHook([&](platform::ReadCall call) {
            if (phase.read && call == *phase.read && toolRuns != phase.counting) gate.Hold();
        });
        CPropDlg sheet;
        phase.setUp(sheet, dir.path());
        ASSERT_TRUE(pipeline::CreateOutputFile(dir / "out.txt"));

        HeldWindow held(
            gate,
            [&](const Showing& seen) {
                return phase.expected.current.empty() ? ShowsNameAndTime(seen, phase.expected.caption)
                                                      : seen == phase.expected;
            },
            way.press);
        std::vector<std::string> boxes;
        WindowDriver driver([&] {
            if (QWidget* box = QApplication::activeModalWidget();
                box && box->isVisible() && !dynamic_cast<CProgressDlg*>(Dialog::FromWindow(box))) {
                boxes.push_back(box->windowTitle().toStdString());
                if (auto* d = qobject_cast<QDialog*>(box)) d->done(QDialog::Rejected);
                return false;
            }
            return held.Step();
        });
        LetGo letGo(gate);
        pipeline::RunResult result;
        {
            RunScope run;
            result = sheet.RunPipeline(dir / "out.txt", dir / "in.txt", &phase.order);
        }
        gate.Release();
        platform::SetReadHook(std::move(previous));
        pipeline::SetRunPointHook(std::move(previousPoint));
        tools::SetExternalSortSeam({});
        EXPECT_FALSE(driver.timedOut()) << "the window showed " << held.seen;
        EXPECT_TRUE(held.stopped()) << "the phase was never held as wanted; the window showed " << held.seen;
        EXPECT_TRUE(held.exposed) << "the window was not exposed";
        EXPECT_TRUE(held.stopHeard) << "the window did not take the stop while the phase was held";
        EXPECT_TRUE(result.stopped);
        EXPECT_EQ(result.steps, 0);
        EXPECT_FALSE(result.placed);
        EXPECT_EQ(boxes, std::vector<std::string>{});
        EXPECT_TRUE(ReadFile(dir / "out.txt") == old) << "the old output changed";
        EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// The code page is found by reading the input before the run: a slow read
// there brings up the run's window after a moment, which paints and takes
// Escape; the command then ends before anything is written.
TEST(LiveWindowTest, DetectionHeldBringsUpTheWindowAndStopEndsTheCommand) {
    TempDir dir;
    WriteFile(dir / "in.txt", Lines25000());
    const std::string old = "the old output\n";
    WriteFile(dir / "out.txt", old);
    Gate gate;
    DesktopReporter reporter;
    report::ScopedReporter installed(&reporter);
    ModalRecorder hook;
    platform::ReadHook previous = platform::SetReadHook([&](platform::ReadCall call) {
        if (call == platform::ReadCall::Map) gate.Hold();
    });
    CMainDlg main;
    main.codePageChoice = platform::CodePageChoice{};
    hook.onModal.push_back([](Dialog&) {});
    hook.onModal.push_back([&](Dialog&) {
        Type(main, IDC_INPUT, dir / "in.txt");
        Type(main, IDC_OUTPUT, dir / "out.txt");
        hook.onModal.push_back([&](Dialog& order) { Click(order, framework::IDOK); });
        Click(main, IDC_RUN);
    });
    HeldWindow held(
        gate, [](const Showing& seen) { return ShowsNameAndTime(seen, "読み込み中"); },
        [](Dialog& d) { KeyWindow(d, Qt::Key_Escape); });
    WindowDriver driver([&] { return held.Step(); });
    LetGo letGo(gate);
    main.DoModal();
    gate.Release();
    platform::SetReadHook(std::move(previous));
    EXPECT_FALSE(driver.timedOut()) << "the window showed " << held.seen;
    EXPECT_TRUE(held.stopped()) << "the window showed " << held.seen;
    EXPECT_TRUE(held.exposed);
    EXPECT_TRUE(held.stopHeard);
    EXPECT_EQ(hook.MessageTexts(), std::vector<std::string>{});
    EXPECT_EQ(hook.errors, std::vector<std::string>{});
    EXPECT_TRUE(ReadFile(dir / "out.txt") == old) << "the output changed";
    EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(RunScope::Current(), nullptr);
}

// The counters as a person reads them: grouped digits, the unit of the
// phase, bytes in bytes, KB or MB by the size of the total, the percentage
// in the bar; before a phase sets its total, its name and elapsed time.
TEST(LiveWindowTest, CountersShowTheirUnitAndGroupedDigits) {
    using report::CountUnit;
    struct Case {
        const char* name;
        CountUnit unit;
        std::uint64_t current, total;
        Showing expected;  // the caption is 書き込み中
    };
    const Case cases[] = {
        {"lines", CountUnit::Lines, 12345678, 60000000, {"", "12,345,678", "/", "60,000,000 行", "20%"}},
        {"tens of lines", CountUnit::TensOfLines, 100, 2500, {"", "1,000", "/", "25,000 行", "4%"}},
        {"a few bytes", CountUnit::Bytes, 1000, 2500, {"", "1,000", "/", "2,500 バイト", "40%"}},
        {"kilobytes of bytes", CountUnit::Bytes, 9000, 819503, {"", "9", "/", "820 KB", "1%"}},
        {"megabytes", CountUnit::Bytes, 1623167000, 2617500000, {"", "1,623", "/", "2,618 MB", "62%"}},
        {"in units of 1024 bytes", CountUnit::Kilobytes, 2, 2, {"", "2,048", "/", "2,048 バイト", "100%"}},
        {"the largest count", CountUnit::Lines, 4294967295u, 4294967295u,
         {"", "4,294,967,295", "/", "4,294,967,295 行", "100%"}},
        {"beyond 4 Gi bytes", CountUnit::Bytes, 5000000000ull, 10000000000ull, {"", "5,000", "/", "10,000 MB", "50%"}},
        {"the third group of four", CountUnit::Groups, 3, 4, {"", "3", "/", "4 グループ", "50%"}},
        {"an empty total", CountUnit::Lines, 0, 0, {"", "0", "/", "0 行", "100%"}},
    };
    CProgressDlg d;
    ASSERT_TRUE(d.Open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.Reset();
        d.SetTitle(report::IDS_WRITING);
        EXPECT_TRUE(ShowsNameAndTime(Read(d), "書き込み中")) << Read(d);
        d.SetUnit(c.unit);
        d.SetTotal(c.total);
        d.SetCurrent(c.current);
        Showing expected = c.expected;
        expected.caption = "書き込み中";
        EXPECT_EQ(Read(d), expected);
    }
    d.Close();
}

// The time of a phase without counters, as the window writes it.
TEST(LiveWindowTest, ElapsedTimeReadsAsMinutesAndSeconds) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {{0, "0:00"}, {9, "0:09"}, {61, "1:01"}, {3599, "59:59"}, {3600, "1:00:00"}, {36061, "10:01:01"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(CProgressDlg::FormatElapsed(c.seconds), c.text);
    }
}

}  // namespace
}  // namespace velta::test
