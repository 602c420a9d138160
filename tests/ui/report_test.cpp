// The desktop reporter during real runs: the progress windows as they stand
// on the screen after every change, the wait cursor, the error dialog of a
// full disk, and the input dropped while a run works.
#include <sys/resource.h>

#include <QApplication>
#include <QCursor>
#include <QThread>
#include <QThreadPool>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "report/strings.h"
#include "support/testutil.h"
#include "ui/desktop_reporter.h"
#include "ui/main_dlg.h"
#include "ui/progress_dlg.h"
#include "ui_support.h"

namespace velta::test {
namespace {

using framework::Dialog;
using framework::IDOK;
using namespace ui;

// A call of a tool to its progress window, as the tool made it.
struct Call {
    std::string call;     // "open", "title", "total", "current"
    std::string caption;  // the phase's caption at the call
    std::uint64_t value = 0;
    bool onUiThread = false;
};

// The progress windows on the screen, and the one of them, or null.
Dialog* ProgressOnScreen(int& count) {
    Dialog* found = nullptr;
    count = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        Dialog* d = Dialog::FromWindow(w);
        if (dynamic_cast<CProgressDlg*>(d)) {
            found = d;
            ++count;
        }
    }
    return found;
}

bool OnUiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// The desktop reporter, noting every call the tools make to their windows
// on whichever thread they make it; it touches no window.
class WatchingReporter : public DesktopReporter {
public:
    std::unique_ptr<report::ProgressSink> OpenProgress() override;

    void Note(const char* call, const std::string& caption, std::uint64_t value = 0) {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.push_back({call, caption, value, OnUiThread()});
    }
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }
    // The captions of the phases in the order they were set, each once
    // (a window opens with the template's caption until the tool sets its own).
    std::vector<std::string> Captions() {
        std::vector<std::string> out;
        for (const Call& c : Calls())
            if (c.call != "open" && (out.empty() || out.back() != c.caption)) out.push_back(c.caption);
        return out;
    }
    // The values the tool set at each `call` while `caption` was up.
    std::vector<std::uint64_t> Values(const std::string& caption, const std::string& call) {
        std::vector<std::uint64_t> out;
        for (const Call& c : Calls())
            if (c.caption == caption && c.call == call) out.push_back(c.value);
        return out;
    }

private:
    std::mutex lock_;
    std::vector<Call> calls_;
};

class WatchedSink : public report::ProgressSink {
public:
    WatchedSink(WatchingReporter& r, std::unique_ptr<report::ProgressSink> real) : r_(r), real_(std::move(real)) {}
    void SetTitle(const std::string& text) override {
        caption_ = text;
        real_->SetTitle(text);
        r_.Note("title", caption_);
    }
    void SetUnit(report::CountUnit unit) override { real_->SetUnit(unit); }
    void SetTotal(std::uint64_t v) override {
        real_->SetTotal(v);
        r_.Note("total", caption_, v);
    }
    void SetCurrent(std::uint64_t v) override {
        real_->SetCurrent(v);
        r_.Note("current", caption_, v);
    }
    void Close() override { real_->Close(); }

private:
    WatchingReporter& r_;
    std::unique_ptr<report::ProgressSink> real_;
    std::string caption_ = "読み込み中";
};

std::unique_ptr<report::ProgressSink> WatchingReporter::OpenProgress() {
    auto real = DesktopReporter::OpenProgress();
    if (!real) return nullptr;
    auto sink = std::make_unique<WatchedSink>(*this, std::move(real));
    Note("open", "読み込み中");
    return sink;
}

// 25,000 lines of 1 to 60 bytes in no order.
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

