/*
 * Builds dialogs from templates on Qt widgets and runs them modally or modelessly. DoModal and
 * Create go through MakeTopLevel and MakeWindow, which create the controls, register them by id in
 * items_ and install one event filter; OnInitDialog fills the fields after that. Clicks arrive in
 * OnCommand, and OnOK calls UpdateData, whose DataExchange moves values between fields and
 * variables and stops at the first refusal. The stack of modal dialogs supplies the owner of the
 * next one. DestroyWindow empties items_ and names_ before deleting the widgets, so later lookups
 * find nothing.
 */
#include "framework/dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPixmap>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "framework/modal.h"
#include "framework/help.h"
#include "framework/resources.h"
#include "report/reporter.h"

namespace velta::framework {

namespace {

// Raised by DataExchange::Fail and caught by UpdateData.
struct ExchangeFailed {};

// The innermost modal dialog is at the back. DoModal pushes and pops in pairs, so the order
// follows the nesting of its calls.
std::vector<Dialog*>& ModalStack() {
    static std::vector<Dialog*> stack;
    return stack;
}

const char* kDialogProperty = "veltaDialog";
const char* kIdProperty = "veltaId";
// AN_RIGHT or AN_STRETCH of a control in a window that can be widened.
const char* kAnchorProperty = "veltaAnchor";

// The length is passed along because a string_view need not end in a null character.
QString FromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// "&&" is a literal ampersand; a single "&" marks the mnemonic letter.
bool HasMnemonic(const char* text) {
    // "A && B" has no mnemonic, "Save && &Quit" has one at Q, and a lone "&" at the end of the
    // text counts as none.
    for (const char* p = text; *p; ++p) {
        if (*p != '&') continue;
        if (p[1] == '&') {
            ++p;
            continue;
        }
        return p[1] != '\0';
    }
    return false;
}

bool TakesFocus(Kind k) {
    // These kinds stay out of the tab order, are passed over when a label looks for its control,
    // and do not get the first focus.
    return k != Kind::Static && k != Kind::GroupBox && k != Kind::Icon && k != Kind::ProgressBar;
}

}  // namespace

// Routes the events of a dialog's window and of its controls to the dialog.
class WindowEvents : public QObject {
public:
    // Created without a parent; MakeWindow makes it a child of the window, which then deletes it.
    explicit WindowEvents(Dialog& d) : QObject(nullptr), dialog_(d) {}

    // Returning true keeps the event from the widget; false lets the widget handle it as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            // Enter in a multi-line field presses the default button instead of starting a new
            // line. With Ctrl or Alt held the key goes on to the field.
            if (enter && qobject_cast<QPlainTextEdit*>(watched) &&
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                PressDefault();
                return true;
            }
            if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
                dialog_.OnCommand(ID_HELP);
                return true;
            }
            break;
        }
        case QEvent::Shortcut:
            // A label's mnemonic into an edit field selects the field's text,
            // also when the field has the focus already.
            if (auto* label = qobject_cast<QLabel*>(watched)) {
                QWidget* buddy = label->buddy();
                auto* line = qobject_cast<QLineEdit*>(buddy);
                auto* plain = qobject_cast<QPlainTextEdit*>(buddy);
                // A disabled field, or a buddy that is no text field, is left to the label's own
                // handling of the shortcut.
                if ((line || plain) && buddy->isEnabled()) {
                    buddy->setFocus(Qt::ShortcutFocusReason);
                    if (line) line->selectAll();
                    if (plain) plain->selectAll();
                    return true;
                }
            }
            break;
        case QEvent::EnabledChange:
            // FollowEnabled itself enables or greys labels and groups, which can lead back here.
            // Qt sends this event just for a real change, so the chain comes to an end.
            if (auto* w = qobject_cast<QWidget*>(watched); w && w != dialog_.window_) FollowEnabled(w);
            break;
        case QEvent::ContextMenu:
            if (watched == dialog_.window_) {
                auto* e = static_cast<QContextMenuEvent*>(event);
                // Menu requests with another reason, such as the keyboard, are left to Qt.
                if (e->reason() == QContextMenuEvent::Mouse) {
                    dialog_.OnContextMenu(e->pos());
                    return true;
                }
            }
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove:
            if (dialog_.acceptFiles_) {
                // The drag enter and drag move events derive from QDropEvent, so one cast serves
                // both. Returning true also keeps an edit field from treating the dragged URLs as
                // text.
                auto* e = static_cast<QDropEvent*>(event);
                if (e->mimeData()->hasUrls()) {
                    if (!TakeNamesOnly(*e)) e->ignore();
                    return true;
                }
            }
            break;
        case QEvent::Drop:
            if (dialog_.acceptFiles_) {
                auto* e = static_cast<QDropEvent*>(event);
                if (!TakeNamesOnly(*e)) {
                    e->ignore();
                    return true;
                }
                // URLs that are not local files are skipped. If none remains, the drop is still
                // consumed but OnDropFiles is not called.
                std::vector<std::string> names;
                for (const QUrl& url : e->mimeData()->urls())
                    if (url.isLocalFile()) names.push_back(NameOfUrl(url));
                if (!names.empty()) dialog_.OnDropFiles(names);
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }

    // What names a control greys with it: the label whose mnemonic leads to
    // it, and a group box whose every control is greyed.
    void FollowEnabled(QWidget* control) {
        QWidget* window = dialog_.window_;
        // DestroyWindow clears window_ before it deletes the widgets, so a change of state during
        // the teardown ends here.
        if (!window) return;
        const auto children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* w : children) {
            if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy() == control)
                label->setEnabled(control->isEnabled());
            auto* group = qobject_cast<QGroupBox*>(w);
            // Group boxes are siblings of the controls they surround, not their parents, so
            // membership is decided by geometry. Both rectangles are in the window's coordinates,
            // which is why direct children alone are considered.
            if (!group || !group->geometry().contains(control->geometry())) continue;
            // A group with two fields stays enabled while one of them is, and is greyed when the
            // second is disabled too. Controls without an id of their own are not in items_ and do
            // not count.
            bool anyEnabled = false;
            for (const auto& [id, item] : dialog_.items_)
                if (item != group && item->parentWidget() == window && group->geometry().contains(item->geometry()))
                    anyEnabled = anyEnabled || item->isEnabled();
            group->setEnabled(anyEnabled);
        }
    }

    // A drop takes the names of the files and leaves the files where they
    // are: the source is answered Copy (or Link), never Move, after which it
    // could remove them. A source that offers only Move is refused.
    static bool TakeNamesOnly(QDropEvent& e) {
        // Copy is preferred when the source offers both. The action has to be set before the event
        // is accepted, since the source acts on the answer it gets.
        if (e.possibleActions() & Qt::CopyAction)
            e.setDropAction(Qt::CopyAction);
        else if (e.possibleActions() & Qt::LinkAction)
            e.setDropAction(Qt::LinkAction);
        else
            return false;
        e.accept();
        return true;
    }

    // The default button of the top-level window: a property page's field
    // presses the sheet's OK.
    void PressDefault() {
        for (auto* b : dialog_.window_->window()->findChildren<QPushButton*>())
            if (b->isDefault() && b->isEnabled()) {
                // The click runs the button's command, which may end the dialog, so the search
                // stops right after it.
                b->click();
                return;
            }
    }

