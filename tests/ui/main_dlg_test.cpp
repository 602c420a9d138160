// The main dialog end to end: start-up, the Run and Settings commands on real
// files, browsing, dropping, clearing, the context menu, help and About.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QSettings>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/help.h"
#include "tools/guard.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "ui/desktop_reporter.h"
#include "ui/main_dlg.h"
#include "ui_support.h"

namespace velta::test {
namespace {

using framework::Dialog;
using framework::IDCANCEL;
using framework::IDOK;
using pipeline::ToolOrder;
using namespace ui;

// The main dialog, counting the Exit command (the framework's Cancel) that
// ends its modal run.
class CountingMainDlg : public CMainDlg {
public:
    // Number of times OnCancel ran on this dialog. ContextMenuRunAndExitBehaveLikeTheButtons reads
    // it to show that the menu's Exit and the Exit button reach the same command, and that Run
    // from the menu does not.
    int cancels = 0;

protected:
    // Counts first and then hands over to CMainDlg, so the dialog still ends as it would without
    // the counter. Without the base call DoModal would not get its IDCANCEL from here.
    void OnCancel() override {
        ++cancels;
        CMainDlg::OnCancel();
    }
};

// Reads the tool number stored under Qt::UserRole in each entry, not the caption, so the result
// does not depend on the wording of the list. Repeats and their positions are kept: a list of
// GREP, sort, GREP gives {2, 0, 2}.
std::vector<int> OrderShown(CToolOrderDlg& dlg) {
    std::vector<int> tools;
    for (int i = 0; i < dlg.orderList()->count(); ++i)
        tools.push_back(dlg.orderList()->item(i)->data(Qt::UserRole).toInt());
    return tools;
}

// The click goes to the viewport because that is the widget of an item view that receives mouse
// events, and visualItemRect() gives its rectangle in viewport coordinates. The row must exist,
// since item() returns null for one out of range.
void ClickItem(QListWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(list->item(row)).center());
}

// Puts `order` into the order list with the mouse: every entry removed,
// then each tool added from the left list.
void ChooseOrder(CToolOrderDlg& dlg, const std::vector<int>& order) {
    // An ASSERT that fails in here leaves only this helper. The caller goes on, so a handler that
    // then clicks OK sends whatever order the list holds by that time.
    QListWidget* right = dlg.orderList();
    // The dialog may open with a remembered or proposed order already in the list. Everything is
    // selected so that one Remove command empties it.
    for (int i = 0; i < right->count(); ++i) right->item(i)->setSelected(true);
    Click(dlg, IDC_ORDER_REMOVE);
    // An entry left over would come before the tools added below and change the order under test.
    // An empty `order` ends with this empty list, which is how a test offers an order of no steps.
    ASSERT_EQ(right->count(), 0);
    QListWidget* left = dlg.toolList();
    for (int tool : order) {
        // Stays -1 when the left list does not offer the tool, for example one that is switched
        // off on its page. The assertion below then names the tool instead of letting a null item
        // be clicked.
        int row = -1;
        for (int i = 0; i < left->count(); ++i)
            if (left->item(i)->data(Qt::UserRole).toInt() == tool) row = i;
        ASSERT_GE(row, 0) << "tool " << tool << " does not take part";
        // The row is looked up and clicked anew for each step, so a tool can be added more than
        // once: {sort, GREP, sort, merge} makes four entries out of three tools.
        ClickItem(left, row);
        Click(dlg, IDC_ORDER_ADD);
    }
}

// Turns plain paths into file URLs, the form in which a desktop hands over dropped files. The
// order of `names` is kept, which matters because the dialog takes the first one.
void DropFiles(QWidget* target, const QStringList& names) {
    QList<QUrl> urls;
    for (const QString& n : names) urls << QUrl::fromLocalFile(n);
    DropUrls(target, urls);
}

// The centre of the window's frame (the one the platform draws once the
// window is shown) is the centre of `area`, as QRect::center() finds them.
// At a device pixel ratio other than 1 the window's edges and its frame's
// margins are device pixels rounded to logical ones, which may move a
// centre by one for the edge and one for the margin.
void ExpectCentredOn(QWidget* window, const QRect& area) {
    // The slack holds for each axis separately: the horizontal and the vertical offset may each be
    // off by up to 2 logical pixels at a scaled ratio, and by none at a ratio of 1.
    const int slack = window->devicePixelRatioF() == 1.0 ? 0 : 2;
    const QPoint off = window->frameGeometry().center() - area.center();
    EXPECT_LE(std::abs(off.x()), slack) << off.x() << "," << off.y();
    EXPECT_LE(std::abs(off.y()), slack) << off.x() << "," << off.y();
}

// Fixture that owns one main dialog and the recorder that answers what it opens. Modal dialogs are
// answered from a queue of handlers, first in, first out, so a test has to queue a handler before
// the click that opens the dialog. A click on a command that opens a modal dialog comes back after
// that dialog has closed, which lets the tests look at files and fields on the next line.
class MainDlgTest : public ::testing::Test {
protected:
    // Runs the main dialog: its initialisation opens the sheet, which
    // `sheet` answers (or the hook cancels), then `drive` works the dialog.
    int Show(const std::function<void()>& drive, const std::function<void()>& sheet = {}) {
        // This handler must be queued before the one for the main dialog, because the sheet is the
        // first modal to open. With no `sheet` given it does nothing and the sheet is left to the
        // recorder.
        hook.onModal.push_back([sheet](Dialog&) {
            if (sheet) sheet();
        });
        // Takes the second modal, the main dialog itself. Handlers that `drive` queues while it
        // runs go to the dialogs opened from there, such as the order dialog of a Run.
        hook.onModal.push_back([drive](Dialog&) { drive(); });
        return main.DoModal();
    }
    // The next modal dialog (the order dialog of a Run) goes to `drive`.
    void NextOrderDialog(const std::function<void(CToolOrderDlg&)>& drive) {
        // `drive` is captured by value because the handler runs later, when the next modal opens,
        // and by then this function has returned and its parameter may be gone.
        hook.onModal.push_back([this, drive](Dialog& d) {
            // Catches a queue that has got out of step, for example when an unexpected dialog
            // takes this handler. It is an EXPECT, so `drive` still runs on the main dialog's
            // order dialog.
            EXPECT_EQ(d.TemplateId(), IDD_TOOL_ORDER);
            drive(main.OrderDialog());
        });
    }
    // Runs with the order dialog answered with `order` and OK.
    void RunWith(const std::vector<int>& order) {
        // The answer has to be in the queue before Run is clicked below, since the click does not
        // return until the order dialog has closed. When the order is accepted, the run is over by
        // then too, and callers read the output straight away.
        NextOrderDialog([order](CToolOrderDlg& dlg) {
            ChooseOrder(dlg, order);
            Click(dlg, IDOK);
        });
        Click(main, IDC_RUN);
    }
    // Counts the modal dialogs with this template id since the fixture was built. The number grows
    // over a whole test, so a test with several Runs compares it with an earlier count or with the
    // total.
    int Count(int templateId) const { return static_cast<int>(std::count(hook.modals.begin(), hook.modals.end(), templateId)); }

