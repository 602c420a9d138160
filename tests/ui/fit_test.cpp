// Every dialog as it is built from its template: each text fits its control
// (nothing clipped), and the Tab key walks the controls in template order.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "report/strings.h"
#include "support/testutil.h"
#include "ui/main_dlg.h"
#include "ui/order_dlg.h"
#include "ui/progress_dlg.h"
#include "ui/prop_dlg.h"
#include "ui_support.h"

namespace velta::test {
namespace {

using framework::Dialog;
using framework::Kind;

std::string Describe(QWidget* w, const QString& text) {
    std::ostringstream s;
    const QVariant id = w->property("veltaId");
    s << "control " << (id.isValid() ? id.toInt() : -1) << " \"" << text.toStdString() << "\"";
    return s.str();
}

// The controls of the window whose text does not fit, with the pixels missing.
std::vector<std::string> Clipped(Dialog& d) {
    std::vector<std::string> out;
    for (QWidget* w : d.Window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible()) continue;
        std::ostringstream why;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text().isEmpty() || !l->pixmap().isNull()) continue;
            if (l->wordWrap()) {
                const int need = l->heightForWidth(l->width());
                const int widest = WidestLine(l);
                if (need > l->height())
                    why << Describe(w, l->text()) << ": needs " << need << " px high, has " << l->height() << " ("
                        << need - l->height() << " px short)";
                else if (widest > l->contentsRect().width())
                    why << Describe(w, l->text()) << ": a line needs " << widest << " px, has "
                        << l->contentsRect().width();
            } else {
                const int need = l->sizeHint().width();
                if (need > l->width())
                    why << Describe(w, l->text()) << ": needs " << need << " px wide, has " << l->width() << " ("
                        << need - l->width() << " px short)";
            }
        } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            auto* b = static_cast<QAbstractButton*>(w);
            const int need = b->sizeHint().width();
            if (need > b->width())
                why << Describe(w, b->text()) << ": needs " << need << " px wide, has " << b->width() << " ("
                    << need - b->width() << " px short)";
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            QString shown = b->text();
            shown.remove(QLatin1Char('&'));
            const int need = QFontMetrics(b->font()).horizontalAdvance(shown) + 6;
            if (need > b->width())
                why << Describe(w, b->text()) << ": text needs " << need << " px with 6 px of margin, has "
                    << b->width() << " (" << need - b->width() << " px short)";
        }
        if (!why.str().empty()) out.push_back(why.str());
    }
    return out;
}

bool TakesFocus(Kind k) {
    return k != Kind::Static && k != Kind::GroupBox && k != Kind::Icon && k != Kind::ProgressBar;
}

// The ids of the controls that take the focus, in template order, and in
// the order the focus chain visits them from the first one.
void TabOrder(Dialog& d, std::vector<int>& expected, std::vector<int>& walked) {
    expected.clear();
    walked.clear();
    for (const framework::ControlTemplate& c : d.Template()->controls)
        if (TakesFocus(c.kind) && c.id != framework::IDC_STATIC) expected.push_back(c.id);
    if (expected.empty()) return;
    QWidget* first = d.Item(expected.front());
    ASSERT_NE(first, nullptr);
    QWidget* w = first;
    for (int steps = 0; steps < 500; ++steps) {
        if (w->parentWidget() == d.Window() && (w->focusPolicy() & Qt::TabFocus) && w->property("veltaId").isValid()) {
            const int id = w->property("veltaId").toInt();
            if (d.Item(id) == w) walked.push_back(id);
        }
        w = w->nextInFocusChain();
        if (w == first) break;
    }
}

void CheckDialog(Dialog& d) {
    SCOPED_TRACE("template " + std::to_string(d.TemplateId()));
    for (const std::string& c : Clipped(d)) ADD_FAILURE() << c;
    std::vector<int> expected, walked;
    TabOrder(d, expected, walked);
    EXPECT_EQ(walked, expected) << "tab order";
}

// The modal dialogs made from their templates as the program shows them.
TEST(FitTest, ModalDialogsShowTheirTextsWholeAndTabInTemplateOrder) {
    for (int id : {IDD_ABOUTBOX, IDD_MAIN, IDD_TOOL_ORDER}) {
        ModalRecorder hook;
        Dialog d(id);
        bool checked = false;
        hook.onModal.push_back([&](Dialog& shown) {
            checked = true;
            CheckDialog(shown);
        });
        d.DoModal();
        EXPECT_TRUE(checked) << id;
    }
}

