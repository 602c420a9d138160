#include "ui/main_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>

#include "framework/help.h"
#include "framework/modal.h"
#include "pipeline/encoding.h"
#include "pipeline/run_plan.h"
#include "platform/file.h"
#include "report/names.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "tools/checks.h"
#include "ui/desktop_reporter.h"
#include "ui/run_events.h"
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

// The code pages the control offers after 自動判定; 1252 stands for the
// one-byte rule.
const unsigned kCodePages[] = {932, platform::CodePage::kUtf8, 936, 949, 950, 1361, 1252};
constexpr unsigned kOneByteChoice = 1252;

// A code page as the control names it: "Shift-JIS (932)", "UTF-8",
// "1バイト文字".
std::string ChoiceText(unsigned id) {
    if (id == kOneByteChoice) return report::LoadString(report::IDS_CODE_PAGE_ONE_BYTE);
    if (id == platform::CodePage::kUtf8 || !platform::CodePage(id).HasLeadBytes()) return pipeline::CodePageName(id);
    return pipeline::CodePageName(id) + " (" + std::to_string(id) + ")";
}

std::string ProfileKey() { return std::string(CMainDlg::kProfileSection) + '/' + CMainDlg::kProfileKey; }

// What the result line says of a run: how it ended, what became of the
// output, and the lines, the code page and the time.
struct ResultLine {
    pipeline::RunResult result;
    bool failed = false;         // also a failure no tool handled
    bool outputExisted = false;  // before the run
    std::string codePage;
    qint64 milliseconds = 0;
};