    // The declaration order matters. The recorder is there before `main` is built and outlasts it,
    // as members are destroyed in reverse order.
    ModalRecorder hook;
    DesktopReporter reporter;
    // Must come after `reporter`, whose address it holds: it is then destroyed first, and the
    // installed pointer does not outlive the object it points to.
    report::ScopedReporter installed{&reporter};
    TempDir dir;
    CountingMainDlg main;
};

// The second function given to Show runs first. It changes settings on two pages and cancels; the
// first one then finds the main dialog shown, and the checks after Show find the pages with the
// values they started with.
TEST_F(MainDlgTest, StartUpOpensTheSheetFirstAndItsCancelKeepsTheInitialSettings) {
    // Set by the sheet's handler. Without it a handler that never ran would leave its expectations
    // unchecked and the test would still pass.
    bool sawSheet = false;
    Show(
        [&] {
            // The property sheet is recorded with the id 0, the main dialog with its template id,
            // so this list gives the order in which the two opened.
            EXPECT_EQ(hook.modals, (std::vector<int>{0, IDD_MAIN}));
            EXPECT_TRUE(main.Window()->isVisible());
            EXPECT_EQ(main.GetItemText(IDC_INPUT), "");
            EXPECT_EQ(main.GetItemText(IDC_OUTPUT), "");
            EXPECT_TRUE(main.Item(IDC_INPUT)->hasFocus());
            // Centred on the screen, its frame included.
            ExpectCentredOn(main.Window(), QApplication::primaryScreen()->availableGeometry());
        },
        [&] {
            sawSheet = true;
            EXPECT_EQ(hook.modals, std::vector<int>{0}) << "the sheet is the first modal";
            EXPECT_FALSE(main.Window()->isVisible()) << "the main dialog is not shown yet";
            CPropDlg& sheet = main.Sheet();
            Click(sheet.sortPage, IDC_SORT_DESCENDING);
            // Page 2 is the GREP page and page 0 the sort page. The page is brought to the front
            // before its controls are clicked and typed into, as a user would have to do.
            ASSERT_TRUE(sheet.SetActivePage(2));
            Click(sheet.grepPage, IDC_GREP_USE);
            Type(sheet.grepPage, IDC_GREP_PATTERN, "abc");
            ASSERT_TRUE(sheet.SetActivePage(0));
            Click(sheet, IDCANCEL);
        });
    EXPECT_TRUE(sawSheet);
    const CPropDlg& sheet = main.Sheet();
    // The starting values: sort is on, ascending, and GREP is off with no pattern. Had Cancel kept
    // the clicks made in the sheet, `descending` and the GREP fields would differ.
    EXPECT_EQ(sheet.sortPage.enabled, 1);
    EXPECT_EQ(sheet.sortPage.descending, 0);
    EXPECT_EQ(sheet.grepPage.enabled, 0);
    EXPECT_EQ(sheet.grepPage.pattern, "");
    // There is no remembered order until a run has gone ahead, and that is told by a null pointer,
    // not by an empty order.
    EXPECT_EQ(main.LastOrder(), nullptr);
}

TEST_F(MainDlgTest, DefaultOutputNameIsShownBeforeTheOrderDialogOpens) {
    const std::string input = dir / "memo.txt";
    WriteFile(input, "b\na\n");
    Show([&] {
        Type(main, IDC_INPUT, input);
        // The check runs inside the order dialog, so it proves that the name is in the field while
        // the user is still choosing. The default replaces the input's extension: memo.txt gives
        // memo.OUT in the same folder.
        NextOrderDialog([&](CToolOrderDlg&) {
            EXPECT_EQ(main.GetItemText(IDC_OUTPUT), dir / "memo.OUT");
            Click(main.OrderDialog(), IDCANCEL);
        });
        Click(main, IDC_RUN);
        EXPECT_EQ(Count(IDD_TOOL_ORDER), 1);
    });
    EXPECT_FALSE(FileExists(dir / "memo.OUT")) << "a cancelled Run creates nothing";
    EXPECT_EQ(main.LastOrder(), nullptr);
}

// A default output name that Run wrote, left as it is, follows a new input;
// a name the user typed, chose or edited stays.
TEST_F(MainDlgTest, AnUneditedDefaultOutputNameFollowsANewInput) {
    const std::string first = dir / "a.txt";
    const std::string second = dir / "big.txt";
    WriteFile(first, "a\n");
    WriteFile(second, "d\nc\n");
    // Each row does something to the output field between two Runs with different inputs. Only the
    // untouched default may change to big.OUT. Typing or choosing the very same a.OUT makes it the
    // user's name, so the text alone cannot decide and the dialog has to know where it came from.
    const struct Case {
        const char* name;
        std::function<void()> touchOutput;  // after the first Run
        std::string expected;               // the output of the second Run
    } cases[] = {
        {"left as it is", [] {}, dir / "big.OUT"},
        {"typed", [&] { Type(main, IDC_OUTPUT, dir / "typed.out"); }, dir / "typed.out"},
        {"typed the same", [&] { Type(main, IDC_OUTPUT, dir / "a.OUT"); }, dir / "a.OUT"},
        {"edited",
         [&] {
             // Edits the default in place instead of replacing it: the cursor goes to the end and
             // one character is typed, which turns a.OUT into a.OUT2.
             auto* field = main.ItemAs<QPlainTextEdit>(IDC_OUTPUT);
             field->setFocus();
             field->moveCursor(QTextCursor::End);
             QTest::keyClicks(field, "2");
         },
         dir / "a.OUT2"},
        {"chosen",
         [&] {
             // Two answers are needed, since a.OUT does not exist: the file dialog gives the name
             // and the question about creating it gets Yes. Agreeing does not create the file; the
             // last check of the test finds no a.OUT.
             hook.fileAnswers.push_back(dir / "a.OUT");
             hook.messageAnswers.push_back(framework::IDYES);  // a new file: create it
             Click(main, IDC_BROWSE_OUTPUT);
         },
         dir / "a.OUT"},
    };
    Show([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Type(main, IDC_INPUT, first);
            // An empty output field makes the next Run write a default name again, so each case
            // starts from a.OUT whatever the case before it left behind.
            Type(main, IDC_OUTPUT, "");
            // The order dialog is cancelled, yet the default name stays in the field. That is the
            // state from which the second Run has to tell a default from a name of the user's.
            NextOrderDialog([](CToolOrderDlg& dlg) { Click(dlg, IDCANCEL); });
            Click(main, IDC_RUN);
            EXPECT_EQ(main.GetItemText(IDC_OUTPUT), dir / "a.OUT");
            c.touchOutput();
            Type(main, IDC_INPUT, second);
            NextOrderDialog([&](CToolOrderDlg& dlg) {
                // Looks at the field while the second order dialog is open, so the name has been
                // settled before the order is chosen. The member is checked after the dialog has
                // closed.
                EXPECT_EQ(main.GetItemText(IDC_OUTPUT), c.expected);
                Click(dlg, IDCANCEL);
            });
            Click(main, IDC_RUN);
            EXPECT_EQ(main.outputName, c.expected);
        }
        // A run writes the name that followed.
        Type(main, IDC_INPUT, first);
        Type(main, IDC_OUTPUT, "");
        NextOrderDialog([](CToolOrderDlg& dlg) { Click(dlg, IDCANCEL); });
        Click(main, IDC_RUN);
        Type(main, IDC_INPUT, second);
        // This Run goes ahead, with big.txt as input and a.OUT still shown as the old default. The
        // sorted lines must land in big.OUT.
        RunWith({tools::kSort});
    });
    EXPECT_EQ(ReadFile(dir / "big.OUT"), "c\nd\n");
    EXPECT_FALSE(FileExists(dir / "a.OUT"));
}

TEST_F(MainDlgTest, RefusedRequestStopsAndFocusesTheFieldAtFault) {
    const std::string input = dir / "in.txt";
    WriteFile(input, "x\n");
    // The file name alone has 260 bytes, one more than the limit of 259, so the path is too long
    // wherever the temporary folder is.
    const std::string longName = dir / std::string(260, 'n');
    // Each row is one request that Run turns down, with the exact text of the message and the
    // field to be corrected. The message boxes are compared as a whole list, so a second box for
    // the same request would fail too.
    const struct Case {
        const char* name;
        std::string input, output, message;
        int faulty;  // the field that gets the focus, its text selected
    } cases[] = {
        {"empty input", "", "", "入力ファイルが指定されていません.", IDC_INPUT},
        {"missing input", dir / "none.txt", "",
         "入力ファイル \"" + dir / "none.txt" + "\" をオープンできません.\nファイルまたはフォルダがありません.",
         IDC_INPUT},
        {"input too long", longName, "", "ファイル名が長すぎます(259バイトまで).\n \"" + longName + "\"", IDC_INPUT},
        {"output too long", input, longName, "ファイル名が長すぎます(259バイトまで).\n \"" + longName + "\"",
         IDC_OUTPUT},
        {"output is the input", input, input,
         "入力ファイル名と出力ファイル名に同じです.\n \"" + input + "\" が使用されています.", IDC_OUTPUT},
        {"the output's folder is missing", input, dir / "no/such/dir.out",
         "出力ファイルのフォルダ \"" + dir / "no/such" + "\" がありません.", IDC_OUTPUT},
        {"the output is a folder", input, dir.path(),
         "出力ファイル \"" + dir.path() + "\" はフォルダです. ファイルの名前を指定してください.", IDC_OUTPUT},
        {"the output's folder is read-only", input, dir / "locked/out.txt",
         "出力ファイルのフォルダ \"" + dir / "locked" + "\" に書き込めません.\n書き込みの許可がありません.", IDC_OUTPUT},
        // Found only when the output is opened, after the order dialog.
        {"output cannot be created", input, dir / "readonly.txt",
         "出力ファイル \"" + dir / "readonly.txt" + "\" を作成できません.\n書き込みの許可がありません.", IDC_OUTPUT},
        {"input is a device", "/dev/zero", "", report::FormatMessage(report::IDS_NOT_REGULAR, "/dev/zero"),
         IDC_INPUT},
        {"output is a device", input, "/dev/null",
         report::FormatMessage(report::IDS_OUTPUT_NOT_REGULAR, "/dev/null"), IDC_OUTPUT},
        {"output is a FIFO", input, dir / "fifo", report::FormatMessage(report::IDS_OUTPUT_NOT_REGULAR, dir / "fifo"),
         IDC_OUTPUT},
        {"output is the program's standard output", input, "/dev/stdout",
         report::FormatMessage(report::IDS_OUTPUT_IS_STDOUT, "/dev/stdout"), IDC_OUTPUT},
    };
    ::mkdir((dir / "locked").c_str(), 0555);
    // The file has content and is made read-only below, so its folder accepts new files while the
    // file itself may not be written.
    WriteFile(dir / "readonly.txt", "kept\n");
    ::chmod((dir / "readonly.txt").c_str(), 0444);
    ::mkfifo((dir / "fifo").c_str(), 0644);
    Show([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Root writes into any folder and any file.
            if ((c.output == dir / "locked/out.txt" || c.output == dir / "readonly.txt") && geteuid() == 0) continue;
            // Clears the boxes of the case before, as the comparison below expects exactly one
            // message.
            hook.messages.clear();
            Type(main, IDC_INPUT, c.input);
            Type(main, IDC_OUTPUT, c.output);
            // A handler is queued only for the request that gets as far as the order dialog. One
            // queued for a request refused earlier would stay in the queue and answer the wrong
            // dialog later.
            if (c.message.find("を作成できません") != std::string::npos)
                NextOrderDialog([](CToolOrderDlg& dlg) { Click(dlg, IDOK); });
            Click(main, IDC_RUN);
            EXPECT_EQ(hook.MessageTexts(), std::vector<std::string>{c.message});
            auto* field = main.ItemAs<QPlainTextEdit>(c.faulty);
            EXPECT_EQ(main.Window()->focusWidget(), field);
            // The whole text is selected, so that the next key typed replaces the faulty name. For
            // the empty input both sides are empty.
            EXPECT_EQ(field->textCursor().selectedText().toStdString(), field->toPlainText().toStdString());
        }
        // One order dialog for the read-only output file. Root skips that case, and then none of
        // the requests gets that far.
        EXPECT_EQ(Count(IDD_TOOL_ORDER), geteuid() == 0 ? 0 : 1) << "only the request that passed its checks";
    });
    // Matters most for the case in which the output is the input: a Run that opened the output
    // before checking would have emptied this file.
    EXPECT_EQ(ReadFile(input), "x\n");
}

