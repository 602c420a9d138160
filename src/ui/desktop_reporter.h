// The reporting interface of the desktop program: message boxes, the error
// dialog, the progress window of a run and the wait cursor.
//
// A run works on a thread of its own (RunScope::Run) while the
// user-interface thread keeps its event loop: the run's window stays
// painted, and 中止, Escape and its close box are heard at once. The run's
// thread never touches the toolkit: what it shows goes to the user-interface
// thread, the counters as their latest values (a phase that counts fast
// costs that thread one update per pass of its loop, not one per count),
// boxes and the error dialog as calls that wait until the user has closed
// them. For work done on the user-interface thread itself (a tool called
// outside a run), the reporter processes pending events when a phase begins
// and, at most every kPumpIntervalMs, when a counter changes or a long phase
// calls KeepAlive.
//
// While a run is on (RunScope), its progress window stands application-modal
// over the main dialog from the run's start to its end: Qt's modality keeps
// input and close requests away from every other window of the program, and
// a box that the run opens (the error dialog) is modal over it and takes
// input as usual. The wait cursor is put aside while such a box is up.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "report/reporter.h"
#include "ui/progress_dlg.h"

namespace velta::ui {

class DesktopReporter : public report::Reporter {
public:
    static constexpr int kPumpIntervalMs = 40;

    void MessageBox(const std::string& text, unsigned style) override;
    void ErrorDialog(const std::string& text) override;
    std::unique_ptr<report::ProgressSink> OpenProgress() override;
    void WaitCursor(bool busy) override;
    void KeepAlive() override;
    // 中止 in the run's progress window.
    bool StopRequested() override;

    // Processes the pending events now (force) or when the interval has
    // passed since the last time.
    void Pump(bool force = false);
    // How often events were processed, for tests.
    int pumps() const { return pumps_; }
    // The clock of the interval, in milliseconds; a steady clock unless a
    // test gives its own.
    using Clock = std::function<std::int64_t()>;
    void SetClock(Clock clock) { clock_ = std::move(clock); }

private:
    // Shows a box of the run without the wait cursor over it.
    template <class Show>
    void WithoutWaitCursor(Show show);

    Clock clock_;
    bool pumped_ = false;
    std::int64_t lastPump_ = 0;
    int pumps_ = 0;
    bool busy_ = false;
};

// The progress window of one run, from the scope's start to its end. Each
// phase shows its caption and counters in it; the other windows take no
// input meanwhile. The keyboard focus of the window that had it is taken
// away for the run (so that no input method commits text into a field of a
// blocked window) and given back at the end.
class RunScope {
public:
    RunScope();
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    // The innermost scope; null outside a run.
    static RunScope* Current();
    CProgressDlg& Progress() { return window_; }

    // Runs `work` on a thread of its own and processes events until it has
    // ended; what it throws is thrown here. Called on another thread than
    // the user-interface thread, it runs `work` at once.
    void Run(const std::function<void()>& work);

    // What a phase shows, as the run's thread sets it; the window takes the
    // latest values on the user-interface thread.
    struct Shown {
        unsigned phase = 0;  // counts the phases opened
        bool titleSet = false, totalSet = false, currentSet = false;
        std::string title;
        report::CountUnit unit = report::CountUnit::None;
        std::uint64_t total = 0, current = 0;
    };
    // Changes what the window shows (a new phase with `newPhase`) from any
    // thread: at once on the user-interface thread, else at the next pass of
    // its event loop.
    void Show(const std::function<void(Shown&)>& change, bool newPhase = false);

private:
    void Apply();

    CProgressDlg window_;
    QPointer<QWidget> focus_;
    RunScope* outer_;
    std::mutex lock_;
    Shown shown_;
    unsigned applied_ = 0;   // the phase the window shows
    bool posted_ = false;    // an update is on its way to the window
    std::unique_ptr<QObject> context_;  // receives the updates
};

// Runs `work`, which reads files before a run (the code page's detection),
// on a thread of its own. The program's windows stay painted meanwhile and
// take no input; work that goes on past kShowAsideAfterMs brings up the
// run's progress window, whose 中止 (Escape, close box) is then heard: false
// once `work` has ended, for the command to end there. What `work` throws
// is thrown here.
constexpr int kShowAsideAfterMs = 150;
bool RunAside(const std::function<void()>& work);

}  // namespace velta::ui
