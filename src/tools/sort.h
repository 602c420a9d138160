// The sort tool: orders the lines of a file by a key from a byte column.
//
// The input is mapped read-only and never copied; a LineTable describes its
// lines, only the table's entries are reordered, and the lines are then
// written in the new order from the mapped input, through a mapping of the
// output (fast mode) or with one write per line (slow mode).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"
#include "report/resource_ids.h"
#include "report/strings.h"
#include "tools/descriptor.h"
#include "tools/line_table.h"
#include "tools/mapped_output.h"
#include "tools/sort_order.h"
#include "tools/tool.h"

namespace velta::report {
class ProgressWindow;
}

namespace velta::tools {

class Workers;

// The sort's settings as a value. The member initialisers are the settings
// a sort starts with: on, ascending from column 1, without UNIQ.
struct SortToolSettings {
    int enabled = 1;
    int descending = 0;      // 0 ascending, 1 descending
    int unique = 0;          // UNIQ: equal lines once
    unsigned keyColumn = 1;  // 1 to 32767

    bool operator==(const SortToolSettings&) const = default;
};

// The sort: its settings with their profile keys, options and controls.
inline constexpr SettingRow<SortToolSettings> kSortSettings[] = {
    {"Sort/Enabled", SettingKind::Flag, &SortToolSettings::enabled, IDC_SORT_USE},
    {"Sort/Descending", SettingKind::Flag, &SortToolSettings::descending, IDC_SORT_ASCENDING,
     {'r', "descending", nullptr, report::IDS_CLI_HELP_DESCENDING, 2}},
    {"Sort/Unique", SettingKind::Flag, &SortToolSettings::unique, IDC_SORT_UNIQ,
     {'u', "unique", nullptr, report::IDS_CLI_HELP_UNIQUE, 3}},
    {"Sort/KeyColumn", SettingKind::KeyColumn, &SortToolSettings::keyColumn, IDC_SORT_COLUMN,
     {'k', "key-column", "N", report::IDS_CLI_HELP_KEY_COLUMN, 1}},
};
static_assert(RowsFitFields<SortToolSettings>(kSortSettings), "each kind on a field of its type, the on/off row, the options in places");
// UNIQ stays enabled while the sort is off; the preview's button follows.
inline constexpr int kSortStaysEnabled[] = {IDC_SORT_UNIQ};
inline constexpr int kSortAlsoFollowOnOff[] = {IDC_SORT_PREVIEW};

inline constexpr ToolDescriptor<SortToolSettings> kSortDescriptor{
    .commandName = "sort",
    .nameId = report::IDS_SORT_NAME,
    .offered = true,
    .settings = kSortSettings,
    .pageTemplate = IDD_SORT_PAGE,
    .staysEnabled = kSortStaysEnabled,
    .alsoFollowOnOff = kSortAlsoFollowOnOff,
};

class SortTool : public DescribedTool<SortToolSettings, kSortDescriptor> {
public:
    SortTool();
    ~SortTool() override;

    // Coarser progress counters (kilobytes, tenths of the line count).
    int coarseProgress = 0;

    // Maps the input, builds and orders the line table, writes the sorted
    // lines into `outputName`. Failures are reported here; the call returns
    // normally.
    void RunTool(const std::string& outputName, const std::string& inputName) override;

    // The phases of a run, one by one.
    //
    // Opens and maps `name` whole. False when it is empty or cannot be used,
    // and then nothing of it stays open; an input that cannot be opened or
    // mapped, or one of 4 GiB - 2 bytes or more, is reported as out of memory.
    bool MapInput(const std::string& name);
    // Releases the view, then the input file.
    void ReleaseInput();
    // The reading phase. False when memory ran out, after reporting it.
    bool BuildLineTable();
    // The ordering phase.
    void SortLines();
    // The writing phase. Leaves by DiskFull when a write falls short or the
    // mapped output cannot be finished.
    void WriteSorted(const std::string& outputName);

    using DiskFull = MappedOutput::DiskFull;

    // The largest input the sort takes in memory: its size + 2 must fit in
    // 32 bits. A larger one is sorted by runs.
    static constexpr std::uint64_t kMaxInputSize = 0xFFFFFFFDull;

    // What the phases left, to be looked at: the line table, the comparison
    // of the last ordering, and whether the input is open.
    const LineTable& Lines() const { return lineTable; }
    CompareFunction Comparison() const { return compare; }
    bool InputOpen() const { return inputHandle.IsOpen(); }

private:
    // The run in memory. False, with nothing reported and nothing written,
    // when the memory for the line table or the ordering cannot be had.
    bool SortInMemory(const std::string& outputName, const std::string& inputName);
    // The reading phase, saying that memory ran out by `onFailure`.
    bool BuildLineTable(LineTable::OnFailure onFailure);
    // The reading phase cut into pieces at line feeds, for the workers.
    bool BuildLineTableParallel(Workers& workers, report::ProgressWindow& progress, LineTable::OnFailure onFailure);
    // The opening of the writing phase: the output mapped into `output` in
    // fast mode (without `keepView`, only its file is kept, in outputHandle,
    // its room reserved), else created for plain writes in slow mode; then
    // `progress` opened with the caption of the mode and the lines' total.
    void BeginWriting(const std::string& outputName, MappedOutput& output, bool keepView,
                      report::ProgressWindow& progress);
    // The writing phase by the workers, each line at its offset.
    void WriteSortedParallel(const std::string& outputName, Workers& workers);

    // The threads of the parallel phases: those the run's memory holds
    // (see PlanSort), else ThreadCount().
    unsigned Threads() const;
    unsigned runThreads = 0;

    // Working state of a run.
    platform::File inputHandle;
    platform::MappedView inputMapping;
    const unsigned char* inputView = nullptr;
    std::uint32_t inputSize = 0;
    platform::File outputHandle;
    LineTable lineTable;
    CompareFunction compare = CompareAscending;
    int fastMode = 0;
    // The byte order mark that begins the input (belonging to no line),
    // written before the lines.
    std::uint32_t markLength = 0;
};

}  // namespace velta::tools
