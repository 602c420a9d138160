/*
 * Passes what the program has to tell the user to the reporter installed at the moment of the
 * call, or to one that shows nothing. A ProgressWindow keeps the sink it got in Open, so a
 * reporter installed later does not receive that window's counters. The failure count and the wait
 * depth carry over when the reporter changes.
 */
#include "report/reporter.h"

#include <atomic>

#include "report/strings.h"

namespace velta::report {

namespace {

class SilentReporter : public Reporter {
public:
    void MessageBox(const std::string&, unsigned) override {}
    void ErrorDialog(const std::string&) override {}
    std::unique_ptr<ProgressSink> OpenProgress() override { return nullptr; }
    void WaitCursor(bool) override {}
};

SilentReporter g_silent;
Reporter* g_current = nullptr;
int g_waitDepth = 0;
std::atomic<unsigned long> g_failures{0};

}  // namespace

Reporter& Current() { return g_current ? *g_current : g_silent; }

Reporter* Install(Reporter* reporter) {
    Reporter* previous = g_current;
    g_current = reporter;
    return previous;
}

void ShowMessage(const std::string& text, unsigned style) { Current().MessageBox(text, style); }
void ShowError(unsigned messageId) { ShowErrorText(LoadString(messageId)); }
void ShowErrorText(const std::string& text) {
    // Counted first: the failure stands even if showing it throws.
    g_failures.fetch_add(1, std::memory_order_relaxed);
    Current().ErrorDialog(text);
}
unsigned long FailuresShown() { return g_failures.load(std::memory_order_relaxed); }
void KeepAlive() {
    Current().KeepAlive();
    StopPoint();
}

void StopPoint() {
    if (Current().StopRequested()) throw RunStopped{};
}

void ProgressWindow::Open() {
    // A window still open is closed first; assigning over sink_ would drop it without calling its
    // Close.
    Close();
    sink_ = Current().OpenProgress();
}

void ProgressWindow::SetTitle(unsigned stringId) {
    if (sink_) sink_->SetTitle(LoadString(stringId));
    // Outside the test for a sink, so that a run can be stopped even when no window is shown.
    StopPoint();
}

void ProgressWindow::SetTotal(std::uint64_t value, CountUnit unit) {
    if (!sink_) return;
    sink_->SetUnit(unit);
    sink_->SetTotal(value);
}

void ProgressWindow::SetCurrent(std::uint64_t value) {
    if (sink_) sink_->SetCurrent(value);
    StopPoint();
}

void ProgressWindow::Close() {
    if (sink_) {
        sink_->Close();
        sink_.reset();
    }
}

void BeginWaitCursor() {
    // Begin, begin, end, end takes the depth through 1, 2, 1, 0; the reporter hears of the first
    // and the last.
    if (g_waitDepth++ == 0) Current().WaitCursor(true);
}

void EndWaitCursor() {
    if (g_waitDepth == 0) return;
    if (--g_waitDepth == 0) Current().WaitCursor(false);
}

int WaitCursorDepth() { return g_waitDepth; }

}  // namespace velta::report
