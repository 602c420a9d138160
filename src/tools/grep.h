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
#include "tools/tool.h"

namespace velta::report {
class ProgressWindow;
}

namespace velta::tools {

class PatternMatcher;
class Workers;

// The grep tool's settings as a snapshot of the settings sheet carries them:
// the pattern is zero-terminated, at most 255 bytes of text.
struct GrepSettings {
    std::int32_t enabled;
    std::int32_t ignoreCase;
    std::int32_t headOnly;
    std::int32_t invert;
    char pattern[256];
};
static_assert(sizeof(GrepSettings) == 272, "four 32-bit flags and a 256-byte pattern");
static_assert(offsetof(GrepSettings, ignoreCase) == 4 && offsetof(GrepSettings, headOnly) == 8 &&
                  offsetof(GrepSettings, invert) == 12 && offsetof(GrepSettings, pattern) == 16,
              "in the order enabled, ignoreCase, headOnly, invert, pattern");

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

    // The settings record (a GrepSettings); the code page (Tool::codePage)
    // is not part of it.
    // A pattern longer than the record holds (255 bytes) is cut; the pages
    // never let one through.
    std::size_t GetSettingsSize() const { return sizeof(GrepSettings); }
    void GetSettings(void* record) const;
    void SetSettings(const void* record);
    // The initial settings; a null or empty pattern leaves the pattern empty.
    void InitSettings(int ignoreCaseSetting, int headOnlySetting, const char* patternSetting,
                      int invertSetting, int enabledSetting);
    // The same by name, in that order:
    //   grep.InitSettings({.ignoreCase = 1, .headOnly = 0, .pattern = nullptr, .invert = 0, .enabled = 0});
    struct InitialSettings {
        int ignoreCase;
        int headOnly;
        const char* pattern;
        int invert;
        int enabled;
    };
    void InitSettings(const InitialSettings& s) {
        InitSettings(s.ignoreCase, s.headOnly, s.pattern, s.invert, s.enabled);
    }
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
