// The tool order dialog driven through its two lists and its buttons.
#include <QListWidget>
#include <QTest>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ui/order_dlg.h"
#include "ui/prop_dlg.h"
#include "ui_support.h"

namespace velta::test {
namespace {

using framework::Dialog;
using framework::IDCANCEL;
using framework::IDOK;
using pipeline::ToolOrder;
using namespace ui;

// What a list shows: the text of each item and the tool index it carries.
struct Shown {
    // The two vectors run in parallel: entry i of each describes row i of the list.
    std::vector<std::string> texts;
    std::vector<int> tools;
    // Lets EXPECT_EQ compare a whole list at once, so a wrong text, tool index, row order or row
    // count fails the check.
    bool operator==(const Shown&) const = default;
};

Shown ShownIn(QListWidget* list) {
    Shown s;
    for (int i = 0; i < list->count(); ++i) {
        s.texts.push_back(list->item(i)->text().toStdString());
        // QVariant::toInt gives 0 when the item carries no number, which reads the same as tool 0.
        s.tools.push_back(list->item(i)->data(Qt::UserRole).toInt());
    }
    return s;
}

// The rows come back in ascending order, whatever order they were clicked in, so expected values
// must be sorted too.
std::vector<int> SelectedRowsOf(QListWidget* list) {
    std::vector<int> rows;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected()) rows.push_back(i);
    return rows;
}

// Clicks item `row` of a list, with Ctrl to add it to the selection.
void ClickItem(QListWidget* list, int row, bool add = false) {
    // visualItemRect answers in viewport coordinates, which is why the click goes to the viewport
    // and not to the list itself. The row must exist.
    const QRect r = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, add ? Qt::ControlModifier : Qt::NoModifier, r.center());
}

class OrderDlgTest : public ::testing::Test {
protected:
    // Takes effect at the next Run, which builds the tool table from these flags. They stay set
    // for later runs in the same test.
    void Enable(bool sort, bool merge, bool grep) {
        sheet.sortPage.enabled = sort;
        sheet.mergePage.enabled = merge;
        sheet.grepPage.enabled = grep;
    }
    // Runs the dialog over a fresh table and `previous`; `drive` works it
    // and may end it. The order collected is left in `order`.
    int Run(const ToolOrder* previous, const std::function<void()>& drive) {
        // The hook has to be in place before dlg.Run, because that call returns only once the
        // dialog has ended.
        hook.onModal.push_back([drive](Dialog&) { drive(); });
        const int result = dlg.Run(sheet.BuildToolTable(), previous);
        // Replaced on each run, so in a loop the checks on the order must come before the next
        // Run.
        order = dlg.GetOrder();
        return result;
    }

    ModalRecorder hook;
    CPropDlg sheet;
    CToolOrderDlg dlg;
    std::unique_ptr<ToolOrder> order;
};

const Shown kSort{{"ソート"}, {0}};
const Shown kAll{{"ソート", "マージ", "GREP"}, {0, 1, 2}};

