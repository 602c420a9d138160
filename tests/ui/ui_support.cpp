/*
 * Drives and observes the program's windows from tests, then starts the test program itself.
 * Recorders take the place of modal boxes and of the opener of file URLs: they log each request
 * and answer it from queues that the test fills beforehand. Input helpers send clicks, keys, drops
 * and committed text either straight to a widget or through the dialog's QWindow. For code that
 * blocks in its own event loop, a timer-driven step acts from inside that loop, while a gate can
 * park a worker thread at a chosen phase. Hooks and handlers are installed in constructors and
 * taken out in destructors, so the lifetime of these objects decides what is intercepted.
 */
#include "ui_support.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMimeData>
#include <QTextLayout>
#include <QThread>
#include <QUrl>
#include <QLineEdit>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <QPlainTextEdit>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "framework/app.h"
#include "support/testutil.h"
#include "ui/progress_dlg.h"

namespace velta::test {

// Qt invokes the handler by the slot name "open", so renaming the slot breaks this without a
// compile error. Only the file scheme is captured.
UrlRecorder::UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }

UrlRecorder::~UrlRecorder() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

ModalRecorder::ModalRecorder() : previous_(framework::InstallModalHook(this)) {}

// Puts back the hook found at construction, so nested recorders must be destroyed in reverse order
// of creation.
ModalRecorder::~ModalRecorder() { framework::InstallModalHook(previous_); }

std::vector<std::string> ModalRecorder::MessageTexts() const {
    std::vector<std::string> texts;
    for (const Box& b : messages) texts.push_back(b.text);
    return texts;
}

int ModalRecorder::MessageBox(const std::string& text, unsigned style) {
    messages.push_back({text, style});
    if (messageAnswers.empty()) return framework::IDOK;
    const int answer = messageAnswers.front();
    messageAnswers.pop_front();
    return answer;
}

bool ModalRecorder::FileDialog(const framework::FileDialogRequest& request, std::string& chosen) {
    fileRequests.push_back(request);
    if (fileAnswers.empty()) return false;
    std::optional<std::string> answer = fileAnswers.front();
    fileAnswers.pop_front();
    // A queued nullopt is used up like any other answer and leaves `chosen` untouched, just as an
    // empty queue does.
    if (!answer) return false;
    chosen = *answer;
    return true;
}

int ModalRecorder::PopupMenu(int menuId, const QPoint&) {
    menus.push_back(menuId);
    if (menuAnswers.empty()) return 0;
    int answer = menuAnswers.front();
    menuAnswers.pop_front();
    return answer;
}

bool ModalRecorder::Help(unsigned context) {
    helps.push_back(context);
    // True reports the request as dealt with here; false lets the real help window open.
    return !realHelp;
}

void ModalRecorder::Modal(framework::Dialog& dialog) {
    modals.push_back(dialog.TemplateId());
    // The text is read before the dialog is ended or handed to a handler, either of which could
    // change it.
    if (dialog.TemplateId() == IDD_ERROR) errors.push_back(dialog.GetItemText(IDC_ERROR_TEXT));
    if (onModal.empty()) {
        dialog.EndDialog(dialog.TemplateId() == IDD_ERROR ? framework::IDOK : framework::IDCANCEL);
        return;
    }
    // The handler leaves the queue before it runs, because it may open another modal dialog, which
    // enters this method again and must find the next handler at the front.
    auto handler = std::move(onModal.front());
    onModal.pop_front();
    handler(dialog);
}

int WidestLine(QLabel* label) {
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    const int width = label->contentsRect().width();
    int widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The natural width can exceed the width set for the line when a single word does not fit.
        // Rounding up keeps a fraction of a pixel from being lost: 80.2 counts as 81.
        widest = std::max(widest, static_cast<int>(std::ceil(line.naturalTextWidth())));
    }
    layout.endLayout();
    return widest;
}

void DropUrls(QWidget* target, const QList<QUrl>& urls) {
    EXPECT_TRUE(DropUrlsOffering(target, urls, Qt::CopyAction).entered);
}

DropAnswer DropUrlsOffering(QWidget* target, const QList<QUrl>& urls, Qt::DropActions actions) {
    DropAnswer answer;
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(3, 3), actions, &data, Qt::LeftButton, Qt::NoModifier);
    // Starting from ignored means that an accepted event was accepted by the target's own
    // handling.
    enter.ignore();
    QApplication::sendEvent(target, &enter);
    answer.entered = enter.isAccepted();
    // A target that refuses the drag gets no drop, so `dropped` stays false and `action` stays
    // IgnoreAction.
    if (!answer.entered) return answer;
    QDropEvent drop(QPointF(3, 3), actions, &data, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QApplication::sendEvent(target, &drop);
    answer.dropped = drop.isAccepted();
    answer.action = drop.dropAction();
    return answer;
}

void Click(framework::Dialog& dialog, int id) {
    QWidget* w = dialog.Item(id);
    ASSERT_NE(w, nullptr) << "no control " << id;
    ASSERT_TRUE(w->isVisible()) << "control " << id << " is not shown";
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(6, w->height() / 2));
}