private:
    Dialog& dialog_;
};

// The top-level window of a dialog: Escape and the close box are IDCANCEL.
class DialogWindow : public QDialog {
public:
    DialogWindow(Dialog& d, QWidget* parent) : QDialog(parent), dialog_(d) {}
    void reject() override { dialog_.SendCommand(IDCANCEL); }
    void accept() override { dialog_.SendCommand(IDOK); }

protected:
    void showEvent(QShowEvent* e) override {
        QDialog::showEvent(e);
        // A frame larger than the contents means the platform has framed the window by now, so the
        // position worked out without a frame is corrected.
        if (dialog_.recentre_ && frameGeometry().size() != size()) dialog_.CenterWindow(dialog_.recentreOver_);
        // Cleared after one showing, so a window that was moved, hidden and shown again stays
        // where it was put.
        dialog_.recentre_ = false;
    }
    void closeEvent(QCloseEvent* e) override {
        // Ignoring the event keeps Qt from closing the window by itself; whether it closes is
        // decided by the handling of IDCANCEL.
        e->ignore();
        dialog_.SendCommand(IDCANCEL);
    }
    // A window that can be widened: the anchored controls follow its right
    // edge.
    void resizeEvent(QResizeEvent* e) override {
        QDialog::resizeEvent(e);
        // From 300 to 340 pixels dx is 40: a control with AN_RIGHT moves 40 to the right and one
        // with AN_STRETCH becomes 40 wider. A width of 0 means no layout is known yet, and nothing
        // moves.
        const int dx = e->size().width() - laidOutWidth_;
        if (laidOutWidth_ > 0 && dx != 0)
            for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                const unsigned anchor = w->property(kAnchorProperty).toUInt();
                if (anchor & AN_RIGHT) w->move(w->x() + dx, w->y());
                if (anchor & AN_STRETCH) w->resize(w->width() + dx, w->height());
            }
        // The next change is measured from this width, not from the first one, since the controls
        // have already been moved.
        laidOutWidth_ = e->size().width();
    }

public:
    // The width the controls were laid out for.
    int laidOutWidth_ = 0;

private:
    Dialog& dialog_;
};

QFont TemplateFont(const char* name, int pointSize) {
    // A null name counts as empty and gets the application's font, as does a name not listed
    // below.
    const std::string n = name ? name : "";
    QFont font;
    if (n == "ＭＳ 明朝" || n == "MS Mincho") {
        font = QFont(QStringLiteral("IPAMincho"));
        // The families are tried in order, so the last, generic one serves where none of the named
        // fonts is installed.
        font.setFamilies({QStringLiteral("IPAMincho"), QStringLiteral("IPAexMincho"),
                          QStringLiteral("Noto Serif CJK JP"), QStringLiteral("serif")});
        font.setStyleHint(QFont::Serif);
    } else if (n == "Arial") {
        font = QFont(QStringLiteral("Liberation Sans"));
        font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                          QStringLiteral("sans-serif")});
        font.setStyleHint(QFont::SansSerif);
    } else {
        font = QApplication::font();
    }
    // Qt does not accept a point size of zero or less, so 9 takes its place.
    font.setPointSize(pointSize > 0 ? pointSize : 9);
    return font;
}

namespace {
constexpr char16_t kZeroWidthSpace = 0x200B;
// Runs of up to this many characters without a space wrap only as a whole.
constexpr int kLongRun = 16;
// A run longer than that (a path) wraps after its separators; a part
// between two separators longer than this wraps at any character too.
constexpr int kLongPart = 32;

bool IsSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }
}  // namespace

