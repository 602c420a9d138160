#include "ui/main_dlg.h"

#include <QApplication>
#include <QWidget>

#include <csignal>
#include <exception>
#include <iostream>
#include <new>

#include "framework/help.h"
#include "framework/modal.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "tools/checks.h"
#include "ui/desktop_reporter.h"
#include "ui/start_args.h"

namespace velta::ui {

using framework::CutName;

namespace {

// The settings go to the profile at once, so that they are kept also when
// the program does not end normally.
void RememberSettings(const CPropDlg& sheet) {
    framework::Application* app = framework::Application::Instance();
    if (!app) return;
    app->WriteProfileValues(sheet.ProfileSettings());
    app->SaveStdProfileSettings();
}

}  // namespace

bool CAboutDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    SetItemText(IDC_ABOUT_VERSION, "VELTA Version " VELTA_VERSION);
    CenterWindow();
    return true;
}

CMainDlg::CMainDlg() : Dialog(IDD_MAIN), toolTable_(sheet_.BuildToolTable()) {
    Bind(IDC_ABOUT, [this] { OnAbout(); });
    Bind(IDC_BROWSE_INPUT, [this] { BrowseInput(); });
    Bind(IDC_BROWSE_OUTPUT, [this] { BrowseOutput(); });
    Bind(IDC_SETTINGS, [this] { OnSettings(); });
    Bind(IDC_RUN, [this] { OnRun(); });
    Bind(ID_CLEAR_INPUT, [this] { SetItemText(IDC_INPUT, ""); });
    Bind(ID_CLEAR_OUTPUT, [this] { SetItemText(IDC_OUTPUT, ""); });
    for (int i = 0; i < kRecentFiles; ++i) Bind(framework::ID_FILE_MRU_FILE1 + i, [this, i] { OpenRecent(i); });
}

CMainDlg::~CMainDlg() { DestroyWindow(); }

void CMainDlg::DoDataExchange(framework::DataExchange& dx) {
    dx.Text(IDC_INPUT, inputName, std::string::npos);
    dx.Text(IDC_OUTPUT, outputName, std::string::npos);
}

bool CMainDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    // Names given at the start, shown as names.
    if (!inputName.empty()) ShowName(IDC_INPUT, inputName);
    if (!outputName.empty()) ShowName(IDC_OUTPUT, outputName);
    CenterWindow();
    AcceptFiles(true);
    OnSettings();
    return true;
}

void CMainDlg::OnDestroy() { framework::QuitHelp(); }

void CMainDlg::OnCancel() {
    if (RunScope::Current()) return;
    Dialog::OnCancel();
}

// The name in a field, whole: a name longer than a file name may be is
// refused by the run request's check rather than cut to another file's name.
std::string CMainDlg::FieldName(int id) const {
    return framework::NameOfText(GetItemText(id));
}

void CMainDlg::ShowName(int id, const std::string& name) {
    SetItemText(id, framework::TextOfName(name));
}

void CMainDlg::OnRun() {
    inputName = FieldName(IDC_INPUT);
    outputName = FieldName(IDC_OUTPUT);
    const platform::CodePage& codePage = sheet_.CodePage();
    if (!pipeline::CheckRunRequest(inputName, outputName, codePage)) return;
    // A default name is visible while the order dialog is open.
    ShowName(IDC_OUTPUT, outputName);
    if (Window()) Window()->repaint();

    toolTable_ = sheet_.BuildToolTable();
    const int result = orderDlg_.Run(toolTable_, lastOrder_.get());
    std::unique_ptr<pipeline::ToolOrder> order = orderDlg_.GetOrder();
    if (result != framework::IDOK || !order) return;
    if (pipeline::OrderHasTool(*order, tools::kMerge) &&
        !pipeline::CheckMergeTarget(outputName, sheet_.mergePage.mergeFile, codePage))
        return;
    if (!pipeline::CreateOutputFile(outputName)) return;
    // The input heads the recent-file list, written at once, so that the end
    // of a session does not lose it.
    if (framework::Application* app = framework::Application::Instance()) {
        app->AddToRecentFileList(inputName);
        app->SaveStdProfileSettings();
    }
    try {
        RunScope run;
        sheet_.RunPipeline(outputName, inputName, order.get());
    } catch (const std::bad_alloc&) {
        // A failure no tool handles ends the Run command at once; the
        // pipeline has removed its temporary files and left the output as it
        // was, and the order is not remembered.
        report::ShowError(report::IDS_NO_MEMORY);
        return;
    } catch (const std::exception& e) {
        report::ShowErrorText(e.what());
        return;
    }
    lastOrder_ = std::move(order);
}

