#include "ui/pages.h"

#include <QLineEdit>
#include <QWidget>

#include "framework/modal.h"
#include "report/strings.h"
#include "tools/checks.h"
#include "tools/sort_preview.h"
#include "ui/key_preview.h"

namespace velta::ui {

namespace {

void Show(const tools::Refusal& refusal) { framework::MessageBox(refusal.Text(), refusal.style); }

}  // namespace

CSortPage::CSortPage() : PropertyPage(IDD_SORT_PAGE, report::IDS_SORT_NAME) {
    Bind(IDC_SORT_USE, [this] { EnableControls(); });
    Bind(IDC_SORT_PREVIEW, [this] { ShowPreview(); });
}

CSortPage::~CSortPage() { ClosePreview(); }

void CSortPage::DoDataExchange(framework::DataExchange& dx) {
    dx.Check(IDC_SORT_USE, enabled);
    dx.Radio(IDC_SORT_ASCENDING, descending);
    dx.Check(IDC_SORT_UNIQ, unique);
    dx.Unsigned(IDC_SORT_COLUMN, keyColumn, tools::kMinKeyColumn, tools::kMaxKeyColumn);
}

bool CSortPage::OnInitDialog() {
    PropertyPage::OnInitDialog();
    EnableControls();
    if (auto* field = ItemAs<QLineEdit>(IDC_SORT_COLUMN))
        QObject::connect(field, &QLineEdit::textChanged, field, [this] {
            if (preview_) preview_->Preview()->SetKeyColumn(FieldColumn());
        });
    return true;
}

void CSortPage::OnDestroy() { ClosePreview(); }

bool CSortPage::OnKillActive() {
    if (!PropertyPage::OnKillActive()) return false;
    ClosePreview();
    return true;
}

void CSortPage::EnableControls() {
    const bool on = IsChecked(IDC_SORT_USE);
    for (int id : {IDC_SORT_ASCENDING, IDC_SORT_DESCENDING, IDC_SORT_COLUMN, IDC_SORT_PREVIEW}) EnableItem(id, on);
    if (preview_) preview_->Preview()->setEnabled(on);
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
        window->deleteLater();
        if (Window() && Window()->isVisible()) {
            Window()->activateWindow();
            FocusItem(IDC_SORT_COLUMN, false);
        }
    });
    QWidget* sheet = Window()->window();
    window->ShowBeside(sheet);
}

void CSortPage::ClosePreview() {
    if (!preview_) return;
    SortPreviewWindow* window = preview_;
    preview_ = nullptr;
    window->disconnect(window, &QDialog::finished, nullptr, nullptr);
    window->hide();
    window->deleteLater();
}

CMergePage::CMergePage() : PropertyPage(IDD_MERGE_PAGE, report::IDS_MERGE_NAME) {
    Bind(IDC_MERGE_USE, [this] { EnableControls(); });
    Bind(IDC_MERGE_BROWSE, [this] { Browse(); });
    Bind(ID_CLEAR_FIELD, [this] { SetItemText(IDC_MERGE_FILE, ""); });
    SetContextMenu(IDM_MERGE_PAGE);
}

void CMergePage::DoDataExchange(framework::DataExchange& dx) {
    dx.Check(IDC_MERGE_USE, enabled);
    dx.Text(IDC_MERGE_FILE, mergeFile, tools::kMaxMergeFile);
}

bool CMergePage::OnInitDialog() {
    PropertyPage::OnInitDialog();
    EnableControls();
    AcceptFiles(true);
    return true;
}

void CMergePage::EnableControls() {
    const bool on = IsChecked(IDC_MERGE_USE);
    for (int id : {IDC_MERGE_FILE, IDC_MERGE_BROWSE, IDC_MERGE_LABEL}) EnableItem(id, on);
}

bool CMergePage::OnKillActive() {
    if (!UpdateData(true)) return false;
    if (!IsChecked(IDC_MERGE_USE)) return true;
    const std::string name = GetItemName(IDC_MERGE_FILE);
    // The whole name is tested, as the run will open it: a cut one could
    // name another file.
    if (tools::Refusal r = tools::CheckMergeFileReadable(name, tools::kMaxMergeFile)) {
        Show(r);
        FocusItem(IDC_MERGE_FILE);
        return false;
    }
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
    mergeFile = chosen;
}

void CMergePage::OnDropFiles(const std::vector<std::string>& names) {
    if (names.empty()) return;
    // Whole, as a typed name: one too long is refused by the page's check.
    SetItemName(IDC_MERGE_FILE, names.front());
}

CGrepPage::CGrepPage() : PropertyPage(IDD_GREP_PAGE) {
    Bind(IDC_GREP_USE, [this] { EnableControls(); });
    Bind(ID_CLEAR_FIELD, [this] { SetItemText(IDC_GREP_PATTERN, ""); });
    SetContextMenu(IDM_GREP_PAGE);
}

void CGrepPage::DoDataExchange(framework::DataExchange& dx) {
    dx.Radio(IDC_GREP_ANYWHERE, headOnly);
    dx.Check(IDC_GREP_IGNORE_CASE, ignoreCase);
    // The pattern as typed; a run converts it into its code page.
    dx.Text(IDC_GREP_PATTERN, pattern, tools::kMaxPattern);
    dx.Check(IDC_GREP_USE, enabled);
    dx.Check(IDC_GREP_INVERT, invert);
}

bool CGrepPage::OnInitDialog() {
    PropertyPage::OnInitDialog();
    EnableControls();
    return true;
}

void CGrepPage::EnableControls() {
    const bool on = IsChecked(IDC_GREP_USE);
    for (int id : {IDC_GREP_PATTERN, IDC_GREP_ANYWHERE, IDC_GREP_HEAD, IDC_GREP_IGNORE_CASE, IDC_GREP_INVERT})
        EnableItem(id, on);
}

bool CGrepPage::OnKillActive() {
    if (!UpdateData(true)) return false;
    if (!IsChecked(IDC_GREP_USE)) return true;
    if (tools::Refusal r = tools::CheckPatternGiven(GetItemText(IDC_GREP_PATTERN))) {
        Show(r);
        FocusItem(IDC_GREP_PATTERN);
        return false;
    }
    return true;
}

}  // namespace velta::ui
