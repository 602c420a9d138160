/*
 * Adds the sort page's preview and the merge page's file choice to the generic tool page, and
 * reads radio groups out of dialog templates for it. The sort page holds at most one preview
 * window, and its column field and the preview's key follow each other through Qt signals. Leaving
 * or destroying the page takes the preview down through ClosePreview, while a close by the user
 * ends in the handler that ShowPreview connects.
 */
#include "ui/pages.h"

#include <QLineEdit>
#include <QWidget>

#include "framework/modal.h"
#include "report/strings.h"
#include "tools/checks.h"
#include "tools/sort_preview.h"
#include "ui/key_preview.h"

namespace velta::ui {

namespace page_detail {

bool IsRadioGroup(const framework::Dialog& page, int id) {
    if (const framework::DialogTemplate* t = page.Template())
        for (const framework::ControlTemplate& control : t->controls)
            if (control.id == id) return control.kind == framework::Kind::AutoRadioButton;
    return false;
}

std::vector<int> RadioGroup(const framework::Dialog& page, int id) {
    std::vector<int> group;
    if (const framework::DialogTemplate* t = page.Template()) {
        bool in = false;
        for (const framework::ControlTemplate& control : t->controls) {
            // Tested before `in` is set, so the first button's own WS_GROUP does not end its
            // group. With radio buttons 10 (WS_GROUP), 11 and 12 (WS_GROUP), id 10 gives 10 and
            // 11.
            if (in && (control.kind != framework::Kind::AutoRadioButton || (control.style & framework::WS_GROUP))) break;
            if (control.id == id && control.kind == framework::Kind::AutoRadioButton) in = true;
            if (in) group.push_back(control.id);
        }
    }
    if (group.empty()) group.push_back(id);
    return group;
}

void ShowRefusal(const tools::Refusal& refusal) { framework::MessageBox(refusal.Text(), refusal.style); }

}  // namespace page_detail

CSortPage::CSortPage() { Bind(IDC_SORT_PREVIEW, [this] { ShowPreview(); }); }

CSortPage::~CSortPage() { ClosePreview(); }

bool CSortPage::OnInitDialog() {
    ToolPage::OnInitDialog();
    if (auto* field = ItemAs<QLineEdit>(IDC_SORT_COLUMN))
        QObject::connect(field, &QLineEdit::textChanged, field, [this] {
            if (preview_) preview_->Preview()->SetKeyColumn(FieldColumn());
        });
    return true;
}

void CSortPage::OnDestroy() { ClosePreview(); }

bool CSortPage::OnKillActive() {
    // A refusal keeps the user on the page, so the preview stays open too.
    if (!ToolPage::OnKillActive()) return false;
    ClosePreview();
    return true;
}

// Also runs from ToolPage::OnInitDialog, when no preview need exist.
void CSortPage::EnableControls() {
    ToolPage::EnableControls();
    if (preview_) preview_->Preview()->setEnabled(IsChecked(IDC_SORT_USE));
}

unsigned CSortPage::FieldColumn() const {
    unsigned column = 0;
    if (tools::ReadKeyColumn(GetItemText(IDC_SORT_COLUMN), column)) return 0;
    return column;
}

void CSortPage::ShowPreview() {
    if (!Window()) return;
    if (preview_) {
        preview_->raise();
        preview_->activateWindow();
        preview_->Preview()->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Asked for once per opening: later changes in the main dialog show only after the preview is
    // closed and opened again.
    const PreviewInput input = previewInput_ ? previewInput_() : PreviewInput{};
    auto* window = new SortPreviewWindow(Window(), HelpContext());
    preview_ = window;
    window->SetPreview(tools::ReadInputPreview(input.name, input.codePage, platform::LocaleName()));
    window->Preview()->SetKeyColumn(FieldColumn());
    QObject::connect(window->Preview(), &KeyPreview::columnPicked, window,
                     [this](unsigned column) { SetItemText(IDC_SORT_COLUMN, std::to_string(column)); });
    // Closed (Escape, the close box): the keyboard goes back to the field.
    QObject::connect(window, &QDialog::finished, window, [this, window] {
        preview_ = nullptr;
        // The window is still emitting `finished` here, so it must not be deleted at once.
        window->deleteLater();
        if (Window() && Window()->isVisible()) {
            Window()->activateWindow();
            FocusItem(IDC_SORT_COLUMN, false);
        }
    });
    QWidget* sheet = Window()->window();
    window->ShowBeside(sheet);
}

// Does nothing when no preview is open, so repeated calls do no harm. With `finished`
// disconnected, its handler cannot pull the focus back to the column field of a page being left.
void CSortPage::ClosePreview() {
    if (!preview_) return;
    SortPreviewWindow* window = preview_;
    preview_ = nullptr;
    window->disconnect(window, &QDialog::finished, nullptr, nullptr);
    window->hide();
    window->deleteLater();
}

CMergePage::CMergePage() { Bind(IDC_MERGE_BROWSE, [this] { Browse(); }); }

bool CMergePage::OnInitDialog() {
    ToolPage::OnInitDialog();
    AcceptFiles(true);
    return true;
}

void CMergePage::Browse() {
    framework::FileDialogRequest request;
    request.title = report::LoadString(report::IDS_MERGE_TITLE);
    request.filter = report::LoadString(report::IDS_FILTER_TEXT);
    request.initialName = framework::CutName(GetItemName(IDC_MERGE_FILE), tools::kMaxNameRead);
    std::string chosen;
    if (!framework::RunFileDialog(request, Window(), chosen)) return;
    SetItemName(IDC_MERGE_FILE, chosen);
    // Stored at once, whereas a dropped name reaches the setting only when the page's data is next
    // exchanged.
    mergeFile = chosen;
}

void CMergePage::OnDropFiles(const std::vector<std::string>& names) {
    // Further names in the same drop are ignored.
    if (names.empty()) return;
    // Whole, as a typed name: one too long is refused by the page's check.
    SetItemName(IDC_MERGE_FILE, names.front());
}

}  // namespace velta::ui