// Inserts zero-width spaces where a wrapping label may break a long run. They become part of the
// label's text, so whoever reads it back must go through PlainText, as GetItemText does.
QString BreakableText(const QString& text) {
    QString out;
    // At most one break follows a character, so twice the length is enough.
    out.reserve(text.size() * 2);
    qsizetype runStart = 0;
    // Never between the two halves of a surrogate pair, and not where the
    // line may break anyway (next to a CJK character).
    const auto breaksAnyway = [](QChar c) { return c.unicode() >= 0x2E80 && !c.isSurrogate(); };
    const auto part = [&](const QString& piece) {
        // A piece of 32 characters or fewer stays whole; a longer one may break after nearly each
        // character, because it might not fit on a line by itself.
        if (piece.size() <= kLongPart) {
            out += piece;
            return;
        }
        for (qsizetype i = 0; i < piece.size(); ++i) {
            out += piece[i];
            if (i + 1 < piece.size() && !piece[i].isHighSurrogate() && !breaksAnyway(piece[i]) &&
                !breaksAnyway(piece[i + 1]))
                out += QChar(kZeroWidthSpace);
        }
    };
    const auto flush = [&](qsizetype end) {
        const QString run = text.mid(runStart, end - runStart);
        // "/tmp/a.txt" has 10 characters and is left alone. "/home/user/documents/a.txt" has 26
        // and gets a break after each of its four slashes.
        if (run.size() <= kLongRun) {
            out += run;
            return;
        }
        qsizetype from = 0;
        for (qsizetype i = 0; i < run.size(); ++i) {
            if (!IsSeparator(run[i])) continue;
            part(run.mid(from, i - from));
            out += run[i];
            // A separator at the end of the run needs no break: white space or the end of the text
            // follows.
            if (i + 1 < run.size()) out += QChar(kZeroWidthSpace);
            from = i + 1;
        }
        part(run.mid(from));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // White space ends a run and is copied unchanged, since a line can wrap there already.
        if (!text[i].isSpace()) continue;
        flush(i);
        out += text[i];
        runStart = i + 1;
    }
    // The last run has no white space after it to trigger the flush.
    flush(text.size());
    return out;
}

QString PlainText(const QString& shown) {
    QString text = shown;
    // Takes out what BreakableText put in, so that a text read from a label compares equal to the
    // one that was set.
    text.remove(QChar(kZeroWidthSpace));
    return text;
}

DialogUnits UnitsOf(const QFont& font) {
    QFontMetrics fm(font);
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    DialogUnits u;
    // The average width of the 52 letters, rounded to the nearest pixel. An advance of 364 gives
    // 14, then 15 / 2 = 7; an advance of 390 gives 15, then 16 / 2 = 8.
    u.cx = (fm.horizontalAdvance(alphabet) / 26 + 1) / 2;
    u.cy = fm.height();
    // A unit of at least one pixel keeps the controls from collapsing to nothing with a font that
    // reports no size.
    if (u.cx < 1) u.cx = 1;
    if (u.cy < 1) u.cy = 1;
    return u;
}

void DataExchange::Check(int id, int& value) {
    if (save)
        value = dialog_.IsChecked(id) ? 1 : 0;
    else
        dialog_.SetChecked(id, value != 0);
}

// Exchanges a radio group as the zero-based index of its checked button. With buttons 101, 102 and
// 103 and 102 checked, the value is 1. The group is found in the template, so the dialog must have
// one.
void DataExchange::Radio(int firstId, int& value) {
    const DialogTemplate* t = dialog_.template_;
    std::vector<int> group;
    bool in = false;
    // The group runs from firstId to the next control with WS_GROUP. The first button may carry
    // that style itself, so it is tested before the end condition; other controls in between are
    // passed over.
    for (const ControlTemplate& c : t->controls) {
        if (c.id == firstId && c.kind == Kind::AutoRadioButton) {
            in = true;
        } else if (in && (c.style & WS_GROUP)) {
            break;
        }
        if (in && c.kind == Kind::AutoRadioButton) group.push_back(c.id);
    }
    if (save) {
        // Stays -1 when no button of the group is checked.
        value = -1;
        for (std::size_t i = 0; i < group.size(); ++i)
            if (dialog_.IsChecked(group[i])) {
                value = static_cast<int>(i);
                break;
            }
        return;
    }
    for (std::size_t i = 0; i < group.size(); ++i) {
        auto* b = dialog_.ItemAs<QRadioButton>(group[i]);
        if (!b) continue;
        QButtonGroup* g = b->group();
        const bool exclusive = g && g->exclusive();
        // An exclusive group does not let its checked button be unchecked, so with a value of -1
        // the old choice would remain. Exclusivity is lifted for the change and then put back as
        // it was.
        if (g) g->setExclusive(false);
        b->setChecked(static_cast<int>(i) == value);
        if (g) g->setExclusive(exclusive);
    }
}

void DataExchange::Text(int id, std::string& value, std::size_t limit) {
    if (!save) {
        // Goes through the name functions, so a name whose bytes the text cannot show exactly is
        // returned unchanged if the user does not edit it.
        dialog_.SetItemName(id, value);
        return;
    }
    Check(id, tools::StoreText(dialog_.GetItemName(id), value, limit));
}