TEST_F(MainDlgTest, OutputThatIsTheMergeFileIsRefusedOnceMergeIsInTheOrder) {
    const std::string input = dir / "in.txt";
    const std::string merge = dir / "m.txt";
    WriteFile(input, "b\na\n");
    WriteFile(merge, "merge file\n");
    // The settings are put straight into the page before start-up. The sheet that opens first is
    // cancelled and leaves them as they are.
    main.Sheet().mergePage.enabled = 1;
    main.Sheet().mergePage.mergeFile = merge;
    Show([&] {
        Type(main, IDC_INPUT, input);
        Type(main, IDC_OUTPUT, merge);
        // Sort alone does not read the merge file: the run goes ahead.
        RunWith({tools::kSort});
        EXPECT_TRUE(hook.messages.empty());
        EXPECT_EQ(ReadFile(merge), "a\nb\n");
        // The sort-only run has just written its output over the merge file, so the content is put
        // back before the second Run. The last check looks for exactly this text.
        WriteFile(merge, "merge file\n");
        main.Sheet().mergePage.mergeFile = merge;
        // The same names as before, but now the order contains merge, so the output would be
        // written over a file the run has to read. The clash depends on the order and can be found
        // only once the order dialog has been answered.
        RunWith({tools::kSort, tools::kMerge});
        EXPECT_EQ(hook.MessageTexts(),
                  std::vector<std::string>{"出力ファイル名とマージファイル名に同じです.\n \"" + merge + "\" が使用されています."});
    });
    EXPECT_EQ(ReadFile(merge), "merge file\n") << "the merge file is not emptied";
    ASSERT_NE(main.LastOrder(), nullptr);
    // The order {sort, merge} was accepted in the dialog but its Run was refused, so it must not
    // replace the order of the run that went ahead.
    EXPECT_EQ(*main.LastOrder(), ToolOrder{tools::kSort}) << "a refused Run keeps the remembered order";
}

TEST_F(MainDlgTest, ChainWithRepeatsGivesTheBytesOfTheCommandLine) {
    std::string text;
    const char* words[] = {"banana", "apple", "東京 bay", "cab", "Bob", "zebra", "abc", "日本"};
    // A fixed seed gives the same text each time, so a failure can be repeated. The unsigned
    // arithmetic wraps, which the language defines.
    unsigned seed = 7;
    for (int i = 0; i < 3000; ++i) {
        // One step of a linear congruential generator. From 7 the first step gives 3429651764,
        // which the next line turns into word 4 and number 27, so the file begins with "Bob 27".
        seed = seed * 1103515245u + 12345u;
        // Takes the higher bits because the low bits of such a generator repeat after few steps.
        // With 8 words and 50 numbers there are at most 400 different lines among the 3000, so
        // `unique` has many repeats to drop.
        text += std::string(words[(seed >> 16) % 8]) + " " + std::to_string((seed >> 8) % 50) + "\n";
    }
    const std::string input = dir / "in.txt";
    const std::string merge = dir / "tail.txt";
    const std::string output = dir / "out.txt";
    WriteFile(input, text);
    WriteFile(merge, "merged last\n");
    CPropDlg& sheet = main.Sheet();
    sheet.sortPage.unique = 1;
    sheet.sortPage.keyColumn = 2;
    sheet.sortPage.descending = 1;
    sheet.mergePage.enabled = 1;
    sheet.mergePage.mergeFile = merge;
    sheet.grepPage.enabled = 1;
    sheet.grepPage.pattern = "B";
    Show([&] {
        Type(main, IDC_INPUT, input);
        Type(main, IDC_OUTPUT, output);
        RunWith({tools::kSort, tools::kGrep, tools::kSort, tools::kMerge});
    });
    ASSERT_NE(main.LastOrder(), nullptr);
    // Written as numbers, this fixes the tool ids as well: sort is 0, merge is 1 and GREP is 2.
    EXPECT_EQ(*main.LastOrder(), (ToolOrder{0, 2, 0, 1}));

    const std::string expected = dir / "cli.txt";
    // The switches mirror the settings above: -u for unique, -k 2 for the key column, -r for
    // descending, -e for the pattern and -m for the merge file. A setting changed on one side has
    // to be changed on the other, or the two outputs no longer describe the same job.
    const RunResult cli = RunProgram({CliPath(), "-q", "--order", "sort,grep,sort,merge", "-u", "-k", "2", "-r",
                                      "-e", "B", "-m", merge, input, expected},
                                     {"LC_ALL=C.UTF-8"});
    ASSERT_EQ(cli.status, 0) << cli.err;
    const std::string got = ReadFile(output);
    // Compares byte for byte with what the command line wrote, so the test needs no expected text
    // of its own. The checks below make sure that the two did not agree on an output that skipped
    // a step.
    EXPECT_EQ(got, ReadFile(expected));
    EXPECT_LT(got.size(), text.size()) << "grep and UNIQ left lines out";
    // The merge is the last step, so its file ends the output unsorted. "merged last" with its
    // line feed is 12 bytes.
    EXPECT_EQ(got.substr(got.size() - 12), "merged last\n");
    EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(input), text);
}

