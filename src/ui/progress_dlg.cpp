#include "ui/progress_dlg.h"

#include <QApplication>
#include <QLabel>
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
    return true;
}

void CProgressDlg::Reset() {
    SetCaption(Template() && Template()->caption ? Template()->caption : "");
    SetItemText(IDC_PROGRESS_CURRENT, "");
    SetItemText(IDC_PROGRESS_TOTAL, "");
}

void CProgressDlg::SetTitle(unsigned stringId) { SetCaption(report::LoadString(stringId)); }

void CProgressDlg::SetTitleText(const std::string& text) { SetCaption(text); }

void CProgressDlg::SetTotal(std::uint32_t value) { SetItemText(IDC_PROGRESS_TOTAL, std::to_string(value)); }

void CProgressDlg::SetCurrent(std::uint32_t value) { SetItemText(IDC_PROGRESS_CURRENT, std::to_string(value)); }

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
