// The grep tool: keeps (or with invert drops) the lines holding a fixed string.
//
// Lines end at a line feed, which belongs to them; the bytes after the last
// line feed form a last line without one. Selected lines are written
// unchanged, straight from the mapped input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/codepage.h"
#include "platform/file.h"
#include "report/resource_ids.h"
#include "report/strings.h"
#include "tools/checks.h"
#include "tools/descriptor.h"
#include "tools/tool.h"

namespace velta::report {
class ProgressWindow;
}

namespace velta::tools {

class LineSearcher;
class PatternMatcher;
class Workers;

// The grep tool's settings as a value. The member initialisers are the
// settings a grep starts with: off, case ignored, anywhere in the line, not
// inverted, without a pattern.
struct GrepToolSettings {
    int enabled = 0;
    std::string pattern;  // bytes of the code page, at most 255
    int headOnly = 0;
    int ignoreCase = 1;
    int invert = 0;

    bool operator==(const GrepToolSettings&) const = default;
};

// The grep: its settings with their profile keys, options and controls.
inline constexpr SettingRow<GrepToolSettings> kGrepSettings[] = {
    {"Grep/HeadOnly", SettingKind::Flag, &GrepToolSettings::headOnly, IDC_GREP_ANYWHERE,
     {0, "head-only", nullptr, report::IDS_CLI_HELP_HEAD_ONLY, 2}},
    {"Grep/IgnoreCase", SettingKind::Flag, &GrepToolSettings::ignoreCase, IDC_GREP_IGNORE_CASE,
     {0, "match-case", nullptr, report::IDS_CLI_HELP_MATCH_CASE, 3, 0}},
    {"Grep/Pattern", SettingKind::Pattern, &GrepToolSettings::pattern, IDC_GREP_PATTERN,
     {'e', "pattern", "TEXT", report::IDS_CLI_HELP_PATTERN, 1, 1, report::IDS_CLI_NEED_PATTERN}},
    {"Grep/Enabled", SettingKind::Flag, &GrepToolSettings::enabled, IDC_GREP_USE},
    {"Grep/Invert", SettingKind::Flag, &GrepToolSettings::invert, IDC_GREP_INVERT,
     {'v', "invert", nullptr, report::IDS_CLI_HELP_INVERT, 4}},
};
static_assert(RowsFitFields<GrepToolSettings>(kGrepSettings), "each kind on a field of its type, the on/off row, the options in places");

// A grep that is on needs a search string.
inline Refusal CheckGrepSettings(const GrepToolSettings& settings) { return CheckPatternGiven(settings.pattern); }

inline constexpr ToolDescriptor<GrepToolSettings> kGrepDescriptor{
    .commandName = "grep",
    .nameId = report::IDS_GREP_NAME,
    .offered = true,
    .settings = kGrepSettings,
    .pageTemplate = IDD_GREP_PAGE,
    .contextMenu = IDM_GREP_PAGE,
    .clearedField = &GrepToolSettings::pattern,
    .check = CheckGrepSettings,
    .checkedField = &GrepToolSettings::pattern,
};

class GrepTool : public DescribedTool<GrepToolSettings, kGrepDescriptor> {
public:
    GrepTool();
    ~GrepTool() override;

    // Coarser progress counters (kilobytes of the input).
    int coarseProgress = 0;

    // Maps the input, writes the selected lines into `outputName`, releases
    // the input. Failures are reported here; the call returns normally.
    // An empty pattern selects no line (with invert, every line).
    void RunTool(const std::string& outputName, const std::string& inputName) override;

    // Opens and maps `name` whole. False when it is empty or cannot be used
    // (then nothing of it stays open); an input that cannot be opened or
    // mapped (also one too large for the address space) is reported as out
    // of memory.
    bool MapInput(const std::string& name);
    // Releases the view, then the input file.
    void ReleaseInput();
    // Shows the progress window, creates `outputName`, scans the mapped input
    // and writes the selected lines, flushes and closes the output. A write
    // that falls short leaves it by the exception DiskFull.
    void WriteSelectedLines(const std::string& outputName);

    // Raised when a write of the output falls short.
    struct DiskFull {};

    // The pattern's length in characters of the last scan.
    int PatternLength() const { return patternLength_; }
    // The lines that held a match in the last scan (with invert, the lines
    // not written), counted over the whole input once it is written.
    std::uint64_t MatchedLines() const { return matchedLines_; }

private:
    void Scan(report::ProgressWindow& progress);
    // The scan by workers, in pieces cut at line feeds.
    // `mark`: the length of the byte order mark that begins the input.
    void ScanParallel(report::ProgressWindow& progress, const LineSearcher& searcher, Workers& workers,
                      std::size_t mark);

    int patternLength_ = 0;
    std::uint64_t matchedLines_ = 0;

    // Working state, valid during RunTool only.
    platform::File inputHandle_;
    platform::MappedView inputView_;
    std::uint64_t inputSize_ = 0;
    platform::File outputHandle_;
};

}  // namespace velta::tools