void DataExchange::Unsigned(int id, unsigned& value, unsigned lo, unsigned hi) {
    if (!save) {
        dialog_.SetItemText(id, std::to_string(value));
        return;
    }
    // A number that is refused, for instance one outside lo to hi, ends the whole exchange through
    // Check.
    Check(id, tools::ReadUnsigned(dialog_.GetItemText(id), value, lo, hi));
}

void DataExchange::Check(int id, const tools::Refusal& refusal) {
    if (refusal) Fail(id, refusal);
}

// Ends an exchange at a refused field. The message comes first, so the focus set afterwards is on
// the field when the user returns to the dialog. The exception leaves DoDataExchange at once;
// variables saved before this field keep their new values.
void DataExchange::Fail(int id, const tools::Refusal& refusal) {
    MessageBox(refusal.Text(), refusal.style);
    dialog_.FocusItem(id, true);
    throw ExchangeFailed{};
}

// template_ is null when the id is not found. DoModal and Create accept that just for id 0, a
// dialog that has no template.
Dialog::Dialog(int templateId) : templateId_(templateId), template_(FindDialogTemplate(templateId)) {}

Dialog::~Dialog() { DestroyWindow(); }

Dialog* Dialog::Active() {
    auto& stack = ModalStack();
    return stack.empty() ? nullptr : stack.back();
}

// Climbs from the widget to the nearest window marked by MakeWindow, so a control on a child page
// leads to the page's dialog and not to the one around it.
Dialog* Dialog::FromWindow(QWidget* window) {
    while (window) {
        QVariant v = window->property(kDialogProperty);
        if (v.isValid()) return static_cast<Dialog*>(v.value<void*>());
        window = window->parentWidget();
    }
    return nullptr;
}

bool Dialog::MakeWindow(QWidget* window) {
    // Set before the contents are built, because the code that runs from here on reaches the
    // window through this member.
    window_ = window;
    window_->setProperty(kDialogProperty, QVariant::fromValue(static_cast<void*>(this)));
    auto* events = new WindowEvents(*this);
    events->setParent(window_);
    window_->installEventFilter(events);
    BuildContents(window_);
    for (auto& [id, w] : items_) {
        w->installEventFilter(events);
        // A scroll area receives mouse, drag and context menu events on its viewport, so the
        // filter must sit there as well.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) area->viewport()->installEventFilter(events);
    }
    // Buddies are assigned while the contents are built, so this loop has to come after it. The
    // filter is needed on these labels because the shortcut event is delivered to the label.
    for (QLabel* label : window_->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->buddy()) label->installEventFilter(events);
    // Applies a choice that AcceptFiles stored before there was a window.
    SetDropTargets();
    return true;
}

void Dialog::SetDropTargets() {
    if (!window_) return;
    window_->setAcceptDrops(acceptFiles_);
    // Names dropped on an edit field are files for the dialog, not text.
    for (auto& [id, w] : items_) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            // Without file drops a multi-line field still takes dropped text, while other scroll
            // areas, such as lists, take nothing.
            area->setAcceptDrops(acceptFiles_ || qobject_cast<QPlainTextEdit*>(w));
            area->viewport()->setAcceptDrops(acceptFiles_ || qobject_cast<QPlainTextEdit*>(w));
        } else if (acceptFiles_) {
            w->setAcceptDrops(true);
        }
    }
}

void Dialog::BuildContents(QWidget* window) {
    if (template_) BuildControls(window);
}

// A later widget with the same id takes the place of the earlier one in items_. To get the event
// filter, a widget must be registered before MakeWindow reaches its loop over the items.
void Dialog::RegisterItem(int id, QWidget* widget) {
    items_[id] = widget;
    widget->setProperty(kIdProperty, id);
}