// A sort run from the main dialog: the tools set every phase's caption and
// counters, on the run's own thread; while the run is on, exactly one
// progress window stands on the screen with the wait cursor, and a click on
// Run is dropped.
TEST(ReportTest, SortRunFromTheMainDialogShowsEveryPhaseOnTheScreen) {
    const std::string text = Lines25000();
    for (int coarse : {0, 1}) {
        SCOPED_TRACE(coarse);
        TempDir dir;
        WriteFile(dir / "in.txt", text);
        ModalRecorder hook;
        WatchingReporter reporter;
        report::ScopedReporter installed(&reporter);
        CMainDlg main;
        main.Sheet().sortPage.coarseProgress = coarse;
        int clicksDuringRun = 0, passesDuringRun = 0, wrongWindowCounts = 0;
        bool waitCursorSeen = false;
        // The sort is held once its lines are ordered, until the wait cursor
        // was seen and Run was clicked.
        Gate gate;
        HeldPhase heldPhase(gate, tools::ToolPhase::SortSorted);
        LetGo letGo(gate);
        // Every pass of the event loop while the run is on.
        WindowDriver driver([&] {
            if (!RunScope::Current()) return false;
            ++passesDuringRun;
            int windows = 0;
            ProgressOnScreen(windows);
            if (windows != 1) ++wrongWindowCounts;
            if (!gate.Held() || clicksDuringRun != 0) return false;
            // The cursor is set at a pass of its own.
            const QCursor* c = QApplication::overrideCursor();
            if (!c || c->shape() != Qt::WaitCursor) return false;
            waitCursorSeen = true;
            // A click on Run while the sort works is dropped: the window
            // system delivers it to the main dialog's window, which the
            // run's progress window blocks.
            ++clicksDuringRun;
            ClickWindow(main, IDC_RUN);
            gate.Release();
            return false;
        });
        hook.onModal.push_back([](Dialog&) {});
        hook.onModal.push_back([&](Dialog&) {
            Type(main, IDC_INPUT, dir / "in.txt");
            Type(main, IDC_OUTPUT, dir / "out.txt");
            hook.onModal.push_back([&](Dialog& order) { Click(order, IDOK); });
            Click(main, IDC_RUN);
        });
        main.DoModal();
        EXPECT_FALSE(driver.timedOut());
        EXPECT_EQ(clicksDuringRun, 1);
        EXPECT_EQ(std::count(hook.modals.begin(), hook.modals.end(), int{IDD_TOOL_ORDER}), 1)
            << "the click during the run started no second Run";
        EXPECT_GT(passesDuringRun, 0) << "the event loop did not run during the run";
        EXPECT_EQ(wrongWindowCounts, 0) << "not exactly one progress window during the run";
        EXPECT_TRUE(waitCursorSeen);

        EXPECT_EQ(reporter.Captions(), (std::vector<std::string>{"読み込み中", "ソート中", "ソート中(2)", "書き込み中",
                                                                  "バッファ・フラッシュ中"}));
        for (const Call& c : reporter.Calls()) EXPECT_FALSE(c.onUiThread) << c.call << " " << c.caption;
        // Reading: the input's size; the offsets of the line feeds on a
        // multiple of 1000 (in kilobytes when coarse).
        const std::uint64_t size = text.size();
        std::vector<std::uint64_t> offsets;
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == '\n' && i % 1000 == 0) offsets.push_back(coarse ? i >> 10 : i);
        ASSERT_FALSE(offsets.empty());
        EXPECT_EQ(reporter.Values("読み込み中", "total"), std::vector<std::uint64_t>{coarse ? size >> 10 : size});
        EXPECT_EQ(reporter.Values("読み込み中", "current"), offsets);
        // Ordering: no counters.
        for (const char* phase : {"ソート中", "ソート中(2)"}) {
            EXPECT_EQ(reporter.Values(phase, "total"), std::vector<std::uint64_t>{}) << phase;
            EXPECT_EQ(reporter.Values(phase, "current"), std::vector<std::uint64_t>{}) << phase;
        }
        // Writing: 25000 lines (2500 coarse); 0, 1000, ... then the count.
        std::vector<std::uint64_t> steps;
        for (std::uint64_t i = 0; i < 25000; i += 1000) steps.push_back(coarse ? i / 10 : i);
        steps.push_back(coarse ? 2500 : 25000);
        EXPECT_EQ(reporter.Values("書き込み中", "total"), std::vector<std::uint64_t>{coarse ? 2500u : 25000u});
        EXPECT_EQ(reporter.Values("書き込み中", "current"), steps);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is off after the run";
        int left = 0;
        ProgressOnScreen(left);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(ReadFile(dir / "out.txt"), SortedLines(text));
    }
}

TEST(ReportTest, MergeShowsItsCaptionWithBothCountersEmpty) {
    TempDir dir;
    WriteFile(dir / "in.txt", "a\n");
    WriteFile(dir / "m.txt", "b\n");
    ModalRecorder hook;
    WatchingReporter reporter;
    report::ScopedReporter installed(&reporter);
    CPropDlg sheet;
    sheet.mergePage.enabled = 1;
    sheet.mergePage.mergeFile = dir / "m.txt";
    ASSERT_TRUE(pipeline::CreateOutputFile(dir / "out.txt"));
    const pipeline::ToolOrder order{tools::kMerge};
    {
        RunScope scope;
        sheet.RunPipeline(dir / "out.txt", dir / "in.txt", &order);
    }
    EXPECT_EQ(reporter.Captions(), std::vector<std::string>{"マージ中"});
    for (const Call& c : reporter.Calls()) {
        SCOPED_TRACE(c.call);
        EXPECT_NE(c.call, "total");
        EXPECT_NE(c.call, "current");
    }
    EXPECT_EQ(ReadFile(dir / "out.txt"), "a\nb\n");
}

