#include "ui/desktop_reporter.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

#include <chrono>

#include "framework/modal.h"

namespace velta::ui {

namespace {

RunScope* g_scope = nullptr;

// One phase: the run's window, or a window of the phase's own outside a run.
class DesktopProgress : public report::ProgressSink {
public:
    explicit DesktopProgress(DesktopReporter& r) : reporter_(r) {}
    bool Open() {
        if (RunScope* scope = RunScope::Current()) {
            window_ = &scope->Progress();
            if (!window_->HasWindow()) return false;
            window_->Reset();
        } else {
            own_ = std::make_unique<CProgressDlg>();
            if (!own_->Open()) return false;
            window_ = own_.get();
        }
        reporter_.Pump(true);
        return true;
    }
    // A phase sets its caption once, right after it began: it is shown at
    // once, not at the next counter change.
    void SetTitle(const std::string& text) override {
        window_->SetTitleText(text);
        reporter_.Pump(true);
    }
    void SetTotal(std::uint64_t value) override {
        window_->SetTotal(value);
        reporter_.Pump();
    }
    void SetCurrent(std::uint64_t value) override {
        window_->SetCurrent(value);
        reporter_.Pump();
    }
    // The run's window stays up until the run ends.
    void Close() override {
        if (own_) own_->Close();
    }

private:
    DesktopReporter& reporter_;
    CProgressDlg* window_ = nullptr;
    std::unique_ptr<CProgressDlg> own_;
};

}  // namespace

template <class Show>
void DesktopReporter::WithoutWaitCursor(Show show) {
    if (busy_) QApplication::restoreOverrideCursor();
    show();
    if (busy_) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // The run's window takes the keyboard again, not the blocked window
    // below it that the window manager may have activated.
    if (RunScope* scope = RunScope::Current())
        if (QWidget* w = scope->Progress().Window()) w->activateWindow();
}

void DesktopReporter::MessageBox(const std::string& text, unsigned style) {
    WithoutWaitCursor([&] { framework::MessageBox(text, style); });
}

void DesktopReporter::ErrorDialog(const std::string& text) {
    WithoutWaitCursor([&] {
        CErrorDlg dialog;
        dialog.ShowText(text);
    });
}

std::unique_ptr<report::ProgressSink> DesktopReporter::OpenProgress() {
    auto sink = std::make_unique<DesktopProgress>(*this);
    if (!sink->Open()) return nullptr;
    return sink;
}

void DesktopReporter::WaitCursor(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QApplication::restoreOverrideCursor();
    Pump(true);
}

void DesktopReporter::KeepAlive() { Pump(); }

bool DesktopReporter::StopRequested() {
    RunScope* scope = RunScope::Current();
    return scope && scope->Progress().StopRequested();
}

void DesktopReporter::Pump(bool force) {
    const std::int64_t now =
        clock_ ? clock_()
               : std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                     .count();
    if (!force && pumped_ && now - lastPump_ < kPumpIntervalMs) return;
    pumped_ = true;
    lastPump_ = now;
    ++pumps_;
    QApplication::processEvents(QEventLoop::AllEvents);
}

RunScope::RunScope() : outer_(g_scope) {
    focus_ = QApplication::focusWidget();
    if (focus_) focus_->clearFocus();
    if (window_.Open()) window_.Window()->activateWindow();
    g_scope = this;
}

RunScope::~RunScope() {
    g_scope = outer_;
    QPointer<QWidget> owner = window_.Window() ? window_.Window()->parentWidget() : nullptr;
    window_.Close();
    if (focus_) focus_->setFocus(Qt::OtherFocusReason);
    // A window manager that gave the keyboard back to the blocked window
    // while the run's window was up saw Qt pass it on to the modal window;
    // with that gone, no window would be active. The owner asks for it.
    if (owner) owner->window()->activateWindow();
}

RunScope* RunScope::Current() { return g_scope; }

}  // namespace velta::ui
