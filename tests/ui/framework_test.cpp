// The framework layer: fonts and dialog units, the keyboard conventions of
// dialogs, radio groups and labels, the message box's caption and filters.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTreeView>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QTest>
#include <QTextLayout>
#include <QTextBrowser>
#include <QDialogButtonBox>
#include <QTranslator>

#include "framework/app.h"
#include "framework/dialog.h"
#include "framework/help.h"
#include "framework/modal.h"
#include "framework/templates.h"
#include "report/resource_ids.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "ui_support.h"

namespace velta::test {
namespace {

using framework::Dialog;
using framework::IDCANCEL;
using framework::IDOK;

// QFont::family() gives back the name that was asked for, so the check goes through QFontInfo,
// which reports the face the font system really picked. A mapping to a face that is not installed
// therefore fails here.
TEST(TemplateFonts, MapToInstalledFaces) {
    struct Case {
        const char* name;
        const char* family;
    };
    const Case cases[] = {{"ＭＳ 明朝", "IPAMincho"}, {"Arial", "Liberation Sans"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QFont font = framework::TemplateFont(c.name, 12);
        EXPECT_EQ(QFontInfo(font).family().toStdString(), c.family);
        EXPECT_EQ(font.pointSize(), 12);
    }
    // "System" is expected to take the application font's family. Here the requested family is
    // compared, not the resolved one.
    EXPECT_EQ(framework::TemplateFont("System", 12).family(), QApplication::font().family());
}

TEST(TemplateFonts, DialogUnitsFollowTheFont) {
    // The expected width of 8 comes from the size: 12 points at 96 dots per inch are 12 * 96 / 72
    // = 16 pixels, and half of that em is 8. The height is checked as a lower bound, since a line
    // is at least as tall as the em.
    const framework::DialogUnits small = framework::UnitsOf(framework::TemplateFont("ＭＳ 明朝", 12));
    const framework::DialogUnits large = framework::UnitsOf(framework::TemplateFont("ＭＳ 明朝", 24));
    // IPAMincho is a monospaced face: half-width characters are half an em.
    EXPECT_EQ(small.cx, 8);
    EXPECT_GE(small.cy, 16);
    EXPECT_EQ(large.cx, 2 * small.cx);
    EXPECT_GT(large.cy, small.cy);
    // Template coordinates count quarters of a character's width and eighths of its height, so 4
    // units across are one cx and 8 units down are one cy.
    EXPECT_EQ(small.X(4), small.cx);
    EXPECT_EQ(small.Y(8), small.cy);
}

// A dialog of its own template for the keyboard tests: the sort page's
// controls in a top-level window.
class Plain : public Dialog {
public:
    explicit Plain(int id) : Dialog(id) {}
    // The ids of the commands in the order they arrived. The tests read it while the dialog is up
    // and also after DoModal() has returned.
    std::vector<int> commands;

protected:
    // The id is noted before the base class acts on it, so a command that closes the dialog is in
    // the list too. The base's result is passed on, which keeps the dialog's normal behaviour.
    bool OnCommand(int id) override {
        commands.push_back(id);
        return Dialog::OnCommand(id);
    }
};

TEST(DialogKeys, EscapeIsCancelAndEnterInAMultiLineFieldPressesTheDefaultButton) {
    ModalRecorder hook;
    Plain main(IDD_MAIN);
    // DoModal() does not return until the dialog ends, so the steps are queued beforehand and run
    // while it is up. Each such lambda has to end the dialog itself, here through Escape at its
    // end.
    hook.onModal.push_back([&](Dialog& d) {
        auto* input = d.ItemAs<QPlainTextEdit>(IDC_INPUT);
        ASSERT_NE(input, nullptr);
        EXPECT_TRUE(input->hasFocus()) << "the first control of the tab order has the focus";
        QTest::keyClicks(input, "abc");
        // The key goes to the edit field, not to the button. A plain text edit would take Return
        // as a new line, so the dialog has to catch it first and turn it into the default button's
        // command.
        QTest::keyClick(input, Qt::Key_Return);
        EXPECT_EQ(input->toPlainText().toStdString(), "abc") << "Enter adds no line";
        // back() on an empty vector is undefined, so the list is checked first.
        ASSERT_FALSE(main.commands.empty());
        EXPECT_EQ(main.commands.back(), IDC_RUN) << "the default button, Run";
        QTest::keyClick(d.Window(), Qt::Key_Escape);
    });
    // Escape has to arrive as the command IDCANCEL, be recorded by Plain and then end the dialog
    // with that same id as its result.
    EXPECT_EQ(main.DoModal(), IDCANCEL);
    EXPECT_EQ(main.commands.back(), IDCANCEL);
    EXPECT_FALSE(main.HasWindow());
}

TEST(DialogKeys, MnemonicsActOnTheirControlAndALabelPassesTheFocusOn) {
    ModalRecorder hook;
    Plain main(IDD_MAIN);
    hook.onModal.push_back([&](Dialog& d) {
        // "出力ファイル(&O)" is a label: Alt+O goes to the output field.
        QTest::keyClick(d.Window(), Qt::Key_O, Qt::AltModifier);
        EXPECT_TRUE(d.Item(IDC_OUTPUT)->hasFocus());
        auto* label = d.ItemAs<QLabel>(IDC_OUTPUT_LABEL);
        ASSERT_NE(label, nullptr);
        // The buddy is the control to which a QLabel hands the focus when its mnemonic is pressed.
        EXPECT_EQ(label->buddy(), d.Item(IDC_OUTPUT));
        // Into an edit field it selects the field's text, also when the
        // field has the focus already: what is typed then replaces it.
        auto* output = d.ItemAs<QPlainTextEdit>(IDC_OUTPUT);
        output->setPlainText(QStringLiteral("10"));
        // Moving the cursor to the end leaves nothing selected, so a selection found after the
        // next Alt+O can come from the mnemonic alone.
        output->moveCursor(QTextCursor::End);
        ASSERT_TRUE(output->hasFocus());
        QTest::keyClick(d.Window(), Qt::Key_O, Qt::AltModifier);
        EXPECT_EQ(output->textCursor().selectedText(), QStringLiteral("10"));
        // With "10" selected, typing 0 leaves "0". Had the mnemonic merely set the focus, the
        // cursor would still be at the end and the text would be "100".
        QTest::keyClicks(output, QStringLiteral("0"));
        EXPECT_EQ(output->toPlainText(), QStringLiteral("0"));
        // "設定(&P)" is a button: Alt+P presses it.
        main.commands.clear();
        QTest::keyClick(d.Window(), Qt::Key_P, Qt::AltModifier);
        // A button's mnemonic clicks it the way a short press does.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !main.commands.empty(); }, WindowDriver::kWatchdogMs));
        // Comparing the whole list, which was emptied before the key, shows that the button was
        // pressed once and that no other command came with it.
        EXPECT_EQ(main.commands, std::vector<int>{IDC_SETTINGS});
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(main.DoModal(), IDOK);
}

TEST(DialogKeys, TabFollowsTheTemplateOrder) {
    ModalRecorder hook;
    Plain main(IDD_MAIN);
    hook.onModal.push_back([&](Dialog& d) {
        // The list starts and ends with the input field, so its 11 entries make 10 presses of Tab
        // and the last one checks that the order wraps round.
        const int order[] = {IDC_INPUT, IDC_OUTPUT, IDC_CODE_PAGE, IDC_BROWSE_INPUT, IDC_BROWSE_OUTPUT, IDC_RUN,
                             IDCANCEL, IDC_SETTINGS, framework::ID_HELP, IDC_ABOUT, IDC_INPUT};
        d.Item(order[0])->setFocus();
        for (std::size_t i = 1; i < std::size(order); ++i) {
            SCOPED_TRACE(order[i]);
            // The key goes to whatever has the focus now, so each step starts where the last one
            // ended. The first two fields take several lines of text, and Tab must leave them
            // instead of being typed into them.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), d.Item(order[i]));
        }
        d.EndDialog(IDOK);
    });
    main.DoModal();
}

class RadioDialog : public Dialog {
public:
    RadioDialog() : Dialog(IDD_SORT_PAGE) {}
    // The zero-based place of the ticked button in its group, or -1 for none. Starting at 1 means
    // the second button, descending, is ticked when the dialog opens.
    int direction = 1;
    int unique = 0;

protected:
    void DoDataExchange(framework::DataExchange& dx) override {
        // The group is named by its first button alone; the exchange finds the other members
        // itself. The check box is bound apart, as 0 or 1.
        dx.Radio(IDC_SORT_ASCENDING, direction);
        dx.Check(IDC_SORT_UNIQ, unique);
    }
};

TEST(DataExchange, RadioGroupRunsToTheNextGroupAndSkipsOtherControls) {
    ModalRecorder hook;
    RadioDialog d;
    hook.onModal.push_back([&](Dialog&) {
        EXPECT_FALSE(d.IsChecked(IDC_SORT_ASCENDING));
        EXPECT_TRUE(d.IsChecked(IDC_SORT_DESCENDING));
        // Ticking the first button must clear the second, which works only if both were put into
        // the same exclusive group.
        Click(d, IDC_SORT_ASCENDING);
        EXPECT_FALSE(d.IsChecked(IDC_SORT_DESCENDING)) << "the two buttons are one group";
        Click(d, IDC_SORT_UNIQ);
        EXPECT_TRUE(d.IsChecked(IDC_SORT_ASCENDING)) << "the check box between is not in it";
        // UpdateData(true) reads the controls into the members, and UpdateData(false) writes the
        // members to the controls. After the clicks the members become 0 for the first button and
        // 1 for the check box.
        ASSERT_TRUE(d.UpdateData(true));
        EXPECT_EQ(d.direction, 0);
        EXPECT_EQ(d.unique, 1);
        // An exclusive group normally refuses to have its last tick removed, so writing -1 needs
        // handling of its own. Reading back must then give -1, not a stale index.
        d.direction = -1;
        ASSERT_TRUE(d.UpdateData(false));
        EXPECT_FALSE(d.IsChecked(IDC_SORT_ASCENDING));
        EXPECT_FALSE(d.IsChecked(IDC_SORT_DESCENDING));
        ASSERT_TRUE(d.UpdateData(true));
        EXPECT_EQ(d.direction, -1) << "none ticked";
        d.EndDialog(IDOK);
    });
    d.DoModal();
}

// A message with a long file name that has no space wraps inside the box,
// after the name's separators (and inside a part too long for a line); the
// words of the message still wrap as words, and the text read back is the
// message.
TEST(MessageBox, ALongNameWithoutASpaceWrapsInsideTheBox) {
    // The name mixes the hard cases: a part of 60 and one of 120 letters, and a last part that
    // joins Japanese text to 40 letters. None of them holds a space at which the label could wrap.
    const std::string name = "/" + std::string(60, 'd') + "/" + std::string(120, 'n') + "/東京都千代田区丸の内一丁目" +
                             std::string(40, 'x') + ".txt";
    const std::string text = "入力ファイル \"" + name + "\" をオープンできません.";
    std::unique_ptr<QMessageBox> box = framework::MakeMessageBox(text, 0x30);
    // Its caption is the program's name as the other windows' captions
    // spell it.
    EXPECT_EQ(box->windowTitle().toStdString(), "VELTA");
    box->show();
    // The label's size is settled by the layout when the box is shown, so pending events are run
    // before any geometry is measured.
    QApplication::processEvents();
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    // The label's text carries break marks that the message does not have; PlainText() must take
    // them out and give back exactly the original.
    EXPECT_EQ(framework::PlainText(label->text()).toStdString(), text);
    EXPECT_LE(WidestLine(label), label->contentsRect().width());
    EXPECT_TRUE(box->rect().contains(label->geometry())) << "the label inside the box";
    // heightForWidth() is the height the wrapped text needs at the label's present width. A lower
    // label would cut off its last lines.
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "every line shown";
    box->hide();
    EXPECT_EQ(framework::PlainText(framework::BreakableText(QStringLiteral("a short text stays as it is"))),
              QStringLiteral("a short text stays as it is"));
    // Here the raw result is compared, without PlainText(), to show that a short text gets no
    // marks at all.
    EXPECT_EQ(framework::BreakableText(QStringLiteral("a short text")), QStringLiteral("a short text"));
    // A path of parts that fit a line wraps only after a separator.
    const QString path = QStringLiteral("/home/user/documents/projects/velta-samples/2027-01/quarterly-summary.txt");
    const QString wrapped = framework::BreakableText(path);
    EXPECT_EQ(framework::PlainText(wrapped), path);
    // U+200B is the zero-width space, which allows a line break without showing anything. The path
    // has 7 slashes, so exactly 7 marks are expected and none at the hyphens or dots.
    EXPECT_EQ(wrapped.count(QChar(0x200B)), path.count(QLatin1Char('/')));
    for (qsizetype i = 0; i < wrapped.size(); ++i)
        if (wrapped[i] == QChar(0x200B)) {
            EXPECT_EQ(wrapped[i - 1], QLatin1Char('/')) << "a break inside a word at " << i;
        }
    // Each emoji takes two UTF-16 units, a high and a low surrogate. A long run of them without a
    // separator has to be broken somewhere, and a break counted in units could fall between the
    // two.
    const QString emoji = QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀");
    const QString broken = framework::BreakableText(emoji);
    for (qsizetype i = 0; i + 1 < broken.size(); ++i)
        EXPECT_FALSE(broken[i].isHighSurrogate() && !broken[i + 1].isLowSurrogate()) << "a pair kept whole at " << i;
}

// A description that ends with its patterns (ignoring case, as the file
// dialog matches them) is shown as it is; another gets them appended.
TEST(Filters, PairsOfDescriptionAndPatternShowThePatternsOnce) {
    // The list is description and pattern in turn, separated by bars and closed by a double bar.
    // "リスト(*.lst)" with the pattern *.LST counts as already showing it, so nothing is added.
    EXPECT_EQ(framework::FilterList("テキスト(*.txt)|*.txt|リスト(*.lst)|*.LST|全ファイル (*.*)|*.*||"),
              (std::vector<std::string>{"テキスト(*.txt)", "リスト(*.lst)", "全ファイル (*.*)"}));
    EXPECT_EQ(framework::FilterList("出力ファイル(*.out)|*.OUT|テキスト(*.txt)|*.TXT|全ファイル(*.*)|*.*||"),
              (std::vector<std::string>{"出力ファイル(*.out)", "テキスト(*.txt)", "全ファイル(*.*)"}));
    // Several patterns are separated by semicolons in the list but by spaces in the parentheses,
    // so "*.a;*.b" becomes "(*.a *.b)".
    EXPECT_EQ(framework::FilterList("A|*.a;*.b||"), std::vector<std::string>{"A (*.a *.b)"});
    // The description ends in a pattern, but not in its own, so the real one is still appended.
    EXPECT_EQ(framework::FilterList("B (*.c)|*.b||"), std::vector<std::string>{"B (*.c) (*.b)"});
    EXPECT_TRUE(framework::FilterList("").empty());
}

// The file dialog as the user sees it: each file type once, and the size,
// type and date of a listed file shown whole beside its name.
TEST(FileDialog, ShowsEachTypeOnceAndItsColumnsWhole) {
    TempDir dir;
    // A size of six digits gives the size column some text to hold, so a column left too narrow
    // shows up.
    WriteFile(dir / "a.txt", std::string(123456, 'x'));
    framework::FileDialogRequest request;
    request.title = "t";
    request.filter = "テキスト(*.txt)|*.txt|リスト(*.lst)|*.LST|全ファイル (*.*)|*.*||";
    // No initial directory is set, so the folder that is listed has to come from this full name.
    request.initialName = dir / "a.txt";
    std::unique_ptr<QFileDialog> dialog = framework::MakeFileDialog(request, nullptr);
    // The combo box, and the tree view below, are found by the object names that Qt's own dialog
    // gives them; this needs the toolkit's widget dialog, not a native one.
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    std::vector<std::string> shown;
    for (int i = 0; i < types->count(); ++i) shown.push_back(types->itemText(i).toStdString());
    EXPECT_EQ(shown, (std::vector<std::string>{"テキスト(*.txt)", "リスト(*.lst)", "全ファイル (*.*)"}));

    auto* model = dialog->findChild<QFileSystemModel*>();
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(view, nullptr);
    // The folder is read in the background. The spy is attached before the dialog is shown, so
    // that a listing reported during the wait is counted.
    QSignalSpy listed(model, &QFileSystemModel::directoryLoaded);
    dialog->show();
    const auto listedOurs = [&] {
        // The model may report other folders as well, so the signal's path is compared with the
        // test's own.
        for (const QList<QVariant>& signal : listed)
            if (signal.at(0).toString() == QString::fromStdString(dir.path())) return true;
        return false;
    };
    // Each wait() returns at the next signal, whichever folder it is for, so the check is
    // repeated. The loop ends when the folder has come or when a wait runs out, and the assertion
    // after it tells the two apart.
    while (!listedOurs() && listed.wait(WindowDriver::kWatchdogMs)) {
    }
    ASSERT_TRUE(listedOurs()) << "the directory was not listed";
    QApplication::processEvents();
    const QModelIndex root = view->rootIndex();
    // The one row is the file just written, which lets the loop below use row 0.
    ASSERT_EQ(model->rowCount(root), 1);
    QHeaderView* header = view->header();
    QStyleOptionViewItem option;
    option.font = view->font();
    option.fontMetrics = view->fontMetrics();
    for (int column = 0; column < header->count(); ++column) {
        const QModelIndex cell = model->index(0, column, root);
        SCOPED_TRACE(cell.data().toString().toStdString());
        // A column must be wide enough both for the cell as the delegate would draw it in the
        // view's font and for its heading; the wider of the two decides.
        EXPECT_GE(header->sectionSize(column), view->itemDelegate()->sizeHint(option, cell).width());
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
    }
    // Widening the columns is not enough if the last ones are then pushed out of sight, so their
    // sum must fit the viewport too.
    EXPECT_LE(header->length(), view->viewport()->width()) << "all columns in view";
    dialog->hide();
}

// With the program's filters, 全ファイル lists every file, also one without
// an extension. The dialog's own texts are Japanese, from the toolkit's
// translation loaded as the program loads it.
TEST(FileDialog, AllFilesListsEveryFileAndTheDialogSpeaksJapanese) {
    QTranslator translation;
    ASSERT_TRUE(framework::LoadToolkitTranslation(translation))
        << "the toolkit's Japanese texts are missing (Debian package qt6-translations-l10n; scripts/install-deps "
           "installs it)";
    // The translator goes in before any dialog is made, so that the dialogs take their texts from
    // it.
    QApplication::installTranslator(&translation);
    TempDir dir;
    WriteFile(dir / "a.txt", "x\n");
    // This name has no dot, so a literal match of *.* would leave it out. That is why the last
    // type is expected to read (*).
    WriteFile(dir / "README", "x\n");
    for (const unsigned filterId : {report::IDS_FILTER_TEXT, report::IDS_OUTPUT_FILTER}) {
        SCOPED_TRACE(filterId);
        framework::FileDialogRequest request;
        request.title = "t";
        request.filter = report::LoadString(filterId);
        request.initialDirectory = dir.path();
        std::unique_ptr<QFileDialog> dialog = framework::MakeFileDialog(request, nullptr);
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        EXPECT_EQ(types->itemText(types->count() - 1).toStdString(), "全ファイル (*)");
        // The last type is chosen explicitly, because the dialog may start with another one that
        // hides README.
        dialog->selectNameFilter(types->itemText(types->count() - 1));
        auto* model = dialog->findChild<QFileSystemModel*>();
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(model, nullptr);
        ASSERT_NE(view, nullptr);
        QSignalSpy listed(model, &QFileSystemModel::directoryLoaded);
        dialog->show();
        const auto listedOurs = [&] {
            for (const QList<QVariant>& signal : listed)
                if (signal.at(0).toString() == QString::fromStdString(dir.path())) return true;
            return false;
        };
        while (!listedOurs() && listed.wait(10000)) {
        }
        ASSERT_TRUE(listedOurs()) << "the directory was not listed";
        QApplication::processEvents();
        std::vector<std::string> names;
        const QModelIndex root = view->rootIndex();
        // Rows may be in the model and yet hidden in the view, so hidden ones are skipped: what
        // counts is what the user sees.
        for (int row = 0; row < model->rowCount(root); ++row)
            if (!view->isRowHidden(row, root)) names.push_back(model->index(row, 0, root).data().toString().toStdString());
        // Sorting makes the result independent of the view's order. Capitals come before small
        // letters in byte order, hence README first.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"README", "a.txt"}));
        std::vector<std::string> buttons;
        for (auto* box : dialog->findChildren<QDialogButtonBox*>())
            for (QAbstractButton* b : box->buttons()) buttons.push_back(b->text().toStdString());
        std::sort(buttons.begin(), buttons.end());
        EXPECT_EQ(buttons, (std::vector<std::string>{"キャンセル", "開く(&O)"}));
        dialog->hide();
    }
    // The translator is a local object and the application keeps a pointer to it. Removing it also
    // gives later tests the untranslated texts back.
    QApplication::removeTranslator(&translation);
}

TEST(Names, CutAtACharacterBoundary) {
    const std::string name = "ab" + std::string("あ");  // 2 + 3 bytes
    EXPECT_EQ(framework::CutName(name, 5), name);
    // The limit counts bytes. Four bytes would end inside the three-byte character, so all of it
    // is dropped and 2 bytes remain.
    EXPECT_EQ(framework::CutName(name, 4), "ab");
    EXPECT_EQ(framework::CutName(name, 2), "ab");
    EXPECT_EQ(framework::TextOfName(framework::NameOfText("東京/x.txt")), "東京/x.txt");
    // Bytes that are no UTF-8 are kept as they are, cut where the limit falls.
    const std::string sjis = "a\x93\x8c\x8b\x9e";
    EXPECT_EQ(framework::CutName(sjis, 5), sjis);
    // In these 5 bytes there is no UTF-8 boundary to look for, so a limit of 4 keeps exactly 4
    // bytes, even though it parts the last two-byte character.
    EXPECT_EQ(framework::CutName(sjis, 4), "a\x93\x8c\x8b");
    EXPECT_EQ(framework::CutName(sjis, 2), "a\x93");
}

// A file dialog lists names as text; the name chosen is the file's bytes,
// also where they are not valid in the file system's encoding.
TEST(Names, AChosenFileIsNamedByItsBytes) {
    TempDir dir;
    // The folder's name is invalid as UTF-8 as well, so the bytes have to be recovered for each
    // part of the path and not just for the last.
    const std::string folder = dir / "\x83\x74";  // Shift-JIS: フ
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string name = folder + "/\x93\x8c\x8b\x9e.txt";
    WriteFile(name, "x\n");
    WriteFile(dir / "東京.txt", "y\n");
    const QString shown = QFile::decodeName(QByteArray::fromStdString(name));
    // This is the precondition of the test: if the text could be turned back into the same bytes,
    // the next check would pass without any lookup on disk.
    ASSERT_NE(QFile::encodeName(shown).toStdString(), name) << "the text does not give the bytes back";
    EXPECT_EQ(framework::NameOfChosenFile(shown), name);
    EXPECT_EQ(framework::NameOfChosenFile(QString::fromStdString(dir / "東京.txt")), dir / "東京.txt");
    // No such file exists, so there is nothing to find and the text itself has to give the name.
    EXPECT_EQ(framework::NameOfChosenFile(QString::fromStdString(dir / "new.txt")), dir / "new.txt")
        << "a name to be created is its text";
}

}  // namespace
}  // namespace velta::test

namespace velta::test {
namespace {

TEST(HelpWindow, OpensAtTheContextAndCloses) {
    ModalRecorder hook;
    hook.realHelp = true;
    framework::ShowHelp(IDD_MERGE_PAGE);
    EXPECT_TRUE(framework::HelpIsOpen());
    EXPECT_TRUE(hook.messages.empty());
    framework::QuitHelp();
    // The window may finish closing in the event loop, so pending events are run before its state
    // is asked for.
    QApplication::processEvents();
    EXPECT_FALSE(framework::HelpIsOpen());
}

TEST(HelpWindow, EscapeClosesIt) {
    ModalRecorder hook;
    hook.realHelp = true;
    framework::ShowHelp(framework::kHelpDialogBase + IDD_MAIN);
    ASSERT_TRUE(framework::HelpIsOpen());
    QWidget* help = nullptr;
    // The help window is not handed out by the framework, so it is looked for as the visible
    // top-level text browser. The test for visibility passes over one that is merely hidden.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<QTextBrowser*>(w)) help = w;
    ASSERT_NE(help, nullptr);
    QTest::keyClick(help, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(framework::HelpIsOpen());
    // The window is closed already; quitting the help then must do no harm.
    framework::QuitHelp();
}

TEST(HelpWindow, AHelpFileThatCannotBeOpenedShowsTheFrameworksMessage) {
    ModalRecorder hook;
    hook.realHelp = true;
    // The variable belongs to the whole process, so its value is kept and put back right after the
    // call, before any check.
    const QByteArray saved = qgetenv("VELTA_HELP_FILE");
    qputenv("VELTA_HELP_FILE", "/nonexistent/velta-help.html");
    framework::ShowHelp(framework::kHelpDialogBase + IDD_MAIN);
    qputenv("VELTA_HELP_FILE", saved);
    EXPECT_FALSE(framework::HelpIsOpen());
    // The list must hold this one message, so a second box for the same failure would fail the
    // test too.
    EXPECT_EQ(hook.MessageTexts(), std::vector<std::string>{"ﾍﾙﾌﾟの起動に失敗しました。"});
}

}  // namespace
}  // namespace velta::test
