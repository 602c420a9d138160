/*
 * Fills both lists from the tool table and turns the right one back into an order. An item's index
 * under Qt::UserRole, not its text, decides which tool it stands for. Run stores its two pointers
 * before the modal loop starts, because OnInitDialog fills the lists from them; OnDestroy later
 * collects the order.
 */
#include "ui/order_dlg.h"

#include <QListWidget>

#include <algorithm>

#include "report/strings.h"

namespace velta::ui {

CToolOrderDlg::CToolOrderDlg() : Dialog(IDD_TOOL_ORDER) {
    Bind(IDC_ORDER_ADD, [this] { Add(); });
    Bind(IDC_ORDER_REMOVE, [this] { Remove(); });
}

QListWidget* CToolOrderDlg::toolList() const { return ItemAs<QListWidget>(IDC_TOOL_LIST); }
QListWidget* CToolOrderDlg::orderList() const { return ItemAs<QListWidget>(IDC_ORDER_LIST); }

int CToolOrderDlg::Run(const tools::ToolEntry* toolTable, const pipeline::ToolOrder* previousOrder) {
    toolTable_ = toolTable;
    previousOrder_ = previousOrder;
    return DoModal();
}

bool CToolOrderDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    FillToolList();
    if (previousOrder_)
        FillOrderList(*previousOrder_);
    else
        FillOrderList();
    // Tab walks the controls as they stand, row by row; the focus starts on
    // 実行開始, which Enter presses.
    FocusItem(framework::IDOK, false);
    return false;
}

// `tool` is not checked here and must be a row of the table. The list owns the new item.
int CToolOrderDlg::Append(QListWidget* list, int tool) {
    auto* item = new QListWidgetItem(QString::fromStdString(report::LoadString(toolTable_[tool].nameId)));
    item->setData(Qt::UserRole, tool);
    list->addItem(item);
    return 1;
}

int CToolOrderDlg::AppendTakingPart(QListWidget* list) {
    int added = 0;
    if (!toolTable_) return 0;
    // A row whose `tool` is null ends the table. Skipped rows still count: with only rows 0 and 2
    // enabled, the items carry 0 and 2.
    for (int row = 0; toolTable_[row].tool; ++row)
        if (toolTable_[row].enabled) added += Append(list, row);
    return added;
}

int CToolOrderDlg::FillToolList() { return AppendTakingPart(toolList()); }

int CToolOrderDlg::FillOrderList(const pipeline::ToolOrder& order) {
    int added = 0;
    for (int tool : order) {
        // A negative entry ends the order: {2, 0, -1, 1} appends 2 and 0.
        if (tool < 0) break;
        added += Append(orderList(), tool);
    }
    return added;
}

int CToolOrderDlg::FillOrderList() { return AppendTakingPart(orderList()); }

namespace {
std::vector<int> SelectedRows(QListWidget* list) {
    std::vector<int> rows;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected()) rows.push_back(i);
    return rows;
}
}  // namespace

void CToolOrderDlg::Add() {
    QListWidget* from = toolList();
    QListWidget* to = orderList();
    const std::vector<int> picked = SelectedRows(from);
    if (picked.empty()) return;
    const std::vector<int> marked = SelectedRows(to);
    // Only the first marked entry counts. Stepping `at` on keeps the picked order: A and C
    // inserted at row 1 of X, Y give X, A, C, Y.
    int at = marked.empty() ? -1 : marked.front();
    for (int row : picked) {
        QListWidgetItem* source = from->item(row);
        auto* item = new QListWidgetItem(source->text());
        item->setData(Qt::UserRole, source->data(Qt::UserRole));
        if (at < 0) {
            to->addItem(item);
        } else {
            to->insertItem(at, item);
            ++at;
        }
        item->setSelected(false);
    }
}

void CToolOrderDlg::Remove() {
    QListWidget* list = orderList();
    std::vector<int> rows = SelectedRows(list);
    // From the bottom up, since taking row 1 first would move a selected row 3 to 2. takeItem
    // gives up ownership, hence the delete.
    std::reverse(rows.begin(), rows.end());
    for (int row : rows) delete list->takeItem(row);
}

void CToolOrderDlg::OnDestroy() {
    QListWidget* list = orderList();
    if (!list || list->count() == 0) {
        chosenOrder_.reset();
        return;
    }
    auto order = std::make_unique<pipeline::ToolOrder>();
    for (int i = 0; i < list->count(); ++i) order->push_back(list->item(i)->data(Qt::UserRole).toInt());
    chosenOrder_ = std::move(order);
}

}  // namespace velta::ui