// Creates the controls in template order, which is also their tab order. The units come from the
// font, so the font has to be known before a position is computed.
void Dialog::BuildControls(QWidget* window) {
    const QFont font = TemplateFont(template_->font, template_->pointSize);
    const DialogUnits u = UnitsOf(font);
    // The controls are children of the window and inherit this font, the same one the units were
    // measured with.
    window->setFont(font);
    window->setWindowTitle(FromUtf8(template_->caption ? template_->caption : ""));
    const DlgRect& r = template_->rect;
    window->resize(u.X(r.cx), u.Y(r.cy));

    std::vector<QWidget*> order;
    // Labels with a mnemonic, with their index in the template. The control they lead to comes
    // later and does not exist yet, so they are joined after the loop.
    std::vector<std::pair<QLabel*, std::size_t>> buddies;
    QButtonGroup* radioGroup = nullptr;
    const auto& controls = template_->controls;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const ControlTemplate& c = controls[i];
        const QString text = FromUtf8(c.text ? c.text : "");
        QWidget* w = nullptr;
        switch (c.kind) {
        case Kind::Static: {
            auto* l = new QLabel(window);
            const bool mnemonic = HasMnemonic(c.text ? c.text : "");
            l->setTextFormat(Qt::PlainText);
            if (mnemonic) {
                l->setText(text);
                buddies.emplace_back(l, i);
            } else {
                // A label without a buddy shows ampersands as they stand, so the doubled ones are
                // reduced here.
                QString plain = text;
                plain.replace(QStringLiteral("&&"), QStringLiteral("&"));
                l->setText(plain);
            }
            l->setAlignment((c.style & SS_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
            // The choice has later effects: SetItemText adds breaks to wrapping labels and lets
            // them grow downwards, and WidenToFit leaves them out.
            if (c.rect.cy >= 16) l->setWordWrap(true);
            w = l;
            break;
        }
        case Kind::Edit:
            if (c.style & ES_MULTILINE) {
                auto* e = new QPlainTextEdit(window);
                // Tab moves on to the next control instead of entering a tab character.
                e->setTabChangesFocus(true);
                e->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
                e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                e->setVerticalScrollBarPolicy(c.style & WS_VSCROLL ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
                e->document()->setDocumentMargin(1);
                if (!(c.style & WS_BORDER)) e->setFrameShape(QFrame::NoFrame);
                w = e;
            } else {
                auto* e = new QLineEdit(window);
                if (!(c.style & WS_BORDER)) e->setFrame(false);
                if (c.style & ES_UPPERCASE)
                    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
                        const QString up = t.toUpper();
                        if (up != t) {
                            // setText puts the cursor at the end, so typing in the middle of the
                            // text would jump without this. The handler does not call itself, as
                            // textEdited is sent for the user's edits and not for setText.
                            const int pos = e->cursorPosition();
                            e->setText(up);
                            e->setCursorPosition(pos);
                        }
                    });
                w = e;
            }
            break;
        case Kind::PushButton:
        case Kind::DefPushButton: {
            auto* b = new QPushButton(text, window);
            b->setAutoDefault(true);
            if (c.kind == Kind::DefPushButton) b->setDefault(true);
            const int id = c.id;
            // The window is the context of the connection, so the connection ends with it. The id
            // is captured by value because c is a reference into the loop.
            QObject::connect(b, &QPushButton::clicked, window, [this, id] { OnCommand(id); });
            w = b;
            break;
        }
        case Kind::AutoCheckBox: {
            auto* b = new QCheckBox(text, window);
            const int id = c.id;
            QObject::connect(b, &QCheckBox::clicked, window, [this, id] { OnCommand(id); });
            w = b;
            break;
        }
        case Kind::AutoRadioButton: {
            auto* b = new QRadioButton(text, window);
            // Which buttons exclude one another is left to the button group alone, not to their
            // common parent.
            b->setAutoExclusive(false);
            // A button opens a new group when it has WS_GROUP or when none is open; otherwise it
            // joins the current one.
            if (!radioGroup || (c.style & WS_GROUP)) {
                radioGroup = new QButtonGroup(window);
                radioGroup->setExclusive(true);
            }
            radioGroup->addButton(b);
            const int id = c.id;
            QObject::connect(b, &QRadioButton::clicked, window, [this, id] { OnCommand(id); });
            w = b;
            break;
        }
        case Kind::GroupBox: {
            auto* g = new QGroupBox(text, window);
            // Puts the box behind its siblings, as it would otherwise cover controls created
            // before it.
            g->lower();
            w = g;
            break;
        }
        case Kind::ListBox: {
            auto* l = new QListWidget(window);
            l->setSelectionMode(c.style & LBS_EXTENDEDSEL ? QAbstractItemView::ExtendedSelection
                                                          : QAbstractItemView::SingleSelection);
            l->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            if (!(c.style & WS_BORDER)) l->setFrameShape(QFrame::NoFrame);
            w = l;
            break;
        }
        case Kind::ProgressBar: {
            auto* p = new QProgressBar(window);
            p->setTextVisible(false);
            w = p;
            break;
        }
        case Kind::ComboBox: {
            auto* b = new QComboBox(window);
            b->setEditable(false);
            const int id = c.id;
            // activated is sent for a choice by the user, so filling the list or setting the
            // current entry in code causes no command.
            QObject::connect(b, &QComboBox::activated, window, [this, id] { OnCommand(id); });
            w = b;
            break;
        }
        case Kind::Icon: {
            auto* l = new QLabel(window);
            const int size = 32;
            l->setPixmap(ProgramIcon().pixmap(size, size));
            l->setFixedSize(size, size);
            w = l;
            break;
        }
        }
        // A radio group runs to the next control that starts a group; other
        // controls in between leave it open.
        if (c.kind != Kind::AutoRadioButton && (c.style & WS_GROUP)) radioGroup = nullptr;
        // The icon has a fixed size of its own, so just its position is taken from the template.
        if (c.kind == Kind::Icon) {
            w->move(u.X(c.rect.x), u.Y(c.rect.y));
        } else {
            w->setGeometry(u.X(c.rect.x), u.Y(c.rect.y), u.X(c.rect.cx), u.Y(c.rect.cy));
        }
        w->setProperty(kIdProperty, c.id);
        // Read by DialogWindow when its width changes.
        if (c.style & (AN_RIGHT | AN_STRETCH)) w->setProperty(kAnchorProperty, c.style & (AN_RIGHT | AN_STRETCH));
        if (c.style & WS_DISABLED) w->setEnabled(false);
        if (TakesFocus(c.kind)) {
            w->setFocusPolicy(Qt::StrongFocus);
            order.push_back(w);
        } else {
            w->setFocusPolicy(Qt::NoFocus);
        }
        // Controls with IDC_STATIC share that id and cannot be addressed, so they are not entered.
        if (c.id != IDC_STATIC) items_[c.id] = w;
        w->show();
    }
    // Runs once the controls are in place, since the room for one depends on where its neighbours
    // are.
    WidenToFit(window);
    // A label's mnemonic moves the focus to the next control that takes it.
    for (auto& [label, index] : buddies) {
        // A label at index 3 followed by a group box and an edit field gets the field at 5 as its
        // buddy. A control without an id of its own is passed over too, because it is not in
        // items_.
        for (std::size_t j = index + 1; j < controls.size(); ++j) {
            if (!TakesFocus(controls[j].kind)) continue;
            if (controls[j].id == IDC_STATIC) continue;
            label->setBuddy(items_[controls[j].id]);
            break;
        }
    }
    // Chaining neighbouring pairs gives the whole tab order.
    for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

// A one-line text, check box or radio button whose text needs more room than
// the template gives (the font's glyphs are wider than its average character
// says, as full-width ones are; this toolkit's indicator is wider) grows to
// the right, up to the next control beside it or the window's edge.
void Dialog::WidenToFit(QWidget* window) {
    const auto children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        auto* label = qobject_cast<QLabel*>(w);
        // Wrapping labels grow in height instead, and a label with a picture has no text to fit.
        const bool grows = (label && !label->wordWrap() && label->pixmap().isNull()) ||
                           qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
        if (!grows) continue;
        const int need = w->sizeHint().width();
        if (need <= w->width()) continue;
        // Example: the window is 400 wide, the text starts at 20, is 60 wide and needs 120, and a
        // field beside it starts at 100. The room shrinks from 380 to 80, so the text becomes 80
        // wide.
        int room = window->width() - w->x();
        for (QWidget* other : children) {
            // Group boxes surround the text and do not limit it; controls that start at or left of
            // its own start are not in the way.
            if (other == w || qobject_cast<QGroupBox*>(other) || other->x() <= w->x()) continue;
            // Two controls are beside each other when their vertical ranges overlap, even if by
            // one pixel.
            const bool beside = other->y() < w->y() + w->height() && w->y() < other->y() + other->height();
            if (beside) room = std::min(room, other->x() - w->x());
        }
        // The outer maximum keeps a control from shrinking when its neighbour already overlaps it.
        w->resize(std::max(w->width(), std::min(need, room)), w->height());
    }
}