// A file-size limit makes the first grep's write fall short: the error
// dialog says the disk is full, once, and the second grep still runs on what
// the first one wrote.
// The second grep still runs after the first found the disk full, but the
// result does not replace the output: the old one keeps its bytes.
TEST(ReportTest, FullDiskShowsTheErrorDialogOnceAndThePipelineGoesOn) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
    WriteFile(dir / "in.txt", text);
    const std::string old = "the old output\n";
    WriteFile(dir / "out.txt", old);
    constexpr unsigned long long kLimit = 64 * 1024;
    ASSERT_GT(text.size(), 2 * kLimit);
    enum { kOk = 0, kWrongErrors = 1, kStopped = 2, kPlaced = 3, kNoDialog = 4 };
    // The child paints; the threads that earlier painting started are not
    // in it, and a pool that counts on them would wait for ever.
    QThreadPool::globalInstance()->waitForDone();
    const int status = RunInChild(
        [&] {
            ModalRecorder hook;
            DesktopReporter reporter;
            report::ScopedReporter installed(&reporter);
            CPropDlg sheet;
            sheet.grepPage.enabled = 1;
            sheet.grepPage.pattern = "line";
            if (!pipeline::CreateOutputFile(dir / "out.txt")) return 10;
            const pipeline::ToolOrder order{tools::kGrep, tools::kGrep};
            pipeline::RunResult result;
            {
                RunScope scope;
                result = sheet.RunPipeline(dir / "out.txt", dir / "in.txt", &order);
            }
            if (std::count(hook.modals.begin(), hook.modals.end(), int{IDD_ERROR}) != 1) return int{kNoDialog};
            // The dialog names the temporary file that found no room.
            if (hook.errors.size() != 1 ||
                !test::IsTempWriteFailure(hook.errors[0], dir.path(), report::IDS_CAUSE_NO_ROOM))
                return int{kWrongErrors};
            if (result.steps != 2) return int{kStopped};
            if (result.placed) return int{kPlaced};
            return int{kOk};
        },
        {{RLIMIT_FSIZE, kLimit}});
    EXPECT_EQ(status, kOk);
    EXPECT_EQ(ReadFile(dir / "out.txt"), old);
    EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
}

// Between two phases' windows the reporter processes events at most every
// 40 ms: often enough to keep the windows painted, seldom enough that a
// tool calling it at every line costs nothing. A clock of the test's own
// makes the intervals exact.
TEST(ReportTest, KeepAliveProcessesEventsAtMostEveryInterval) {
    // Counts the posted events that were delivered.
    class Counter : public QObject {
    public:
        int delivered = 0;
        bool event(QEvent* e) override {
            if (e->type() != QEvent::User) return QObject::event(e);
            ++delivered;
            return true;
        }
    } counter;
    // A call processed events when the event posted before it was delivered.
    auto processed = [&](DesktopReporter& r) {
        const int before = counter.delivered;
        QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
        r.KeepAlive();
        const bool did = counter.delivered > before;
        QCoreApplication::removePostedEvents(&counter, QEvent::User);
        return did;
    };
    struct Case {
        const char* name;
        std::vector<std::int64_t> times;  // the clock at each call, in ms
        int most, least;                  // calls that processed events
    };
    const Case cases[] = {
        {"two calls 50 ms apart", {1000, 1050}, 2, 2},
        {"two calls 39 ms apart", {1000, 1039}, 1, 1},
        {"a burst of 100 calls", std::vector<std::int64_t>(100, 1000), 1, 1},
        {"100 calls over 60 ms", [] {
             std::vector<std::int64_t> t;
             for (int i = 0; i < 100; ++i) t.push_back(1000 + i * 60 / 100);
             return t;
         }(),
         2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopReporter reporter;
        std::int64_t now = 0;
        reporter.SetClock([&] { return now; });
        int calls = 0;
        for (std::int64_t t : c.times) {
            now = t;
            if (processed(reporter)) ++calls;
        }
        EXPECT_LE(calls, c.most);
        EXPECT_GE(calls, c.least);
        EXPECT_EQ(reporter.pumps(), calls);
    }
}

}  // namespace
}  // namespace velta::test
