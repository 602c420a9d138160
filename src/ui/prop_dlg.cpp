#include "ui/prop_dlg.h"

#include "framework/help.h"
#include "report/strings.h"

namespace velta::ui {

CPropDlg::CPropDlg() : PropertySheet(report::IDS_SHEET_CAPTION, 0) {
    sortPage.InitSettings({.descending = 0, .enabled = 1, .keyColumn = 1});
    mergePage.InitSettings({.mergeFile = nullptr, .enabled = 0});
    grepPage.InitSettings({.ignoreCase = 1, .headOnly = 0, .pattern = nullptr, .invert = 0, .enabled = 0});
    BuildToolTable();
    AddPage(&sortPage);
    AddPage(&mergePage);
    AddPage(&grepPage);
    Bind(framework::ID_HELP, [] { framework::ShowHelp(kHelpSettingsSheet); });
}

tools::ToolEntry* CPropDlg::BuildToolTable() {
    auto table = std::make_unique<tools::ToolEntry[]>(tools::kToolCount + 1);
    sortPage.FillToolEntry(table[tools::kSort]);
    mergePage.FillToolEntry(table[tools::kMerge]);
    grepPage.FillToolEntry(table[tools::kGrep]);
    table[tools::kToolCount].tool = nullptr;
    toolTable_ = std::move(table);
    return toolTable_.get();
}

std::size_t CPropDlg::GetSnapshotSize() const {
    return sortPage.GetSettingsSize() + mergePage.GetSettingsSize() + grepPage.GetSettingsSize();
}

void CPropDlg::TakeSnapshot(void* block) const {
    auto* p = static_cast<unsigned char*>(block);
    sortPage.GetSettings(p);
    p += sortPage.GetSettingsSize();
    mergePage.GetSettings(p);
    p += mergePage.GetSettingsSize();
    grepPage.GetSettings(p);
}

void CPropDlg::RestoreSnapshot(const void* block) {
    auto* p = static_cast<const unsigned char*>(block);
    sortPage.SetSettings(p);
    p += sortPage.GetSettingsSize();
    mergePage.SetSettings(p);
    p += mergePage.GetSettingsSize();
    grepPage.SetSettings(p);
}

int CPropDlg::EditSettings() {
    std::vector<unsigned char> block(GetSnapshotSize());
    TakeSnapshot(block.data());
    const int unique = sortPage.unique;
    const int result = DoModal();
    if (result != framework::IDOK) {
        RestoreSnapshot(block.data());
        sortPage.unique = unique;
    }
    return result;
}

tools::ProfileValues CPropDlg::ProfileSettings() const {
    return tools::SettingsToProfile(sortPage, mergePage, grepPage);
}

void CPropDlg::LoadProfileSettings(const tools::ProfileValues& values) {
    tools::SettingsFromProfile(values, sortPage, mergePage, grepPage);
}

pipeline::RunResult CPropDlg::RunPipeline(const std::string& outputName, const std::string& inputName,
                                          const pipeline::ToolOrder* order) {
    pipeline::ToolSet set;
    set.byIndex[tools::kSort] = &sortPage;
    set.byIndex[tools::kMerge] = &mergePage;
    set.byIndex[tools::kGrep] = &grepPage;
    return pipeline::RunPipeline(outputName, inputName, order, set, CodePage());
}

void CPropDlg::UseCodePage(const platform::CodePage& codePage) {
    sortPage.codePage = mergePage.codePage = grepPage.codePage = codePage;
}

bool CPropDlg::OnInitDialog() {
    const bool result = PropertySheet::OnInitDialog();
    // The sheet keeps the size it was given and stands centred over its owner.
    CenterWindow();
    return result;
}

}  // namespace velta::ui
