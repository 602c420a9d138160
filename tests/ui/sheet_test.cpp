// The settings sheet and its three pages, driven through their real widgets.
#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QTabBar>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <utility>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/help.h"
#include "framework/templates.h"
#include "report/strings.h"
#include "pipeline/tool_objects.h"
#include "tools/registry.h"
#include "support/testutil.h"
#include "support/tool_settings.h"
#include "ui/prop_dlg.h"
#include "ui_support.h"

namespace velta::test {
namespace {

using framework::Dialog;
using framework::IDCANCEL;
using framework::IDOK;
using namespace ui;

// Each test sets values in the page members of a hidden sheet or leaves them as they start, then
// shows the sheet with a callback that drives the real widgets inside the modal call, and reads
// the page members and the recorder's lists once the call has returned. A page's controls hold
// what is typed until the page is left, 適用 or OK stores it in the members, so most checks turn on
// when that exchange happens. A control can be driven only while its page has a window. Every test
// gets a recorder, a temporary directory and a sheet of its own.
class SheetTest : public ::testing::Test {
protected:
    // Shows the sheet and hands it to `drive`; a sheet that `drive` leaves
    // open is cancelled.
    int Show(const std::function<void()>& drive) {
        // The callback has to be queued before DoModal, which does not return until the sheet has
        // closed. The lambda holds its own copy of `drive`, while the locals that `drive` refers
        // to stay alive because the whole showing happens inside this call.
        hook.onModal.push_back([drive](Dialog&) { drive(); });
        return sheet.DoModal();
    }
    // Shows the sheet as the Settings command does: undone unless closed
    // with OK.
    int ShowWithSnapshot(const std::function<void()>& drive) {
        hook.onModal.push_back([drive](Dialog&) { drive(); });
        return sheet.EditSettings();
    }
    // Looks the tab bar up on each call and does not check for a missing window, so it may be
    // called only from a drive callback, while the sheet is up.
    QTabBar* Tabs() { return sheet.Window()->findChild<QTabBar*>(); }

