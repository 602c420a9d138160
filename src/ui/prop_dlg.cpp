#include "ui/prop_dlg.h"

#include <type_traits>

#include "framework/help.h"
#include "platform/interrupt.h"
#include "report/strings.h"
#include "ui/desktop_reporter.h"

namespace velta::ui {

CPropDlg::CPropDlg() : PropertySheet(report::IDS_SHEET_CAPTION, 0) {
    BuildToolTable();
    tools_.ForEach([this](const tools::ToolInfo& info, auto& tool) {
        if constexpr (std::is_base_of_v<framework::PropertyPage, std::remove_reference_t<decltype(tool)>>)
            if (info.offered) AddPage(&tool);
    });
    Bind(framework::ID_HELP, [] { framework::ShowHelp(kHelpSettingsSheet); });
}

tools::ToolEntry* CPropDlg::BuildToolTable() {
    auto table = std::make_unique<tools::ToolEntry[]>(pipeline::kToolCount + 1);
    tools_.FillToolTable(table.get());
    toolTable_ = std::move(table);
    return toolTable_.get();
}

int CPropDlg::EditSettings() {
    snapshot_ = TakeSnapshot();
    const int result = DoModal();
    if (result != framework::IDOK) RestoreSnapshot(*snapshot_);
    return result;
}

void CPropDlg::OnApply() {
    // What 適用 took stays, also when the sheet is then cancelled.
    if (snapshot_) snapshot_ = TakeSnapshot();
    if (onApplied) onApplied();
}

tools::ProfileValues CPropDlg::ProfileSettings() const { return tools_.ProfileSettings(); }

void CPropDlg::LoadProfileSettings(const tools::ProfileValues& values) { tools_.LoadProfileSettings(values); }

pipeline::RunResult CPropDlg::RunPipeline(const std::string& outputName, const std::string& inputName,
                                          const pipeline::ToolOrder* order) {
    // Inside a run's scope the tools work on a thread of their own while
    // this one keeps the windows alive.
    pipeline::RunResult result;
    const auto run = [&] {
        result = pipeline::RunPipeline(outputName, inputName, order, tools_.Set(), CodePage(),
                                     pipeline::Placement::Final, true);
    };
    if (RunScope* scope = RunScope::Current())
        scope->Run(run);
    else
        run();
    // The program goes on after the run: a signal now ends it as one between
    // runs does.
    platform::SetRunDone(false);
    return result;
}

bool CPropDlg::OnInitDialog() {
    const bool result = PropertySheet::OnInitDialog();
    // The sheet keeps the size it was given and stands centred over its owner.
    CenterWindow();
    return result;
}

}  // namespace velta::ui
