// The tool pages of the settings sheet. Each is at once a page and the tool
// itself: its fields are the tool's settings, and the sheet's pipeline runs
// it. A page is made from its tool's descriptor (tools/descriptor.h):
// ToolPage exchanges every setting with the control its row names, enables
// the controls that follow the on/off check box, makes the tool's check when
// the page is left and offers its context menu; a page that does more
// derives from it (the sort's preview, the merge file's browse button and
// drops).
//
// Loading the page sets the controls from the fields; leaving it (another
// tab, or OK) stores and checks them, and a refusal keeps the user on the
// page with the focus on the faulty control.
//
// The sort page's プレビュー button opens, beside the sheet, a preview of the
// first lines of the main dialog's input with their keys (key_preview.h).
// Nothing is read before it opens. A click or a key in it puts a column into
// the column field, and the field's text moves the preview's key; the
// settings change only as the field's do, when the page is left.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <QPointer>

#include "framework/propsheet.h"
#include "platform/codepage.h"
#include "report/resource_ids.h"
#include "tools/checks.h"
#include "tools/descriptor.h"
#include "tools/grep.h"
#include "tools/merge.h"
#include "tools/sort.h"
#include "ui/key_preview.h"

namespace velta::ui {

namespace page_detail {
// Whether the control `id` of `page`'s template starts a group of radio
// buttons (a flag exchanged as the index of its ticked button).
bool IsRadioGroup(const framework::Dialog& page, int id);
// The buttons of the radio group that starts at `id`; `id` alone when it
// starts none.
std::vector<int> RadioGroup(const framework::Dialog& page, int id);
void ShowRefusal(const tools::Refusal& refusal);
}  // namespace page_detail

// What every tool's page tells of itself, whatever its tool.
class ToolPageBase : public framework::PropertyPage {
public:
    using PropertyPage::PropertyPage;
    virtual int OnOffControl() const = 0;
    // The controls the on/off check box enables and disables: those of the
    // tool's settings (a radio group's every button) but the ones that stay
    // enabled, and the others the tool's descriptor names.
    virtual std::vector<int> FollowingOnOff() const = 0;
};

template <class Tool>
class ToolPage : public ToolPageBase, public Tool {
public:
    using Settings = typename Tool::Settings;

    ToolPage() : ToolPageBase(Described().pageTemplate, Described().nameId) {
        Bind(Described().OnOffControl(), [this] { EnableControls(); });
        if constexpr (Described().contextMenu != 0) SetContextMenu(Described().contextMenu);
        if (tools::Given(Described().clearedField))
            Bind(ID_CLEAR_FIELD, [this] { SetItemText(ControlOf(Described().clearedField), ""); });
    }

    bool OnKillActive() override {
        if (!UpdateData(true)) return false;
        if (tools::Given(Described().check)) {
            if (!IsChecked(Described().OnOffControl())) return true;
            // The texts are checked whole, as the run will use them: a cut
            // name could name another file.
            Settings whole = this->Values();
            for (const tools::SettingRow<Settings>& row : Described().settings) {
                if (row.kind == tools::SettingKind::FileName)
                    whole.*std::get<std::string Settings::*>(row.field) = GetItemName(row.control);
                else if (row.kind == tools::SettingKind::Pattern)
                    whole.*std::get<std::string Settings::*>(row.field) = GetItemText(row.control);
            }
            if (tools::Refusal r = Described().check(whole)) {
                page_detail::ShowRefusal(r);
                FocusItem(ControlOf(Described().checkedField));
                return false;
            }
        }
        return true;
    }

    int OnOffControl() const override { return Described().OnOffControl(); }
    std::vector<int> FollowingOnOff() const override {
        std::vector<int> ids;
        for (const tools::SettingRow<Settings>& row : Described().settings) {
            if (row.control == Described().OnOffControl()) continue;
            bool stays = false;
            for (int id : Described().staysEnabled) stays = stays || id == row.control;
            if (stays) continue;
            for (int id : page_detail::RadioGroup(*this, row.control)) ids.push_back(id);
        }
        ids.insert(ids.end(), Described().alsoFollowOnOff.begin(), Described().alsoFollowOnOff.end());
        return ids;
    }

protected:
    static constexpr const tools::ToolDescriptor<Settings>& Described() { return Tool::Descriptor(); }
    template <class T>
    static constexpr int ControlOf(T Settings::* field) { return Described().RowOf(field)->control; }

    void DoDataExchange(framework::DataExchange& dx) override {
        Settings& settings = this->Values();
        for (const tools::SettingRow<Settings>& row : Described().settings) {
            switch (row.kind) {
            case tools::SettingKind::Flag: {
                int& flag = settings.*std::get<int Settings::*>(row.field);
                if (page_detail::IsRadioGroup(*this, row.control))
                    dx.Radio(row.control, flag);
                else
                    dx.Check(row.control, flag);
                break;
            }
            case tools::SettingKind::KeyColumn:
                dx.Unsigned(row.control, settings.*std::get<unsigned Settings::*>(row.field), tools::kMinKeyColumn,
                            tools::kMaxKeyColumn);
                break;
            case tools::SettingKind::FileName:
            case tools::SettingKind::Pattern:
                // A pattern as typed; a run converts it into its code page.
                dx.Text(row.control, settings.*std::get<std::string Settings::*>(row.field), tools::MaxBytes(row.kind));
                break;
            }
        }
    }

    bool OnInitDialog() override {
        PropertyPage::OnInitDialog();
        EnableControls();
        return true;
    }

    virtual void EnableControls() {
        const bool on = IsChecked(Described().OnOffControl());
        for (int id : FollowingOnOff()) EnableItem(id, on);
    }

};

// The input the sort page's preview shows: the name in the main dialog's
// input field and its 文字コード choice.
struct PreviewInput {
    std::string name;
    platform::CodePageChoice codePage;
};

class CSortPage : public ToolPage<tools::SortTool> {
public:
    CSortPage();
    ~CSortPage() override;

    // Where the preview asks for its input when it opens; without one it
    // has none.
    void SetPreviewInput(std::function<PreviewInput()> source) { previewInput_ = std::move(source); }
    // The preview's window while it is open; null otherwise.
    SortPreviewWindow* PreviewWindow() const { return preview_; }

    bool OnKillActive() override;

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    void EnableControls() override;

private:
    void ShowPreview();
    void ClosePreview();
    // The column the field holds; 0 when it holds none.
    unsigned FieldColumn() const;

    std::function<PreviewInput()> previewInput_;
    QPointer<SortPreviewWindow> preview_;
};

class CMergePage : public ToolPage<tools::MergeTool> {
public:
    CMergePage();

protected:
    bool OnInitDialog() override;
    void OnDropFiles(const std::vector<std::string>& names) override;

private:
    void Browse();
};

using CGrepPage = ToolPage<tools::GrepTool>;

// The desktop's object of each tool: its page where it has one (its own
// class where the page does more than ToolPage), else the tool itself
// (pipeline::ToolObjects<PageOf>).
template <class Tool>
struct PageFor {
    using type = std::conditional_t<Tool::Descriptor().pageTemplate != 0, ToolPage<Tool>, Tool>;
};
template <>
struct PageFor<tools::SortTool> {
    using type = CSortPage;
};
template <>
struct PageFor<tools::MergeTool> {
    using type = CMergePage;
};
template <class Tool>
using PageOf = typename PageFor<Tool>::type;

}  // namespace velta::ui
