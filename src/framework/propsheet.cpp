/*
 * Runs a tabbed dialog whose pages are child dialogs, made when first visited and left for another
 * tab only with their consent. BuildContents lays out the tabs, an empty holder per page and the
 * buttons; OnInitDialog then shows the starting page through ShowPage. Tab clicks, shortcuts and
 * SetActivePage meet in TabChanged, which asks the active page before ShowPage brings up the next.
 * One index serves pages_, areas_, the tabs and the stack, so pages must be added before the
 * window is built.
 */
#include "framework/propsheet.h"

#include <QDialog>
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

#include "report/strings.h"

namespace velta::framework {

PropertyPage::PropertyPage(int templateId, unsigned captionId) : Dialog(templateId), captionId_(captionId) {}

std::string PropertyPage::Caption() const {
    if (captionId_ != 0) return report::LoadString(captionId_);
    return Template() && Template()->caption ? Template()->caption : "";
}

PropertySheet::PropertySheet(unsigned captionId, int firstPage)
    : Dialog(0), captionId_(captionId), active_(firstPage) {
    Bind(ID_APPLY_NOW, [this] { Apply(); });
}

// Keeps the bare pointer and does not delete it, so the page must live as long as the sheet uses
// it.
void PropertySheet::AddPage(PropertyPage* page) { pages_.push_back(page); }

void PropertySheet::BuildContents(QWidget* window) {
    window->setWindowTitle(QString::fromStdString(report::LoadString(captionId_)));
    // The sheet takes its font and its units from the first page.
    const DialogTemplate* first = pages_.empty() ? nullptr : pages_.front()->Template();
    const QFont font = first ? TemplateFont(first->font, first->pointSize) : window->font();
    window->setFont(font);
    const DialogUnits u = UnitsOf(font);

    QSize area(0, 0);
    for (PropertyPage* p : pages_) {
        const DialogTemplate* t = p->Template();
        if (!t) continue;
        const DialogUnits pu = UnitsOf(TemplateFont(t->font, t->pointSize));
        // Width and height grow separately, in pixels of each page's own font: pages of 300x100
        // and 200x180 give an area of 300x180.
        area = area.expandedTo(QSize(pu.X(t->rect.cx), pu.Y(t->rect.cy)));
    }

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(u.X(4), u.Y(4), u.X(4), u.Y(4));
    layout->setSpacing(0);
    tabs_ = new QTabBar(window);
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    for (PropertyPage* p : pages_) tabs_->addTab(QString::fromStdString(p->Caption()));
    layout->addWidget(tabs_);
    stack_ = new QStackedWidget(window);
    stack_->setFrameShape(QFrame::StyledPanel);
    stack_->setFixedSize(area + QSize(2 * stack_->frameWidth(), 2 * stack_->frameWidth()));
    areas_.clear();
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        auto* holder = new QWidget(stack_);
        stack_->addWidget(holder);
        areas_.push_back(holder);
    }
    layout->addWidget(stack_);
    layout->addSpacing(u.Y(7));

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(u.X(6));
    buttons->addStretch(1);
    const struct {
        int id;
        unsigned text;
    } kButtons[] = {{IDOK, report::IDS_SHEET_OK},
                    {IDCANCEL, report::IDS_SHEET_CANCEL},
                    {ID_APPLY_NOW, report::IDS_SHEET_APPLY},
                    {ID_HELP, report::IDS_SHEET_HELP}};
    for (const auto& b : kButtons) {
        auto* button = new QPushButton(QString::fromStdString(report::LoadString(b.text)), window);
        button->setMinimumSize(u.X(50), u.Y(14));
        button->setAutoDefault(true);
        if (b.id == IDOK) button->setDefault(true);
        if (b.id == ID_APPLY_NOW) button->setEnabled(false);
        // The handler outlives this loop and its local table, so it captures a copy of the id.
        const int id = b.id;
        QObject::connect(button, &QPushButton::clicked, window, [this, id] { SendCommand(id); });
        RegisterItem(id, button);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The page area spans the button row when that is the wider of the two.
    const int row = buttons->sizeHint().width();
    if (row > stack_->width()) stack_->setFixedWidth(row);

    // Connected only after the tabs are added: the first addTab emits currentChanged(0), which
    // with active_ at 2 would ask page 2 to agree before it has a window.
    QObject::connect(tabs_, &QTabBar::currentChanged, window, [this](int index) { TabChanged(index); });
    auto step = [this, window](int delta) {
        const int n = PageCount();
        // A page chosen from the keyboard shows where the focus went.
        window->setAttribute(Qt::WA_KeyboardFocusChange);
        // Adding n keeps the remainder from going negative: one step back from page 0 of 3 gives
        // (0 - 1 + 3) % 3 = 2.
        if (n > 0) tabs_->setCurrentIndex((active_ + delta + n) % n);
    };
    for (auto key : {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)})
        QObject::connect(new QShortcut(key, window), &QShortcut::activated, window, [step] { step(1); });
    for (auto key : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)})
        QObject::connect(new QShortcut(key, window), &QShortcut::activated, window, [step] { step(-1); });
}