    // Declared before the sheet, so the recorder is there before the sheet is built and is
    // destroyed after it.
    ModalRecorder hook;
    TempDir dir;
    CPropDlg sheet;
};

TEST_F(SheetTest, StartsWithSortAloneOnAndTheInitialSettings) {
    // EXPECT_EQ on the texts prints both sides when a setting differs; the comparison of whole
    // snapshots below can only report that they are unequal.
    EXPECT_EQ(test::SettingTexts(sheet.TakeSnapshot()), test::SettingTexts({}));
    EXPECT_TRUE(sheet.TakeSnapshot() == CPropDlg::Snapshot{}) << "every tool's settings as it starts";
}

TEST_F(SheetTest, ShowsTabsButtonsAndCaption) {
    Show([&] {
        QWidget* w = sheet.Window();
        EXPECT_EQ(w->windowTitle().toStdString(), "ツールの設定(VELTA)");
        // A failed ASSERT in a drive callback returns from the lambda alone: the sheet is then
        // cancelled and the checks after Show still run. Here it keeps the three tabText calls
        // from asking for tabs that do not exist.
        ASSERT_GE(Tabs()->count(), 3);  // and one per further tool (PagesAndTheFirstTableFollowTheRegistry)
        EXPECT_EQ(Tabs()->tabText(0).toStdString(), "ソート");
        EXPECT_EQ(Tabs()->tabText(1).toStdString(), "マージ");
        EXPECT_EQ(Tabs()->tabText(2).toStdString(), "GREP");
        EXPECT_EQ(sheet.GetItemText(IDOK), "OK");
        EXPECT_EQ(sheet.GetItemText(IDCANCEL), "ｷｬﾝｾﾙ");
        EXPECT_EQ(sheet.GetItemText(framework::ID_APPLY_NOW), "適用(&A)");
        // Nothing has been changed yet, so there is nothing to apply.
        EXPECT_FALSE(sheet.IsItemEnabled(framework::ID_APPLY_NOW));
        EXPECT_EQ(sheet.GetItemText(framework::ID_HELP), "ﾍﾙﾌﾟ(&H)");
        Click(sheet, framework::ID_HELP);
        // The page's window exists only once visited.
        EXPECT_TRUE(sheet.sortPage.HasWindow());
        EXPECT_FALSE(sheet.mergePage.HasWindow());
    });
    EXPECT_EQ(hook.helps, std::vector<unsigned>{kHelpSettingsSheet});
    // The page windows go with the sheet, while the settings stay in the page objects. That is why
    // tests can read members such as keyColumn after the showing but no controls.
    EXPECT_FALSE(sheet.sortPage.HasWindow());
}

TEST_F(SheetTest, CancelRestoresEverySettingUniqToo) {
    // 260 and 255 bytes are the longest values the pages accept (LeaveChecks has 261 and 256
    // refused), so a restore that cut a name or pattern at its limit would show here.
    std::string name260(260, 'n');
    std::string pattern255(255, 'p');
    sheet.mergePage.mergeFile = name260;
    sheet.grepPage.pattern = pattern255;
    const int result = ShowWithSnapshot([&] {
        Click(sheet.sortPage, IDC_SORT_DESCENDING);
        Click(sheet.sortPage, IDC_SORT_UNIQ);
        Type(sheet.sortPage, IDC_SORT_COLUMN, "9");
        ASSERT_TRUE(sheet.SetActivePage(1));
        // The field is disabled while merge is off; a drop can still fill it.
        sheet.mergePage.SetItemText(IDC_MERGE_FILE, "other.txt");
        ASSERT_TRUE(sheet.SetActivePage(2));
        // The pattern field is greyed while GREP is off and takes no typing then, so the use box
        // has to be clicked first.
        Click(sheet.grepPage, IDC_GREP_USE);
        Type(sheet.grepPage, IDC_GREP_PATTERN, "x");
        // Returning to the first page makes the grep page the one that is left. Without this step
        // its typed "x" would still be in the control only, and grepPage.pattern would hold the
        // 255 letters at the check below.
        ASSERT_TRUE(sheet.SetActivePage(0));
        // Stored on leaving, before the cancel.
        EXPECT_EQ(sheet.sortPage.descending, 1);
        EXPECT_EQ(sheet.sortPage.unique, 1);
        EXPECT_EQ(sheet.sortPage.keyColumn, 9u);
        EXPECT_EQ(sheet.mergePage.mergeFile, "other.txt");
        EXPECT_EQ(sheet.grepPage.pattern, "x");
        Click(sheet, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(sheet.sortPage.descending, 0);
    EXPECT_EQ(sheet.sortPage.keyColumn, 1u);
    EXPECT_EQ(sheet.sortPage.unique, 0) << "UNIQ is undone too, though its record does not carry it";
    EXPECT_EQ(sheet.mergePage.mergeFile, name260);
    EXPECT_EQ(sheet.grepPage.enabled, 0);
    EXPECT_EQ(sheet.grepPage.pattern, pattern255);
}

TEST_F(SheetTest, OkStoresTheActivePageAndReopensOnIt) {
    EXPECT_EQ(ShowWithSnapshot([&] {
                  ASSERT_TRUE(sheet.SetActivePage(2));
                  Click(sheet.grepPage, IDC_GREP_USE);
                  Type(sheet.grepPage, IDC_GREP_PATTERN, "東京");
                  Click(sheet.grepPage, IDC_GREP_HEAD);
                  Click(sheet.grepPage, IDC_GREP_INVERT);
                  // The grep page is still the active one and was never left by a tab change, so
                  // only the exchange that OK itself makes can bring these values into the
                  // members.
                  Click(sheet, IDOK);
              }),
              IDOK);
    EXPECT_EQ(sheet.grepPage.enabled, 1);
    EXPECT_EQ(sheet.grepPage.pattern, "東京");  // UTF-8 working code page in these tests
    EXPECT_EQ(sheet.grepPage.headOnly, 1);
    EXPECT_EQ(sheet.grepPage.invert, 1);
    // This showing does not call SetActivePage: the checks read the grep page's controls relying
    // on the sheet to have made page 2 active, and so given it a window, by itself.
    Show([&] {
        EXPECT_EQ(Tabs()->currentIndex(), 2);
        EXPECT_EQ(sheet.grepPage.GetItemText(IDC_GREP_PATTERN), "東京");
        EXPECT_TRUE(sheet.grepPage.IsChecked(IDC_GREP_HEAD));
    });
}

// Enter in a page's field presses the sheet's default button, OK, which
// stores the page.
TEST_F(SheetTest, EnterInAPageFieldPressesTheSheetsOk) {
    // The file has to exist. With merge on, a name that cannot be opened is refused, so Enter
    // would leave the sheet open and the result would be IDCANCEL.
    const std::string merge = dir / "m.txt";
    WriteFile(merge, "m\n");
    const struct Case {
        const char* name;
        int page;
        int field;
        std::function<void()> fill;
    } cases[] = {
        {"key column", 0, IDC_SORT_COLUMN, [&] { Type(sheet.sortPage, IDC_SORT_COLUMN, "7"); }},
        {"merge file", 1, IDC_MERGE_FILE,
         [&] {
             Click(sheet.mergePage, IDC_MERGE_USE);
             Type(sheet.mergePage, IDC_MERGE_FILE, merge);
         }},
        {"pattern", 2, IDC_GREP_PATTERN,
         [&] {
             Click(sheet.grepPage, IDC_GREP_USE);
             Type(sheet.grepPage, IDC_GREP_PATTERN, "abc");
         }},
    };
    // The cases share one sheet, so the column 7 stored by the first showing has to survive the
    // two that follow; the checks after the loop look at all three values together.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int result = Show([&] {
            ASSERT_TRUE(sheet.SetActivePage(c.page));
            c.fill();
            Key(*sheet.Page(c.page), c.field, Qt::Key_Return);
            EXPECT_EQ(sheet.Page(c.page)->GetItemText(c.field).find('\n'), std::string::npos) << "no line break typed";
        });
        EXPECT_EQ(result, IDOK);
    }
    EXPECT_EQ(sheet.sortPage.keyColumn, 7u);
    EXPECT_EQ(sheet.mergePage.mergeFile, merge);
    EXPECT_EQ(sheet.grepPage.pattern, "abc");
}

TEST_F(SheetTest, ToolTableWithEveryToolOff) {
    // Sort is the one tool that starts enabled, so it alone must be turned off for the whole table
    // to be off.
    sheet.sortPage.enabled = 0;
    tools::ToolEntry* table = sheet.BuildToolTable();
    const unsigned names[] = {report::IDS_SORT_NAME, report::IDS_MERGE_NAME, report::IDS_GREP_NAME};
    for (int row = 0; row < pipeline::kToolCount; ++row) {
        SCOPED_TRACE(row);
        EXPECT_NE(table[row].tool, nullptr);
        EXPECT_EQ(table[row].enabled, 0);
        // Only the first three rows have names fixed here. Rows of further tools are held just to
        // having a tool and being off.
        if (row < 3) {
            EXPECT_EQ(table[row].nameId, names[row]);
        }
    }
    // The row holds the address of the page's Tool part, which need not be the address of the page
    // object when a class has several bases, so the comparison is made between Tool pointers.
    EXPECT_EQ(table[0].tool, static_cast<tools::Tool*>(&sheet.sortPage));
    // The table has one row more than there are tools; its null tool marks the end.
    EXPECT_EQ(table[pipeline::kToolCount].tool, nullptr);
    // The copies do not follow later changes; the next build does.
    sheet.grepPage.enabled = 1;
    // The old table is read before the next build, so this check does not depend on whether a
    // build uses the same storage again.
    EXPECT_EQ(table[2].enabled, 0);
    EXPECT_EQ(sheet.BuildToolTable()[2].enabled, 1);
}

// The sheet holds the registry's tools: a tab per offered tool in index
// order, and a first table in which the tools that start in the order take
// part.
TEST_F(SheetTest, PagesAndTheFirstTableFollowTheRegistry) {
    // Read before any showing and without a call to BuildToolTable: the sheet has its first table
    // from its construction.
    const tools::ToolEntry* table = sheet.ToolTable();
    ASSERT_NE(table, nullptr);
    std::vector<std::string> tabs;
    for (const tools::ToolInfo& info : pipeline::kToolRegistry) {
        SCOPED_TRACE(info.commandName);
        EXPECT_EQ(table[info.index].nameId, info.nameId);
        // A tool that is not offered still has its row, at its own index, but the row is off even
        // if the tool would start in the order.
        EXPECT_EQ(table[info.index].enabled != 0, info.offered && info.startsInOrder);
        // Names are gathered for offered tools only, so a tab's position counts offered tools and
        // can differ from info.index. If the tool at index 3 were not offered, the one at index 4
        // would have tab 3.
        if (info.offered) tabs.push_back(report::LoadString(info.nameId));
    }
    EXPECT_EQ(table[pipeline::kToolCount].tool, nullptr);
    std::vector<std::string> shown;
    Show([&] {
        for (int i = 0; i < Tabs()->count(); ++i) shown.push_back(Tabs()->tabText(i).toStdString());
    });
    EXPECT_EQ(shown, tabs);
}

// Every tool the sheet offers, as the registry lists them, comes with all a
// page needs: its template, its section of the help, which F1 on the page
// opens, and its keys in the profile ("Sort/Enabled" for the tool "sort").
TEST_F(SheetTest, EveryOfferedToolHasItsTemplateHelpSectionAndProfileKeys) {
    const std::string help = ReadFile(framework::HelpFilePath());
    ASSERT_FALSE(help.empty());
    // The profile and the table are both taken before the sheet is shown, so the last check of the
    // loop compares two views of the same settings.
    const tools::ProfileValues profile = sheet.ProfileSettings();
    const tools::ToolEntry* table = sheet.BuildToolTable();
    std::vector<const tools::ToolInfo*> offered;
    for (const tools::ToolInfo& info : pipeline::kToolRegistry)
        if (info.offered) offered.push_back(&info);
    // Has to stop the test on a mismatch, since the loop below uses the page number as an index
    // into `offered`.
    ASSERT_EQ(sheet.PageCount(), static_cast<int>(offered.size())) << "a page for every offered tool";
    Show([&] {
        for (int i = 0; i < sheet.PageCount(); ++i) {
            const tools::ToolInfo& info = *offered[static_cast<std::size_t>(i)];
            SCOPED_TRACE(info.commandName);
            framework::PropertyPage& page = *sheet.Page(i);
            // PropertyPage and Tool are separate bases of a page, so the cast goes across from one
            // to the other and gives null for a page that is no tool.
            EXPECT_EQ(dynamic_cast<tools::Tool*>(&page), table[info.index].tool) << "the page is the tool";
            EXPECT_EQ(page.Caption(), report::LoadString(info.nameId));

            const framework::DialogTemplate* t = framework::FindDialogTemplate(page.TemplateId());
            ASSERT_NE(t, nullptr) << "no template " << page.TemplateId();
            EXPECT_TRUE(t->style & framework::DS_CHILD) << "the template is no page's";
            // The quote after the number makes the whole number match: a search for context 12
            // does not find an anchor named 123.
            EXPECT_NE(help.find("<a name=\"" + std::to_string(page.HelpContext()) + "\">"), std::string::npos)
                << "no section of the help at " << page.HelpContext();
            ASSERT_TRUE(sheet.SetActivePage(i));
            // Takes the first control in template order that has a tab stop; 0 stands for none
            // found. F1 is then pressed in that control, as it would be by someone working on the
            // page.
            int first = 0;
            for (const framework::ControlTemplate& c : t->controls)
                if (!first && (c.style & framework::WS_TABSTOP)) first = c.id;
            ASSERT_NE(first, 0) << "the page has no control to take the keyboard";
            // The recorder adds to its list for as long as it lives, so the list is emptied for
            // each page to leave exactly one entry after F1.
            hook.helps.clear();
            Key(page, first, Qt::Key_F1);
            EXPECT_EQ(hook.helps, std::vector<unsigned>{page.HelpContext()});

            std::string section = info.commandName;
            // toupper is defined only for EOF and values of unsigned char, hence the inner cast;
            // the outer one brings its int back to a char. The command name must not be empty.
            section[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(section[0])));
            const auto enabled = profile.find(section + "/Enabled");
            ASSERT_NE(enabled, profile.end()) << "no key " << section << "/Enabled in the profile";
            EXPECT_EQ(enabled->second, table[info.index].enabled ? "1" : "0");
        }
    });
}

// What leaving a page with a value in a control does.
struct LeaveCase {
    const char* name;
    // Tab index, 0 for sort, 1 for merge and 2 for grep; it also indexes the `pages` and `onOff`
    // arrays in LeaveChecks.
    int page;
    // The state the page's use box is put in before the text is set.
    bool toolOn;
    int control;
    std::string text;
    std::string message;  // empty: the page may be left
};

TEST_F(SheetTest, LeaveChecks) {
    // One byte over each limit. The letters are ASCII, so the count is the same in bytes and in
    // the characters the messages speak of.
    const std::string over260(261, 'm');
    const std::string over255(256, 'g');
    const std::string range = "1 から 32767 迄の整数を入力してください。";
    // The cases pair each rule with the use box on and off. Ranges and lengths are enforced even
    // for a tool that is off, whereas a file that opens and a pattern that is not empty are asked
    // for only while the tool is on. Spaces around a number are accepted, and a pattern of nothing
    // but spaces counts as a pattern.
    const LeaveCase cases[] = {
        {"column 0", 0, true, IDC_SORT_COLUMN, "0", range},
        {"column 32768", 0, true, IDC_SORT_COLUMN, "32768", range},
        {"column not a number", 0, true, IDC_SORT_COLUMN, "abc", "整数を入力してください。"},
        {"column 0 with sort off", 0, false, IDC_SORT_COLUMN, "0", range},
        {"column with spaces", 0, true, IDC_SORT_COLUMN, " 12 ", ""},
        {"merge name of 261 bytes", 1, true, IDC_MERGE_FILE, over260, "260 文字以内で入力してください。"},
        {"merge name of 261 bytes, merge off", 1, false, IDC_MERGE_FILE, over260, "260 文字以内で入力してください。"},
        {"merge on, empty name", 1, true, IDC_MERGE_FILE, "",
         "ファイル\"\"はオープンできません.\nファイルまたはフォルダがありません.\n正しいファイル名を入力してください."},
        {"merge on, missing file", 1, true, IDC_MERGE_FILE, "/nonexistent/m.txt",
         "ファイル\"/nonexistent/m.txt\"はオープンできません.\nファイルまたはフォルダがありません.\n"
         "正しいファイル名を入力してください."},
        {"merge off, missing file", 1, false, IDC_MERGE_FILE, "/nonexistent/m.txt", ""},
        {"pattern of 256 bytes", 2, true, IDC_GREP_PATTERN, over255, "255 文字以内で入力してください。"},
        {"pattern of 256 bytes, grep off", 2, false, IDC_GREP_PATTERN, over255, "255 文字以内で入力してください。"},
        {"grep on, empty pattern", 2, true, IDC_GREP_PATTERN, "", "検索する文字列が指定されていません"},
        {"grep off, empty pattern", 2, false, IDC_GREP_PATTERN, "", ""},
        {"grep on, spaces only", 2, true, IDC_GREP_PATTERN, "  ", ""},
    };
    // Records the tab on top while each message is shown.
    struct TabWatch : ModalRecorder {
        // A function and not a pointer, because the recorder is made before the sheet has a
        // window. It must be set before the first message: calling an empty std::function throws.
        std::function<QTabBar*()> tabs;
        std::vector<int> tabsShown;
        int MessageBox(const std::string& text, unsigned style) override {
            // Noted before the base class handles the message, so it is the tab at the moment of
            // showing; -1 means there was no tab bar.
            tabsShown.push_back(tabs() ? tabs()->currentIndex() : -1);
            return ModalRecorder::MessageBox(text, style);
        }
    };
    for (const LeaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder and a new sheet for each case keep messages and stored values from
        // carrying over, so the expected counts of one and two messages hold for every case.
        TabWatch box;
        CPropDlg fresh;
        box.tabs = [&fresh] { return fresh.Window() ? fresh.Window()->findChild<QTabBar*>() : nullptr; };
        framework::PropertyPage* pages[] = {&fresh.sortPage, &fresh.mergePage, &fresh.grepPage};
        const int onOff[] = {IDC_SORT_USE, IDC_MERGE_USE, IDC_GREP_USE};
        box.onModal.push_back([&](Dialog&) {
            ASSERT_TRUE(fresh.SetActivePage(c.page));
            framework::PropertyPage& page = *pages[c.page];
            // Clicks only when the box is not yet as wanted. Sort starts on and the other two off,
            // so "column 0 with sort off" takes one click and "merge off, missing file" none.
            if (page.IsChecked(onOff[c.page]) != c.toolOn) Click(page, onOff[c.page]);
            page.SetItemText(c.control, c.text);
            // The target always differs from the page under test (0 goes to 1; 1 and 2 go to 0),
            // so the page is really left and its check runs.
            const bool left = fresh.SetActivePage(c.page == 0 ? 1 : 0);
            if (c.message.empty()) {
                EXPECT_TRUE(left);
                EXPECT_TRUE(box.messages.empty());
                // The active page is now the other one, with its starting values, so OK finds
                // nothing to refuse and closes the sheet.
                Click(fresh, IDOK);
                return;
            }
            EXPECT_FALSE(left);
            ASSERT_EQ(box.MessageTexts(), std::vector<std::string>{c.message});
            EXPECT_EQ(box.tabsShown, std::vector<int>{c.page}) << "the tab of the page being checked is on top";
            EXPECT_EQ(fresh.ActiveIndex(), c.page);
            EXPECT_EQ(box.tabs()->currentIndex(), c.page);
            // A disabled field (its tool off) cannot take the focus.
            EXPECT_EQ(page.Item(c.control)->hasFocus(), c.toolOn);
            // OK is refused the same way.
            Click(fresh, IDOK);
            // One message from the tab change and one from OK, and the sheet is still up.
            EXPECT_EQ(box.messages.size(), 2u);
            EXPECT_TRUE(fresh.HasWindow());
        });
        const int result = fresh.DoModal();
        // A refused sheet is still open when the callback ends and is cancelled then, which gives
        // IDCANCEL.
        EXPECT_EQ(result, c.message.empty() ? IDOK : IDCANCEL);
    }
}

TEST_F(SheetTest, FailedExchangeKeepsTheFieldsAfterTheFailingOne) {
    // With 0 here, the 1 found later can only come from the click and the exchange that failed
    // part of the way.
    sheet.sortPage.unique = 0;
    Show([&] {
        Click(sheet.sortPage, IDC_SORT_DESCENDING);
        Click(sheet.sortPage, IDC_SORT_UNIQ);
        Type(sheet.sortPage, IDC_SORT_COLUMN, "abc");
        EXPECT_FALSE(sheet.SetActivePage(1));
        // Fields before the column took their values; the column kept its own.
        EXPECT_EQ(sheet.sortPage.descending, 1);
        EXPECT_EQ(sheet.sortPage.unique, 1);
        EXPECT_EQ(sheet.sortPage.keyColumn, 1u);
        // The two refusals differ. "abc" gives no number, so the column keeps its 1; 40000 is a
        // number and reaches keyColumn before the range 1 to 32767 is checked. After a refused
        // exchange the member can therefore lie outside that range.
        Type(sheet.sortPage, IDC_SORT_COLUMN, "40000");
        EXPECT_FALSE(sheet.SetActivePage(1));
        EXPECT_EQ(sheet.sortPage.keyColumn, 40000u) << "a number out of range is stored, then refused";
        auto* edit = qobject_cast<QLineEdit*>(sheet.sortPage.Item(IDC_SORT_COLUMN));
        // The refused text is selected whole, so the next typing replaces it.
        EXPECT_EQ(edit->selectedText().toStdString(), "40000");
    });
}

// The use box of each page greys the page's controls, and with them what
// names them: the label whose mnemonic leads to a control and the group box
// around controls that are all greyed, as a person (or a screen reader) is
// told.
TEST_F(SheetTest, EnablingRules) {
    // The labels and group boxes, by their text, that grey with the box, and
    // those that do not, by the page's template.
    struct Names {
        std::vector<std::string> follow, always;
    };
    const std::map<int, Names> names = {
        {IDD_SORT_PAGE, {{"ソートする桁数(&C)", "ソート順"}, {"ソートの設定"}}},
        {IDD_MERGE_PAGE, {{"マージ元ファイル２"}, {}}},
        {IDD_GREP_PAGE, {{"検索文字列(&S)", "文字列の位置"}, {}}},
    };
    // What a page's rule must hold beside its settings' controls: the second
    // button of a radio group, the buttons and labels that are no setting's,
    // and the sort's UNIQ, which stays enabled.
    const struct Pinned {
        // A template id such as IDD_SORT_PAGE, not a tab index as in LeaveCase.
        int page;
        std::vector<int> follow, always;
    } pinned[] = {
        {IDD_SORT_PAGE, {IDC_SORT_ASCENDING, IDC_SORT_DESCENDING, IDC_SORT_COLUMN, IDC_SORT_PREVIEW}, {IDC_SORT_UNIQ}},
        {IDD_MERGE_PAGE, {IDC_MERGE_FILE, IDC_MERGE_BROWSE, IDC_MERGE_LABEL}, {}},
        {IDD_GREP_PAGE, {IDC_GREP_PATTERN, IDC_GREP_ANYWHERE, IDC_GREP_HEAD, IDC_GREP_IGNORE_CASE, IDC_GREP_INVERT}, {}},
    };
    // Whether the label or group box showing `text` on the page is greyed.
    const auto greyed = [](framework::PropertyPage& page, const std::string& text) -> std::optional<bool> {
        for (QWidget* w : page.Window()->findChildren<QWidget*>()) {
            const auto* label = qobject_cast<QLabel*>(w);
            const auto* group = qobject_cast<QGroupBox*>(w);
            // Texts are compared whole, with the & of a mnemonic. The state is asked of the
            // accessibility interface, which is what a screen reader is told.
            if ((label && label->text().toStdString() == text) || (group && group->title().toStdString() == text))
                return QAccessible::queryAccessibleInterface(w)->state().disabled != 0;
        }
        // A text that no widget shows gives an empty optional, which equals neither true nor
        // false, so a renamed label fails the check and cannot pass for one that is not greyed.
        return std::nullopt;
    };
    Show([&] {
        for (int i = 0; i < sheet.PageCount(); ++i) {
            // The rule is read from the page itself, so pages of further tools go through the same
            // loop; the fixed lists above apply only to the pages they name.
            auto* p = dynamic_cast<ToolPageBase*>(sheet.Page(i));
            ASSERT_NE(p, nullptr);
            SCOPED_TRACE(p->TemplateId());
            ASSERT_TRUE(sheet.SetActivePage(i));
            const int onOff = p->OnOffControl();
            const std::vector<int> follow = p->FollowingOnOff();
            const auto follows = [&follow](int id) { return std::find(follow.begin(), follow.end(), id) != follow.end(); };
            for (const Pinned& rule : pinned) {
                if (rule.page != p->TemplateId()) continue;
                for (int id : rule.follow) EXPECT_TRUE(follows(id)) << id;
                for (int id : rule.always) EXPECT_FALSE(follows(id)) << id;
            }
            // What remains of the template once the use box and its followers are taken out must
            // stay enabled in both states. Controls with IDC_STATIC have no id of their own to be
            // asked by, so labels are checked by their text.
            std::vector<int> always;
            for (const framework::ControlTemplate& c : p->Template()->controls)
                if (c.id != framework::IDC_STATIC && c.id != onOff && !follows(c.id)) always.push_back(c.id);
            const auto named = names.find(p->TemplateId());
            const Names texts = named == names.end() ? Names{} : named->second;
            // Two rounds see the page in both states, whichever it starts in, and the second click
            // puts the box back. For merge that is off, on, off: left on with an empty file name,
            // the page would refuse the move to the next one.
            for (int flip = 0; flip < 2; ++flip) {
                const bool on = p->IsChecked(onOff);
                SCOPED_TRACE(on ? "on" : "off");
                for (int id : follow) EXPECT_EQ(p->IsItemEnabled(id), on) << id;
                for (int id : always) EXPECT_TRUE(p->IsItemEnabled(id)) << id;
                for (const std::string& text : texts.follow) EXPECT_EQ(greyed(*p, text), std::optional<bool>(!on)) << text;
                for (const std::string& text : texts.always) EXPECT_EQ(greyed(*p, text), std::optional<bool>(false)) << text;
                Click(*p, onOff);
            }
        }
    });
}

TEST_F(SheetTest, DropOfTwoFilesOnTheMergePageTakesTheFirst) {
    Show([&] {
        ASSERT_TRUE(sheet.SetActivePage(1));
        DropUrls(sheet.mergePage.Window(), {QUrl::fromLocalFile(QStringLiteral("/data/first.txt")),
                                            QUrl::fromLocalFile(QStringLiteral("/data/second.txt"))});
        // Merge is off here, so the field is greyed, yet a drop on the page's window fills it.
        EXPECT_EQ(sheet.mergePage.GetItemText(IDC_MERGE_FILE), "/data/first.txt");
        // The field reaches mergeFile when the page is left.
        EXPECT_EQ(sheet.mergePage.mergeFile, "");
        // The page can be left whether or not /data/first.txt exists, since a missing file is
        // refused only while merge is on.
        EXPECT_TRUE(sheet.SetActivePage(0));
        EXPECT_EQ(sheet.mergePage.mergeFile, "/data/first.txt");
    });
}

// A merge file whose name is not UTF-8 is checked and kept as its bytes,
// and shown again when the sheet opens next.
TEST_F(SheetTest, AMergeFileNamedInShiftJisIsKeptAsItsBytes) {
    // 0x83 cannot begin a character in UTF-8, so a conversion of this name to text and back that
    // assumes UTF-8 would change it.
    const std::string merge = dir / "\x83\x7d\x81\x5b\x83\x57.txt";  // マージ.txt in Shift-JIS
    WriteFile(merge, "m\n");
    // The URL is built from percent-encoded bytes (0x83 becomes %83), because QUrl::fromLocalFile
    // takes a QString and could not carry them. The slash is excluded from the encoding so that it
    // still separates directories.
    const QUrl url = QUrl::fromEncoded(QByteArray("file://") + QByteArray::fromStdString(merge).toPercentEncoding("/"));
    EXPECT_EQ(ShowWithSnapshot([&] {
                  ASSERT_TRUE(sheet.SetActivePage(1));
                  // With merge on, OK has to open the file, so the empty message list below shows
                  // that the name was looked up by its exact bytes.
                  Click(sheet.mergePage, IDC_MERGE_USE);
                  DropUrls(sheet.mergePage.Window(), {url});
                  Click(sheet, IDOK);
              }),
              IDOK);
    EXPECT_EQ(hook.MessageTexts(), std::vector<std::string>{});
    EXPECT_EQ(sheet.mergePage.mergeFile, merge);
    // Nothing is edited this time. The sheet reopens on the merge page, where it was closed, so OK
    // stores whatever the field made of the name.
    EXPECT_EQ(ShowWithSnapshot([&] { Click(sheet, IDOK); }), IDOK);
    EXPECT_EQ(sheet.mergePage.mergeFile, merge) << "loaded into the field and stored back unchanged";
}

TEST_F(SheetTest, BrowseSetsTheMergeFileAtOnce) {
    // The answer has to be waiting before the click on Browse, as the file is asked for during
    // that click.
    hook.fileAnswers.push_back(std::string("/data/chosen.txt"));
    const int result = ShowWithSnapshot([&] {
        ASSERT_TRUE(sheet.SetActivePage(1));
        Click(sheet.mergePage, IDC_MERGE_USE);
        Click(sheet.mergePage, IDC_MERGE_BROWSE);
        // Browse writes the member and the field during the click, unlike a drop, which reaches
        // mergeFile only when the page is left.
        EXPECT_EQ(sheet.mergePage.mergeFile, "/data/chosen.txt");
        EXPECT_EQ(sheet.mergePage.GetItemText(IDC_MERGE_FILE), "/data/chosen.txt");
    });
    ASSERT_EQ(hook.fileRequests.size(), 1u);
    EXPECT_FALSE(hook.fileRequests[0].save);
    EXPECT_EQ(hook.fileRequests[0].title, "マージ入力ファイル(VELTA)");
    EXPECT_EQ(hook.fileRequests[0].filter, report::LoadString(report::IDS_FILTER_TEXT));
    EXPECT_EQ(hook.fileRequests[0].defaultExtension, "");
    // The chosen file need not exist even though merge is on: the callback ends without leaving
    // the page, and Cancel does not check it.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(sheet.mergePage.mergeFile, "") << "the cancelled sheet brings the old name back";
}

TEST_F(SheetTest, ContextMenuClearThenLeaveShowsTheEmptyPatternMessage) {
    // An empty pattern is refused only while GREP is on, so without this the page could be left
    // after the clear.
    sheet.grepPage.enabled = 1;
    sheet.grepPage.pattern = "abc";
    hook.menuAnswers.push_back(ID_CLEAR_FIELD);
    Show([&] {
        ASSERT_TRUE(sheet.SetActivePage(2));
        QWidget* page = sheet.grepPage.Window();
        const QPoint at(2, page->height() - 2);
        // The event is sent straight to the page, so the point does not choose the receiver; it is
        // given in the page's own coordinates and in those of the screen.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, page->mapToGlobal(at));
        QApplication::sendEvent(page, &event);
        EXPECT_EQ(hook.menus, std::vector<int>{IDM_GREP_PAGE});
        EXPECT_EQ(sheet.grepPage.GetItemText(IDC_GREP_PATTERN), "");
        EXPECT_FALSE(sheet.SetActivePage(0));
        EXPECT_EQ(hook.MessageTexts(), std::vector<std::string>{"検索する文字列が指定されていません"});
    });
}

TEST_F(SheetTest, TabClickSwitchesPagesAndHelpKeyOpensThePageContext) {
    Show([&] {
        QTabBar* tabs = Tabs();
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
        EXPECT_EQ(sheet.ActiveIndex(), 1);
        Key(sheet.mergePage, IDC_MERGE_USE, Qt::Key_F1);
        // Ctrl+Tab goes to the sheet's window and moves one page on, from 1 to 2.
        QTest::keyClick(sheet.Window(), Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(sheet.ActiveIndex(), 2);
        Key(sheet.grepPage, IDC_GREP_USE, Qt::Key_F1);
    });
    // Both pages use their template id as help context. The outer parentheses keep the macro from
    // splitting its argument at the comma inside the braces.
    EXPECT_EQ(hook.helps, (std::vector<unsigned>{IDD_MERGE_PAGE, IDD_GREP_PAGE}));
}

// 適用 is enabled by a change the user makes; it takes the pages' values as
// OK would, keeps the sheet open, and what it took stays when the sheet is
// then cancelled. A value the page refuses is not taken.
TEST_F(SheetTest, ApplyTakesTheValuesWithoutClosing) {
    int applied = 0;
    sheet.onApplied = [&] { ++applied; };
    sheet.sortPage.keyColumn = 1;
    sheet.grepPage.enabled = 0;
    // The column goes through 1, a refused 0, an applied 5 and a typed 9. Cancel must bring back
    // 5: the snapshot it returns to has moved on from the 1 taken at opening.
    const int result = ShowWithSnapshot([&] {
        ASSERT_TRUE(sheet.SetActivePage(0));
        EXPECT_FALSE(sheet.IsItemEnabled(framework::ID_APPLY_NOW));
        Type(sheet.sortPage, IDC_SORT_COLUMN, "0");
        EXPECT_TRUE(sheet.IsItemEnabled(framework::ID_APPLY_NOW));
        Click(sheet, framework::ID_APPLY_NOW);
        EXPECT_EQ(hook.MessageTexts(), std::vector<std::string>{"1 から 32767 迄の整数を入力してください。"});
        EXPECT_EQ(applied, 0);
        // The refused value is still waiting in the field, so the button stays enabled for another
        // try.
        EXPECT_TRUE(sheet.IsItemEnabled(framework::ID_APPLY_NOW));
        Type(sheet.sortPage, IDC_SORT_COLUMN, "5");
        Click(sheet, framework::ID_APPLY_NOW);
        EXPECT_EQ(applied, 1);
        EXPECT_EQ(sheet.sortPage.keyColumn, 5u);
        EXPECT_FALSE(sheet.IsItemEnabled(framework::ID_APPLY_NOW));
        EXPECT_TRUE(sheet.Window()->isVisible()) << "the sheet stays open";
        // A change on another page enables it again; Cancel then undoes
        // only what came after 適用.
        ASSERT_TRUE(sheet.SetActivePage(2));
        Click(sheet.grepPage, IDC_GREP_USE);
        EXPECT_TRUE(sheet.IsItemEnabled(framework::ID_APPLY_NOW));
        // The sort page is not the active one now, and no page change, 適用 or OK follows, so the 9
        // must not reach keyColumn.
        Type(sheet.sortPage, IDC_SORT_COLUMN, "9");
        Click(sheet, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(sheet.sortPage.keyColumn, 5u);
    EXPECT_EQ(sheet.grepPage.enabled, 0);
}

}  // namespace
}  // namespace velta::test