void Type(framework::Dialog& dialog, int id, const std::string& text) {
    QWidget* w = dialog.Item(id);
    ASSERT_NE(w, nullptr) << "no control " << id;
    w->setFocus();
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->clear();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) p->clear();
    for (QChar ch : QString::fromStdString(text)) {
        // Characters beyond ASCII have no key code to send here, so they travel as the text of an
        // unknown key.
        if (ch.unicode() < 0x80)
            QTest::keyClick(w, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

void Key(framework::Dialog& dialog, int id, int key, int modifiers) {
    QWidget* w = id == 0 ? dialog.Window() : dialog.Item(id);
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
}

void RightClickOnDialog(framework::Dialog& d) {
    QWidget* w = d.Window();
    const QPoint at(w->width() / 2 + 20, 4);
    // In a dialog 400 wide the point is (220, 4); a layout that puts a control there fails the
    // test here.
    ASSERT_EQ(w->childAt(at), nullptr) << "the point is over a control";
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &event);
}

void ClickWindow(framework::Dialog& dialog, int id) {
    QWidget* w = dialog.Item(id);
    ASSERT_NE(w, nullptr) << "no control " << id;
    QWindow* window = dialog.Window() ? dialog.Window()->windowHandle() : nullptr;
    ASSERT_NE(window, nullptr) << "the dialog has no window";
    // The window expects its own coordinates: a control at (10, 20) sized 81 by 21 has its centre
    // at (40, 10) and is clicked at (50, 30).
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, w->mapTo(dialog.Window(), w->rect().center()));
}

void KeyWindow(framework::Dialog& dialog, int key, int modifiers) {
    QWindow* window = dialog.Window() ? dialog.Window()->windowHandle() : nullptr;
    ASSERT_NE(window, nullptr) << "the dialog has no window";
    QTest::keyClick(window, static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
}

void TypeWindow(framework::Dialog& dialog, const std::string& text) {
    // Qt's key codes for letters are those of the capitals, so 'a' is sent as 0x41, Key_A, without
    // Shift.
    for (char c : text) KeyWindow(dialog, QChar::fromLatin1(c).toUpper().unicode());
}

void CommitText(const std::string& text) {
    QObject* target = QGuiApplication::focusObject();
    if (!target) return;
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromStdString(text));
    QCoreApplication::sendEvent(target, &commit);
}

WindowDriver::WindowDriver(std::function<bool()> step) : step_(std::move(step)), context_(new QObject) {
    // Timers and lambdas hang on `context_`, so deleting it in the destructor cancels whatever is
    // still pending before the members they use are gone.
    watchdog_ = new QTimer(context_);
    watchdog_->setSingleShot(true);
    watchdog_->setInterval(kWatchdogMs);
    QObject::connect(watchdog_, &QTimer::timeout, context_, [this] {
        timedOut_ = true;
        // A timeout also sets `done_`, which stops the passes; check timedOut() to tell it from a
        // step that finished.
        done_ = true;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->isModal()) d->done(QDialog::Rejected);
        // A window that cannot even be ended so leaves no way on.
        QTimer::singleShot(kWatchdogMs / 6, context_, [] {
            ADD_FAILURE() << "a modal window ignored its end; the test program stops here";
            // _Exit does not flush the standard streams, so the failure message could be lost
            // without this.
            std::fflush(nullptr);
            std::_Exit(1);
        });
    });
    watchdog_->start();
    Schedule();
}

WindowDriver::~WindowDriver() { delete context_; }

// Each pass is a timer of its own, armed before the step runs: a timer does
// not fire again while its own handler runs, so a step that starts a modal
// loop would otherwise never be entered inside it.
void WindowDriver::Schedule() {
    QTimer::singleShot(0, context_, [this] {
        if (done_) return;
        Schedule();
        if (step_()) done_ = true;
    });
}

bool Gate::Hold() {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        ADD_FAILURE() << "the phase works on the user-interface thread";
        return false;
    }
    std::unique_lock<std::mutex> hold(lock_);
    if (used_) return false;
    used_ = held_ = true;
    // Waiting gives up the lock, so Held and Release can take it meanwhile. If Release came first,
    // the condition is already true and the caller goes straight on.
    wake_.wait(hold, [&] { return released_; });
    return true;
}

bool Gate::Held() {
    std::lock_guard<std::mutex> hold(lock_);
    // Stays true after Release: it tells that a thread has arrived, not that it is still waiting.
    return held_;
}

void Gate::Release() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Set under the lock, so that a waiter between checking the condition and falling asleep
        // cannot miss the wake-up.
        released_ = true;
    }
    wake_.notify_all();
}

// The hook keeps a reference to `gate`, which must therefore outlive this object. Destruction
// restores the previous hook but does not release the gate.
HeldPhase::HeldPhase(Gate& gate, tools::ToolPhase phase)
    : previous_(tools::SetPhaseHook([&gate, phase](tools::ToolPhase at) {
          if (at == phase) gate.Hold();
      })) {}

HeldPhase::~HeldPhase() { tools::SetPhaseHook(std::move(previous_)); }

LetGo::LetGo(Gate& gate) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [&gate] { gate.Release(); });
    // 30000 * 5 / 6 = 25000 ms, which is 5 seconds ahead of a watchdog started at the same time.
    // The timer needs a running event loop on this thread to fire.
    timer_.start(WindowDriver::kWatchdogMs * 5 / 6);
}

std::string AccessibleText(QWidget* widget, QAccessible::Text which) {
    QAccessibleInterface* a = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    return a ? a->text(which).toStdString() : std::string();
}

framework::Dialog* ModalDialogOnScreen() {
    QWidget* w = QApplication::activeModalWidget();
    return w && w->isVisible() ? framework::Dialog::FromWindow(w) : nullptr;
}

}  // namespace velta::test

int main(int argc, char** argv) {
    // The platform is chosen while QApplication is constructed, so this must be set before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The profile goes to a scratch directory, never the user's own; the
    // help file is the one in the source tree.
    velta::test::TempDir config;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path()));
    if (qEnvironmentVariableIsEmpty("VELTA_HELP_FILE"))
        qputenv("VELTA_HELP_FILE", VELTA_SOURCE_DIR "/res/help/velta-help.html");
    QApplication app(argc, argv);
    velta::framework::SetUpToolkit();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
