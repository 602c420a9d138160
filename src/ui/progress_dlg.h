// The progress window of a run (each phase shows its caption and counters
// in it) with the button that stops the run, and the error dialog of a
// failure inside a run: the desktop program's side of the reporting
// interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "framework/dialog.h"

namespace velta::ui {

// A small window without a modal loop of its own: the caption names the
// phase, the current count stands above the "/", the total below it; a
// counter never set stays empty. The bar shows the current count over the
// total, or that work goes on while the phase sets no total. 中止, Escape
// and the close box ask to stop the run. The window is application-modal:
// while it is up, the program's other windows take no input.
class CProgressDlg : public framework::Dialog {
public:
    CProgressDlg();
    ~CProgressDlg() override;

    // Makes the window, centred over the active window.
    bool Open(framework::Dialog* owner = nullptr);
    // The window as a new phase finds it: the template's caption, both
    // counters empty, the bar busy.
    void Reset();
    void SetTitle(unsigned stringId);
    void SetTitleText(const std::string& text);
    void SetTotal(std::uint64_t value);
    void SetCurrent(std::uint64_t value);
    void Close();
    // True once 中止 was pressed (or Escape, or the close box).
    bool StopRequested() const { return stopRequested_; }

protected:
    bool OnInitDialog() override;
    void OnCancel() override;

private:
    void ShowBar();
    std::uint64_t total_ = 0, current_ = 0;
    bool totalSet_ = false;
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

enum : int {
    IDD_PROGRESS = 601,
    IDC_PROGRESS_CURRENT = 401,
    IDC_PROGRESS_TOTAL = 402,
    IDC_PROGRESS_BAR = 403,
    IDC_PROGRESS_STOP = 2,
    IDD_ERROR = 133,
    IDC_ERROR_ICON = 1012,
    IDC_ERROR_TEXT = 411,
};

}  // namespace velta::ui
