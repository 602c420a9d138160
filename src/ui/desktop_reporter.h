// The reporting interface of the desktop program: message boxes, the error
// dialog, one progress window per phase and the wait cursor.
//
// A run works on the user-interface thread and takes no input, yet its
// windows must appear and repaint and the desktop must see the program
// answer: the reporter processes pending events when a progress window opens
// and, at most every kPumpInterval, when a counter changes or a long phase
// calls KeepAlive. While a run is on (RunScope), user input and close
// requests from the window manager are dropped, except in the error dialog,
// whose modal loop is the one time a run takes input.
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include "report/reporter.h"

namespace velta::ui {

class DesktopReporter : public report::Reporter {
public:
    static constexpr int kPumpIntervalMs = 40;

    void MessageBox(const std::string& text, unsigned style) override;
    void ErrorDialog(const std::string& text) override;
    std::unique_ptr<report::ProgressSink> OpenProgress() override;
    void WaitCursor(bool busy) override;
    void KeepAlive() override;

    // Processes the pending events now (force) or when the interval has
    // passed since the last time.
    void Pump(bool force = false);
    // How often events were processed, for tests.
    int pumps() const { return pumps_; }

private:
    QElapsedTimer since_;
    int pumps_ = 0;
};

// Drops user input and close requests from the window manager for as long
// as it lives, except in the error dialog and the framework's own boxes.
class RunScope : public QObject {
public:
    RunScope();
    ~RunScope() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace velta::ui
