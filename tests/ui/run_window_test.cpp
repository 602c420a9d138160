// The windows of a run driven as the window system drives them: input goes
// to a window's QWindow, where Qt's modality decides who takes it, and
// modal dialogs run their real loops (exec). A watchdog fails a test whose
// windows take no input instead of letting it hang.
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "report/names.h"
#include "report/strings.h"
#include "support/testutil.h"
#include "tools/guard.h"
#include "ui/desktop_reporter.h"
#include "ui/main_dlg.h"
#include "ui/progress_dlg.h"
#include "ui_support.h"

namespace velta::test {
namespace {

using framework::Dialog;
using framework::IDOK;
using namespace ui;

// Lines in no order.
std::string Shuffled(int count) {
    std::string text;
    unsigned seed = 7;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        text += std::to_string(seed % 100000) + " line\n";
    }
    return text;
}

bool ProgressWindowShown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && dynamic_cast<CProgressDlg*>(Dialog::FromWindow(w))) return true;
    return false;
}

// The error dialog that a run shows (the merge file has gone) answers each
// way a person closes it, through its window, and the run goes on with the
// next tool (its result is not placed, since a tool failed). The wait
// cursor is not over the dialog, and is back for the rest of the run.
TEST(RunWindowTest, ErrorDialogOfARunTakesInputThroughItsWindow) {
    struct Case {
        const char* name;
        std::function<void(Dialog&)> answer;
    };
    const Case cases[] = {
        {"Enter", [](Dialog& d) { KeyWindow(d, Qt::Key_Return); }},
        {"Escape", [](Dialog& d) { KeyWindow(d, Qt::Key_Escape); }},
        {"Space on OK", [](Dialog& d) { KeyWindow(d, Qt::Key_Space); }},
        {"mouse on OK", [](Dialog& d) { ClickWindow(d, IDOK); }},
        {"close box", [](Dialog& d) { d.Window()->windowHandle()->close(); }},
    };
    const std::string text = Shuffled(3000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "in.txt", text);
        DesktopReporter reporter;
        report::ScopedReporter installed(&reporter);
        CPropDlg sheet;
        sheet.mergePage.enabled = 1;
        sheet.mergePage.mergeFile = dir / "gone.txt";
        ASSERT_TRUE(pipeline::CreateOutputFile(dir / "out.txt"));

        std::vector<std::string> errors;
        bool cursorOverDialog = false, progressUnder = false;
        QPointer<QWidget> answered;
        bool cursorBackAfter = false;
        WindowDriver driver([&] {
            auto* error = dynamic_cast<CErrorDlg*>(ModalDialogOnScreen());
            if (!error && !errors.empty() && ProgressWindowShown()) {
                const QCursor* c = QApplication::overrideCursor();
                if (c && c->shape() == Qt::WaitCursor) cursorBackAfter = true;
            }
            if (!error || answered == error->Window()) return false;
            answered = error->Window();
            errors.push_back(error->GetItemText(IDC_ERROR_TEXT));
            cursorOverDialog = QApplication::overrideCursor() != nullptr;
            progressUnder = ProgressWindowShown();
            c.answer(*error);
            return false;
        });
        pipeline::RunResult result;
        {
            RunScope run;
            const pipeline::ToolOrder order{tools::kMerge, tools::kSort};
            result = sheet.RunPipeline(dir / "out.txt", dir / "in.txt", &order);
        }
        EXPECT_FALSE(driver.timedOut()) << "the error dialog took no input";
        EXPECT_EQ(errors, std::vector<std::string>{report::FormatMessage(
                              report::IDS_MERGE_GONE, report::DisplayName(dir / "gone.txt"))});
        EXPECT_FALSE(cursorOverDialog) << "the wait cursor stood over the error dialog";
        EXPECT_TRUE(cursorBackAfter) << "the wait cursor did not come back for the rest of the run";
        EXPECT_TRUE(progressUnder) << "the run's window was not up under the dialog";
        EXPECT_EQ(result.steps, 2) << "the pipeline went on after the dialog";
        // A run in which a tool failed places no result: the output it
        // created for the run is gone again.
        EXPECT_FALSE(result.placed);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
        EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is off after the run";
    }
}