bool PropertySheet::OnInitDialog() {
    if (pages_.empty()) return true;
    // A starting index out of range goes to the nearest page, 5 of 3 pages to 2; the return above
    // keeps the upper bound from being -1.
    active_ = std::clamp(active_, 0, PageCount() - 1);
    {
        QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(active_);
    }
    ShowPage(active_);
    return false;
}

void PropertySheet::ShowPage(int index) {
    PropertyPage* page = Page(index);
    QWidget* holder = areas_[static_cast<std::size_t>(index)];
    if (!page->HasWindow()) {
        page->CreateChild(holder);
        page->SendInit();
        // Comes after SendInit because QPlainTextEdit emits textChanged for text set by code too,
        // so filling the page first would enable the Apply button.
        WatchChanges(*page);
    }
    stack_->setCurrentWidget(holder);
    active_ = index;
    page->OnSetActive();
    page->FocusFirstControl(Qt::TabFocusReason);
}

void PropertySheet::TabChanged(int index) {
    if (index == active_ || index < 0) return;
    // While the page being left is checked (and says why it refuses), the
    // tab bar shows that page.
    {
        QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(active_);
    }
    if (!Page(active_)->OnKillActive()) return;
    {
        // Unblocked, this would enter TabChanged again while active_ is still the old page, and
        // start the whole exchange over.
        QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(index);
    }
    ShowPage(index);
}

void PropertySheet::WatchChanges(PropertyPage& page) {
    QWidget* window = page.Window();
    if (!window) return;
    const auto changed = [this] { EnableItem(ID_APPLY_NOW, true); };
    for (auto* b : window->findChildren<QAbstractButton*>()) QObject::connect(b, &QAbstractButton::clicked, window, changed);
    for (auto* e : window->findChildren<QLineEdit*>()) QObject::connect(e, &QLineEdit::textEdited, window, changed);
    for (auto* e : window->findChildren<QPlainTextEdit*>())
        QObject::connect(e, &QPlainTextEdit::textChanged, window, changed);
}

void PropertySheet::Apply() {
    // Only the active page is asked: pages visited before it agreed when they were left. A refusal
    // returns before OnApply and leaves the button enabled.
    if (!pages_.empty() && Page(active_)->HasWindow() && !Page(active_)->OnKillActive()) return;
    OnApply();
    EnableItem(ID_APPLY_NOW, false);
}

bool PropertySheet::SetActivePage(int index) {
    if (!tabs_ || index < 0 || index >= PageCount()) return false;
    tabs_->setCurrentIndex(index);
    // The signal runs TabChanged before setCurrentIndex returns, so active_ already tells whether
    // the page agreed. Asking for the page already active gives true.
    return active_ == index;
}

void PropertySheet::OnOK() {
    if (!pages_.empty() && Page(active_)->HasWindow() && !Page(active_)->OnKillActive()) return;
    EndDialog(IDOK);
}

void PropertySheet::OnDestroy() {
    // pages_ and active_ stay, so the next showing builds new holders and opens on the same page;
    // the null tabs_ makes SetActivePage return false until then.
    for (PropertyPage* p : pages_) p->DestroyWindow();
    areas_.clear();
    tabs_ = nullptr;
    stack_ = nullptr;
}

}  // namespace velta::framework
