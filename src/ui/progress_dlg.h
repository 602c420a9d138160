// The progress window of a run (each phase shows its caption and counters
// in it) with the button that stops the run, and the error dialog of a
// failure inside a run: the desktop program's side of the reporting
// interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "framework/dialog.h"
#include "report/reporter.h"
#include "report/resource_ids.h"

namespace velta::ui {

// A small window without a modal loop of its own: the caption names the
// phase; the current count stands above the "/", the total with its unit
// below, both with their digits grouped ("12,345,678" over "60,000,000 行";
// bytes in KB or MB once the total is large), and the bar shows the current
// count over the total with its percentage. A phase that sets no total shows
// its name and the time it has taken instead, over a busy bar. 中止, Escape
// and the close box ask to stop the run. The window is application-modal:
// while it is up, the program's other windows take no input.
class CProgressDlg : public framework::Dialog {
public:
    CProgressDlg();
    ~CProgressDlg() override;

    // Makes the window, centred over the active window.
    bool Open(framework::Dialog* owner = nullptr);
    // The window as a new phase finds it: the template's caption, no
    // counters, the bar busy, the phase's clock from now.
    void Reset();
    void SetTitle(unsigned stringId);
    void SetTitleText(const std::string& text);
    // The unit of the counters; set before the total.
    void SetUnit(report::CountUnit unit);
    void SetTotal(std::uint64_t value);
    void SetCurrent(std::uint64_t value);
    void Close();
    // True once 中止 was pressed (or Escape, or the close box).
    bool StopRequested() const { return stopRequested_; }

    // The texts of a phase's counters in `unit`: the current count and the
    // total with the unit. Bytes are shown as bytes, KB or MB by the size of
    // the total; a count in tens of lines as lines.
    struct CountTexts {
        std::string current, total;
    };
    static CountTexts FormatCounts(report::CountUnit unit, std::uint64_t current, std::uint64_t total);
    // A time in whole seconds as "m:ss" ("h:mm:ss" from an hour on).
    static std::string FormatElapsed(std::int64_t seconds);

protected:
    bool OnInitDialog() override;
    void OnCancel() override;

private:
    void ShowCounts();
    std::int64_t ElapsedSeconds() const;
    report::CountUnit unit_ = report::CountUnit::None;
    std::uint64_t total_ = 0, current_ = 0;
    bool totalSet_ = false;
    std::int64_t phaseStart_ = 0;  // steady clock, milliseconds
    std::atomic<bool> stopRequested_{false};
};

// The modal error box: the system's error icon and `message`.
class CErrorDlg : public framework::Dialog {
public:
    CErrorDlg();

    std::string message;

    // Loads the string into `message` and runs the dialog.
    void ShowMessage(unsigned stringId);
    void ShowText(const std::string& text);

protected:
    bool OnInitDialog() override;
};

}  // namespace velta::ui
