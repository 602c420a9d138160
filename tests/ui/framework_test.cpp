// The framework layer: fonts and dialog units, the keyboard conventions of
// dialogs, radio groups and labels, the message box's caption and filters.
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "framework/dialog.h"
#include "framework/help.h"
#include "framework/modal.h"
#include "framework/templates.h"
#include "ui_support.h"

namespace velta::test {
namespace {

using framework::Dialog;
using framework::IDCANCEL;
using framework::IDOK;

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
    EXPECT_EQ(framework::TemplateFont("System", 12).family(), QApplication::font().family());
}

TEST(TemplateFonts, DialogUnitsFollowTheFont) {
    const framework::DialogUnits small = framework::UnitsOf(framework::TemplateFont("ＭＳ 明朝", 12));
    const framework::DialogUnits large = framework::UnitsOf(framework::TemplateFont("ＭＳ 明朝", 24));
    // IPAMincho is a monospaced face: half-width characters are half an em.
    EXPECT_EQ(small.cx, 8);
    EXPECT_GE(small.cy, 16);
    EXPECT_EQ(large.cx, 2 * small.cx);
    EXPECT_GT(large.cy, small.cy);
    EXPECT_EQ(small.X(4), small.cx);
    EXPECT_EQ(small.Y(8), small.cy);
}

// A dialog of its own template for the keyboard tests: the sort page's
// controls in a top-level window.
class Plain : public Dialog {
public:
    explicit Plain(int id) : Dialog(id) {}
    std::vector<int> commands;

protected:
    bool OnCommand(int id) override {
        commands.push_back(id);
        return Dialog::OnCommand(id);
    }
};

TEST(DialogKeys, EscapeIsCancelAndEnterInAMultiLineFieldPressesTheDefaultButton) {
    ModalRecorder hook;
    Plain main(102);
    hook.onModal.push_back([&](Dialog& d) {
        auto* input = d.ItemAs<QPlainTextEdit>(210);
        ASSERT_NE(input, nullptr);
        EXPECT_TRUE(input->hasFocus()) << "the first control of the tab order has the focus";
        QTest::keyClicks(input, "abc");
        QTest::keyClick(input, Qt::Key_Return);
        EXPECT_EQ(input->toPlainText().toStdString(), "abc") << "Enter adds no line";
        ASSERT_FALSE(main.commands.empty());
        EXPECT_EQ(main.commands.back(), 1008) << "the default button, Run";
        QTest::keyClick(d.Window(), Qt::Key_Escape);
    });
    EXPECT_EQ(main.DoModal(), IDCANCEL);
    EXPECT_EQ(main.commands.back(), IDCANCEL);
    EXPECT_FALSE(main.HasWindow());
}

TEST(DialogKeys, MnemonicsActOnTheirControlAndALabelPassesTheFocusOn) {
    ModalRecorder hook;
    Plain main(102);
    hook.onModal.push_back([&](Dialog& d) {
        // "出力ファイル(&O)" is a label: Alt+O goes to the output field.
        QTest::keyClick(d.Window(), Qt::Key_O, Qt::AltModifier);
        EXPECT_TRUE(d.Item(211)->hasFocus());
        auto* label = d.ItemAs<QLabel>(201);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->buddy(), d.Item(211));
        // "設定(&P)" is a button: Alt+P presses it.
        main.commands.clear();
        QTest::keyClick(d.Window(), Qt::Key_P, Qt::AltModifier);
        // A button's mnemonic clicks it the way a short press does.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !main.commands.empty(); }, 2000));
        EXPECT_EQ(main.commands, std::vector<int>{223});
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(main.DoModal(), IDOK);
}

TEST(DialogKeys, TabFollowsTheTemplateOrder) {
    ModalRecorder hook;
    Plain main(102);
    hook.onModal.push_back([&](Dialog& d) {
        const int order[] = {210, 211, 212, 221, 222, 1008, 2, 223, 57669, 234, 210};
        d.Item(order[0])->setFocus();
        for (std::size_t i = 1; i < std::size(order); ++i) {
            SCOPED_TRACE(order[i]);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), d.Item(order[i]));
        }
        d.EndDialog(IDOK);
    });
    main.DoModal();
}