bool Dialog::CreateChild(QWidget* parent) {
    // True when there is a window already, false when there is no template to build one from.
    // OnInitDialog is not called here, so the fields are still to be filled.
    if (!template_ || window_) return window_ != nullptr;
    auto* w = new QWidget(parent);
    MakeWindow(w);
    return true;
}

unsigned Dialog::Style() const {
    return template_ ? template_->style : (DS_CAPTION | DS_SYSMENU | DS_MODALFRAME);
}

QDialog* Dialog::MakeTopLevel(QWidget* ownerWindow, bool modal) {
    auto* window = new DialogWindow(*this, ownerWindow);
    // A modal dialog has the close box and the minimise box of its style; a
    // modeless one closes only as its owner decides.
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    // CustomizeWindowHint drops Qt's usual title bar buttons, so those that are wanted are added
    // one by one.
    if (Style() & DS_SYSMENU) flags |= Qt::WindowSystemMenuHint;
    if (modal && (Style() & DS_SYSMENU)) flags |= Qt::WindowCloseButtonHint;
    if (modal && (Style() & DS_MINIMIZEBOX)) flags |= Qt::WindowMinimizeButtonHint;
    window->setWindowFlags(flags);
    if (modal) window->setWindowModality(Qt::ApplicationModal);
    // Set before MakeWindow, so that both pointers are valid while the contents are built.
    dialog_ = window;
    MakeWindow(window);
    // The size can be fixed after the build and no earlier, because BuildControls gives the window
    // its size.
    if (Style() & DS_MODALFRAME) window->setFixedSize(window->size());
    if (Style() & DS_WIDENS) {
        // The present size becomes the minimum and the present height also the maximum, which
        // leaves the width free to grow.
        window->setMinimumSize(window->size());
        window->setMaximumHeight(window->height());
    }
    // The starting point for the anchored controls: the first resize is measured against it.
    window->laidOutWidth_ = window->width();
    return window;
}

// Takes the first control in template order that is registered, enabled and able to take the
// focus. Without a template nothing changes.
void Dialog::FocusFirstControl(Qt::FocusReason reason) {
    if (!template_) return;
    for (const ControlTemplate& c : template_->controls) {
        QWidget* w = Item(c.id);
        if (w && TakesFocus(c.kind) && w->isEnabled()) {
            w->setFocus(reason);
            return;
        }
    }
}

// Test seam of the smoke test on a real display server: with
// VELTA_GRAB_FIRST_WINDOW naming a file, each modal window is cancelled
// once the display server has shown it; the first is saved into that file
// as a PNG before, and the platform's name and the picture's size are
// printed to standard output.
void Dialog::GrabWhenExposed(QDialog& window) {
    static const char* const file = std::getenv("VELTA_GRAB_FIRST_WINDOW");
    static bool grabbed = false;
    if (!file || !*file) return;
    // Asking for the id makes Qt create the native window; until then windowHandle() is null.
    window.winId();
    QWindow* handle = window.windowHandle();
    if (!handle) return;
    struct Exposed : QObject {
        std::function<void()> then;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed() && then) {
                // Several expose events may arrive, so the callback is taken out and runs once.
                // The timer delays it until this event has been handled, since it ends the dialog.
                QTimer::singleShot(0, this, std::exchange(then, nullptr));
            }
            return false;
        }
    };
    auto* exposed = new Exposed;
    // As a child of the window it does not outlive the reference captured below.
    exposed->setParent(&window);
    exposed->then = [this, &window] {
        if (!grabbed) {
            grabbed = true;
            const QPixmap picture = window.grab();
            const bool saved = picture.save(QString::fromLocal8Bit(file), "PNG");
            std::printf("%s %dx%d %s\n", QGuiApplication::platformName().toUtf8().constData(), picture.width(),
                        picture.height(), saved ? "saved" : "not saved");
            std::fflush(stdout);
        }
        EndDialog(IDCANCEL);
    };
    handle->installEventFilter(exposed);
}

