#include "ui/desktop_reporter.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "framework/modal.h"

namespace velta::ui {

namespace {

RunScope* g_scope = nullptr;

bool OnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Runs `f` on the user-interface thread and waits until it has returned.
template <class F>
void OnUiThreadAndWait(F f) {
    if (OnUiThread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::BlockingQueuedConnection);
}

// One phase: the run's window, or outside a run a window of the phase's own
// (on the user-interface thread only).
class DesktopProgress : public report::ProgressSink {
public:
    explicit DesktopProgress(DesktopReporter& r) : reporter_(r) {}
    bool Open() {
        if (RunScope* scope = RunScope::Current()) {
            if (OnUiThread() && !scope->Progress().HasWindow()) return false;
            scope_ = scope;
            scope_->Show([](RunScope::Shown&) {}, true);
        } else {
            if (!OnUiThread()) return false;
            own_ = std::make_unique<CProgressDlg>();
            if (!own_->Open()) return false;
        }
        reporter_.Pump(true);
        return true;
    }
    // A phase sets its caption once, right after it began: it is shown at
    // once, not at the next counter change.
    void SetTitle(const std::string& text) override {
        if (scope_)
            scope_->Show([&](RunScope::Shown& s) {
                s.title = text;
                s.titleSet = true;
            });
        else
            own_->SetTitleText(text);
        reporter_.Pump(true);
    }
    void SetUnit(report::CountUnit unit) override {
        if (scope_)
            scope_->Show([&](RunScope::Shown& s) { s.unit = unit; });
        else
            own_->SetUnit(unit);
    }
    void SetTotal(std::uint64_t value) override {
        if (scope_)
            scope_->Show([&](RunScope::Shown& s) {
                s.total = value;
                s.totalSet = true;
            });
        else
            own_->SetTotal(value);
        reporter_.Pump();
    }
    void SetCurrent(std::uint64_t value) override {
        if (scope_)
            scope_->Show([&](RunScope::Shown& s) {
                s.current = value;
                s.currentSet = true;
            });
        else
            own_->SetCurrent(value);
        reporter_.Pump();
    }
    // The run's window stays up until the run ends.
    void Close() override {
        if (own_) own_->Close();
    }

private:
    DesktopReporter& reporter_;
    RunScope* scope_ = nullptr;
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
    OnUiThreadAndWait([&] { WithoutWaitCursor([&] { framework::MessageBox(text, style); }); });
}

void DesktopReporter::ErrorDialog(const std::string& text) {
    OnUiThreadAndWait([&] {
        WithoutWaitCursor([&] {
            CErrorDlg dialog;
            dialog.ShowText(text);
        });
    });
}

std::unique_ptr<report::ProgressSink> DesktopReporter::OpenProgress() {
    auto sink = std::make_unique<DesktopProgress>(*this);
    if (!sink->Open()) return nullptr;
    return sink;
}

void DesktopReporter::WaitCursor(bool busy) {
    if (!OnUiThread()) {
        // In the order of the run's other calls to the user-interface thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [this, busy] { WaitCursor(busy); },
                                  Qt::QueuedConnection);
        return;
    }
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
    // The run's own thread has nothing to process: the user-interface
    // thread runs its event loop meanwhile.
    if (!OnUiThread()) return;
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

RunScope::RunScope() : outer_(g_scope), context_(std::make_unique<QObject>()) {
    focus_ = QApplication::focusWidget();
    if (focus_) focus_->clearFocus();
    if (window_.Open()) window_.Window()->activateWindow();
    g_scope = this;
}

RunScope::~RunScope() {
    g_scope = outer_;
    context_.reset();  // with the updates still on their way
    QPointer<QWidget> owner = window_.Window() ? window_.Window()->parentWidget() : nullptr;
    window_.Close();
    if (focus_) focus_->setFocus(Qt::OtherFocusReason);
    // A window manager that gave the keyboard back to the blocked window
    // while the run's window was up saw Qt pass it on to the modal window;
    // with that gone, no window would be active. The owner asks for it.
    if (owner) owner->window()->activateWindow();
}

RunScope* RunScope::Current() { return g_scope; }

namespace {

// Starts `work` on `thread`, which keeps what it throws in `error` and, once
// it has ended, sets `ended` and quits `loop` from this thread's event loop.
// False when no thread could be had (nothing was started).
bool StartAside(const std::function<void()>& work, QEventLoop& loop, bool& ended, std::exception_ptr& error,
                std::thread& thread) {
    try {
        thread = std::thread([&work, &loop, &ended, &error] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            QMetaObject::invokeMethod(&loop, [&loop, &ended] {
                ended = true;
                loop.quit();
            }, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace

void RunScope::Run(const std::function<void()>& work) {
    if (!OnUiThread()) {
        work();
        return;
    }
    QEventLoop loop;
    // Set here once the run's last call has come: the calls it sent before
    // (counters, cursor) have all been taken then.
    bool ended = false;
    std::exception_ptr error;
    std::thread thread;
    if (!StartAside(work, loop, ended, error, thread)) {
        // No thread to be had: the run works here, as without one.
        work();
        return;
    }
    // Another hand may end the loop early (the application's exit): the
    // run's thread is waited for, processing events, all the same, since it
    // may wait for a box on this thread.
    while (!ended) loop.exec();
    thread.join();
    if (error) std::rethrow_exception(error);
}

bool RunAside(const std::function<void()>& work) {
    if (!OnUiThread()) {
        work();
        return true;
    }
    QEventLoop loop;
    bool ended = false;  // as in RunScope::Run
    std::exception_ptr error;
    std::thread thread;
    if (!StartAside(work, loop, ended, error, thread)) {
        work();
        return true;
    }
    // Input waits until the work has ended or its window is up.
    QTimer::singleShot(kShowAsideAfterMs, &loop, [&loop] { loop.quit(); });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    bool stopped = false;
    if (!ended) {
        RunScope scope;
        while (!ended) loop.exec();
        stopped = scope.Progress().StopRequested();
    }
    thread.join();
    if (error) std::rethrow_exception(error);
    return !stopped;
}

void RunScope::Show(const std::function<void(Shown&)>& change, bool newPhase) {
    const bool here = OnUiThread();
    bool post = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (newPhase) {
            const unsigned phase = shown_.phase + 1;
            shown_ = Shown();
            shown_.phase = phase;
        }
        change(shown_);
        if (!here && !posted_) post = posted_ = true;
    }
    if (here)
        Apply();
    else if (post)
        QMetaObject::invokeMethod(context_.get(), [this] { Apply(); }, Qt::QueuedConnection);
}

void RunScope::Apply() {
    Shown s;
    {
        std::lock_guard<std::mutex> hold(lock_);
        s = shown_;
        posted_ = false;
    }
    if (!window_.HasWindow()) return;
    if (s.phase != applied_) {
        window_.Reset();
        applied_ = s.phase;
    }
    if (s.titleSet) window_.SetTitleText(s.title);
    window_.SetUnit(s.unit);
    if (s.totalSet) window_.SetTotal(s.total);
    if (s.currentSet) window_.SetCurrent(s.current);
}

}  // namespace velta::ui