// A harness that drives the program learns from VELTA_RUN_EVENTS when a run
// has ended and what became of it: one line for each run that went ahead,
// written once its last box has closed; a Run that does not go ahead writes
// none.
TEST_F(MainDlgTest, ARunThatWentAheadNotesItsEndOnTheEventsDescriptor) {
    int events[2];
    // O_NONBLOCK lets Take() return when the pipe is empty; a blocking read would hang, because
    // the write end stays open in this same process. O_CLOEXEC keeps both ends out of programs
    // started from here.
    ASSERT_EQ(::pipe2(events, O_NONBLOCK | O_CLOEXEC), 0);
    struct Channel {
        int read, write;
        // The variable goes first and the descriptors are closed after it, so no later run is told
        // to write to a number that is closed or has been given to another file.
        ~Channel() {
            qunsetenv("VELTA_RUN_EVENTS");
            ::close(read);
            ::close(write);
        }
        // Drains the pipe and returns what was written since the last call. Each check therefore
        // sees the lines of its own step, and "" means that nothing was noted.
        std::string Take() const {
            std::string text;
            char buf[256];
            ssize_t n;
            while ((n = ::read(read, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
            return text;
        }
    } channel{events[0], events[1]};
    qputenv("VELTA_RUN_EVENTS", QByteArray::number(channel.write));
    WriteFile(dir / "in.txt", "b\na\n");
    // Starts with a text that the final check does not accept, so the test fails if the error box
    // never opens and its handler never runs.
    std::string whileTheErrorShows = "no error box";
    Show([&] {
        Type(main, IDC_INPUT, dir / "in.txt");
        Type(main, IDC_OUTPUT, dir / "out.txt");
        RunWith({tools::kSort});
        // `placed` tells that the output was put in its place, `stopped` that the run was broken
        // off, and `steps` is the length of the order. The comparison covers the whole pipe, so a
        // second line would fail.
        EXPECT_EQ(channel.Take(), "run-ended placed=1 stopped=0 steps=1\n");
        EXPECT_EQ(ReadFile(dir / "out.txt"), "a\nb\n");

        NextOrderDialog([](CToolOrderDlg& dlg) { Click(dlg, IDCANCEL); });
        Click(main, IDC_RUN);
        EXPECT_EQ(channel.Take(), "") << "a cancelled order is no run";

        CPropDlg& sheet = main.Sheet();
        sheet.mergePage.enabled = 1;
        sheet.mergePage.mergeFile = dir / "tail.txt";
        WriteFile(dir / "tail.txt", "t\n");
        // The merge file is there when Run is clicked and gone when OK is pressed, so the failure
        // comes from the run itself and not from a check before the order dialog.
        NextOrderDialog([&](CToolOrderDlg& dlg) {
            // The merge file goes while the order is chosen.
            std::remove((dir / "tail.txt").c_str());
            ChooseOrder(dlg, {tools::kMerge, tools::kSort});
            Click(dlg, IDOK);
        });
        // Queued behind the order dialog's handler, so it gets the next modal, the error box, and
        // drains the pipe while that box is still open.
        hook.onModal.push_back([&](Dialog&) { whileTheErrorShows = channel.Take(); });
        Click(main, IDC_RUN);
        // An order of two steps is reported as steps=2 although its first step, the merge, had no
        // file to read: the number tells the order's length, not how far the run came.
        EXPECT_EQ(channel.Take(), "run-ended placed=0 stopped=0 steps=2\n");
    });
    EXPECT_EQ(whileTheErrorShows, "") << "the end was noted while the error box showed";
    EXPECT_EQ(hook.errors.size(), 1u);
    EXPECT_EQ(ReadFile(dir / "out.txt"), "a\nb\n") << "the failed run kept the output";
}

TEST_F(MainDlgTest, RememberedOrderOfferedAgainKeptByCancelAndForgottenBySettings) {
    const std::string input = dir / "in.txt";
    const std::string output = dir / "out.txt";
    WriteFile(input, "b\na\nb\n");
    main.Sheet().grepPage.enabled = 1;
    main.Sheet().grepPage.pattern = "b";
    Show([&] {
        Type(main, IDC_INPUT, input);
        Type(main, IDC_OUTPUT, output);
        RunWith({tools::kGrep, tools::kSort, tools::kGrep});
        ASSERT_NE(main.LastOrder(), nullptr);
        // Of "b", "a", "b" the first GREP leaves the two lines with b. Sorting and searching them
        // again changes nothing, but the order now holds a repeat that has to be remembered.
        EXPECT_EQ(ReadFile(output), "b\nb\n");

        // The second Run offers the first one's order; its Cancel leaves the
        // output and the remembered order alone.
        WriteFile(output, "kept\r\n\x1a");
        NextOrderDialog([](CToolOrderDlg& dlg) {
            EXPECT_EQ(OrderShown(dlg), (std::vector<int>{2, 0, 2}));
            // Changes the offered order before cancelling, so the test shows that Cancel drops an
            // edit made in the list as well as the Run.
            ClickItem(dlg.orderList(), 0);
            Click(dlg, IDC_ORDER_REMOVE);
            Click(dlg, IDCANCEL);
        });
        Click(main, IDC_RUN);
        EXPECT_EQ(ReadFile(output), "kept\r\n\x1a");
        ASSERT_NE(main.LastOrder(), nullptr);
        EXPECT_EQ(*main.LastOrder(), (ToolOrder{2, 0, 2}));

        // An empty order list and OK start nothing either.
        NextOrderDialog([](CToolOrderDlg& dlg) {
            // An empty order removes all entries and adds none, so OK is pressed on an empty list.
            ChooseOrder(dlg, {});
            Click(dlg, IDOK);
        });
        Click(main, IDC_RUN);
        EXPECT_EQ(ReadFile(output), "kept\r\n\x1a");
        ASSERT_NE(main.LastOrder(), nullptr);
        EXPECT_EQ(*main.LastOrder(), (ToolOrder{2, 0, 2}));

        // Settings, even cancelled, forgets it.
        Click(main, IDC_SETTINGS);
        // No handler was queued for the sheet, so it was left to the recorder. Its id 0 as the
        // last modal shows that the command did open it.
        EXPECT_EQ(hook.modals.back(), 0) << "the sheet ran";
        EXPECT_EQ(main.LastOrder(), nullptr);
        NextOrderDialog([](CToolOrderDlg& dlg) {
            // With nothing remembered the dialog proposes the tools that are switched on, here
            // sort and GREP, each once. Merge is off and is missing.
            EXPECT_EQ(OrderShown(dlg), (std::vector<int>{0, 2}));
            Click(dlg, IDCANCEL);
        });
        Click(main, IDC_RUN);
    });
    // One order dialog each for the run, the cancelled one, the one with an empty list and the one
    // after Settings.
    EXPECT_EQ(Count(IDD_TOOL_ORDER), 4);
}

TEST_F(MainDlgTest, EnterInEitherNameFieldPressesRun) {
    const std::string input = dir / "in.txt";
    WriteFile(input, "a\n");
    Show([&] {
        Type(main, IDC_INPUT, input);
        // The first Enter finds the output field empty and leaves the default name in it; the
        // second is pressed in the output field with that name there. Both must open the order
        // dialog and add nothing to the text.
        for (int field : {IDC_INPUT, IDC_OUTPUT}) {
            SCOPED_TRACE(field);
            NextOrderDialog([](CToolOrderDlg& dlg) { Click(dlg, IDCANCEL); });
            const int before = Count(IDD_TOOL_ORDER);
            Key(main, field, Qt::Key_Return);
            // Compared with the count just before the key, so one Enter that opened two dialogs
            // would be noticed.
            EXPECT_EQ(Count(IDD_TOOL_ORDER), before + 1);
            EXPECT_EQ(main.GetItemText(field).find('\n'), std::string::npos) << "no line break typed";
        }
        EXPECT_EQ(main.GetItemText(IDC_INPUT), input);
        EXPECT_EQ(main.GetItemText(IDC_OUTPUT), dir / "in.OUT");
    });
}

TEST_F(MainDlgTest, DropOfThreeFilesPutsTheFirstIntoTheInputField) {
    Show([&] {
        // Filled beforehand to show that a drop changes the input field and leaves the output name
        // alone.
        Type(main, IDC_OUTPUT, "/data/keep.out");
        DropFiles(main.Window(), {"/data/one.txt", "/data/two.txt", "/data/three.txt"});
        EXPECT_EQ(main.GetItemText(IDC_INPUT), "/data/one.txt");
        EXPECT_EQ(main.GetItemText(IDC_OUTPUT), "/data/keep.out");
        // Also when dropped on the input field.
        auto* field = main.ItemAs<QPlainTextEdit>(IDC_INPUT);
        // The viewport is what lies under the mouse in a text field. Left to itself the field
        // would insert the dropped text at the cursor, so this drop must give the same result as
        // one on the dialog: the first name replaces the old one.
        DropFiles(field->viewport(), {"/data/four.txt", "/data/five.txt", "/data/six.txt"});
        EXPECT_EQ(main.GetItemText(IDC_INPUT), "/data/four.txt");
        // A name arrives whole, as a typed one: one too long for a file
        // name is refused by Run, never cut to another file's name.
        const std::string whole = "/" + std::string(254, 'w');
        DropFiles(main.Window(), {QString::fromStdString(whole)});
        EXPECT_EQ(main.GetItemText(IDC_INPUT), whole);
        const std::string longer = whole + std::string(45, 'z');  // 300 bytes
        DropFiles(main.Window(), {QString::fromStdString(longer)});
        EXPECT_EQ(main.GetItemText(IDC_INPUT), longer);
        hook.messages.clear();
        Click(main, IDC_RUN);
        // The message quotes all 300 bytes, which shows that the name was neither cut on its way
        // into the field nor on its way to Run.
        EXPECT_EQ(hook.MessageTexts(), std::vector<std::string>{"ファイル名が長すぎます(259バイトまで).\n \"" + longer + "\""});
    });
}

// A drop takes the files' names and leaves the files: the source is answered
// Copy, or Link, never Move (a source that moves would remove the user's
// file); one that offers only Move is refused.
TEST_F(MainDlgTest, ADropIsACopyOrALinkNeverAMove) {
    // `offered` is what the source allows, `answered` what the target chooses. Copy wins wherever
    // it is offered, Link is taken when Copy is not, and a source that allows only Move gets no
    // drop at all.
    const struct Case {
        const char* what;
        Qt::DropActions offered;
        bool taken;
        Qt::DropAction answered;
    } cases[] = {
        {"copy", Qt::CopyAction, true, Qt::CopyAction},
        {"copy or move", Qt::CopyAction | Qt::MoveAction, true, Qt::CopyAction},
        {"link or move", Qt::LinkAction | Qt::MoveAction, true, Qt::LinkAction},
        {"every action", Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, true, Qt::CopyAction},
        {"only move", Qt::MoveAction, false, Qt::IgnoreAction},
    };
    Show([&] {
        auto* field = main.ItemAs<QPlainTextEdit>(IDC_INPUT);
        for (const Case& c : cases) {
            // The dialog and the text field are separate drop targets, so each combination is
            // tried on both. The field's viewport stands for the field, as it is the widget that
            // gets the event.
            for (QWidget* target : {main.Window(), field->viewport()}) {
                SCOPED_TRACE(std::string(c.what) + (target == main.Window() ? " on the dialog" : " on the field"));
                // Puts a known name back, so a refused drop shows as an unchanged field and an
                // accepted one as a changed one.
                Type(main, IDC_INPUT, "/data/before.txt");
                const DropAnswer answer = DropUrlsOffering(target, {QUrl::fromLocalFile("/data/dropped.txt")}, c.offered);
                EXPECT_EQ(answer.entered, c.taken);
                EXPECT_EQ(answer.dropped, c.taken);
                // The action has a meaning only for a drop that was taken, so it is not compared
                // for a refused one.
                if (c.taken) {
                    EXPECT_EQ(answer.action, c.answered);
                }
                EXPECT_EQ(main.GetItemText(IDC_INPUT), c.taken ? "/data/dropped.txt" : "/data/before.txt");
            }
        }
    });
}

// A file whose name is not UTF-8 (Shift-JIS bytes, as from an archive)
// reaches Run byte for byte, dropped or browsed; the field shows it as best
// it can. A name the user then edits is the name of the edited text.
TEST_F(MainDlgTest, ANameThatIsNotUtf8ReachesRunAsItsBytes) {
    const std::string input = dir / "\x93\x8c\x8b\x9e.txt";  // 東京.txt in Shift-JIS
    WriteFile(input, "b\na\n");
    // The URL is built from the raw bytes, each one percent-encoded except the slashes. Going
    // through a QString path could not carry bytes that do not form valid text.
    const QUrl url = QUrl::fromEncoded(QByteArray("file://") + QByteArray::fromStdString(input).toPercentEncoding("/"));
    const struct Case {
        const char* name;
        std::function<void()> choose;
    } cases[] = {
        {"dropped", [&] { DropUrls(main.Window(), {url}); }},
        {"browsed",
         [&] {
             hook.fileAnswers.push_back(input);
             Click(main, IDC_BROWSE_INPUT);
         }},
    };
    Show([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string output = dir / (std::string(c.name) + ".out");
            Type(main, IDC_INPUT, "");
            // Each case writes to an output of its own, so the second cannot pass on the file of
            // the first.
            Type(main, IDC_OUTPUT, output);
            c.choose();
            EXPECT_NE(main.GetItemText(IDC_INPUT), "") << "the field shows the name";
            hook.messages.clear();
            RunWith({tools::kSort});
            EXPECT_EQ(hook.MessageTexts(), std::vector<std::string>{});
            // The member must hold the original bytes, not the text shown in the field, since the
            // shown text cannot be turned back into this name.
            EXPECT_EQ(main.inputName, input);
            EXPECT_EQ(ReadFile(output), "a\nb\n");
        }
        // Edited, the field names what it shows.
        auto* field = main.ItemAs<QPlainTextEdit>(IDC_INPUT);
        // One character less at the end makes it an edited name. Run then has to drop the
        // remembered bytes and use the shown text, which names no file in the folder.
        field->moveCursor(QTextCursor::End);
        QTest::keyClick(field, Qt::Key_Backspace);
        hook.messages.clear();
        Click(main, IDC_RUN);
        EXPECT_EQ(hook.messages.size(), 1u) << "the edited name names no file";
        // The two sort runs opened an order dialog each. The third Run was refused before it came
        // to that.
        EXPECT_EQ(Count(IDD_TOOL_ORDER), 2);
    });
}

TEST_F(MainDlgTest, ContextMenuRunAndExitBehaveLikeTheButtons) {
    const std::string input = dir / "in.txt";
    WriteFile(input, "a\n");
    Show([&] {
        Type(main, IDC_INPUT, input);
        NextOrderDialog([](CToolOrderDlg& dlg) { Click(dlg, IDCANCEL); });
        // The answer is queued before the right click, because the menu is answered while it is
        // open and the chosen command has run when the click returns.
        hook.menuAnswers.push_back(IDC_RUN);
        RightClickOnDialog(main);
        EXPECT_EQ(hook.menus, std::vector<int>{IDM_MAIN});
        EXPECT_EQ(Count(IDD_TOOL_ORDER), 1) << "実行... runs the Run command";
        EXPECT_EQ(main.GetItemText(IDC_OUTPUT), dir / "in.OUT");
        EXPECT_EQ(main.cancels, 0);
        hook.menuAnswers.push_back(IDCANCEL);
        RightClickOnDialog(main);
        EXPECT_EQ(main.cancels, 1) << "終了 is the Exit button's command";
    });
    EXPECT_EQ(hook.menus, (std::vector<int>{IDM_MAIN, IDM_MAIN}));
    // The button does the same.
    CountingMainDlg other;
    // The new dialog opens its sheet first as well, so an empty handler is queued for it and the
    // second one gets the main dialog.
    hook.onModal.push_back([](Dialog&) {});
    hook.onModal.push_back([&](Dialog&) { Click(other, IDCANCEL); });
    EXPECT_EQ(other.DoModal(), IDCANCEL);
    EXPECT_EQ(other.cancels, 1);
}

// Clearing works on the text of one field. The members keep the chosen names because they are
// filled by browsing and by Run, not by each change of a field.
TEST_F(MainDlgTest, ClearCommandsEmptyTheFieldsButNotTheNames) {
    Show([&] {
        const struct {
            int command, field, other;
        } cases[] = {{ID_CLEAR_INPUT, IDC_INPUT, IDC_OUTPUT}, {ID_CLEAR_OUTPUT, IDC_OUTPUT, IDC_INPUT}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.command);
            hook.fileAnswers.push_back(std::string("/data/chosen.txt"));
            hook.messageAnswers.push_back(framework::IDYES);  // create the new output
            Click(main, c.field == IDC_INPUT ? IDC_BROWSE_INPUT : IDC_BROWSE_OUTPUT);
            // Browsing for the input asks no question and leaves the Yes unused. It is removed so
            // that it cannot answer a later message.
            hook.messageAnswers.clear();
            // The other field is filled after browsing and before the menu opens, so the test sees
            // at once if a clear command empties both.
            Type(main, c.other, "/data/other.txt");
            hook.menuAnswers.push_back(c.command);
            RightClickOnDialog(main);
            EXPECT_EQ(main.GetItemText(c.field), "");
            EXPECT_EQ(main.GetItemText(c.other), "/data/other.txt");
        }
        EXPECT_EQ(main.inputName, "/data/chosen.txt") << "Run reads the fields again";
        EXPECT_EQ(main.outputName, "/data/chosen.txt");
    });
}

TEST_F(MainDlgTest, BrowseForInputAndOutput) {
    Show([&] {
        Type(main, IDC_INPUT, "/data/start.txt");
        hook.fileAnswers.push_back(std::string("/data/in put.txt"));
        Click(main, IDC_BROWSE_INPUT);
        // A new output file is created only when the user agrees; いいえ
        // goes back to the dialog.
        hook.fileAnswers.push_back(std::string("/data/result.txt"));
        hook.fileAnswers.push_back(std::string("/data/result.txt"));
        hook.messageAnswers = {framework::IDNO, framework::IDYES};
        Click(main, IDC_BROWSE_OUTPUT);
        // The question was asked twice with the same text: No brought the file dialog back, the
        // second answer gave the same name, and Yes accepted it.
        EXPECT_EQ(hook.MessageTexts(), (std::vector<std::string>(2, "ファイル \"/data/result.txt\" はありません.\n作成しますか?")));
        EXPECT_EQ(hook.messages.back().style, 0x24u);
        EXPECT_EQ(main.GetItemText(IDC_INPUT), "/data/in put.txt");
        EXPECT_EQ(main.inputName, "/data/in put.txt");
        EXPECT_EQ(main.GetItemText(IDC_OUTPUT), "/data/result.txt");
        EXPECT_EQ(main.outputName, "/data/result.txt");
        // A cancelled file dialog changes nothing.
        hook.fileAnswers.push_back(std::nullopt);
        Click(main, IDC_BROWSE_INPUT);
        hook.fileAnswers.push_back(std::nullopt);
        Click(main, IDC_BROWSE_OUTPUT);
        EXPECT_EQ(main.GetItemText(IDC_INPUT), "/data/in put.txt");
        EXPECT_EQ(main.GetItemText(IDC_OUTPUT), "/data/result.txt");
    });
    // Five requests: the input, the output twice because of the No, and the two cancelled ones.
    // That is why the last two are found at 3 and 4 below.
    ASSERT_EQ(hook.fileRequests.size(), 5u);
    const framework::FileDialogRequest& in = hook.fileRequests[0];
    EXPECT_FALSE(in.save);
    EXPECT_EQ(in.title, "入力ファイル名(VELTA)");
    EXPECT_EQ(in.filter, "テキスト(*.txt)|*.txt|リスト(*.lst)|*.LST|全ファイル (*)|*||");
    // The file dialog starts from the text in the field, here one that was typed and not yet used
    // by any Run. The later requests start from the names chosen before.
    EXPECT_EQ(in.initialName, "/data/start.txt");
    EXPECT_EQ(in.defaultExtension, "");
    EXPECT_FALSE(in.promptOverwrite);
    const framework::FileDialogRequest& out = hook.fileRequests[1];
    EXPECT_TRUE(out.save);
    EXPECT_EQ(out.title, "出力ファイル名(VELTA)");
    EXPECT_EQ(out.filter, "出力ファイル(*.out)|*.OUT|テキスト(*.txt)|*.TXT|全ファイル (*)|*||");
    EXPECT_EQ(out.initialName, "");
    EXPECT_EQ(out.defaultExtension, "txt");
    EXPECT_TRUE(out.promptOverwrite);
    EXPECT_TRUE(out.promptCreate);
    EXPECT_FALSE(in.promptCreate);
    EXPECT_EQ(hook.fileRequests[3].initialName, "/data/in put.txt");
    EXPECT_EQ(hook.fileRequests[4].initialName, "/data/result.txt");
}

// F1 in each dialog opens the help at a section the help file has.
TEST_F(MainDlgTest, F1InEveryDialogOpensItsSectionOfTheHelp) {
    const std::string input = dir / "in.txt";
    WriteFile(input, "a\n");
    Show([&] {
        // Queued inside `drive`, so it is the next handler in line when the About command opens
        // its box.
        hook.onModal.push_back([&](Dialog& about) { Key(about, IDOK, Qt::Key_F1); });
        Click(main, IDC_ABOUT);
        Type(main, IDC_INPUT, input);
        NextOrderDialog([](CToolOrderDlg& dlg) {
            // F1 is sent once with the order list as its target and once with 0 for the control.
            // Both must lead to the same section, so the expected list below has the order
            // dialog's context twice.
            Key(dlg, IDC_ORDER_LIST, Qt::Key_F1);
            Key(dlg, 0, Qt::Key_F1);
        });
        Click(main, IDC_RUN);
        Key(main, IDC_INPUT, Qt::Key_F1);
    });
    // Takes the main dialog's id off its help context to get the common base and adds the id of
    // each other dialog. The entries follow the order in which F1 was pressed: About, the order
    // dialog twice, then the main dialog.
    const std::vector<unsigned> expected{main.HelpContext() - IDD_MAIN + IDD_ABOUTBOX,
                                         main.HelpContext() - IDD_MAIN + IDD_TOOL_ORDER,
                                         main.HelpContext() - IDD_MAIN + IDD_TOOL_ORDER, main.HelpContext()};
    EXPECT_EQ(hook.helps, expected);
    // Reads the real help file and looks for an anchor named after each context number. A dialog
    // whose id changes without its section being renamed fails here.
    const std::string help = ReadFile(framework::HelpFilePath());
    for (unsigned context : hook.helps) {
        SCOPED_TRACE(context);
        EXPECT_NE(help.find("<a name=\"" + std::to_string(context) + "\">"), std::string::npos);
    }
}

TEST_F(MainDlgTest, AboutIsCentredOverTheMainDialogAndHelpOpensItsContext) {
    // Shows after the run that the About box did open, as the checks inside its handler would be
    // skipped otherwise.
    bool sawAbout = false;
    Show([&] {
        hook.onModal.push_back([&](Dialog& about) {
            sawAbout = true;
            EXPECT_EQ(about.TemplateId(), IDD_ABOUTBOX);
            EXPECT_EQ(about.Window()->windowTitle().toStdString(), "バージョン情報(VELTA)");
            // Measured against the main dialog's frame, title bar included, and not against the
            // screen as for the main dialog itself.
            ExpectCentredOn(about.Window(), main.Window()->frameGeometry());
            Click(about, IDOK);
        });
        Click(main, IDC_ABOUT);
        Click(main, framework::ID_HELP);
    });
    EXPECT_TRUE(sawAbout);
    EXPECT_EQ(hook.helps, std::vector<unsigned>{framework::kHelpDialogBase + IDD_MAIN});
}


// ---------------------------------------------------------------- the code page control

// The user's language for one scope (only its name is read: the locale need
// not be installed).
class ScopedLanguage {
public:
    // Copies the old value into a string at once, because the pointer from getenv() may no longer
    // be valid after setenv(). A variable that was not set is kept as an empty text.
    explicit ScopedLanguage(const char* name) : old_(std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "") {
        setenv("LC_ALL", name, 1);
    }
    // Writes the old value back when the scope ends, also after a failed assertion. An empty
    // LC_ALL counts as unset when the locale is chosen.
    ~ScopedLanguage() { setenv("LC_ALL", old_.c_str(), 1); }

private:
    std::string old_;
};

QComboBox* CodePageBox(CMainDlg& main) { return main.ItemAs<QComboBox>(IDC_CODE_PAGE); }

// Returns the captions from top to bottom, so that one comparison covers the number of entries,
// their wording and their order.
std::vector<std::string> Entries(QComboBox* box) {
    std::vector<std::string> texts;
    for (int i = 0; i < box->count(); ++i) texts.push_back(box->itemText(i).toStdString());
    return texts;
}

TEST_F(MainDlgTest, TheCodePageControlStartsAtAutomaticAndKeepsTheChoiceInTheProfile) {
    Show([&] {
        QComboBox* box = CodePageBox(main);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(Entries(box), (std::vector<std::string>{"自動判定", "Shift-JIS (932)", "UTF-8", "GBK (936)",
                                                          "UHC (949)", "Big5 (950)", "Johab (1361)", "1バイト文字"}));
        EXPECT_EQ(box->currentIndex(), 0);
        EXPECT_TRUE(main.codePageChoice.automatic);
        // The user picks UTF-8 with the keyboard.
        box->setFocus();
        // Two steps down from entry 0, past Shift-JIS, reach entry 2, UTF-8. Real key events are
        // used so that the dialog reacts as it does to a user's choice.
        QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, Qt::Key_Down);
        EXPECT_EQ(box->currentText().toStdString(), "UTF-8");
        EXPECT_EQ(main.codePageChoice, (platform::CodePageChoice{false, 65001}));
    });
    // The next start finds it in the profile.
    CMainDlg again;
    // Checked before DoModal, so the stored choice is already read when the dialog object is
    // built. The handler below then checks that the control shows it.
    EXPECT_EQ(again.codePageChoice, (platform::CodePageChoice{false, 65001}));
    // A second recorder for the second dialog, with a handler queue of its own. The first handler
    // is for the sheet, the second for the main dialog.
    ModalRecorder inner;
    inner.onModal.push_back([](Dialog&) {});
    inner.onModal.push_back([&](Dialog& d) {
        EXPECT_EQ(CodePageBox(again)->currentText().toStdString(), "UTF-8");
        d.EndDialog(IDCANCEL);
    });
    again.DoModal();
    // The tests after this one start from an empty profile again.
    QSettings(QFile::decodeName(framework::Application::ProfilePath().c_str()), QSettings::IniFormat)
        .remove(QString::fromLatin1(CMainDlg::kProfileSection));
}

