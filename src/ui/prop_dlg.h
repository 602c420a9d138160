// The settings sheet: the tools of the registry as its pages, the tool table
// that the Run command and the tool order dialog read, the snapshot that
// undoes a cancelled sheet, the settings as the profile keeps them, and the
// pipeline over the tools it holds.
//
// Rules: the sheet owns the tool objects (pipeline::ToolObjects), one per
// registered tool; a tool with settings is its page, and the pages are added
// in index order.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "framework/propsheet.h"
#include "pipeline/pipeline.h"
#include "pipeline/tool_objects.h"
#include "report/resource_ids.h"
#include "tools/settings_profile.h"
#include "tools/tool.h"
#include "ui/pages.h"

namespace velta::ui {

class CPropDlg : public framework::PropertySheet {
    pipeline::ToolObjects<PageOf> tools_;

public:
    CPropDlg();

    CSortPage& sortPage = tools_.Get<tools::kSort>();
    CMergePage& mergePage = tools_.Get<tools::kMerge>();
    CGrepPage& grepPage = tools_.Get<tools::kGrep>();

    // A new tool table: a row per tool in index order with a copy of its
    // `enabled` flag, then a row whose tool is null. The previous table is
    // released; the new one stays valid until the next build.
    tools::ToolEntry* BuildToolTable();
    tools::ToolEntry* ToolTable() const { return toolTable_.get(); }

    // Every tool's settings, in index order, as one value.
    using Snapshot = pipeline::ToolObjects<PageOf>::AllSettings;
    Snapshot TakeSnapshot() const { return tools_.Settings(); }
    void RestoreSnapshot(const Snapshot& snapshot) { tools_.SetSettings(snapshot); }
    // Shows the sheet modally. Unless it is closed with OK, every setting is
    // back to its value from before (or from the last 適用). Returns the
    // sheet's result.
    int EditSettings();
    // Called after 適用 took the pages' values (the front end keeps them).
    std::function<void()> onApplied;

    // The settings as profile values, and back (values that fail their
    // checks leave the settings as they are).
    tools::ProfileValues ProfileSettings() const;
    void LoadProfileSettings(const tools::ProfileValues& values);

    // Runs `order` over the tools, counting the lines (see
    // pipeline::RunPipeline); inside a run's scope on a thread of its own
    // (RunScope::Run).
    pipeline::RunResult RunPipeline(const std::string& outputName, const std::string& inputName,
                                    const pipeline::ToolOrder* order);

    // The code page of the tools: the last run's.
    const platform::CodePage& CodePage() const { return grepPage.codePage; }
    // The tool objects by index, for a run's plan.
    pipeline::ToolSet Tools() { return tools_.Set(); }

protected:
    bool OnInitDialog() override;
    void OnApply() override;

private:
    std::unique_ptr<tools::ToolEntry[]> toolTable_;
    // What a sheet not closed with OK goes back to, once it has been shown.
    std::optional<Snapshot> snapshot_;

};

}  // namespace velta::ui