class RadioDialog : public Dialog {
public:
    RadioDialog() : Dialog(131) {}
    int direction = 1;
    int unique = 0;

protected:
    void DoDataExchange(framework::DataExchange& dx) override {
        dx.Radio(1005, direction);
        dx.Check(1017, unique);
    }
};

TEST(DataExchange, RadioGroupRunsToTheNextGroupAndSkipsOtherControls) {
    ModalRecorder hook;
    RadioDialog d;
    hook.onModal.push_back([&](Dialog&) {
        EXPECT_FALSE(d.IsChecked(1005));
        EXPECT_TRUE(d.IsChecked(1006));
        Click(d, 1005);
        EXPECT_FALSE(d.IsChecked(1006)) << "the two buttons are one group";
        Click(d, 1017);
        EXPECT_TRUE(d.IsChecked(1005)) << "the check box between is not in it";
        ASSERT_TRUE(d.UpdateData(true));
        EXPECT_EQ(d.direction, 0);
        EXPECT_EQ(d.unique, 1);
        d.direction = -1;
        ASSERT_TRUE(d.UpdateData(false));
        EXPECT_FALSE(d.IsChecked(1005));
        EXPECT_FALSE(d.IsChecked(1006));
        ASSERT_TRUE(d.UpdateData(true));
        EXPECT_EQ(d.direction, -1) << "none ticked";
        d.EndDialog(IDOK);
    });
    d.DoModal();
}

TEST(Filters, PairsOfDescriptionAndPattern) {
    EXPECT_EQ(framework::FilterList("テキスト(*.txt)|*.txt|リスト(*.lst)|*.LST|全ファイル (*.*)|*.*||"),
              (std::vector<std::string>{"テキスト(*.txt) (*.txt)", "リスト(*.lst) (*.LST)",
                                        "全ファイル (*.*) (*.*)"}));
    EXPECT_EQ(framework::FilterList("A|*.a;*.b||"), std::vector<std::string>{"A (*.a *.b)"});
    EXPECT_TRUE(framework::FilterList("").empty());
}

TEST(Names, CutAtACharacterBoundary) {
    const std::string name = "ab" + std::string("あ");  // 2 + 3 bytes
    EXPECT_EQ(framework::CutName(name, 5), name);
    EXPECT_EQ(framework::CutName(name, 4), "ab");
    EXPECT_EQ(framework::CutName(name, 2), "ab");
    EXPECT_EQ(framework::TextOfName(framework::NameOfText("東京/x.txt")), "東京/x.txt");
}

}  // namespace
}  // namespace velta::test

namespace velta::test {
namespace {

TEST(HelpWindow, OpensAtTheContextAndCloses) {
    ModalRecorder hook;
    hook.realHelp = true;
    framework::ShowHelp(134);
    EXPECT_TRUE(framework::HelpIsOpen());
    EXPECT_TRUE(hook.messages.empty());
    framework::QuitHelp();
    QApplication::processEvents();
    EXPECT_FALSE(framework::HelpIsOpen());
}

TEST(HelpWindow, AHelpFileThatCannotBeOpenedShowsTheFrameworksMessage) {
    ModalRecorder hook;
    hook.realHelp = true;
    const QByteArray saved = qgetenv("VELTA_HELP_FILE");
    qputenv("VELTA_HELP_FILE", "/nonexistent/velta-help.html");
    framework::ShowHelp(131174);
    qputenv("VELTA_HELP_FILE", saved);
    EXPECT_FALSE(framework::HelpIsOpen());
    EXPECT_EQ(hook.MessageTexts(), std::vector<std::string>{"ﾍﾙﾌﾟの起動に失敗しました。"});
}

}  // namespace
}  // namespace velta::test
