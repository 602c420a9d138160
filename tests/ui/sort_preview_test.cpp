// The sort page's preview, driven through the real page: the lines of the
// input with their keys, the column a click or a key puts into the field,
// the field moving the key, the messages instead of lines, and nothing read
// or changed that the user did not ask for.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <functional>
#include <string>

#include "report/names.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "ui/key_preview.h"
#include "ui/main_dlg.h"
#include "ui/prop_dlg.h"
#include "ui_support.h"

namespace velta::test {
namespace {

using framework::Dialog;
using framework::IDOK;
using namespace ui;

const platform::CodePageChoice kSjis{false, 932};
const platform::CodePageChoice kUtf8{false, platform::CodePage::kUtf8};
const platform::CodePageChoice kOneByte{false, 1252};

// What a person reads of the preview: its accessible description.
std::string Said(KeyPreview* preview) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(preview);
    return a ? a->text(QAccessible::Description).toStdString() : std::string();
}

std::string KeyText(unsigned column, int line, const std::string& start) {
    return report::FormatMessage(report::IDS_PREVIEW_KEY, std::to_string(column)) + " " +
           report::FormatMessage(report::IDS_PREVIEW_KEY_AT, std::to_string(line + 1), start);
}

std::string InsideText(unsigned column, int line, const std::string& character, int byte) {
    return report::FormatMessage(report::IDS_PREVIEW_KEY, std::to_string(column)) + " " +
           report::FormatMessage(report::IDS_PREVIEW_KEY_INSIDE, std::to_string(line + 1),
                                 report::FormatMessage(report::IDS_PREVIEW_BYTE_OF, character, std::to_string(byte)));
}

class SortPreviewTest : public ::testing::Test {
protected:
    SortPreviewTest() {
        sheet.sortPage.SetPreviewInput([this] {
            ++asked;
            return PreviewInput{input, choice};
        });
    }
    // Shows the sheet on the sort page and hands it to `drive`.
    void Show(const std::function<void()>& drive) {
        hook.onModal.push_back([drive](Dialog&) { drive(); });
        sheet.DoModal();
    }
    std::string Field() { return sheet.sortPage.GetItemText(IDC_SORT_COLUMN); }
    SortPreviewWindow* Open() {
        Click(sheet.sortPage, IDC_SORT_PREVIEW);
        SortPreviewWindow* w = sheet.sortPage.PreviewWindow();
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(w && w->isVisible());
        return w;
    }
    // A click on the character of `line` that holds byte `column`, where
    // the preview itself says the character is.
    static void ClickAt(KeyPreview* preview, int line, unsigned column) {
        const QRect r = preview->CharacterRect(line, column);
        ASSERT_FALSE(r.isEmpty());
        ASSERT_TRUE(preview->viewport()->rect().contains(r.center()));
        QTest::mouseClick(preview->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }

    ModalRecorder hook;
    TempDir dir;
    CPropDlg sheet;
    std::string input;
    platform::CodePageChoice choice;
    int asked = 0;
};

// Each case: a line of an input, the key column in the field when the
// preview opens, a click on one byte of a character, the column it puts
// into the field, and the key of the line before and after.
TEST_F(SortPreviewTest, ClickPicksTheCharactersFirstByteAndTheKeyFollows) {
    struct Case {
        const char* name;
        std::string bytes;
        platform::CodePageChoice choice;
        int line;
        const char* before;
        tools::KeyColumns keyBefore;
        int splitBefore;  // the cell the key starts inside, -1 none
        unsigned clicked, picked;
        tools::KeyColumns keyAfter;
        std::string said;
        unsigned spaceOut, spaceIn;  // a space before and one inside the key after the click; 0 none
    };
    // 8 大阪府 大 in Shift-JIS: 大 at 3-4, 阪 5-6, 府 7-8, a space at 9.
    const std::string sjis = "x\n8 \x91\xE5\x8D\xE3\x95\x7B \x91\xE5\n";
    // 8 大阪府 大阪市 in UTF-8: 大 at 3-5, 阪 6-8, 府 9-11, a space at 12.
    const std::string utf8 = "8 \xE5\xA4\xA7\xE9\x98\xAA\xE5\xBA\x9C \xE5\xA4\xA7\xE9\x98\xAA\xE5\xB8\x82\nab";
    // a café crème in code page 1252: é at 6, è at 10.
    const std::string oneByte = "a caf\xE9 cr\xE8me\n";
    const Case cases[] = {
        {"Shift-JIS: a click on the second byte of 阪", sjis, kSjis, 1, "4", {4, 8}, 2, 6, 5, {5, 7},
         KeyText(5, 1, "阪"), 2, 9},
        {"Shift-JIS: on the first byte of 府", sjis, kSjis, 1, "1", {1, 11}, -1, 7, 7, {7, 5}, KeyText(7, 1, "府"), 2, 9},
        {"UTF-8: on the third byte of 大", utf8, kUtf8, 0, "9", {9, 13}, -1, 5, 3, {3, 19}, KeyText(3, 0, "大"), 2, 12},
        {"UTF-8: inside 府 before the click", utf8, kUtf8, 0, "10", {10, 12}, 4, 13, 13, {13, 9}, KeyText(13, 0, "大"),
         12, 0},
        {"UTF-8: past a last line's end", utf8, kUtf8, 1, "1", {1, 1}, -1, 6, 6, {6, 0},
         report::FormatMessage(report::IDS_PREVIEW_KEY, "6") + " " +
             report::FormatMessage(report::IDS_PREVIEW_KEY_EMPTY, "2"),
         0, 0},
        {"one-byte: on é", oneByte, kOneByte, 0, "2", {2, 11}, -1, 6, 6, {6, 7}, KeyText(6, 0, "é"), 2, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input = dir / "in.txt";
        WriteFile(input, c.bytes);
        choice = c.choice;
        Show([&] {
            sheet.sortPage.SetItemText(IDC_SORT_COLUMN, c.before);
            SortPreviewWindow* window = Open();
            ASSERT_NE(window, nullptr);
            KeyPreview* preview = window->Preview();
            EXPECT_EQ(preview->HighlightedColumns(c.line), c.keyBefore);
            EXPECT_EQ(preview->SplitCell(c.line), c.splitBefore);
            preview->SetCurrentLine(c.line);
            if (c.splitBefore >= 0) {
                const auto& cell = preview->Preview().lines[static_cast<std::size_t>(c.line)]
                                       .cells[static_cast<std::size_t>(c.splitBefore)];
                EXPECT_EQ(Said(preview),
                          InsideText(c.keyBefore.first, c.line, cell.text, static_cast<int>(c.keyBefore.first - cell.column + 1)));
            }
            ClickAt(preview, c.line, c.clicked);
            EXPECT_EQ(Field(), std::to_string(c.picked));
            EXPECT_EQ(preview->KeyColumn(), c.picked);
            EXPECT_EQ(preview->HighlightedColumns(c.line), c.keyAfter);
            EXPECT_EQ(preview->SplitCell(c.line), -1);
            EXPECT_EQ(Said(preview), c.said);
            // The window says it too, under the lines.
            bool shown = false;
            for (QLabel* l : window->findChildren<QLabel*>()) shown = shown || l->text().toStdString() == c.said;
            EXPECT_TRUE(shown);
            // Painted: a space inside the key stands on the key's colour, one
            // before it on the page's.
            if (c.spaceIn || c.spaceOut) {
                const QImage image = preview->viewport()->grab().toImage();
                const qreal ratio = image.devicePixelRatio();
                const auto colourAt = [&](unsigned column) {
                    const QPoint at = preview->CharacterRect(c.line, column).center();
                    return image.pixelColor(QPoint(qRound(at.x() * ratio), qRound(at.y() * ratio)));
                };
                const QImage again = preview->viewport()->grab().toImage();
                ASSERT_EQ(again, image) << "a rectangle asked for scrolled the view";
                const QColor base = preview->viewport()->palette().color(QPalette::Base);
                if (c.spaceOut) {
                    EXPECT_EQ(colourAt(c.spaceOut), base);
                }
                if (c.spaceIn) {
                    EXPECT_NE(colourAt(c.spaceIn), base);
                }
            }
            // The setting itself changes when the page is left.
            EXPECT_EQ(sheet.sortPage.keyColumn, 1u);
            Click(sheet, IDOK);
        });
        EXPECT_EQ(sheet.sortPage.keyColumn, c.picked);
        EXPECT_EQ(sheet.sortPage.PreviewWindow(), nullptr);
        sheet.sortPage.keyColumn = 1;
    }
}

// The arrow keys move the key column along the ruler, character by
// character of the current line; the field follows the preview and the
// preview the field.
TEST_F(SortPreviewTest, KeysAndTheFieldFollowEachOther) {
    input = dir / "in.txt";
    // ab漢字<tab>ｱ in Shift-JIS: characters at 1, 2, 3, 5, 7, 8; then "xyz".
    WriteFile(input, "ab\x8A\xBF\x8E\x9A\t\xB1\nxyz\n");
    choice = kSjis;
    Show([&] {
        SortPreviewWindow* window = Open();
        // The window system makes it active after it is shown.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, WindowDriver::kWatchdogMs))
            << "the preview did not become the active window";
        KeyPreview* preview = window->Preview();
        ASSERT_TRUE(preview->hasFocus()) << "the keyboard is not in the preview";
        struct Step {
            const char* name;
            int key;
            Qt::KeyboardModifiers modifiers;
            const char* field;
        };
        const Step steps[] = {
            {"right", Qt::Key_Right, Qt::NoModifier, "2"},
            {"right over one byte", Qt::Key_Right, Qt::NoModifier, "3"},
            {"right over 漢", Qt::Key_Right, Qt::NoModifier, "5"},
            {"one byte on, inside 字", Qt::Key_Right, Qt::ControlModifier, "6"},
            {"left, back to 字's first byte", Qt::Key_Left, Qt::NoModifier, "5"},
            {"end: the last character", Qt::Key_End, Qt::NoModifier, "8"},
            {"right to the line feed", Qt::Key_Right, Qt::NoModifier, "9"},
            {"right past it", Qt::Key_Right, Qt::NoModifier, "10"},
            {"home", Qt::Key_Home, Qt::NoModifier, "1"},
            {"left at column 1 stays", Qt::Key_Left, Qt::NoModifier, "1"},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            QTest::keyClick(preview, static_cast<Qt::Key>(s.key), s.modifiers);
            EXPECT_EQ(Field(), s.field);
        }
        // Down goes to the second line and changes no column.
        QTest::keyClick(preview, Qt::Key_Down);
        EXPECT_EQ(preview->CurrentLine(), 1);
        EXPECT_EQ(Field(), "1");
        QTest::keyClick(preview, Qt::Key_Down);
        EXPECT_EQ(preview->CurrentLine(), 1) << "there is no third line";
        QTest::keyClick(preview, Qt::Key_End);
        EXPECT_EQ(Field(), "3");
        EXPECT_EQ(Said(preview), KeyText(3, 1, "z"));

        // Typed into the field: the preview's key moves with it.
        Type(sheet.sortPage, IDC_SORT_COLUMN, "4");
        EXPECT_EQ(preview->KeyColumn(), 4u);
        EXPECT_EQ(preview->SplitCell(0), 2) << "column 4 is the second byte of 漢";
        Type(sheet.sortPage, IDC_SORT_COLUMN, " 7 ");
        EXPECT_EQ(preview->KeyColumn(), 7u);
        EXPECT_EQ(preview->HighlightedColumns(0), (tools::KeyColumns{7, 2}));
        for (const char* wrong : {"0", "x", "32768", ""}) {
            SCOPED_TRACE(wrong);
            Type(sheet.sortPage, IDC_SORT_COLUMN, wrong);
            EXPECT_EQ(preview->KeyColumn(), 0u);
            EXPECT_EQ(preview->HighlightedColumns(0).length, 0u);
            EXPECT_EQ(Said(preview), report::LoadString(report::IDS_PREVIEW_NO_COLUMN));
        }
        // From no column, a key starts at column 1.
        QTest::keyClick(preview, Qt::Key_Right);
        EXPECT_EQ(Field(), "1");
    });
}

// A missing, unreadable or empty input, or none at all, shows a message
// instead of lines, and a click there picks nothing.
TEST_F(SortPreviewTest, AnInputWithoutLinesShowsWhy) {
    WriteFile(dir / "empty.txt", "");
    struct Case {
        const char* name;
        std::string file;
        std::string said;
    };
    const Case cases[] = {
        {"no input named", "", report::LoadString(report::IDS_PREVIEW_NO_NAME)},
        {"no such file", dir / "gone.txt",
         report::FormatMessage(report::IDS_PREVIEW_MISSING, report::DisplayName(dir / "gone.txt"))},
        {"a folder", dir.path(),
         report::FormatMessage(report::IDS_PREVIEW_UNREADABLE, report::DisplayName(dir.path()),
                               report::LoadString(report::IDS_CAUSE_NOT_REGULAR))},
        {"an empty file", dir / "empty.txt",
         report::FormatMessage(report::IDS_PREVIEW_EMPTY, report::DisplayName(dir / "empty.txt"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input = c.file;
        Show([&] {
            sheet.sortPage.SetItemText(IDC_SORT_COLUMN, "5");
            KeyPreview* preview = Open()->Preview();
            EXPECT_EQ(Said(preview), c.said);
            const QPoint middle = preview->viewport()->rect().center();
            QTest::mouseClick(preview->viewport(), Qt::LeftButton, Qt::NoModifier, middle);
            QTest::keyClick(preview, Qt::Key_Right);
            EXPECT_EQ(Field(), "5");
        });
    }
}

// A binary file shows its bytes, each in its own column, so that a click
// on the 0x00 and a stray byte picks their columns.
TEST_F(SortPreviewTest, BinaryBytesKeepTheirColumns) {
    input = dir / "bin.dat";
    WriteFile(input, std::string("\x00\xFF\x81\x1B" "a\r\x7F", 7) + std::string(5000, '\x01'));
    choice = kUtf8;
    Show([&] {
        KeyPreview* preview = Open()->Preview();
        ASSERT_EQ(preview->Preview().lines.size(), 1u);
        const tools::PreviewLine& line = preview->Preview().lines[0];
        EXPECT_TRUE(line.cut);
        EXPECT_EQ(line.bytes.size(), tools::kPreviewBytes);
        for (unsigned column : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 4000u}) {
            SCOPED_TRACE(column);
            ClickAt(preview, 0, column);
            EXPECT_EQ(Field(), std::to_string(column));
        }
        // The long line scrolled to show column 4000.
        EXPECT_GT(preview->horizontalScrollBar()->value(), 0);
    });
}

// Nothing is read before the preview opens; opening and closing it change
// no setting and no field, and the keyboard goes back to the field.
TEST_F(SortPreviewTest, OpensOnlyWhenAskedAndChangesNothingByItself) {
    input = dir / "in.txt";
    WriteFile(input, "b\na\n");
    choice = kUtf8;
    sheet.sortPage.keyColumn = 12;
    Show([&] {
        EXPECT_EQ(asked, 0) << "the input was looked at before the preview opened";
        ASSERT_TRUE(sheet.SetActivePage(1));
        ASSERT_TRUE(sheet.SetActivePage(0));
        EXPECT_EQ(asked, 0);
        sheet.sortPage.SetItemText(IDC_SORT_COLUMN, " 12 ");
        SortPreviewWindow* window = Open();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(window->Preview()->KeyColumn(), 12u);
        EXPECT_EQ(window->windowTitle().toStdString(), report::LoadString(report::IDS_PREVIEW_TITLE));
        // On the screen, with the sheet under it as its owner.
        const QRect room = window->screen()->availableGeometry();
        EXPECT_TRUE(room.contains(window->frameGeometry())) << "placed off the screen";
        EXPECT_EQ(window->windowHandle()->transientParent(), sheet.Window()->windowHandle());
        // A second press brings the same window up.
        Click(sheet.sortPage, IDC_SORT_PREVIEW);
        EXPECT_EQ(sheet.sortPage.PreviewWindow(), window);
        EXPECT_EQ(asked, 1);
        // F1 there opens the sort page's help.
        QTest::keyClick(window->Preview(), Qt::Key_F1);
        EXPECT_EQ(hook.helps, std::vector<unsigned>{IDD_SORT_PAGE});
        QPointer<SortPreviewWindow> gone = window;
        QTest::keyClick(window->Preview(), Qt::Key_Escape);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(sheet.sortPage.PreviewWindow(), nullptr);
        EXPECT_EQ(Field(), " 12 ");
        EXPECT_EQ(sheet.sortPage.keyColumn, 12u);
        EXPECT_EQ(sheet.Window()->focusWidget(), sheet.sortPage.Item(IDC_SORT_COLUMN));
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(gone.isNull()) << "the closed window is kept";

        // Sort switched off: the button and an open preview follow the field.
        Open();
        Click(sheet.sortPage, IDC_SORT_USE);
        EXPECT_FALSE(sheet.sortPage.IsItemEnabled(IDC_SORT_PREVIEW));
        ASSERT_NE(sheet.sortPage.PreviewWindow(), nullptr);
        EXPECT_FALSE(sheet.sortPage.PreviewWindow()->Preview()->isEnabled());
        Click(sheet.sortPage, IDC_SORT_USE);
        EXPECT_TRUE(sheet.sortPage.PreviewWindow()->Preview()->isEnabled());
        // Leaving the page closes it; a page that refuses to be left keeps it.
        sheet.sortPage.SetItemText(IDC_SORT_COLUMN, "0");
        EXPECT_FALSE(sheet.SetActivePage(1));
        EXPECT_NE(sheet.sortPage.PreviewWindow(), nullptr);
        sheet.sortPage.SetItemText(IDC_SORT_COLUMN, "3");
        ASSERT_TRUE(sheet.SetActivePage(2));
        EXPECT_EQ(sheet.sortPage.PreviewWindow(), nullptr);
    });
    EXPECT_EQ(hook.MessageTexts().size(), 1u) << "only the refusal of column 0";
}

// The preview shows the file named in the main dialog's input field, in the
// code page its 文字コード(K) chooses, or found in the file.
TEST(SortPreviewMainTest, ShowsTheMainDialogsInputInItsCodePage) {
    ModalRecorder hook;
    TempDir dir;
    // 大 in UTF-8; in Shift-JIS a two-byte character and a half-width one.
    const std::string input = dir / "入力.txt";
    WriteFile(input, "\xE5\xA4\xA7\n");
    CMainDlg main;
    struct Seen {
        std::string name;
        unsigned codePage = 0;
        bool automatic = false;
        unsigned firstLength = 0;
    };
    std::vector<Seen> seen;
    hook.onModal.push_back([&](Dialog&) {
        CSortPage& page = main.Sheet().sortPage;
        main.SetItemName(IDC_INPUT, input);
        for (const platform::CodePageChoice& c : {kSjis, platform::CodePageChoice{}}) {
            main.codePageChoice = c;
            Click(page, IDC_SORT_PREVIEW);
            SortPreviewWindow* w = page.PreviewWindow();
            ASSERT_NE(w, nullptr);
            const tools::InputPreview& p = w->Preview()->Preview();
            ASSERT_EQ(p.state, tools::InputPreview::State::Lines);
            seen.push_back({p.name, p.codePage, p.automatic, p.lines[0].cells[0].length});
            QTest::keyClick(w->Preview(), Qt::Key_Escape);
            ASSERT_EQ(page.PreviewWindow(), nullptr);
        }
    });
    main.DoModal();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, input);
    EXPECT_EQ(seen[0].codePage, 932u);
    EXPECT_FALSE(seen[0].automatic);
    EXPECT_EQ(seen[0].firstLength, 2u);
    EXPECT_EQ(seen[1].codePage, platform::CodePage::kUtf8);
    EXPECT_TRUE(seen[1].automatic);
    EXPECT_EQ(seen[1].firstLength, 3u);
}

// With the sheet in its own modal loop, as the program runs it, the preview
// beside it takes the mouse and the keyboard through its window: a click
// picks a column, Escape closes the preview, Enter in the field presses OK.
TEST(SortPreviewWindowTest, TakesInputWhileTheSheetIsModal) {
    TempDir dir;
    const std::string input = dir / "in.txt";
    // 8 大阪府 in UTF-8: 府 at 9 to 11.
    WriteFile(input, "8 \xE5\xA4\xA7\xE9\x98\xAA\xE5\xBA\x9C\n");
    CPropDlg sheet;
    sheet.sortPage.SetPreviewInput([&] { return PreviewInput{input, kUtf8}; });
    enum Stage { kSheet, kPreview, kClosed, kDone } stage = kSheet;
    std::string field;
    WindowDriver driver([&] {
        QWidget* top = sheet.Window();
        switch (stage) {
        case kSheet: {
            if (ModalDialogOnScreen() != &sheet) return false;
            // The next pass may run inside the click's own handling.
            stage = kPreview;
            QWidget* button = sheet.sortPage.Item(IDC_SORT_PREVIEW);
            QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              button->mapTo(top, button->rect().center()));
            return false;
        }
        case kPreview: {
            SortPreviewWindow* w = sheet.sortPage.PreviewWindow();
            if (!w || !w->isVisible() || !w->windowHandle()) return false;
            stage = kClosed;
            KeyPreview* preview = w->Preview();
            const QRect r = preview->CharacterRect(0, 10);
            QTest::mouseClick(w->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              preview->viewport()->mapTo(w, r.center()));
            field = sheet.sortPage.GetItemText(IDC_SORT_COLUMN);
            QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
            return false;
        }
        case kClosed:
            if (sheet.sortPage.PreviewWindow() || QApplication::focusWidget() != sheet.sortPage.Item(IDC_SORT_COLUMN))
                return false;
            stage = kDone;
            QTest::keyClick(top->windowHandle(), Qt::Key_Return);
            return true;
        case kDone: return true;
        }
        return true;
    });
    const int result = sheet.DoModal();
    EXPECT_FALSE(driver.timedOut()) << "stopped at stage " << stage;
    EXPECT_EQ(field, "9") << "the click on 府's second byte";
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(sheet.sortPage.keyColumn, 9u);
}

}  // namespace
}  // namespace velta::test
