// A reporter that records what it is asked to show, for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/reporter.h"

namespace velta::report {

struct Event {
    enum Kind { Message, Error, Open, Title, Total, Current, Close, WaitBegin, WaitEnd };
    Kind kind;
    std::string text;        // Message, Error, Title
    unsigned style = 0;      // Message
    std::uint64_t value = 0; // Total, Current
    int window = 0;          // which progress window (1, 2, ... in order of opening)
};

class RecordingReporter : public Reporter {
public:
    void MessageBox(const std::string& text, unsigned style) override;
    void ErrorDialog(const std::string& text) override;
    std::unique_ptr<ProgressSink> OpenProgress() override;
    void WaitCursor(bool busy) override;

    std::vector<Event> events;

    // Texts of the error dialogs and message boxes, in order.
    std::vector<std::string> Errors() const;
    std::vector<std::string> Messages() const;
    // Captions of the windows in order; a window that never got a title
    // shows "読み込み中".
    std::vector<std::string> Titles() const;
    // Values of the events of `kind` (Total or Current) of every window, for
    // runs whose counters stay below 4 Gi (the events hold the whole values).
    std::vector<std::uint32_t> Values(Event::Kind kind) const;
    int WindowsOpened() const { return windows_; }
    // Number of windows opened and not closed.
    int WindowsOpen() const;
    void Clear();

    // When set, OpenProgress yields null, as a front end that cannot make
    // the window would.
    bool refuseProgress = false;

private:
    int windows_ = 0;
};

}  // namespace velta::report
