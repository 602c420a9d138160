// The progress window of one phase of a tool, and the error dialog of a
// failure inside a run: the desktop program's side of the reporting
// interface.
#pragma once

#include <cstdint>
#include <string>

#include "framework/dialog.h"

namespace velta::ui {

// A small window without a modal loop of its own: the caption names the
// phase, the current count stands above the "/", the total below it; a
// counter never set stays empty. It is application-modal: while it is up,
// the program's other windows take no input.
class CProgressDlg : public framework::Dialog {
public:
    CProgressDlg();
    ~CProgressDlg() override;

    // Makes the window, centred over the active window.
    bool Open(framework::Dialog* owner = nullptr);
    // The window as a new phase finds it: the template's caption, both
    // counters empty.
    void Reset();
    void SetTitle(unsigned stringId);
    void SetTitleText(const std::string& text);
    void SetTotal(std::uint32_t value);
    void SetCurrent(std::uint32_t value);
    void Close();

protected:
    bool OnInitDialog() override;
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
    IDD_ERROR = 133,
    IDC_ERROR_ICON = 1012,
    IDC_ERROR_TEXT = 411,
};

}  // namespace velta::ui
