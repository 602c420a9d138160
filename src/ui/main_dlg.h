// The application object and the main dialog: the two file names, the Run
// and Settings commands, browsing, clearing, dropped files, help and About.
//
// The main dialog lives for the whole program and owns the settings sheet
// (with the three tools), the last tool table, the tool order dialog and the
// order of the last run that went ahead. Run carries out the run's plan
// (pipeline/run_plan.h): the dialog shows the output name, lets the user
// choose the order, asks about a code page mismatch and puts the focus on
// the field at fault; Settings forgets the remembered order and undoes a
// sheet that was not closed with OK.
//
// The application object reads the names given on the command line into the
// fields and the tools' settings from the profile; the settings go back to
// the profile after OK in the sheet and at the end. The input of every run
// that goes ahead heads the recent-file list, which the context menu offers.
//
// After every run that went ahead the result line tells how it ended: the
// lines read and written (and those the grep matched), the code page and the
// time taken; after a failure or a stop, that the output was left as it was
// or that no new one was made. 出力を開く opens the output with the desktop's
// application for it and フォルダを開く shows its folder; both are enabled
// only while the output exists.
//
// The 文字コード control chooses the run's code page: 自動判定 (found from
// the input file, and shown there after the run), or one of the code pages.
// The choice is kept in the profile. The GREP page keeps its pattern as
// typed; Run converts it into the run's code page before anything is
// written.
#pragma once

#include <memory>
#include <string>

#include "framework/app.h"
#include "framework/dialog.h"
#include "pipeline/pipeline.h"
#include "report/resource_ids.h"
#include "ui/order_dlg.h"
#include "ui/prop_dlg.h"

namespace velta::ui {

// The entries of the recent-file list.
constexpr int kRecentFiles = 4;

class CAboutDlg : public framework::Dialog {
public:
    CAboutDlg() : Dialog(IDD_ABOUTBOX) {}

protected:
    bool OnInitDialog() override;
};

class CMainDlg : public framework::Dialog {
public:
    CMainDlg();
    ~CMainDlg() override;

    std::string inputName;
    std::string outputName;
    // The code page control's choice.
    platform::CodePageChoice codePageChoice;
    // The profile's section and key of the choice ("auto" or a number).
    static constexpr const char* kProfileSection = "CodePage";
    static constexpr const char* kProfileKey = "Choice";

    CPropDlg& Sheet() { return sheet_; }
    CToolOrderDlg& OrderDialog() { return orderDlg_; }
    const pipeline::ToolOrder* LastOrder() const { return lastOrder_.get(); }
    const tools::ToolEntry* ToolTable() const { return toolTable_; }

    void OnRun();
    void OnSettings();
    // Shows `text` as the result line of a run whose output is `output`
    // (the open commands follow it).
    void ShowResult(const std::string& text, const std::string& output);

protected:
    void DoDataExchange(framework::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnDestroy() override;
    // A close request while a run works ends nothing: the run goes on and
    // the dialog stays.
    void OnCancel() override;
    void OnDropFiles(const std::vector<std::string>& names) override;

private:
    class DialogFront;
    void BrowseInput();
    void BrowseOutput();
    void OnAbout();
    void OpenRecent(int index);
    std::string FieldName(int id) const;
    void ShowName(int id, const std::string& name);
    // The code page control: its choices, the one chosen, what a run found.
    void FillCodePages();
    void OnCodePageChosen();
    void ShowCodePageFound(unsigned id);
    // The commands that open the run's output.
    void UpdateOpenCommands();
    void OpenOutput();
    void OpenFolder();
    void LoadCodePageChoice();
    void SaveCodePageChoice() const;

    CPropDlg sheet_;
    tools::ToolEntry* toolTable_;
    CToolOrderDlg orderDlg_;
    std::unique_ptr<pipeline::ToolOrder> lastOrder_;
    // The output field holds the default name that Run wrote into it.
    bool outputIsDefault_ = false;
    // The code pages of the control's entries after 自動判定.
    std::vector<unsigned> codePageIds_;
    // The output of the last run that went ahead.
    std::string resultOutput_;
};

class CMainApp : public framework::Application {
public:
    bool InitInstance() override;
    int ExitInstance() override;
    // The main dialog, made the first time start-up runs.
    CMainDlg* MainDialog() const { return dialog_.get(); }

private:
    std::unique_ptr<CMainDlg> dialog_;
    int exitCode_ = 0;
};

}  // namespace velta::ui
