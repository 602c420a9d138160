// The desktop reporter during real runs: the progress windows as they stand
// on the screen after every change, the wait cursor, the error dialog of a
// full disk, and the input dropped while a run works.
#include <sys/resource.h>

#include <QApplication>
#include <QCursor>
#include <QThreadPool>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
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

// What the progress window showed right after a call of the tool.
struct Seen {
    std::string call;  // "open", "title", "total", "current"
    std::string caption, current, total;
    int windows;       // progress windows on the screen
    bool waitCursor;
    bool pumped = false;  // events were processed during the call
};

// The one progress window on the screen, or null.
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

// The desktop reporter, reading the real window after every call.
class WatchingReporter : public DesktopReporter {
public:
    std::vector<Seen> seen;
    // Runs after the first counter change of a run.
    std::function<void()> duringRun;

    void Look(const char* call, int pumpsBefore = -1) {
        Seen s{call, "", "", "", 0, false};
        s.pumped = pumps() > pumpsBefore;
        if (Dialog* d = ProgressOnScreen(s.windows)) {
            s.caption = d->Window()->windowTitle().toStdString();
            s.current = d->GetItemText(IDC_PROGRESS_CURRENT);
            s.total = d->GetItemText(IDC_PROGRESS_TOTAL);
        }
        const QCursor* c = QApplication::overrideCursor();
        s.waitCursor = c && c->shape() == Qt::WaitCursor;
        seen.push_back(s);
        if (std::string(call) == "current" && duringRun) {
            auto once = std::move(duringRun);
            duringRun = nullptr;
            once();
        }
    }

    std::unique_ptr<report::ProgressSink> OpenProgress() override;

    // The captions of the phases in the order they were shown, each once
    // (a window opens with the template's caption until the tool sets its own).
    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (const Seen& s : seen)
            if (s.call != "open" && !s.caption.empty() && (out.empty() || out.back() != s.caption))
                out.push_back(s.caption);
        return out;
    }
    // The values shown at each `call` while `caption` was up.
    std::vector<std::string> Shown(const std::string& caption, const std::string& call, bool current) const {
        std::vector<std::string> out;
        for (const Seen& s : seen)
            if (s.caption == caption && s.call == call) out.push_back(current ? s.current : s.total);
        return out;
    }
};

class WatchedSink : public report::ProgressSink {
public:
    WatchedSink(WatchingReporter& r, std::unique_ptr<report::ProgressSink> real) : r_(r), real_(std::move(real)) {}
    void SetTitle(const std::string& text) override {
        const int before = r_.pumps();
        real_->SetTitle(text);
        r_.Look("title", before);
    }
    void SetTotal(std::uint64_t v) override {
        real_->SetTotal(v);
        r_.Look("total");
    }
    void SetCurrent(std::uint64_t v) override {
        real_->SetCurrent(v);
        r_.Look("current");
    }
    void Close() override { real_->Close(); }

private:
    WatchingReporter& r_;
    std::unique_ptr<report::ProgressSink> real_;
};

std::unique_ptr<report::ProgressSink> WatchingReporter::OpenProgress() {
    const int before = pumps();
    auto real = DesktopReporter::OpenProgress();
    if (!real) return nullptr;
    auto sink = std::make_unique<WatchedSink>(*this, std::move(real));
    Look("open", before);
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

std::vector<std::string> Decimal(const std::vector<std::uint32_t>& values) {
    std::vector<std::string> out;
    for (std::uint32_t v : values) out.push_back(std::to_string(v));
    return out;
}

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
        int clicksDuringRun = 0;
        hook.onModal.push_back([](Dialog&) {});
        hook.onModal.push_back([&](Dialog&) {
            Type(main, IDC_INPUT, dir / "in.txt");
            Type(main, IDC_OUTPUT, dir / "out.txt");
            hook.onModal.push_back([&](Dialog& order) { Click(order, IDOK); });
            // A click on Run while the sort works is dropped: the window
            // system delivers it to the main dialog's window, which the
            // run's progress window blocks.
            reporter.duringRun = [&] {
                ++clicksDuringRun;
                ClickWindow(main, IDC_RUN);
            };
            Click(main, IDC_RUN);
        });
        main.DoModal();
        EXPECT_EQ(clicksDuringRun, 1);
        EXPECT_EQ(std::count(hook.modals.begin(), hook.modals.end(), int{IDD_TOOL_ORDER}), 1)
            << "the click during the run started no second Run";

        EXPECT_EQ(reporter.Captions(), (std::vector<std::string>{"読み込み中", "ソート中", "ソート中(2)", "書き込み中",
                                                                  "バッファ・フラッシュ中"}));
        // Reading: the input's size; the offsets of the line feeds on a
        // multiple of 1000 (in kilobytes when coarse).
        const std::uint32_t size = static_cast<std::uint32_t>(text.size());
        std::vector<std::uint32_t> offsets;
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == '\n' && i % 1000 == 0) offsets.push_back(static_cast<std::uint32_t>(coarse ? i >> 10 : i));
        ASSERT_FALSE(offsets.empty());
        EXPECT_EQ(reporter.Shown("読み込み中", "total", false), Decimal({coarse ? size >> 10 : size}));
        EXPECT_EQ(reporter.Shown("読み込み中", "current", true), Decimal(offsets));
        // Ordering: no counters.
        for (const char* phase : {"ソート中", "ソート中(2)"}) {
            EXPECT_EQ(reporter.Shown(phase, "total", false), std::vector<std::string>{}) << phase;
            EXPECT_EQ(reporter.Shown(phase, "current", true), std::vector<std::string>{}) << phase;
        }
        // Writing: 25000 lines (2500 coarse); 0, 1000, ... then the count.
        std::vector<std::uint32_t> steps;
        for (std::uint32_t i = 0; i < 25000; i += 1000) steps.push_back(coarse ? i / 10 : i);
        steps.push_back(coarse ? 2500 : 25000);
        EXPECT_EQ(reporter.Shown("書き込み中", "total", false), Decimal({coarse ? 2500u : 25000u}));
        EXPECT_EQ(reporter.Shown("書き込み中", "current", true), Decimal(steps));
        // Every look found exactly one progress window, the wait cursor on.
        for (const Seen& s : reporter.seen) {
            EXPECT_EQ(s.windows, 1) << s.call << " " << s.caption;
            EXPECT_TRUE(s.waitCursor) << s.call << " " << s.caption;
            // A new window and a new caption are painted at once, not at the
            // next counter change.
            if (s.call == "open" || s.call == "title") {
                EXPECT_TRUE(s.pumped) << s.call << " " << s.caption;
            }
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is off after the run";
        int left = 0;
        ProgressOnScreen(left);
        EXPECT_EQ(left, 0);
        EXPECT_GT(reporter.pumps(), 0);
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
    for (const Seen& s : reporter.seen) {
        SCOPED_TRACE(s.call);
        EXPECT_EQ(s.current, "");
        EXPECT_EQ(s.total, "");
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
            if (hook.errors != std::vector<std::string>{"ディスクがいっぱいです."}) return int{kWrongErrors};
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
