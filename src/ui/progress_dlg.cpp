#include "ui/progress_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include "report/strings.h"

namespace velta::ui {

CProgressDlg::CProgressDlg() : Dialog(IDD_PROGRESS) {}

CProgressDlg::~CProgressDlg() { Close(); }

bool CProgressDlg::Open(framework::Dialog* owner) {
    if (!Create(owner ? owner : framework::Dialog::Active())) return false;
    CenterWindow(QApplication::activeWindow() != Window() ? QApplication::activeWindow() : nullptr);
    return true;
}

bool CProgressDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    // Set before the window is shown, when Qt takes it into its modal list.
    Window()->setWindowModality(Qt::ApplicationModal);
    stopRequested_ = false;
    // Enter stops no run by chance: only a deliberate 中止, Space on it,
    // Escape or the close box do.
    if (auto* stop = ItemAs<QPushButton>(IDC_PROGRESS_STOP)) stop->setAutoDefault(false);
    FocusItem(IDC_PROGRESS_STOP, false);
    Reset();
    return true;
}

void CProgressDlg::OnCancel() {
    stopRequested_ = true;
    EnableItem(IDC_PROGRESS_STOP, false);
}

void CProgressDlg::Reset() {
    SetCaption(Template() && Template()->caption ? Template()->caption : "");
    SetItemText(IDC_PROGRESS_CURRENT, "");
    SetItemText(IDC_PROGRESS_TOTAL, "");
    totalSet_ = false;
    total_ = current_ = 0;
    ShowBar();
}

void CProgressDlg::SetTitle(unsigned stringId) { SetCaption(report::LoadString(stringId)); }

void CProgressDlg::SetTitleText(const std::string& text) { SetCaption(text); }

void CProgressDlg::SetTotal(std::uint64_t value) {
    SetItemText(IDC_PROGRESS_TOTAL, std::to_string(value));
    total_ = value;
    totalSet_ = true;
    ShowBar();
}

void CProgressDlg::SetCurrent(std::uint64_t value) {
    SetItemText(IDC_PROGRESS_CURRENT, std::to_string(value));
    current_ = value;
    ShowBar();
}

// The bar counts in thousandths of the total: the counters are 64-bit, the
// bar's range an int.
void CProgressDlg::ShowBar() {
    auto* bar = ItemAs<QProgressBar>(IDC_PROGRESS_BAR);
    if (!bar) return;
    constexpr int kScale = 1000;
    if (!totalSet_) {
        bar->setRange(0, 0);  // busy: no total to measure against
        return;
    }
    bar->setRange(0, kScale);
    const std::uint64_t done = total_ == 0 ? kScale : current_ / total_ * kScale + current_ % total_ * kScale / total_;
    bar->setValue(static_cast<int>(done > kScale ? kScale : done));
}

void CProgressDlg::Close() { DestroyWindow(); }

CErrorDlg::CErrorDlg() : Dialog(IDD_ERROR) {}

void CErrorDlg::ShowMessage(unsigned stringId) { ShowText(report::LoadString(stringId)); }

void CErrorDlg::ShowText(const std::string& text) {
    message = text;
    DoModal();
}

bool CErrorDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    SetItemText(IDC_ERROR_TEXT, message);
    if (auto* icon = ItemAs<QLabel>(IDC_ERROR_ICON)) {
        const int size = icon->width();
        icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(size, size));
    }
    return true;
}

}  // namespace velta::ui