// The program as a person drives it, every dialog in its own modal loop:
// the settings sheet is closed with Escape, Enter in the input field runs,
// the order dialog is confirmed with Enter. While the run works, the main
// dialog takes no click, no key, no text of an input method and no close
// request; all of them reach its window while the run's progress window
// stands over it. The run ends, or is stopped with 中止; either way the main
// dialog is there afterwards with its names, no box was shown, and Escape
// ends it.
TEST(RunWindowTest, MainDialogTakesNoInputWhileARunWorks) {
    const std::string text = Shuffled(30000);
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped with 中止" : "run to its end");
        TempDir dir;
        WriteFile(dir / "in.txt", text);
        DesktopReporter reporter;
        report::ScopedReporter installed(&reporter);
        CMainDlg main;
        enum Stage { kSheet, kMain, kOrder, kRunning, kDone } stage = kSheet;
        int orderDialogs = 0, closesSeen = 0;
        bool mainShownAfterRun = false;
        std::string inputAfter, outputAfter;
        std::vector<std::string> boxes;
        // The sort is held once its input is mapped, until the input during
        // the run has been tried.
        Gate gate;
        HeldPhase heldPhase(gate, tools::ToolPhase::SortMapped);
        LetGo letGo(gate);
        WindowDriver driver([&] {
            Dialog* modal = ModalDialogOnScreen();
            if (QWidget* box = QApplication::activeModalWidget(); box && box->isVisible() && !modal) {
                boxes.push_back(box->windowTitle().toStdString());
                if (auto* d = qobject_cast<QDialog*>(box)) d->done(QDialog::Rejected);
                return false;
            }
            switch (stage) {
            case kSheet:
                if (modal != &main.Sheet()) return false;
                stage = kMain;
                KeyWindow(*modal, Qt::Key_Escape);
                return false;
            case kMain:
                if (modal != &main) return false;
                stage = kOrder;
                main.SetItemText(IDC_INPUT, dir / "in.txt");
                main.SetItemText(IDC_OUTPUT, dir / "out.txt");
                // Enter in the input field presses Run; the whole Run
                // command happens inside this key press.
                main.FocusItem(IDC_INPUT);
                KeyWindow(main, Qt::Key_Return);
                mainShownAfterRun = main.Window() && main.Window()->isVisible();
                inputAfter = main.GetItemText(IDC_INPUT);
                outputAfter = main.GetItemText(IDC_OUTPUT);
                stage = kDone;
                KeyWindow(main, Qt::Key_Escape);
                return true;
            case kOrder:
                if (!modal || modal->TemplateId() != IDD_TOOL_ORDER) return false;
                ++orderDialogs;
                stage = kRunning;
                KeyWindow(*modal, Qt::Key_Return);
                return false;
            case kRunning: {
                if (!gate.Held() || !ProgressWindowShown()) return false;
                stage = kDone;
                ClickWindow(main, IDC_RUN);
                KeyWindow(main, Qt::Key_X);
                // Even a window manager that gives the blocked main dialog
                // the keyboard leaves an input method no field to write into.
                main.Window()->activateWindow();
                CommitText("東京");
                EventCounter closes(main.Window(), QEvent::Close);
                main.Window()->windowHandle()->close();
                closesSeen = closes.count;
                if (stop) ClickWindow(RunScope::Current()->Progress(), IDC_PROGRESS_STOP);
                gate.Release();
                return false;
            }
            case kDone:
                return false;
            }
            return false;
        });
        const int result = main.DoModal();
        EXPECT_FALSE(driver.timedOut()) << "stopped at stage " << stage;
        EXPECT_EQ(stage, kDone);
        EXPECT_EQ(orderDialogs, 1) << "the click on Run during the run started a second run";
        EXPECT_EQ(closesSeen, 1) << "the close request was not made";
        EXPECT_TRUE(mainShownAfterRun) << "the close request during the run ended the main dialog";
        EXPECT_EQ(inputAfter, dir / "in.txt");
        EXPECT_EQ(outputAfter, dir / "out.txt");
        EXPECT_EQ(boxes, std::vector<std::string>{});
        EXPECT_EQ(result, framework::IDCANCEL) << "Escape after the run ends the main dialog";
        EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
        if (stop)
            EXPECT_FALSE(FileExists(dir / "out.txt")) << "the output the stopped run created is left";
        else
            EXPECT_TRUE(ReadFile(dir / "out.txt") == SortedLines(text));
    }
}