// VELTA_CODEPAGE, when set, chooses at start-up; a code page the list
// lacks gets an entry of its own.
TEST(MainDlgCodePage, VeltaCodepageChoosesAtStartUp) {
    struct Case {
        const char* value;
        platform::CodePageChoice choice;
        std::string shown;
    };
    // An empty choice stands for automatic. A number outside the list, such as 874, is accepted
    // and gets its own caption, while a text that names no code page falls back to automatic.
    const Case cases[] = {
        {"sjis", {false, 932}, "Shift-JIS (932)"},
        {"UTF-8", {false, 65001}, "UTF-8"},
        {"874", {false, 874}, "1バイト文字 (874)"},
        {"auto", {}, "自動判定"},
        {"not a code page", {}, "自動判定"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string old = std::getenv("VELTA_CODEPAGE") ? std::getenv("VELTA_CODEPAGE") : "";
        // The variable is set just for the building of the dialog and put back before the dialog
        // runs. The right entry showing later therefore proves that the value was taken at
        // construction.
        setenv("VELTA_CODEPAGE", c.value, 1);
        ModalRecorder hook;
        CMainDlg main;
        setenv("VELTA_CODEPAGE", old.c_str(), 1);
        EXPECT_EQ(main.codePageChoice, c.choice);
        hook.onModal.push_back([](Dialog&) {});
        hook.onModal.push_back([&](Dialog& d) {
            EXPECT_EQ(CodePageBox(main)->currentText().toStdString(), c.shown);
            d.EndDialog(IDCANCEL);
        });
        main.DoModal();
    }
}

// A Shift-JIS file on a UTF-8 desktop: the pattern typed on the GREP page
// is looked for in Shift-JIS; one that Shift-JIS cannot hold is refused
// before anything is written, with the focus where another code page can be
// chosen.
TEST_F(MainDlgTest, AShiftJisFileOnAUtf8DesktopIsSearchedInShiftJis) {
    ScopedLanguage language("ja_JP.UTF-8");
    const std::string input = dir / "sj.txt", output = dir / "out.txt";
    // The text is converted from UTF-8 to code page 932, so the pattern typed as UTF-8 would match
    // nothing in the file unless it is converted too.
    WriteFile(input, Iconv("東京都\n大阪府\n東京タワー\n", "UTF-8", "CP932"));
    struct Case {
        const char* pattern;
        std::string output;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"東京", Iconv("東京都\n東京タワー\n", "UTF-8", "CP932"), {}},
        {"한", "precious\n", {"検索する文字列をコードページ 932 で表せません."}},
    };
    main.Sheet().grepPage.enabled = 1;
    Show([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.pattern);
            // Puts a known content into the output for each case, so an output that was emptied or
            // replaced by the refused Run would show.
            WriteFile(output, "precious\n");
            hook.messages.clear();
            main.Sheet().grepPage.pattern = c.pattern;
            Type(main, IDC_INPUT, input);
            Type(main, IDC_OUTPUT, output);
            RunWith({tools::kGrep});
            // The caption names the code page that was found, and does so in both cases: the input
            // has been examined before the pattern is refused.
            EXPECT_EQ(CodePageBox(main)->currentText().toStdString(), "自動判定 (Shift-JIS)");
            EXPECT_EQ(hook.MessageTexts(), c.messages);
            if (!c.messages.empty()) {
                EXPECT_EQ(main.Window()->focusWidget(), main.Item(IDC_CODE_PAGE));
            }
            EXPECT_EQ(ReadFile(output), c.output);
            EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
            // Converting the pattern must work on a copy. If the Shift-JIS bytes were written back
            // to the page, the next Run would convert them a second time.
            EXPECT_EQ(main.Sheet().grepPage.pattern, c.pattern) << "the page keeps the pattern as typed";
        }
        // What was found belongs to that input: another input shows
        // 自動判定 again, dropped or typed.
        DropUrls(main.Window(), {QUrl::fromLocalFile(QString::fromStdString(input))});
        EXPECT_EQ(CodePageBox(main)->currentText().toStdString(), "自動判定");
        RunWith({tools::kGrep});
        EXPECT_EQ(CodePageBox(main)->currentText().toStdString(), "自動判定 (Shift-JIS)");
        // The typed name belongs to no file. The caption is reset by the change of the text,
        // without the file being looked at.
        Type(main, IDC_INPUT, dir / "x");
        EXPECT_EQ(CodePageBox(main)->currentText().toStdString(), "自動判定");
    });
}

