// The three tool pages of the settings sheet. Each is at once a page and the
// tool itself: its fields are the tool's settings, and the sheet's pipeline
// runs it.
//
// Loading the page sets the controls from the fields; leaving it (another
// tab, or OK) stores and checks them, and a refusal keeps the user on the
// page with the focus on the faulty control. Each page's on/off check box
// enables the controls that only matter while the tool is on.
//
// The sort page's プレビュー button opens, beside the sheet, a preview of the
// first lines of the main dialog's input with their keys (key_preview.h).
// Nothing is read before it opens. A click or a key in it puts a column into
// the column field, and the field's text moves the preview's key; the
// settings change only as the field's do, when the page is left.
#pragma once

#include <functional>
#include <string>

#include <QPointer>

#include "framework/propsheet.h"
#include "platform/codepage.h"
#include "report/resource_ids.h"
#include "tools/grep.h"
#include "tools/merge.h"
#include "tools/sort.h"
#include "ui/key_preview.h"

namespace velta::ui {

// The input the sort page's preview shows: the name in the main dialog's
// input field and its 文字コード choice.
struct PreviewInput {
    std::string name;
    platform::CodePageChoice codePage;
};

class CSortPage : public framework::PropertyPage, public tools::SortTool {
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
    void DoDataExchange(framework::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    void EnableControls();
    void ShowPreview();
    void ClosePreview();
    // The column the field holds; 0 when it holds none.
    unsigned FieldColumn() const;

    std::function<PreviewInput()> previewInput_;
    QPointer<SortPreviewWindow> preview_;
};

class CMergePage : public framework::PropertyPage, public tools::MergeTool {
public:
    CMergePage();

    bool OnKillActive() override;

protected:
    void DoDataExchange(framework::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnDropFiles(const std::vector<std::string>& names) override;

private:
    void EnableControls();
    void Browse();
};

class CGrepPage : public framework::PropertyPage, public tools::GrepTool {
public:
    CGrepPage();

    bool OnKillActive() override;

protected:
    void DoDataExchange(framework::DataExchange& dx) override;
    bool OnInitDialog() override;

private:
    void EnableControls();
};

// The desktop's object of each tool: its page where it has one, else the
// tool itself (pipeline::ToolObjects<PageOf>).
template <class Tool>
struct PageFor {
    using type = Tool;
};
template <>
struct PageFor<tools::SortTool> {
    using type = CSortPage;
};
template <>
struct PageFor<tools::MergeTool> {
    using type = CMergePage;
};
template <>
struct PageFor<tools::GrepTool> {
    using type = CGrepPage;
};
template <class Tool>
using PageOf = typename PageFor<Tool>::type;

}  // namespace velta::ui
