#include "ui/progress_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "report/strings.h"

namespace velta::ui {

namespace {

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How often a phase without counters shows its time anew.
constexpr int kElapsedTickMs = 500;

}  // namespace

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
    if (auto* bar = ItemAs<QProgressBar>(IDC_PROGRESS_BAR)) bar->setFormat(QStringLiteral("%p%"));
    FocusItem(IDC_PROGRESS_STOP, false);
    // The time of a phase without counters goes on while the phase works.
    auto* tick = new QTimer(Window());
    QObject::connect(tick, &QTimer::timeout, Window(), [this] {
        if (!totalSet_) ShowCounts();
    });
    tick->start(kElapsedTickMs);
    Reset();
    return true;
}

void CProgressDlg::OnCancel() {
    stopRequested_ = true;
    EnableItem(IDC_PROGRESS_STOP, false);
}

void CProgressDlg::Reset() {
    SetCaption(Template() && Template()->caption ? Template()->caption : "");
    unit_ = report::CountUnit::None;
    totalSet_ = false;
    total_ = current_ = 0;
    phaseStart_ = NowMs();
    ShowCounts();
}

void CProgressDlg::SetTitle(unsigned stringId) { SetTitleText(report::LoadString(stringId)); }

void CProgressDlg::SetTitleText(const std::string& text) {
    SetCaption(text);
    if (!totalSet_) ShowCounts();
}

void CProgressDlg::SetUnit(report::CountUnit unit) {
    unit_ = unit;
    if (totalSet_) ShowCounts();
}

void CProgressDlg::SetTotal(std::uint64_t value) {
    total_ = value;
    totalSet_ = true;
    ShowCounts();
}

void CProgressDlg::SetCurrent(std::uint64_t value) {
    current_ = value;
    if (totalSet_) ShowCounts();
}

CProgressDlg::CountTexts CProgressDlg::FormatCounts(report::CountUnit unit, std::uint64_t current,
                                                    std::uint64_t total) {
    using report::CountUnit;
    unsigned unitText = report::IDS_COUNT_LINES;
    std::uint64_t divisor = 1;
    switch (unit) {
    case CountUnit::Kilobytes:
        current <<= 10;
        total <<= 10;
        [[fallthrough]];
    case CountUnit::Bytes:
        // A total of five digits at most in its unit; MB above that.
        unitText = total < 100000 ? report::IDS_COUNT_BYTES
                   : total < 100000000 ? report::IDS_COUNT_KB
                                       : report::IDS_COUNT_MB;
        divisor = total < 100000 ? 1 : total < 100000000 ? 1000 : 1000000;
        break;
    case CountUnit::TensOfLines:
        current *= 10;
        total *= 10;
        break;
    case CountUnit::Groups:
        unitText = report::IDS_COUNT_GROUPS;
        break;
    case CountUnit::None:
    case CountUnit::Lines:
        break;
    }
    // The nearest whole unit; the current count never shows more than the total.
    const auto scaled = [divisor](std::uint64_t v) { return v / divisor + (v % divisor >= (divisor + 1) / 2 ? 1 : 0); };
    const std::uint64_t shownTotal = divisor == 1 ? total : scaled(total);
    const std::uint64_t shownCurrent = std::min(divisor == 1 ? current : scaled(current), shownTotal);
    return {report::GroupedNumber(shownCurrent), report::FormatMessage(unitText, report::GroupedNumber(shownTotal))};
}

std::string CProgressDlg::FormatElapsed(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const std::int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    char text[32];
    if (h > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                      static_cast<long long>(s));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(m), static_cast<long long>(s));
    return text;
}

std::int64_t CProgressDlg::ElapsedSeconds() const { return (NowMs() - phaseStart_) / 1000; }

// The bar counts in thousandths of the total: the counters are 64-bit, the
// bar's range an int. A count of groups names the group being merged: the
// groups before it are done.
void CProgressDlg::ShowCounts() {
    auto* bar = ItemAs<QProgressBar>(IDC_PROGRESS_BAR);
    if (!totalSet_) {
        const QWidget* w = Window();
        SetItemText(IDC_PROGRESS_CURRENT, w ? w->windowTitle().toStdString() : std::string());
        if (QWidget* slash = Item(IDC_PROGRESS_SLASH)) slash->setVisible(false);
        SetItemText(IDC_PROGRESS_TOTAL, report::FormatMessage(report::IDS_PROGRESS_ELAPSED,
                                                              FormatElapsed(ElapsedSeconds())));
        if (bar) {
            bar->setRange(0, 0);  // busy: no total to measure against
            bar->setTextVisible(false);
        }
        return;
    }
    const CountTexts texts = FormatCounts(unit_, current_, total_);
    SetItemText(IDC_PROGRESS_CURRENT, texts.current);
    if (QWidget* slash = Item(IDC_PROGRESS_SLASH)) slash->setVisible(true);
    SetItemText(IDC_PROGRESS_TOTAL, texts.total);
    if (!bar) return;
    constexpr int kScale = 1000;
    std::uint64_t done = current_;
    if (unit_ == report::CountUnit::Groups && done > 0) --done;
    bar->setRange(0, kScale);
    const std::uint64_t part = total_ == 0 ? kScale : done / total_ * kScale + done % total_ * kScale / total_;
    bar->setValue(static_cast<int>(part > kScale ? kScale : part));
    bar->setTextVisible(true);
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
