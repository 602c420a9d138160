// Support of the desktop tests: a toolkit application on the offscreen
// platform, and the hook that answers every modal box and records it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QAccessible>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include "framework/dialog.h"
#include "framework/modal.h"
#include "tools/guard.h"

class QLabel;
class QWidget;
template <typename T>
class QList;

namespace velta::test {

class ModalRecorder : public framework::ModalHook {
public:
    ModalRecorder();
    ~ModalRecorder() override;

    struct Box {
        std::string text;
        unsigned style;
    };
    std::vector<Box> messages;
    // The answers to the next message boxes, in order; IDOK once they are
    // used up.
    std::deque<int> messageAnswers;
    std::vector<framework::FileDialogRequest> fileRequests;
    std::deque<std::optional<std::string>> fileAnswers;  // nullopt: Cancel
    std::vector<int> menus;
    std::deque<int> menuAnswers;                          // 0: nothing chosen
    std::vector<unsigned> helps;
    // Template ids of the modal dialogs in the order they ran.
    std::vector<int> modals;
    // Texts of the error dialogs that ran.
    std::vector<std::string> errors;
    // The next modal dialogs are handed to these, in order; one that finds
    // none is ended with IDCANCEL.
    std::deque<std::function<void(framework::Dialog&)>> onModal;

    std::vector<std::string> MessageTexts() const;

    int MessageBox(const std::string& text, unsigned style) override;
    bool FileDialog(const framework::FileDialogRequest& request, std::string& chosen) override;
    int PopupMenu(int menuId, const QPoint& screenPos) override;
    bool Help(unsigned context) override;
    // When set, help requests open the real help window.
    bool realHelp = false;
    void Modal(framework::Dialog& dialog) override;

private:
    framework::ModalHook* previous_;
};

// The widest line of a word-wrapped label's text as the label lays it out
// in its width: wider than the label, the text is cut.
int WidestLine(QLabel* label);

// Drops files (their URLs) on `target` as the desktop would, the source
// offering the Copy action.
void DropUrls(QWidget* target, const QList<QUrl>& urls);
// The same from a source that offers `actions`: how the target answered.
struct DropAnswer {
    bool entered = false;   // the drag was accepted over the target
    bool dropped = false;   // the drop was accepted
    Qt::DropAction action = Qt::IgnoreAction;  // the action the target chose
};
DropAnswer DropUrlsOffering(QWidget* target, const QList<QUrl>& urls, Qt::DropActions actions);

// Clicks the control `id` of the dialog with the mouse.
void Click(framework::Dialog& dialog, int id);
// Replaces the text of an edit field as typing would.
void Type(framework::Dialog& dialog, int id, const std::string& text);
// Sends a key to the control `id` (0: the window).
void Key(framework::Dialog& dialog, int id, int key, int modifiers = 0);
// A right click on the dialog itself, near its top edge in the middle (over
// no control).
void RightClickOnDialog(framework::Dialog& dialog);

// Input as the window system delivers it: to the dialog's QWindow, which
// Qt's modality may block, and from there to the control under the mouse or
// with the focus.
void ClickWindow(framework::Dialog& dialog, int id);
void KeyWindow(framework::Dialog& dialog, int key, int modifiers = 0);
void TypeWindow(framework::Dialog& dialog, const std::string& text);
// Text committed by an input method: to the object that has the focus, as
// the platform's input context sends it.
void CommitText(const std::string& text);

// Drives windows that run their own event loops (a modal dialog's exec(),
// the pumping of a run): `step` is called on every pass of whatever event
// loop runs, until it returns true; a step that starts a modal loop is
// entered again inside it, so steps act on what is on the screen. A watchdog ends every modal loop after
// kWatchdogMs and marks the drive as timed out, so that a window that takes
// no input fails its test instead of hanging it.
class WindowDriver {
public:
    static constexpr int kWatchdogMs = 30000;
    explicit WindowDriver(std::function<bool()> step);
    ~WindowDriver();
    bool done() const { return done_; }
    bool timedOut() const { return timedOut_; }

private:
    void Schedule();
    std::function<bool()> step_;
    QObject* context_;
    QTimer* watchdog_;
    bool done_ = false;
    bool timedOut_ = false;
};

// Counts the events of one type (paints, closes) that reach a widget while
// it lives.
class EventCounter : public QObject {
public:
    EventCounter(QWidget* w, QEvent::Type type) : w_(w), type_(type) { w->installEventFilter(this); }
    ~EventCounter() override {
        if (w_) w_->removeEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == type_) ++count;
        return false;
    }
    int count = 0;

private:
    QPointer<QWidget> w_;
    QEvent::Type type_;
};

// Stands in for the desktop's opener of local files while it lives: the
// URLs that QDesktopServices would have opened are recorded.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder();
    ~UrlRecorder() override;
    std::vector<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.push_back(url); }
};

// What the accessibility interface tells a person of a widget: its name (a
// label's text, a window's caption), or another of its texts (a progress
// bar's value).
std::string AccessibleText(QWidget* widget, QAccessible::Text which = QAccessible::Name);

// The run's thread waits here, once, until the test lets it go on: a phase
// held as a slow disk or a long computation would hold it, however fast the
// machine.
class Gate {
public:
    ~Gate() { Release(); }
    // True for the first caller, which is held until Release. A caller on
    // the user-interface thread fails the test instead: held there, the
    // windows could neither paint nor take input.
    bool Hold();
    bool Held();
    void Release();

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool used_ = false, held_ = false, released_ = false;
};

// Holds the run's thread at `phase` of a tool (the first time it comes
// there) until `gate` is released, for the life of the object.
class HeldPhase {
public:
    HeldPhase(Gate& gate, tools::ToolPhase phase);
    ~HeldPhase();

private:
    tools::PhaseHook previous_;
};

// Releases `gate` before the watchdog of a WindowDriver ends the test, should
// the windows never show what the test waits for, so that the test fails
// rather than hangs.
class LetGo {
public:
    explicit LetGo(Gate& gate);

private:
    QTimer timer_;
};

// The dialog that runs the innermost modal loop now, if it is one of the
// program's; null otherwise.
framework::Dialog* ModalDialogOnScreen();

}  // namespace velta::test
