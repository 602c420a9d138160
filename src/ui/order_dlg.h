// The tool order dialog: before every run the user puts the tools that take
// part into the order in which they run.
//
// The left list holds the tools that take part, the right list the order;
// each item carries its tool index. Add copies the tools selected on the
// left in front of the first selected order entry (or at the end), Remove
// takes the selected entries out. The order is collected from the right list
// when the window is destroyed, however the dialog was closed.
#pragma once

#include <memory>

#include "framework/dialog.h"
#include "pipeline/pipeline.h"
#include "report/resource_ids.h"
#include "tools/tool.h"

class QListWidget;

namespace velta::ui {

class CToolOrderDlg : public framework::Dialog {
public:
    CToolOrderDlg();

    // Runs the dialog over `toolTable` with the order of the last run (or
    // null); IDOK after "実行開始(&G)", IDCANCEL after Cancel, Escape or the
    // close box.
    virtual int Run(const tools::ToolEntry* toolTable, const pipeline::ToolOrder* previousOrder);
    // The order collected when the window was last destroyed; null when the
    // order list was empty. The caller takes it.
    std::unique_ptr<pipeline::ToolOrder> GetOrder() { return std::move(chosenOrder_); }

    QListWidget* toolList() const;
    QListWidget* orderList() const;

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;
    virtual int FillToolList();
    virtual int FillOrderList(const pipeline::ToolOrder& order);
    virtual int FillOrderList();

private:
    void Add();
    void Remove();
    int Append(QListWidget* list, int tool);
    // Appends the tools that take part, in table order.
    int AppendTakingPart(QListWidget* list);

    std::unique_ptr<pipeline::ToolOrder> chosenOrder_;
    const tools::ToolEntry* toolTable_ = nullptr;
    const pipeline::ToolOrder* previousOrder_ = nullptr;
};

}  // namespace velta::ui