TEST_F(MainDlgTest, DifferentEncodingsOfInputAndMergeFileAreAskedAbout) {
    ScopedLanguage language("ja_JP.UTF-8");
    const std::string input = dir / "sj.txt", merge = dir / "utf8.txt", output = dir / "out.txt";
    const std::string sjis = Iconv("東京都\n", "UTF-8", "CP932");
    WriteFile(input, sjis);
    WriteFile(merge, "大阪府\n");
    main.Sheet().mergePage.enabled = 1;
    main.Sheet().mergePage.mergeFile = merge;
    const std::string question =
        "入力ファイルとマージファイルの文字コードが違います.\n 入力ファイル: Shift-JIS\n マージファイル: UTF-8\n"
        "Shift-JIS として処理しますか?";
    struct Case {
        const char* name;
        int answer;
        std::string output;
    };
    // With Yes the output is the Shift-JIS line followed by the merge file's own UTF-8 bytes: the
    // answer settles how the run treats the data and does not convert the second file.
    const Case cases[] = {
        {"No runs nothing", framework::IDNO, "precious\n"},
        {"Yes runs", framework::IDYES, sjis + "大阪府\n"},
    };
    Show([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            WriteFile(output, "precious\n");
            hook.messages.clear();
            // Assigning the whole list replaces any answer left from the case before.
            hook.messageAnswers = {c.answer};
            Type(main, IDC_INPUT, input);
            Type(main, IDC_OUTPUT, output);
            RunWith({tools::kMerge});
            // Stops the handler here if there was no message, as the next lines read the first
            // element.
            ASSERT_EQ(hook.messages.size(), 1u);
            EXPECT_EQ(hook.messages[0].text, question);
            EXPECT_EQ(hook.messages[0].style, report::MB_YESNO | report::MB_ICONQUESTION);
            EXPECT_EQ(ReadFile(output), c.output);
            EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
        }
    });
}
// Whether the sorts of the test below stop as soon as they have their input.
std::atomic<bool> g_stopSorts{false};