void CMainDlg::OnSettings() {
    lastOrder_.reset();
    if (sheet_.EditSettings() == framework::IDOK) RememberSettings(sheet_);
}

void CMainDlg::OpenRecent(int index) {
    const framework::Application* app = framework::Application::Instance();
    if (!app || index < 0 || static_cast<std::size_t>(index) >= app->RecentFiles().size()) return;
    ShowName(IDC_INPUT, app->RecentFiles()[static_cast<std::size_t>(index)]);
}

void CMainDlg::BrowseInput() {
    framework::FileDialogRequest request;
    request.title = report::LoadString(report::IDS_INPUT_TITLE);
    request.filter = report::LoadString(report::IDS_FILTER_TEXT);
    request.initialName = CutName(FieldName(IDC_INPUT), tools::kMaxNameRead);
    std::string chosen;
    if (!framework::RunFileDialog(request, Window(), chosen)) return;
    ShowName(IDC_INPUT, chosen);
    inputName = chosen;
}

void CMainDlg::BrowseOutput() {
    framework::FileDialogRequest request;
    request.save = true;
    request.title = report::LoadString(report::IDS_OUTPUT_TITLE);
    request.filter = report::LoadString(report::IDS_OUTPUT_FILTER);
    std::string ext = report::LoadString(report::IDS_DEFAULT_SAVE_EXT);
    if (ext.rfind("*.", 0) == 0) ext.erase(0, 2);
    request.defaultExtension = ext;
    request.promptOverwrite = true;
    request.initialName = CutName(FieldName(IDC_OUTPUT), tools::kMaxNameRead);
    std::string chosen;
    if (!framework::RunFileDialog(request, Window(), chosen)) return;
    ShowName(IDC_OUTPUT, chosen);
    outputName = chosen;
}

void CMainDlg::OnAbout() {
    CAboutDlg about;
    about.DoModal();
}

void CMainDlg::OnContextMenu(const QPoint& clientPos) {
    const int command = framework::TrackPopupMenu(IDM_MAIN, Window()->mapToGlobal(clientPos), Window());
    if (command != 0) SendCommand(command);
}

void CMainDlg::OnDropFiles(const std::vector<std::string>& names) {
    if (names.empty()) return;
    ShowName(IDC_INPUT, CutName(names.front(), tools::kMaxNameRead));
}

bool CMainApp::InitInstance() {
    StartNames names;
    const int status = ReadStartArguments(Arguments(), names, std::cout, std::cerr);
    if (status >= 0) {
        exitCode_ = status;
        return false;
    }
    // A session that ends removes a run's temporary files and leaves the
    // output as it was.
    pipeline::InstallInterruptCleanup({SIGTERM, SIGHUP});
    LoadStdProfileSettings(kRecentFiles);
    if (!dialog_) dialog_ = std::make_unique<CMainDlg>();
    dialog_->Sheet().LoadProfileSettings(ProfileValues());
    dialog_->inputName = names.input;
    dialog_->outputName = names.output;
    mainWindow = dialog_.get();
    DesktopReporter reporter;
    report::ScopedReporter installed(&reporter);
    dialog_->DoModal();
    WriteProfileValues(dialog_->Sheet().ProfileSettings());
    return false;
}

int CMainApp::ExitInstance() {
    const int status = Application::ExitInstance();
    return exitCode_ != 0 ? exitCode_ : status;
}

}  // namespace velta::ui
