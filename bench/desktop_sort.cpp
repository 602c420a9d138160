// velta-desktop-bench INPUT OUTPUT: sorts INPUT into OUTPUT the way the
// desktop program's Run does, for comparing its cost with velta-cli -q.
//
// The main dialog's window is up, the settings are the initial ones (sort
// alone), the desktop reporter shows its progress windows and processes
// events as it goes, and the run scope drops input; on the offscreen
// platform unless QT_QPA_PLATFORM names another one.
#include <QApplication>

#include <cstdio>
#include <string>

#include "framework/app.h"
#include "framework/dialog.h"
#include "pipeline/pipeline.h"
#include "report/reporter.h"
#include "ui/desktop_reporter.h"
#include "ui/main_dlg.h"
#include "ui/prop_dlg.h"

int main(int argc, char** argv) {
    using namespace velta;
    if (argc != 3) {
        std::fprintf(stderr, "usage: velta-desktop-bench INPUT OUTPUT\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string input = argv[1];
    std::string output = argv[2];
    QApplication app(argc, argv);
    framework::SetUpToolkit();

    ui::CPropDlg sheet;
    ui::DesktopReporter reporter;
    report::ScopedReporter installed(&reporter);
    framework::Dialog mainWindow(IDD_MAIN);
    mainWindow.Create();
    QApplication::processEvents();

    if (!pipeline::CheckRunRequest(input, output, sheet.CodePage())) return 1;
    if (!pipeline::CreateOutputFile(output)) return 1;
    const pipeline::ToolOrder order{tools::kSort};
    pipeline::RunResult result;
    {
        ui::RunScope noInput;
        result = sheet.RunPipeline(output, input, &order);
    }
    return result.placed ? 0 : 1;
}