TEST(FitTest, ErrorDialogShowsEveryRunFailureWhole) {
    for (unsigned message : {report::IDS_NO_MEMORY, report::IDS_DISK_FULL, report::IDS_COPY_FAILED,
                             report::IDS_NO_COMMIT}) {
        SCOPED_TRACE(message);
        ModalRecorder hook;
        ui::CErrorDlg d;
        hook.onModal.push_back([&](Dialog& shown) {
            EXPECT_EQ(shown.GetItemText(IDC_ERROR_TEXT), report::LoadString(message));
            CheckDialog(shown);
        });
        d.ShowMessage(message);
    }
}

// A message that names a file: a long name without a space wraps at any
// character, and the dialog grows to show every line.
TEST(FitTest, ErrorDialogShowsALongFileNameWhole) {
    const std::string name = "/" + std::string(70, 'd') + "/" + std::string(90, 'n') + ".txt";
    const std::string noRoom = report::LoadString(report::IDS_CAUSE_NO_ROOM);
    const std::string texts[] = {
        report::FormatMessage(report::IDS_MERGE_OPEN, name),
        report::FormatMessage(report::IDS_INPUT_OPEN, name),
        report::FormatMessage(report::IDS_FILE_WRITE_FAILED, name, noRoom),
        report::FormatMessage(report::IDS_MOVE_FAILED, name, noRoom) + "\n" +
            report::FormatMessage(report::IDS_RESULT_KEPT_IN, name),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        ModalRecorder hook;
        ui::CErrorDlg d;
        hook.onModal.push_back([&](Dialog& shown) {
            EXPECT_EQ(shown.GetItemText(IDC_ERROR_TEXT), text);
            CheckDialog(shown);
            const QRect ok = shown.Item(framework::IDOK)->geometry();
            EXPECT_GT(ok.top(), shown.Item(IDC_ERROR_TEXT)->geometry().bottom()) << "OK below the text";
            EXPECT_LE(ok.bottom(), shown.Window()->height());
        });
        d.ShowText(text);
    }
}

TEST(FitTest, SheetPagesShowTheirTextsWholeAndTabInTemplateOrder) {
    ModalRecorder hook;
    ui::CPropDlg sheet;
    sheet.sortPage.enabled = 1;
    bool checked = false;
    hook.onModal.push_back([&](Dialog&) {
        checked = true;
        for (int i = 0; i < sheet.PageCount(); ++i) {
            ASSERT_TRUE(sheet.SetActivePage(i));
            CheckDialog(*sheet.Page(i));
        }
        for (const std::string& c : Clipped(sheet)) ADD_FAILURE() << "sheet: " << c;
    });
    sheet.DoModal();
    EXPECT_TRUE(checked);
}

TEST(FitTest, ProgressWindowShowsTheLargestCountsAndLongestNameWhole) {
    ui::CProgressDlg d;
    ASSERT_TRUE(d.Open());
    d.SetTitle(report::IDS_FLUSHING);
    d.SetUnit(report::CountUnit::Lines);
    d.SetTotal(4294967295u);
    d.SetCurrent(4294967295u);
    CheckDialog(d);
    // The longest caption as the name of a phase without counters.
    d.Reset();
    d.SetTitle(report::IDS_SLOW_WRITING);
    CheckDialog(d);
    d.Close();
}

// The fit tests again in a Japanese locale (the toolkit and fontconfig then
// choose a Japanese font for the program's texts, whose full-width glyphs are
// wider than the average character makes room for) and at twice the scale,
// each in a process of its own that starts so.
TEST(FitConditions, TextsFitInAJapaneseLocaleAndAtTwiceTheScale) {
    TempDir dir;
    std::vector<std::string> japanese = {"LC_ALL=ja_JP.UTF-8", "LANG=ja_JP.UTF-8"};
    for (const std::string& e : MakeLocale(dir, "ja_JP", "UTF-8", "ja_JP.UTF-8")) japanese.push_back(e);
    std::vector<std::string> japaneseTwice = japanese;
    japaneseTwice.push_back("QT_SCALE_FACTOR=2");
    const struct Case {
        const char* name;
        std::vector<std::string> env;
    } cases[] = {
        {"ja_JP", japanese},
        {"scale 2", {"QT_SCALE_FACTOR=2"}},
        {"ja_JP at scale 2", japaneseTwice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = RunProgram({"/proc/self/exe", "--gtest_filter=FitTest.*"}, c.env);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("[  PASSED  ]"), std::string::npos) << run.out;
    }
}

}  // namespace
}  // namespace velta::test