// After every run the result line says how it ended, as a screen reader
// reads it; 出力を開く and フォルダを開く hand the output and its folder to the
// desktop's opener, and only while the output is there.
TEST_F(MainDlgTest, TheResultLineTellsHowTheRunEndedAndOpensItsOutput) {
    const std::string input = dir / "in.txt";
    const std::string kept = dir / "kept.txt";
    WriteFile(input, "pear\napple\nplum\n");
    WriteFile(kept, "old\n");
    CPropDlg& sheet = main.Sheet();
    // Together with `headOnly` this finds lines that begin with p: pear and plum but not apple.
    // That gives the 2 output lines and 2 matches in the second case, out of 3 input lines.
    sheet.grepPage.pattern = "p";
    sheet.grepPage.headOnly = 1;
    // A merge file gone before the run makes the merge fail.
    sheet.mergePage.mergeFile = dir / "gone.txt";
    // The rows pair an output that exists beforehand with one that does not. What the line says
    // after a failure or a stop, and whether the two commands are enabled, depends on which of
    // them it was.
    const struct Case {
        const char* what;
        std::string output;
        std::vector<int> order;
        std::string said;  // the line up to its code page and time
        bool opens;
    } cases[] = {
        {"sort", dir / "new.txt", {tools::kSort}, "完了しました: 入力 3 行, 出力 3 行", true},
        {"grep, then sort", dir / "new.txt", {tools::kGrep, tools::kSort},
         "完了しました: 入力 3 行, 出力 2 行, 一致 2 行", true},
        {"a failure keeps an old output", kept, {tools::kMerge, tools::kSort},
         "失敗しました: 出力ファイルは元のままです", true},
        {"a failure makes no new output", dir / "none.txt", {tools::kSort, tools::kMerge},
         "失敗しました: 出力ファイルは作成していません", false},
        // Stopped as 中止 stops it, once the sort has its input.
        {"a stop keeps an old output", kept, {tools::kGrep, tools::kSort}, "中止しました: 出力ファイルは元のままです", true},
        {"a stop makes no new output", dir / "none.txt", {tools::kSort}, "中止しました: 出力ファイルは作成していません",
         false},
    };
    // Breaks the run off by throwing RunStopped from inside the sort, at the moment it has its
    // input. This gives a stop at a known point, without a race against a button click.
    tools::SetPhaseHook([](tools::ToolPhase phase) {
        if (phase == tools::ToolPhase::SortMapped && g_stopSorts) throw report::RunStopped{};
    });
    UrlRecorder opener;
    Show([&] {
        EXPECT_EQ(AccessibleText(main.Item(IDC_RESULT)), "");
        EXPECT_FALSE(main.IsItemEnabled(IDC_OPEN_OUTPUT));
        EXPECT_FALSE(main.IsItemEnabled(IDC_OPEN_FOLDER));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            sheet.grepPage.enabled = 1;
            sheet.mergePage.enabled = 1;
            Type(main, IDC_INPUT, input);
            Type(main, IDC_OUTPUT, c.output);
            // Tells from the expected text whether this run is to be stopped: rfind with position
            // 0 finds a match at the very beginning only. The flag is taken back right after the
            // run.
            g_stopSorts = c.said.rfind("中止", 0) == 0;
            RunWith(c.order);
            g_stopSorts = false;
            const std::string line = AccessibleText(main.Item(IDC_RESULT));
            // The line is checked at both ends, since the seconds in between differ from run to
            // run.
            EXPECT_EQ(line.rfind(c.said + " (文字コード UTF-8, ", 0), 0u) << line;
            EXPECT_EQ(line.substr(line.size() - std::string(" 秒).").size()), " 秒).") << line;
            // The visible text carries a word joiner (U+2060, three bytes in UTF-8) after each
            // hyphen, so that "UTF-8" is not split at a line end. The loop checks that none is
            // missing.
            std::string shown = main.GetItemText(IDC_RESULT);
            for (std::size_t hyphen = shown.find('-'); hyphen != std::string::npos; hyphen = shown.find('-', hyphen + 1))
                EXPECT_EQ(shown.compare(hyphen + 1, 3, "\xE2\x81\xA0"), 0) << "no line break after a hyphen: " << shown;
            // Takes the joiners out again. What is left must equal the text for screen readers,
            // which goes without them.
            for (std::size_t joiner; (joiner = shown.find("\xE2\x81\xA0")) != std::string::npos;)
                shown.erase(joiner, 3);
            EXPECT_EQ(shown, line) << "the line as a screen reader reads it, but for the word joiners";
            EXPECT_EQ(main.IsItemEnabled(IDC_OPEN_OUTPUT), c.opens);
            EXPECT_EQ(main.IsItemEnabled(IDC_OPEN_FOLDER), c.opens);
            // Emptied before the clicks, so the list holds just what this case opened. When the
            // commands are disabled, the clicks must add nothing.
            opener.opened.clear();
            Click(main, IDC_OPEN_OUTPUT);
            Click(main, IDC_OPEN_FOLDER);
            if (c.opens)
                EXPECT_EQ(opener.opened, (std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(c.output)),
                                                           QUrl::fromLocalFile(QString::fromStdString(dir.path()))}));
            else
                EXPECT_TRUE(opener.opened.empty());
        }
        EXPECT_EQ(ReadFile(kept), "old\n");
        // An output removed since the run is not handed on: the commands say
        // so and are disabled.
        Type(main, IDC_OUTPUT, dir / "new.txt");
        // The case before ended with both commands disabled. A new successful run enables them
        // again, and only then is the output removed.
        RunWith({tools::kSort});
        ASSERT_TRUE(main.IsItemEnabled(IDC_OPEN_OUTPUT));
        std::remove((dir / "new.txt").c_str());
        hook.messages.clear();
        opener.opened.clear();
        Click(main, IDC_OPEN_OUTPUT);
        EXPECT_TRUE(opener.opened.empty());
        EXPECT_EQ(hook.MessageTexts(), std::vector<std::string>{"ファイル \"" + dir / "new.txt" + "\" はもうありません."});
        EXPECT_FALSE(main.IsItemEnabled(IDC_OPEN_OUTPUT));
        EXPECT_FALSE(main.IsItemEnabled(IDC_OPEN_FOLDER));
    });
    // The hook is global to the program, so it is taken out at the end; later tests would
    // otherwise run their sorts through this function.
    tools::SetPhaseHook({});
}

