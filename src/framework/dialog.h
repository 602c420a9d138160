// Dialogs built from templates, the way the program's classes expect them.
//
// A Dialog is a plain object that lives long and owns its window only while
// the window exists: DoModal or Create makes the window from the template,
// DestroyWindow (or the end of the modal run, or the destructor) destroys it.
// Controls are addressed by their numeric ids. Commands (button clicks, menu
// items) reach OnCommand with the control's id; IDOK, IDCANCEL and ID_HELP
// have default handlers. Escape and the close box are IDCANCEL; Enter presses
// the default button, also from a multi-line edit field.
//
// Data exchange runs DoDataExchange in one direction: loading sets the
// controls from the fields, storing sets the fields from the controls and
// checks them. It stops at the first failure: the message is shown, the
// failing control gets the focus (an edit field with its text selected) and
// the fields after it keep their values.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>

#include "framework/templates.h"
#include "tools/checks.h"

class QDialog;
class QFont;
class QLabel;
class QPoint;
class QString;
class QWidget;

namespace velta::framework {

class Dialog;

// Pixels of dialog units for one font.
struct DialogUnits {
    int cx = 8;   // average character width
    int cy = 16;  // character height
    int X(int du) const { return du * cx / 4; }
    int Y(int du) const { return du * cy / 8; }
};

// The font a template names: "ＭＳ 明朝" an installed Mincho face,
// "System" the default user-interface font, "Arial" a metric-compatible sans.
QFont TemplateFont(const char* name, int pointSize);
DialogUnits UnitsOf(const QFont& font);

// A text whose runs too long for a line (a long file name) wrap too, not
// only its words: a zero-width space after each '/' of such a run, and
// between the characters of a part of it between two '/' that is itself too
// long. PlainText takes the marks out again.
QString BreakableText(const QString& text);
QString PlainText(const QString& shown);

class DataExchange {
public:
    DataExchange(Dialog& dialog, bool save) : save(save), dialog_(dialog) {}
    const bool save;

    void Check(int id, int& value);
    // The index of the ticked button of the group that starts at `firstId`;
    // -1 when none is ticked.
    void Radio(int firstId, int& value);
    void Text(int id, std::string& value, std::size_t limit);
    void Unsigned(int id, unsigned& value, unsigned lo, unsigned hi);

    // Shows the refusal and stops the exchange with the focus on `id`.
    [[noreturn]] void Fail(int id, const tools::Refusal& refusal);

private:
    void Check(int id, const tools::Refusal& refusal);
    Dialog& dialog_;
};

class Dialog {
public:
    // A dialog made from template `templateId`; 0 for one that builds its
    // window itself.
    explicit Dialog(int templateId);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Makes the window, runs it modally and destroys it. The result is what
    // EndDialog was given; -1 when the window could not be made. The owner
    // is the active dialog of the program (or none).
    int DoModal();
    // Makes the window modeless and shows it; false when it cannot.
    bool Create(Dialog* owner = nullptr);
    void DestroyWindow();
    void EndDialog(int result);

    int TemplateId() const { return templateId_; }
    const DialogTemplate* Template() const { return template_; }
    QWidget* Window() const { return window_; }
    bool HasWindow() const { return window_ != nullptr; }
    // The control with this id; null when there is none or no window.
    QWidget* Item(int id) const;
    template <class T>
    T* ItemAs(int id) const;

    // The text of a control (UTF-8). A word-wrapped static text wraps a long
    // run at any character, and its control grows downward (the controls
    // below it and the window with it) to show every line.
    std::string GetItemText(int id) const;
    void SetItemText(int id, std::string_view text);
    // A file name in an edit field: the field shows its text, and keeps the
    // name's bytes (which need not be valid in any encoding) for as long as
    // the text shown is not changed. The name of a field the user has
    // edited is the name of its text.
    std::string GetItemName(int id) const;
    void SetItemName(int id, const std::string& name);
    bool IsChecked(int id) const;
    void SetChecked(int id, bool on);
    void EnableItem(int id, bool enable);
    bool IsItemEnabled(int id) const;
    // Gives the control the focus, and an edit field its whole text selected.
    void FocusItem(int id, bool selectText = true);
    // Gives the focus to the first enabled control of the template that
    // takes it.
    void FocusFirstControl(Qt::FocusReason reason = Qt::OtherFocusReason);

    bool UpdateData(bool save);
    void CenterWindow(QWidget* over = nullptr);
    void SetCaption(std::string_view text);
    // Files dropped on the window reach OnDropFiles.
    void AcceptFiles(bool accept);

    // The help context of this dialog.
    virtual unsigned HelpContext() const { return kHelpDialogBase + static_cast<unsigned>(templateId_); }

    // Runs the command as a click on the control would.
    void SendCommand(int id) { OnCommand(id); }
    // Makes the window of a property page inside `parent` (the sheet's
    // page area): a child window holding the template's controls.
    bool CreateChild(QWidget* parent);
    // Runs the dialog initialisation of a window made by CreateChild.
    bool SendInit() { return OnInitDialog(); }

    // The dialog whose window is active or runs the innermost modal loop.
    static Dialog* Active();
    // The dialog object of a window.
    static Dialog* FromWindow(QWidget* window);

protected:
    virtual bool OnInitDialog();
    virtual void DoDataExchange(DataExchange&) {}
    // Dispatches the command: the bound handler, else IDOK, IDCANCEL and
    // ID_HELP. True when it was handled.
    virtual bool OnCommand(int id);
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnHelp();
    virtual void OnDestroy() {}
    // The right mouse button on the dialog itself, at a point of its client
    // area (not over a control): the first pop-up of the menu given to
    // SetContextMenu, its command sent to the dialog.
    virtual void OnContextMenu(const QPoint& clientPos);
    void SetContextMenu(int menuId) { contextMenu_ = menuId; }
    virtual void OnDropFiles(const std::vector<std::string>& names);

    // Binds a command id to a handler (the message map).
    void Bind(int id, std::function<void()> handler) { commands_[id] = std::move(handler); }

    // Fills a new window: the template's controls. A dialog without a
    // template (the property sheet) builds its own.
    virtual void BuildContents(QWidget* window);
    // Makes `widget` the control `id` of this dialog's window.
    void RegisterItem(int id, QWidget* widget);

private:
    friend class WindowEvents;
    friend class DialogWindow;
    friend class DataExchange;
    bool MakeWindow(QWidget* window);
    void GrabWhenExposed(QDialog& window);
    // The top-level window of DoModal (modal) or Create, made and filled.
    QDialog* MakeTopLevel(QWidget* ownerWindow, bool modal);
    void BuildControls(QWidget* window);
    void WidenToFit(QWidget* window);
    void SetDropTargets();
    // A word-wrapped text that needs more lines than its control has: the
    // control grows downward, the controls below it and the window with it.
    void GrowToShow(QLabel* label);
    unsigned Style() const;

    int templateId_;
    const DialogTemplate* template_;
    QWidget* window_ = nullptr;
    QDialog* dialog_ = nullptr;  // window_ as a top-level dialog
    std::map<int, QWidget*> items_;
    struct ShownName {
        std::string name;
        std::string text;
    };
    std::map<int, ShownName> names_;
    std::map<int, std::function<void()>> commands_;
    int result_ = -1;
    bool modal_ = false;
    bool acceptFiles_ = false;
    int contextMenu_ = 0;
    bool recentre_ = false;
    QPointer<QWidget> recentreOver_;
};

template <class T>
T* Dialog::ItemAs(int id) const {
    return dynamic_cast<T*>(Item(id));
}

}  // namespace velta::framework
