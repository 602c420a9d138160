#include "ui/desktop_reporter.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QWidget>

#include "framework/dialog.h"
#include "framework/modal.h"
#include "ui/progress_dlg.h"

namespace velta::ui {

namespace {

class DesktopProgress : public report::ProgressSink {
public:
    explicit DesktopProgress(DesktopReporter& r) : reporter_(r) {}
    bool Open() {
        if (!dialog_.Open()) return false;
        reporter_.Pump(true);
        return true;
    }
    // A phase sets its caption once, right after the window opened: it is
    // shown at once, not at the next counter change.
    void SetTitle(const std::string& text) override {
        dialog_.SetTitleText(text);
        reporter_.Pump(true);
    }
    void SetTotal(std::uint32_t value) override {
        dialog_.SetTotal(value);
        reporter_.Pump();
    }
    void SetCurrent(std::uint32_t value) override {
        dialog_.SetCurrent(value);
        reporter_.Pump();
    }
    void Close() override { dialog_.Close(); }

private:
    DesktopReporter& reporter_;
    CProgressDlg dialog_;
};

}  // namespace

void DesktopReporter::MessageBox(const std::string& text, unsigned style) { framework::MessageBox(text, style); }

void DesktopReporter::ErrorDialog(const std::string& text) {
    CErrorDlg dialog;
    dialog.ShowText(text);
}

std::unique_ptr<report::ProgressSink> DesktopReporter::OpenProgress() {
    auto sink = std::make_unique<DesktopProgress>(*this);
    if (!sink->Open()) return nullptr;
    return sink;
}

void DesktopReporter::WaitCursor(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QApplication::restoreOverrideCursor();
    Pump(true);
}

void DesktopReporter::KeepAlive() { Pump(); }

void DesktopReporter::Pump(bool force) {
    if (!force && since_.isValid() && since_.elapsed() < kPumpIntervalMs) return;
    since_.start();
    ++pumps_;
    QApplication::processEvents(QEventLoop::AllEvents);
}

RunScope::RunScope() { qApp->installEventFilter(this); }

RunScope::~RunScope() { qApp->removeEventFilter(this); }

bool RunScope::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::Drop:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Close: {
        if (event->type() == QEvent::Close && !event->spontaneous()) return false;
        // The error dialog's modal loop takes input as usual.
        QWidget* modal = QApplication::activeModalWidget();
        auto* widget = qobject_cast<QWidget*>(watched);
        if (modal && widget && widget->window() == modal) {
            framework::Dialog* d = framework::Dialog::FromWindow(modal);
            if (dynamic_cast<CErrorDlg*>(d)) return false;
            if (!d) return false;  // a box of the framework's own, such as a message box
        }
        event->ignore();
        return true;
    }
    default:
        return false;
    }
}

}  // namespace velta::ui