// With no tool on, Run says so, naming the settings sheet, and opens no
// order dialog; the output is not touched.
TEST_F(MainDlgTest, RunWithNoToolOnSaysSoAndOpensNoOrderDialog) {
    const std::string input = dir / "in.txt";
    WriteFile(input, "b\na\n");
    CPropDlg& sheet = main.Sheet();
    Show([&] {
        // The pages are changed while the main dialog is open, so the Run below has to read the
        // current settings and not those from start-up.
        sheet.sortPage.enabled = 0;
        sheet.mergePage.enabled = 0;
        sheet.grepPage.enabled = 0;
        Type(main, IDC_INPUT, input);
        Type(main, IDC_OUTPUT, "");
        hook.messages.clear();
        Click(main, IDC_RUN);
        EXPECT_EQ(hook.MessageTexts(),
                  std::vector<std::string>{"使用するツールがありません.\n[設定(P)] の「ツールの設定(VELTA)」で, "
                                           "使用するツールを選んでください."});
        EXPECT_EQ(Count(IDD_TOOL_ORDER), 0);
        // The focus goes to the Settings button, the place where the missing choice can be made,
        // and not to one of the name fields.
        EXPECT_EQ(main.Window()->focusWidget(), main.Item(IDC_SETTINGS));
        EXPECT_EQ(main.GetItemText(IDC_OUTPUT), "") << "no default name shown";
        EXPECT_EQ(AccessibleText(main.Item(IDC_RESULT)), "") << "no run";
        // One tool on is enough.
        sheet.grepPage.enabled = 1;
        sheet.grepPage.pattern = "a";
        RunWith({tools::kGrep});
        // This is the total for the test: one dialog for the run with GREP and none for the
        // refused Run.
        EXPECT_EQ(Count(IDD_TOOL_ORDER), 1);
    });
    // The output field was still empty, so the second Run used the default name, in.txt becoming
    // in.OUT.
    EXPECT_EQ(ReadFile(dir / "in.OUT"), "a\n");
}

// The main dialog can be made wider, never narrower nor taller: the name
// fields and the result line grow, the buttons keep to the right edge.
TEST_F(MainDlgTest, WideningGrowsTheNameFieldsAndKeepsTheButtonsRight) {
    Show([&] {
        QWidget* window = main.Window();
        const QSize start = window->size();
        // The starting size is the minimum and the starting height also the maximum, which leaves
        // the width as the one thing that can change.
        EXPECT_EQ(window->minimumSize(), start);
        EXPECT_EQ(window->maximumHeight(), start.height());
        EXPECT_GT(window->maximumWidth(), start.width());
        // Geometries at the starting width, by control id. They serve twice: to work out the
        // expected places after widening, and to check the way back at the end.
        std::map<int, QRect> before;
        const int grows[] = {IDC_INPUT, IDC_OUTPUT, IDC_RESULT};
        const int moves[] = {IDC_BROWSE_INPUT, IDC_BROWSE_OUTPUT, IDC_RUN, IDCANCEL, IDC_SETTINGS, IDC_OPEN_OUTPUT, IDC_OPEN_FOLDER};
        const int stays[] = {IDC_INPUT_LABEL, IDC_CODE_PAGE};
        for (int id : grows) before[id] = main.Item(id)->geometry();
        for (int id : moves) before[id] = main.Item(id)->geometry();
        for (int id : stays) before[id] = main.Item(id)->geometry();
        window->resize(start.width() + 120, start.height());
        // Lets the pending resize events be handled, so that the controls have been laid out anew
        // before their geometry is read.
        QApplication::processEvents();
        for (int id : grows) {
            SCOPED_TRACE(id);
            // The right edge moves by the 120 pixels added to the window while the left edge, top
            // and bottom stay, so the control takes up all of the extra width.
            EXPECT_EQ(main.Item(id)->geometry(), before[id].adjusted(0, 0, 120, 0));
        }
        for (int id : moves) {
            SCOPED_TRACE(id);
            // The whole rectangle moves by 120 and keeps its size, which leaves the distance to
            // the window's right edge as it was.
            EXPECT_EQ(main.Item(id)->geometry(), before[id].translated(120, 0));
        }
        for (int id : stays) {
            SCOPED_TRACE(id);
            EXPECT_EQ(main.Item(id)->geometry(), before[id]);
        }
        // Back to the width it started with, everything is where it was.
        window->resize(start);
        QApplication::processEvents();
        // Covers all three groups. A layout that added up its shifts, instead of working from the
        // starting places, could drift here.
        for (const auto& [id, rect] : before) EXPECT_EQ(main.Item(id)->geometry(), rect) << id;
    });
}

}  // namespace
}  // namespace velta::test
