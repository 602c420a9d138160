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
#include "tools/profile_keys.h"
#include "tools/tool.h"

namespace velta::report {
class ProgressWindow;
}

namespace velta::tools {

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

// The grep tool's keys in the profile.
inline constexpr ProfileKey<GrepToolSettings> kGrepProfileKeys[] = {
    {"Grep/Enabled", ProfileKind::Flag, &GrepToolSettings::enabled},
    {"Grep/IgnoreCase", ProfileKind::Flag, &GrepToolSettings::ignoreCase},
    {"Grep/HeadOnly", ProfileKind::Flag, &GrepToolSettings::headOnly},
    {"Grep/Invert", ProfileKind::Flag, &GrepToolSettings::invert},
    {"Grep/Pattern", ProfileKind::Pattern, &GrepToolSettings::pattern},
};
static_assert(KindsFitFields(kGrepProfileKeys), "each kind on a field of its type");

class GrepTool : public Tool, public GrepToolSettings {
public:
    using Settings = GrepToolSettings;

    GrepTool();
    ~GrepTool() override;

    // The settings as one value, to copy, compare or assign whole.
    Settings& Values() { return *this; }
    const Settings& Values() const { return *this; }
    // Coarser progress counters (kilobytes of the input).
    int coarseProgress = 0;

    // This tool's row of the tool table.
    void FillToolEntry(ToolEntry& row);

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
    void ScanParallel(report::ProgressWindow& progress, const PatternMatcher& matcher, Workers& workers,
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