std::string Seconds(qint64 milliseconds) {
    const qint64 tenths = (milliseconds + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string ResultText(const ResultLine& run) {
    using report::FormatMessage;
    const pipeline::RunResult& r = run.result;
    std::string text;
    if (r.stopped) {
        text = report::LoadString(run.outputExisted ? report::IDS_RESULT_STOPPED_KEPT : report::IDS_RESULT_STOPPED_NONE);
    } else if (run.failed || r.failed) {
        if (!r.leftOver.empty())
            text = FormatMessage(report::IDS_RESULT_LEFT_OVER, report::DisplayName(r.leftOver));
        else
            text = report::LoadString(run.outputExisted ? report::IDS_RESULT_FAILED_KEPT : report::IDS_RESULT_FAILED_NONE);
    } else if (r.lines.counted && r.steps > 0) {
        text = FormatMessage(report::IDS_RESULT_DONE, report::GroupedNumber(r.lines.input),
                             report::GroupedNumber(r.lines.output));
        if (r.lines.grepped) text += FormatMessage(report::IDS_RESULT_MATCHED, report::GroupedNumber(r.lines.matched));
    } else {
        text = report::LoadString(report::IDS_RESULT_DONE_UNCOUNTED);
    }
    return text + FormatMessage(report::IDS_RESULT_DETAILS, run.codePage, Seconds(run.milliseconds));
}

// U+2060 WORD JOINER: no line break on either side of it.
constexpr const char* kWordJoiner = "\xE2\x81\xA0";

QString QtName(const std::string& name) { return QFile::decodeName(QByteArray::fromStdString(name)); }

// Calls `activated` each time the window it watches becomes the active one.
class ActivationWatch : public QObject {
public:
    ActivationWatch(QObject* parent, std::function<void()> activated)
        : QObject(parent), activated_(std::move(activated)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && watched == parent()) activated_();
        return false;
    }

private:
    std::function<void()> activated_;
};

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
    SetContextMenu(IDM_MAIN);
    Bind(IDC_CODE_PAGE, [this] { OnCodePageChosen(); });
    Bind(IDC_OPEN_OUTPUT, [this] { OpenOutput(); });
    sheet_.onApplied = [this] { RememberSettings(sheet_); };
    Bind(IDC_OPEN_FOLDER, [this] { OpenFolder(); });
    LoadCodePageChoice();
    // The sort page's preview shows the input named here, in the code page
    // chosen here.
    sheet_.sortPage.SetPreviewInput(
        [this] { return PreviewInput{HasWindow() ? FieldName(IDC_INPUT) : inputName, codePageChoice}; });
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
    FillCodePages();
    UpdateOpenCommands();
    if (QWidget* window = Window()) window->installEventFilter(new ActivationWatch(window, [this] { UpdateOpenCommands(); }));
    CenterWindow();
    AcceptFiles(true);
    // Any change of the output field's text makes it the user's name.
    outputIsDefault_ = false;
    if (auto* output = ItemAs<QPlainTextEdit>(IDC_OUTPUT))
        QObject::connect(output, &QPlainTextEdit::textChanged, output, [this] { outputIsDefault_ = false; });
    // What 自動判定 found belongs to the input it was found in.
    if (auto* input = ItemAs<QPlainTextEdit>(IDC_INPUT))
        QObject::connect(input, &QPlainTextEdit::textChanged, input, [this] {
            if (auto* box = ItemAs<QComboBox>(IDC_CODE_PAGE))
                box->setItemText(0, QString::fromStdString(report::LoadString(report::IDS_CODE_PAGE_AUTO)));
        });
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
std::string CMainDlg::FieldName(int id) const { return GetItemName(id); }

void CMainDlg::ShowName(int id, const std::string& name) { SetItemName(id, name); }

void CMainDlg::LoadCodePageChoice() {
    platform::CodePageChoice choice;
    const std::map<std::string, std::string> values = framework::ReadProfileValues();
    if (auto it = values.find(ProfileKey()); it != values.end() && choice.Parse(it->second)) codePageChoice = choice;
    // VELTA_CODEPAGE, when set, chooses at start-up.
    const char* env = std::getenv("VELTA_CODEPAGE");
    if (env && *env && platform::EnvironmentChoice(choice)) codePageChoice = choice;
}

void CMainDlg::SaveCodePageChoice() const {
    framework::WriteProfileValuesNow({{ProfileKey(), codePageChoice.Text()}});
}

void CMainDlg::FillCodePages() {
    auto* box = ItemAs<QComboBox>(IDC_CODE_PAGE);
    if (!box) return;
    codePageIds_.assign(std::begin(kCodePages), std::end(kCodePages));
    // A code page the list lacks (VELTA_CODEPAGE=874) gets an entry of its own.
    if (!codePageChoice.automatic &&
        std::find(codePageIds_.begin(), codePageIds_.end(), codePageChoice.id) == codePageIds_.end())
        codePageIds_.push_back(codePageChoice.id);
    box->clear();
    box->addItem(QString::fromStdString(report::LoadString(report::IDS_CODE_PAGE_AUTO)));
    int chosen = 0;
    for (std::size_t i = 0; i < codePageIds_.size(); ++i) {
        box->addItem(QString::fromStdString(ChoiceText(codePageIds_[i])));
        if (!codePageChoice.automatic && codePageIds_[i] == codePageChoice.id) chosen = static_cast<int>(i) + 1;
    }
    box->setCurrentIndex(chosen);
}

void CMainDlg::OnCodePageChosen() {
    auto* box = ItemAs<QComboBox>(IDC_CODE_PAGE);
    if (!box || box->currentIndex() < 0) return;
    const auto index = static_cast<std::size_t>(box->currentIndex());
    codePageChoice = index == 0 || index > codePageIds_.size() ? platform::CodePageChoice{}
                                                                : platform::CodePageChoice{false, codePageIds_[index - 1]};
    SaveCodePageChoice();
}

void CMainDlg::ShowCodePageFound(unsigned id) {
    if (auto* box = ItemAs<QComboBox>(IDC_CODE_PAGE))
        box->setItemText(0, QString::fromStdString(
                                report::FormatMessage(report::IDS_CODE_PAGE_AUTO_FOUND, pipeline::CodePageName(id))));
}

// The desktop's part of a run: the focus on the field at fault, the order
// dialog, the code page read aside and its mismatch asked, the texts as
// typed converted from UTF-8, the run on a thread of its own
// and the result line.
class CMainDlg::DialogFront final : public pipeline::RunFront {
public:
    explicit DialogFront(CMainDlg& dialog) : dialog_(dialog) {}

    // A refused request leaves the focus on the field at fault.
    void Refused(pipeline::RunName name) override {
        dialog_.FocusItem(name == pipeline::RunName::Input ? IDC_INPUT : IDC_OUTPUT);
    }

    bool ChooseOrder(const pipeline::RunPlan& plan, pipeline::ToolOrder& order) override {
        // Without a tool to use there is nothing to order: the settings
        // sheet turns one on.
        dialog_.toolTable_ = dialog_.sheet_.BuildToolTable();
        bool anyTool = false;
        for (const tools::ToolEntry* row = dialog_.toolTable_; row && row->tool; ++row)
            anyTool = anyTool || row->enabled != 0;
        if (!anyTool) {
            framework::MessageBox(report::LoadString(report::IDS_NO_TOOL), report::MB_ICONEXCLAMATION);
            dialog_.FocusItem(IDC_SETTINGS);
            return false;
        }
        // A default name is visible while the order dialog is open.
        const bool defaulted = dialog_.outputName.empty();
        dialog_.outputName = plan.output;
        dialog_.ShowName(IDC_OUTPUT, plan.output);
        dialog_.outputIsDefault_ = defaulted;
        if (dialog_.Window()) dialog_.Window()->repaint();

        const int result = dialog_.orderDlg_.Run(dialog_.toolTable_, dialog_.lastOrder_.get());
        order_ = dialog_.orderDlg_.GetOrder();
        if (result != framework::IDOK || !order_) return false;
        order = *order_;
        return true;
    }

    // Read aside: a slow disk leaves the windows alive, and 中止 ends the
    // command.
    bool ReadFiles(const std::function<void()>& read) override { return RunAside(read); }

    void CodePageFound(const pipeline::RunEncoding& encoding) override {
        dialog_.ShowCodePageFound(encoding.codePage.Id());
    }

    bool AcceptMismatch(const pipeline::RunEncoding& encoding) override {
        return framework::MessageBox(pipeline::MismatchText(report::IDS_ENCODING_QUESTION, encoding),
                                     report::MB_YESNO | report::MB_ICONQUESTION) == framework::IDYES;
    }

    // A page keeps a text as typed (UTF-8).
    tools::Refusal ConvertTyped(const std::string& typed, const pipeline::RunEncoding& encoding,
                                std::string& converted) override {
        std::string bytes;
        if (tools::Refusal r = tools::ConvertPattern(typed, encoding.codePage, bytes)) return r;
        return tools::StoreText(bytes, converted, tools::MaxBytes(tools::SettingKind::Pattern));
    }

    void ConversionRefused(const tools::Refusal& refusal) override {
        // Another code page, or another text, mends it.
        framework::MessageBox(refusal.Text(), refusal.style);
        dialog_.FocusItem(IDC_CODE_PAGE);
    }

    void RunBegins(const pipeline::RunPlan& plan) override {
        // The input heads the recent-file list, written at once, so that the
        // end of a session does not lose it.
        if (framework::Application* app = framework::Application::Instance()) {
            app->AddToRecentFileList(plan.input);
            app->SaveStdProfileSettings();
        }
        timer_.start();
        ended_.emplace();
    }

    pipeline::RunResult Run(const pipeline::RunPlan& plan, const pipeline::ToolOrder&,
                            const platform::CodePage&) override {
        RunScope run;
        return dialog_.sheet_.RunPipeline(plan.output, plan.input, order_.get());
    }

    // A failure no tool handles ends the Run command at once, and the order
    // is not remembered.
    void RunEnded(const pipeline::RunPlan& plan, const pipeline::RunOutcome& outcome) override {
        ResultLine line;
        line.result = outcome.result;
        line.failed = outcome.failed;
        line.outputExisted = outcome.outputExisted;
        line.codePage = pipeline::CodePageName(outcome.encoding.codePage.Id());
        line.milliseconds = timer_.elapsed();
        dialog_.ShowResult(ResultText(line), plan.output);
        if (!outcome.failed) dialog_.lastOrder_ = std::move(order_);
        if (ended_) ended_->Record(outcome.result);
    }

private:
    CMainDlg& dialog_;
    std::unique_ptr<pipeline::ToolOrder> order_;
    QElapsedTimer timer_;
    // Noted as the command ends, once the progress window is gone and any
    // box the run's end shows is closed.
    std::optional<RunEndedNotice> ended_;
};

void CMainDlg::OnRun() {
    inputName = FieldName(IDC_INPUT);
    // A default name that Run wrote and the user left as it is follows the
    // input; a name the user typed or chose stays.
    outputName = outputIsDefault_ ? std::string() : FieldName(IDC_OUTPUT);
    pipeline::RunPlan plan{inputName, outputName, codePageChoice, sheet_.Tools()};
    DialogFront front(*this);
    pipeline::CarryOutRun(plan, front);
    outputName = plan.output;
}

void CMainDlg::ShowResult(const std::string& text, const std::string& output) {
    resultOutput_ = output;
    // Shown without a line break after a hyphen, so that "Shift-JIS" stays
    // whole (a word joiner after it); a screen reader gets the text itself.
    std::string shown;
    for (char c : text) {
        shown += c;
        if (c == '-') shown += kWordJoiner;
    }
    SetItemText(IDC_RESULT, shown);
    if (QWidget* line = Item(IDC_RESULT)) line->setAccessibleName(QString::fromStdString(text));
    UpdateOpenCommands();
}

void CMainDlg::UpdateOpenCommands() {
    const bool there = !resultOutput_.empty() && platform::Exists(resultOutput_);
    EnableItem(IDC_OPEN_OUTPUT, there);
    EnableItem(IDC_OPEN_FOLDER, there);
}

void CMainDlg::OpenOutput() {
    UpdateOpenCommands();
    if (!IsItemEnabled(IDC_OPEN_OUTPUT)) {
        if (!resultOutput_.empty())
            framework::MessageBox(report::FormatMessage(report::IDS_FILE_GONE, report::DisplayName(resultOutput_)),
                                  report::MB_ICONEXCLAMATION);
        return;
    }
    const QUrl url = QUrl::fromLocalFile(QFileInfo(QtName(resultOutput_)).absoluteFilePath());
    if (!QDesktopServices::openUrl(url))
        framework::MessageBox(report::FormatMessage(report::IDS_OPEN_FAILED, report::DisplayName(resultOutput_)),
                              report::MB_ICONEXCLAMATION);
}

void CMainDlg::OpenFolder() {
    UpdateOpenCommands();
    const std::string folder = platform::FolderOf(resultOutput_);
    if (!IsItemEnabled(IDC_OPEN_FOLDER)) {
        if (!resultOutput_.empty())
            framework::MessageBox(report::FormatMessage(report::IDS_FILE_GONE, report::DisplayName(resultOutput_)),
                                  report::MB_ICONEXCLAMATION);
        return;
    }
    const QUrl url = QUrl::fromLocalFile(QFileInfo(QtName(resultOutput_)).absolutePath());
    if (!QDesktopServices::openUrl(url))
        framework::MessageBox(report::FormatMessage(report::IDS_OPEN_FAILED, report::DisplayName(folder)),
                              report::MB_ICONEXCLAMATION);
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
    request.promptCreate = true;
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

void CMainDlg::OnDropFiles(const std::vector<std::string>& names) {
    if (names.empty()) return;
    // Whole, as a typed name: one too long is refused by Run.
    ShowName(IDC_INPUT, names.front());
}

bool CMainApp::InitInstance() {
    StartNames names;
    const int status = ReadStartArguments(Arguments(), names, std::cout, std::cerr);
    if (status >= 0) {
        exitCode_ = status;
        return false;
    }
    // A session that ends, or any other signal that would end the program,
    // removes a run's temporary files and leaves the output as it was.
    pipeline::InstallInterruptCleanup();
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