// Runs the dialog and returns the value given to EndDialog, or -1 when the template is missing.
// The controls are gone on return, so what the caller needs must have been stored in variables by
// then, as OnOK does through UpdateData.
int Dialog::DoModal() {
    if (!template_ && templateId_ != 0) return -1;
    Dialog* owner = Active();
    QDialog* window = MakeTopLevel(owner ? owner->Window() : QApplication::activeWindow(), true);
    modal_ = true;
    // -1 stands for "not ended yet", so it cannot serve as a result passed to EndDialog.
    result_ = -1;
    // Pushed before OnInitDialog, so a dialog opened from there gets this one as its owner.
    ModalStack().push_back(this);
    bool ended = false;
    const bool focusFirst = OnInitDialog();
    // OnInitDialog may have called EndDialog already; the window is then not shown at all.
    if (result_ != -1) ended = true;
    if (!ended) {
        // An OnInitDialog that sets the focus itself returns false, and its choice is kept.
        if (focusFirst) FocusFirstControl();
        if (ModalHook* hook = CurrentModalHook()) {
            window->show();
            // Lets the window be laid out and painted before the hook uses it, without taking in
            // real user input.
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            hook->Modal(*this);
            // A hook that returns without ending the dialog counts as a cancel.
            if (result_ == -1) EndDialog(IDCANCEL);
        } else {
            GrabWhenExposed(*window);
            window->exec();
            // The loop can also end without EndDialog, and that counts as a cancel too.
            if (result_ == -1) result_ = IDCANCEL;
        }
    }
    // Popped before the window is destroyed, so that Active() no longer names a dialog on its way
    // out.
    ModalStack().pop_back();
    modal_ = false;
    // Copied before DestroyWindow, because OnDestroy runs there and could change the member.
    const int result = result_;
    DestroyWindow();
    return result;
}

bool Dialog::Create(Dialog* owner) {
    if (!template_ && templateId_ != 0) return false;
    // A second call leaves the existing window as it is and does not run OnInitDialog again.
    if (window_) return true;
    QDialog* window = MakeTopLevel(owner && owner->Window() ? owner->Window() : nullptr, false);
    OnInitDialog();
    // Without DS_VISIBLE the window stays hidden until the caller shows it.
    if (Style() & DS_VISIBLE) window->show();
    return true;
}

void Dialog::DestroyWindow() {
    if (!window_) return;
    // Called while the controls still exist, so their contents can be read one last time.
    OnDestroy();
    QWidget* w = window_;
    // The members are cleared before the deletion: events sent by dying widgets then find no
    // window and no items, and a second call returns at the top.
    window_ = nullptr;
    dialog_ = nullptr;
    items_.clear();
    names_.clear();
    // FromWindow must not hand out this dialog while its widgets are being taken down.
    w->setProperty(kDialogProperty, QVariant());
    w->hide();
    delete w;
}

// Records the result and closes a visible modal window. In OnInitDialog, or under a modal hook,
// the result alone is enough, since DoModal looks at it. A modeless window stays open.
void Dialog::EndDialog(int result) {
    result_ = result;
    if (modal_ && dialog_ && dialog_->isVisible() && !CurrentModalHook()) dialog_->QDialog::done(result);
}

QWidget* Dialog::Item(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

std::string Dialog::GetItemText(int id) const {
    QWidget* w = Item(id);
    // Stays empty for an id that is not there and for kinds without a text, such as a list.
    QString text;
    if (auto* e = qobject_cast<QLineEdit*>(w))
        text = e->text();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        text = p->toPlainText();
    else if (auto* l = qobject_cast<QLabel*>(w))
        text = PlainText(l->text());
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        text = b->text();
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        text = g->title();
    else if (auto* c = qobject_cast<QComboBox*>(w))
        text = c->currentText();
    return text.toStdString();
}

// File names are bytes and may not survive the way through text and back. While the field still
// shows the text that SetItemName left there, the original bytes are returned; once it has been
// edited, the name is made from the text.
std::string Dialog::GetItemName(int id) const {
    const std::string text = GetItemText(id);
    auto it = names_.find(id);
    if (it != names_.end() && it->second.text == text) return it->second.name;
    return NameOfText(text);
}

void Dialog::SetItemName(int id, const std::string& name) {
    SetItemText(id, TextOfName(name));
    // Must follow SetItemText, which erases the entry. The text is read back from the control, so
    // the later comparison holds even if the control altered it.
    names_[id] = {name, GetItemText(id)};
}

void Dialog::SetItemText(int id, std::string_view text) {
    // Forgets the name kept for this field; otherwise the same text set here would still return
    // the old bytes.
    names_.erase(id);
    QWidget* w = Item(id);
    const QString t = FromUtf8(text);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(t);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        p->setPlainText(t);
    else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(l->wordWrap() ? BreakableText(t) : t);
        if (l->wordWrap()) GrowToShow(l);
    }
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(t);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(t);
}