// 中止 in the progress window, and Escape or the close box there, end the
// run at its next stop point as an interrupt would: no temporary file
// left, an existing output as it was, a new one removed, no box shown.
TEST(RunWindowTest, StopInTheProgressWindowEndsTheRunAndLeavesNothing) {
    struct Way {
        const char* name;
        std::function<void(Dialog&)> press;
    };
    const Way ways[] = {
        {"中止 clicked", [](Dialog& d) { ClickWindow(d, IDC_PROGRESS_STOP); }},
        {"Space on 中止", [](Dialog& d) { KeyWindow(d, Qt::Key_Space); }},
        {"Escape", [](Dialog& d) { KeyWindow(d, Qt::Key_Escape); }},
        {"close box", [](Dialog& d) { d.Window()->windowHandle()->close(); }},
    };
    const std::string text = Shuffled(30000);
    const std::string old = "the old output\n";
    for (const Way& way : ways) {
        for (bool existed : {true, false}) {
            SCOPED_TRACE(std::string(way.name) + (existed ? ", output existed" : ", new output"));
            TempDir dir;
            WriteFile(dir / "in.txt", text);
            if (existed) WriteFile(dir / "out.txt", old);
            DesktopReporter reporter;
            report::ScopedReporter installed(&reporter);
            CPropDlg sheet;
            sheet.grepPage.pattern = "line";
            ASSERT_TRUE(pipeline::CreateOutputFile(dir / "out.txt"));
            bool pressed = false;
            std::vector<std::string> boxes;
            // The first sort is held once its input is mapped, until the
            // stop is pressed: the run is there to take it however fast.
            Gate gate;
            HeldPhase heldPhase(gate, tools::ToolPhase::SortMapped);
            WindowDriver driver([&] {
                if (QWidget* box = QApplication::activeModalWidget();
                    box && box->isVisible() && !dynamic_cast<CProgressDlg*>(Dialog::FromWindow(box))) {
                    boxes.push_back(box->windowTitle().toStdString());
                    if (auto* d = qobject_cast<QDialog*>(box)) d->done(QDialog::Rejected);
                    return false;
                }
                RunScope* run = RunScope::Current();
                if (pressed || !run || !gate.Held() || !ProgressWindowShown()) return false;
                pressed = true;
                way.press(run->Progress());
                gate.Release();
                return false;
            });
            LetGo letGo(gate);
            pipeline::RunResult result;
            {
                RunScope run;
                const pipeline::ToolOrder order{tools::kSort, tools::kSort, tools::kGrep};
                result = sheet.RunPipeline(dir / "out.txt", dir / "in.txt", &order);
            }
            EXPECT_FALSE(driver.timedOut());
            EXPECT_TRUE(pressed);
            EXPECT_TRUE(result.stopped);
            EXPECT_EQ(result.steps, 0) << "a tool ran to its end after the stop";
            EXPECT_FALSE(result.placed);
            EXPECT_EQ(boxes, std::vector<std::string>{}) << "a stop shows no box";
            if (existed)
                EXPECT_TRUE(ReadFile(dir / "out.txt") == old) << "the old output changed";
            else
                EXPECT_FALSE(FileExists(dir / "out.txt")) << "the output the run created is left";
            EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{});
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        }
    }
}

}  // namespace
}  // namespace velta::test