TEST_F(OrderDlgTest, ListsAtTheStart) {
    const ToolOrder repeats{2, 0, 2, 0};
    const struct Case {
        const char* name;
        bool sort, merge, grep;
        const ToolOrder* previous;
        // The tool index is the place in the full table, not the row: with sort off, merge and
        // grep sit in rows 0 and 1 but still carry 1 and 2.
        Shown left, right;
    } cases[] = {
        {"every tool off", false, false, false, nullptr, {}, {}},
        {"first run: sort alone", true, false, false, nullptr, kSort, kSort},
        {"first run: every tool, in table order", true, true, true, nullptr, kAll, kAll},
        {"merge and grep", false, true, true, nullptr, {{"マージ", "GREP"}, {1, 2}}, {{"マージ", "GREP"}, {1, 2}}},
        {"after a run: its order, repeats kept", true, false, true, &repeats,
         {{"ソート", "GREP"}, {0, 2}}, {{"GREP", "ソート", "GREP", "ソート"}, {2, 0, 2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Enable(c.sort, c.merge, c.grep);
        const int result = Run(c.previous, [&] {
            EXPECT_EQ(ShownIn(dlg.toolList()), c.left);
            EXPECT_EQ(ShownIn(dlg.orderList()), c.right);
            EXPECT_TRUE(SelectedRowsOf(dlg.toolList()).empty());
            EXPECT_TRUE(SelectedRowsOf(dlg.orderList()).empty());
            // The focus starts on the first control that takes it.
            EXPECT_TRUE(dlg.Item(IDOK)->hasFocus());
            Click(dlg, IDOK);
        });
        EXPECT_EQ(result, IDOK);
        if (c.right.tools.empty()) {
            EXPECT_EQ(order, nullptr) << "an empty order list gives no order";
        } else {
            // Stops the test on a null order, which the next check would dereference.
            ASSERT_NE(order, nullptr);
            ToolOrder expected = c.right.tools;
            EXPECT_EQ(*order, expected);
        }
    }
}

TEST_F(OrderDlgTest, AddAndRemove) {
    const struct Case {
        const char* name;
        ToolOrder previous;            // the right list at the start
        // These are in click order, which need not be list order: clicking 2 then 1 after a
        // starting {0} still gives {0, 1, 2}.
        std::vector<int> pickLeft;     // rows clicked on the left (Ctrl for the second and on)
        std::vector<int> pickRight;    // rows clicked on the right
        int button;
        Shown right;                   // the right list afterwards
        // Rows as numbered after the button has worked. In the third case {0, 2, 0} has rows 1 and
        // 2 selected; inserting tools 1 and 2 at row 1 gives {0, 1, 2, 2, 0}, and the selected
        // pair is now at rows 3 and 4.
        std::vector<int> selectedRight;
    } cases[] = {
        {"add with nothing selected on the right appends, in left-list order",
         {0}, {2, 1}, {}, IDC_ORDER_ADD,
         {{"ソート", "マージ", "GREP"}, {0, 1, 2}}, {}},
        {"add before the selected second entry, which moves down and stays selected",
         {0, 2}, {1}, {1}, IDC_ORDER_ADD,
         {{"ソート", "マージ", "GREP"}, {0, 1, 2}}, {2}},
        {"add two before the first of two selected entries",
         {0, 2, 0}, {1, 2}, {1, 2}, IDC_ORDER_ADD,
         {{"ソート", "マージ", "GREP", "GREP", "ソート"}, {0, 1, 2, 2, 0}}, {3, 4}},
        {"add with nothing selected on the left does nothing",
         {0}, {}, {0}, IDC_ORDER_ADD, {{"ソート"}, {0}}, {0}},
        {"remove several selected entries",
         {0, 1, 2, 0}, {}, {0, 2, 3}, IDC_ORDER_REMOVE, {{"マージ"}, {1}}, {}},
        {"remove with nothing selected does nothing",
         {0, 1, 2}, {0}, {}, IDC_ORDER_REMOVE, {{"ソート", "マージ", "GREP"}, {0, 1, 2}}, {}},
    };
    Enable(true, true, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int result = Run(&c.previous, [&] {
            // The first click is plain and starts a new selection; the later ones hold Ctrl to
            // extend it.
            for (std::size_t i = 0; i < c.pickLeft.size(); ++i) ClickItem(dlg.toolList(), c.pickLeft[i], i > 0);
            for (std::size_t i = 0; i < c.pickRight.size(); ++i) ClickItem(dlg.orderList(), c.pickRight[i], i > 0);
            std::vector<int> left = c.pickLeft;
            std::sort(left.begin(), left.end());
            // A failed ASSERT leaves only this lambda, not the test, so the OK click is skipped
            // and the check on the result fails as well.
            ASSERT_EQ(SelectedRowsOf(dlg.toolList()), left);
            Click(dlg, c.button);
            EXPECT_EQ(ShownIn(dlg.orderList()), c.right);
            EXPECT_EQ(SelectedRowsOf(dlg.orderList()), c.selectedRight);
            EXPECT_EQ(ShownIn(dlg.toolList()), kAll) << "the left list keeps its items";
            EXPECT_EQ(SelectedRowsOf(dlg.toolList()), left) << "and its selection";
            Click(dlg, IDOK);
        });
        EXPECT_EQ(result, IDOK);
        ASSERT_NE(order, nullptr);
        ToolOrder expected = c.right.tools;
        EXPECT_EQ(*order, expected);
    }
}

TEST_F(OrderDlgTest, SortAddedTwiceRunsTwice) {
    Enable(true, false, true);
    Run(nullptr, [&] {
        // One pick serves both adds, since adding keeps the left selection. Nothing is selected on
        // the right, so each add appends: {0, 2} becomes {0, 2, 0}, then {0, 2, 0, 0}.
        ClickItem(dlg.toolList(), 0);
        Click(dlg, IDC_ORDER_ADD);
        Click(dlg, IDC_ORDER_ADD);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(ShownIn(dlg.orderList()), (Shown{{"ソート", "GREP", "ソート", "ソート"}, {0, 2, 0, 0}}));
        Click(dlg, IDOK);
    });
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(*order, (ToolOrder{0, 2, 0, 0}));
}

TEST_F(OrderDlgTest, RemovingEveryEntryGivesNoOrder) {
    Enable(true, true, false);
    const int result = Run(nullptr, [&] {
        ClickItem(dlg.orderList(), 0);
        // With two tools enabled the first run lists two entries, so these two clicks select the
        // whole list.
        ClickItem(dlg.orderList(), 1, true);
        Click(dlg, IDC_ORDER_REMOVE);
        EXPECT_EQ(dlg.orderList()->count(), 0);
        Click(dlg, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    // Closing with OK does not guarantee an order; a caller has to check for null as well as for
    // the result.
    EXPECT_EQ(order, nullptr);
}

TEST_F(OrderDlgTest, CancelAndEscapeAndTheCloseBoxGiveIdCancel) {
    const std::function<void()> ways[] = {
        [&] { Click(dlg, IDCANCEL); },
        [&] { QTest::keyClick(dlg.Window(), Qt::Key_Escape); },
        [&] { dlg.Window()->close(); },
    };
    for (std::size_t i = 0; i < std::size(ways); ++i) {
        SCOPED_TRACE(i);
        // Two entries, so that removing one leaves {0}. That differs from both the previous order
        // and no order, which shows that the edited list is what gets collected.
        const ToolOrder previous{0, 0};
        const int result = Run(&previous, [&] {
            ClickItem(dlg.orderList(), 0);
            Click(dlg, IDC_ORDER_REMOVE);
            ways[i]();
            EXPECT_TRUE(dlg.HasWindow()) << "the hook's run ends the window";
        });
        EXPECT_EQ(result, IDCANCEL);
        // The order is collected however the dialog closed; the caller drops it.
        ASSERT_NE(order, nullptr);
        EXPECT_EQ(*order, (ToolOrder{0}));
    }
}

TEST_F(OrderDlgTest, DoubleClickDoesNothing) {
    Enable(true, true, true);
    const int result = Run(nullptr, [&] {
        // Row 1 exists in both lists because all three tools are enabled and there is no previous
        // order.
        for (QListWidget* list : {dlg.toolList(), dlg.orderList()}) {
            const QRect r = list->visualItemRect(list->item(1));
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        }
        // A double click that acted as add or remove would change the right list.
        EXPECT_EQ(ShownIn(dlg.toolList()), kAll);
        EXPECT_EQ(ShownIn(dlg.orderList()), kAll);
        EXPECT_TRUE(dlg.HasWindow());
        // Left open: the hook ends it with IDCANCEL unless a double click ended it.
    });
    // IDOK here would mean that a double click had accepted the dialog. HasWindow alone could not
    // show that, as the window outlives a close until the hook returns.
    EXPECT_EQ(result, IDCANCEL);
}

}  // namespace
}  // namespace velta::test