// Makes a label tall enough for its wrapped text and moves what lies below. A label that needs 60
// pixels and has 40 grows by 20, the controls under it move down by 20, and the window becomes 20
// taller. A shorter text does not shrink it again.
void Dialog::GrowToShow(QLabel* label) {
    const int extra = label->heightForWidth(label->width()) - label->height();
    if (extra <= 0 || !window_ || label->parentWidget() != window_) return;
    // Taken before the label grows, as it separates the controls below from those beside it, which
    // stay in place.
    const int bottom = label->geometry().bottom();
    label->resize(label->width(), label->height() + extra);
    for (QWidget* w : window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != label && w->y() > bottom) w->move(w->x(), w->y() + extra);
    const QSize size(window_->width(), window_->height() + extra);
    // Equal limits mean a fixed size, and a plain resize would be held to the old one.
    if (window_->minimumSize() == window_->maximumSize()) {
        window_->setFixedSize(size);
    } else if (Style() & DS_WIDENS) {
        // Both height limits move together, so the window can still be changed in width alone.
        window_->setMinimumHeight(size.height());
        window_->setMaximumHeight(size.height());
        window_->resize(size);
    } else {
        window_->resize(size);
    }
}

bool Dialog::IsChecked(int id) const {
    auto* b = ItemAs<QAbstractButton>(id);
    // A missing control, or one that is no button, reads as unchecked.
    return b && b->isChecked();
}

void Dialog::SetChecked(int id, bool on) {
    // Setting the state in code does not send clicked, so no command follows.
    if (auto* b = ItemAs<QAbstractButton>(id)) b->setChecked(on);
}

void Dialog::EnableItem(int id, bool enable) {
    // A change of state passes through the event filter, which adjusts the control's label and
    // group box as well.
    if (QWidget* w = Item(id)) w->setEnabled(enable);
}

bool Dialog::IsItemEnabled(int id) const {
    QWidget* w = Item(id);
    return w && w->isEnabled();
}

void Dialog::FocusItem(int id, bool selectText) {
    QWidget* w = Item(id);
    if (!w) return;
    w->setFocus(Qt::OtherFocusReason);
    if (!selectText) return;
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->selectAll();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        p->selectAll();
}

// With save true, moves the fields into the variables, otherwise the variables into the fields.
// False means there is no window or a field was refused.
bool Dialog::UpdateData(bool save) {
    if (!window_) return false;
    DataExchange dx(*this, save);
    try {
        DoDataExchange(dx);
    } catch (const ExchangeFailed&) {
        // Fail has already shown the message and set the focus, so the caller need not report
        // anything.
        return false;
    }
    return true;
}

void Dialog::CenterWindow(QWidget* over) {
    if (!window_) return;
    // Without a window given, the top-level window of the parent is used; if that is hidden or
    // missing, the screen is.
    if (!over) over = window_->parentWidget() ? window_->parentWidget()->window() : nullptr;
    QRect area;
    if (over && over->isVisible()) {
        area = over->frameGeometry();
    } else {
        QScreen* screen = window_->screen() ? window_->screen() : QApplication::primaryScreen();
        if (!screen) return;
        area = screen->availableGeometry();
    }
    // A pending layout could still change the size, so it is carried out before measuring.
    if (QLayout* layout = window_->layout()) layout->activate();
    // Example for the move below: an area 800 wide from 0 has its centre at 399; a window 300 wide
    // goes to 399 - 149 = 250, which leaves 250 pixels on either side.
    const QSize size = window_->frameGeometry().size().expandedTo(window_->size());
    // A window not yet shown has no frame yet: it is centred again once
    // shown, should the platform have framed it by then.
    recentre_ = !window_->isVisible() && window_->isWindow();
    recentreOver_ = over;
    // Centres as QRect::center() finds them: the middle pixel, rounded down.
    window_->move(area.center().x() - (size.width() - 1) / 2, area.center().y() - (size.height() - 1) / 2);
}

void Dialog::SetCaption(std::string_view text) {
    if (window_) window_->setWindowTitle(FromUtf8(text));
}

void Dialog::AcceptFiles(bool accept) {
    // May be called before the window exists; MakeWindow then applies the stored choice.
    acceptFiles_ = accept;
    SetDropTargets();
}

// An override that sets up lists or limits usually calls this to fill the fields. Returning true
// asks DoModal to focus the first control.
bool Dialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

bool Dialog::OnCommand(int id) {
    // A registered handler comes first and replaces the built-in action, even for IDOK and
    // IDCANCEL; it must then end the dialog itself if that is wanted.
    auto it = commands_.find(id);
    if (it != commands_.end()) {
        it->second();
        return true;
    }
    switch (id) {
    case IDOK:
        OnOK();
        return true;
    case IDCANCEL:
        OnCancel();
        return true;
    case ID_HELP:
        OnHelp();
        return true;
    default:
        return false;
    }
}

void Dialog::OnOK() {
    // A refused field leaves the dialog open, with the focus on that field.
    if (UpdateData(true)) EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

void Dialog::OnHelp() { ShowHelp(HelpContext()); }

void Dialog::OnContextMenu(const QPoint& clientPos) {
    if (contextMenu_ == 0 || !window_) return;
    const int command = TrackPopupMenu(contextMenu_, window_->mapToGlobal(clientPos), window_);
    // Zero means the menu was closed without a choice.
    if (command != 0) SendCommand(command);
}

// Does nothing here; a dialog that calls AcceptFiles(true) overrides it to receive the names.
void Dialog::OnDropFiles(const std::vector<std::string>&) {}

}  // namespace velta::framework
