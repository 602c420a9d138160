// How the tools and the pipeline talk to the user: message boxes for wrong
// input, the error dialog for failures inside a run, one progress window per
// phase, and the nesting wait cursor.
//
// The front end (desktop program, command line, tests) installs its Reporter;
// the tools reach it through Current().
//
// A person may stop a run from the front end (StopRequested). The tools then
// leave at their next stop point (a counter change, a new caption, a
// KeepAlive) by RunStopped, which the pipeline takes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace velta::report {

// Thrown at a stop point once the front end has been asked to stop the run.
// It is no failure: no tool reports it, and it is not a std::exception, so
// that no handler of failures takes it. The tools release what they opened
// on the way out; the pipeline removes the run's files as an interrupt does.
struct RunStopped {};

// Message box styles: an OK box, or a question with Yes and No buttons.
enum : unsigned { MB_OK = 0x00, MB_YESNO = 0x04, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30 };

// What a phase's counters count: bytes of input (Kilobytes: units of 1024
// bytes), lines (TensOfLines: units of ten lines), or the groups of runs
// that the sort merges, the current count naming the group being merged
// (from 1). None until the phase sets its total.
enum class CountUnit { None, Bytes, Kilobytes, Lines, TensOfLines, Groups };

// The front end's side of one progress window.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void SetTitle(const std::string& text) = 0;
    // The unit of the counters, set before the total.
    virtual void SetUnit(CountUnit) {}
    virtual void SetTotal(std::uint64_t value) = 0;
    virtual void SetCurrent(std::uint64_t value) = 0;
    virtual void Close() = 0;
};

class Reporter {
public:
    virtual ~Reporter() = default;
    // Wrong input, before anything was written.
    virtual void MessageBox(const std::string& text, unsigned style) = 0;
    // A failure inside a run; returns when the user has closed the dialog.
    virtual void ErrorDialog(const std::string& text) = 0;
    // A new progress window, shown with the caption "読み込み中" and empty
    // counters; null when none can be shown (the work goes on without one).
    virtual std::unique_ptr<ProgressSink> OpenProgress() = 0;
    virtual void WaitCursor(bool busy) = 0;
    // Called at intervals by long phases that set no counter, so that a front
    // end whose windows must stay painted gets a chance to do so. Cheap.
    // The tools call it inside their guarded parts (tools/guard.h): it must
    // not touch their mapped files nor start work of its own, and must not
    // throw.
    virtual void KeepAlive() {}
    // True once the person running the program has asked to stop the run.
    // Cheap; asked at every stop point, on whichever thread does the work.
    virtual bool StopRequested() { return false; }
};

// The installed reporter; a silent one when none is installed.
Reporter& Current();
// Installs `reporter` (null: the silent one) and returns the previous one.
Reporter* Install(Reporter* reporter);

class ScopedReporter {
public:
    explicit ScopedReporter(Reporter* r) : previous_(Install(r)) {}
    ~ScopedReporter() { Install(previous_); }
    ScopedReporter(const ScopedReporter&) = delete;
    ScopedReporter& operator=(const ScopedReporter&) = delete;

private:
    Reporter* previous_;
};

// Shows a message box with a catalogue text.
void ShowMessage(const std::string& text, unsigned style);
// Shows the error dialog with the text of a string id.
void ShowError(unsigned messageId);
void ShowErrorText(const std::string& text);
// The number of failures shown through ShowError and ShowErrorText since the
// program started. A caller that compares it before and after a piece of
// work learns whether the work reported a failure.
unsigned long FailuresShown();
// Current().KeepAlive(), then a stop point.
void KeepAlive();
// Throws RunStopped when the front end has been asked to stop the run.
void StopPoint();

// The progress window of one phase: opened by Open, closed by Close or at the
// latest by the destructor, also when the phase is left by an exception.
// SetTitle and SetCurrent are stop points.
class ProgressWindow {
public:
    ProgressWindow() = default;
    ~ProgressWindow() { Close(); }
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    void Open();
    void SetTitle(unsigned stringId);
    // The total of the phase's counters, in `unit`.
    void SetTotal(std::uint64_t value, CountUnit unit);
    void SetCurrent(std::uint64_t value);
    void Close();
    bool IsOpen() const { return sink_ != nullptr; }

private:
    std::unique_ptr<ProgressSink> sink_;
};

// The wait cursor. Begins and ends nest: the cursor is busy until every begin
// has had its end.
void BeginWaitCursor();
void EndWaitCursor();
int WaitCursorDepth();

class WaitCursor {
public:
    WaitCursor() { BeginWaitCursor(); }
    ~WaitCursor() { EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace velta::report
