// The grep tool: keeps (or with invert drops) the lines holding a fixed string.
//
// Lines end at a line feed, which belongs to them; the bytes after the last
// line feed form a last line without one. Selected lines are written
// unchanged, straight from the mapped input.
#pragma once

#include <cstdint>
#include <string>

#include "platform/codepage.h"
#include "platform/file.h"
#include "tools/tool.h"

namespace velta::report {
class ProgressWindow;
}

namespace velta::tools {

class GrepTool : public Tool {
public:
    GrepTool();
    ~GrepTool() override;

    // Settings.
    int enabled = 0;
    std::string pattern;  // bytes of the code page, at most 255
    int headOnly = 0;
    int ignoreCase = 1;
    int invert = 0;
    int coarseProgress = 0;
    // The working code page (from the environment at construction).
    platform::CodePage codePage;

    // Maps the input, writes the selected lines into `outputName`, releases
    // the input. Failures are reported here; the call returns normally.
    // An empty pattern selects no line (with invert, every line).
    void RunTool(const std::string& outputName, const std::string& inputName) override;

    // Opens and maps `name` whole. False when it is empty or cannot be used
    // (then nothing of it stays open); an input that cannot be opened or
    // mapped, also one of 4 GiB or more, is reported as out of memory.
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
    int patternLength = 0;

private:
    void Scan(report::ProgressWindow& progress);

    // Working state, valid during RunTool only.
    platform::File inputHandle_;
    platform::MappedView inputView_;
    std::uint32_t inputSize_ = 0;
    platform::File outputHandle_;
};

}  // namespace velta::tools
