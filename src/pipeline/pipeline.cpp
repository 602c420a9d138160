#include "pipeline/pipeline.h"

#include "platform/file.h"
#include "report/names.h"
#include "report/reporter.h"
#include "report/strings.h"

namespace velta::pipeline {

using report::DisplayName;
using report::FormatMessage;
using report::ShowMessage;

namespace {

bool SameFile(const std::string& a, const std::string& b, const platform::CodePage& codePage) {
    if (codePage.EqualIgnoringAsciiCase(a, b)) return true;
    return platform::IdentityOf(a) == platform::IdentityOf(b);
}

bool SameNameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

bool TooLong(const std::string& name) {
    if (name.size() <= kMaxName) return false;
    ShowMessage(FormatMessage(report::IDS_NAME_TOO_LONG, DisplayName(name)),
                report::MB_ICONEXCLAMATION);
    return true;
}

}  // namespace

std::string DefaultOutputName(const std::string& inputName, const platform::CodePage& codePage) {
    std::size_t dot = codePage.FindLast(inputName, '.');
    std::string base = dot == std::string::npos ? inputName : inputName.substr(0, dot);
    return base + report::LoadString(report::IDS_DEFAULT_EXT);
}

std::string TempDirectoryOf(const std::string& outputName, const platform::CodePage& codePage) {
    std::size_t slash = codePage.FindLast(outputName, '/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return outputName.substr(0, slash);
}

bool CheckRunRequest(const std::string& inputName, std::string& outputName,
                     const platform::CodePage& codePage) {
    if (inputName.empty()) {
        ShowMessage(report::LoadString(report::IDS_NO_INPUT), report::MB_OK);
        return false;
    }
    if (TooLong(inputName)) return false;
    if (!platform::CanOpenForReading(inputName)) {
        ShowMessage(FormatMessage(report::IDS_INPUT_OPEN, DisplayName(inputName)),
                    report::MB_ICONEXCLAMATION);
        return false;
    }
    std::string output = outputName.empty() ? DefaultOutputName(inputName, codePage) : outputName;
    if (TooLong(output)) return false;
    if (SameFile(output, inputName, codePage)) {
        ShowMessage(FormatMessage(report::IDS_SAME_NAME, DisplayName(inputName)),
                    report::MB_ICONEXCLAMATION);
        return false;
    }
    outputName = output;
    return true;
}

bool CheckMergeTarget(const std::string& outputName, const std::string& mergeFile,
                      const platform::CodePage& codePage) {
    if (mergeFile.empty() || !SameFile(outputName, mergeFile, codePage)) return true;
    ShowMessage(FormatMessage(report::IDS_SAME_AS_MERGE, DisplayName(mergeFile)),
                report::MB_ICONEXCLAMATION);
    return false;
}

bool OrderHasTool(const ToolOrder& order, int tool) {
    for (int t : order)
        if (t == tool) return true;
    return false;
}

bool CreateOutputFile(const std::string& outputName) {
    platform::File f = platform::File::Open(outputName, platform::Access::Write,
                                            platform::Creation::CreateAlways,
                                            platform::Hint::Sequential);
    if (!f) {
        ShowMessage(FormatMessage(report::IDS_OUTPUT_CREATE, DisplayName(outputName)),
                    report::MB_ICONEXCLAMATION);
        return false;
    }
    f.Close();
    return true;
}

RunResult RunPipeline(const std::string& outputName, const std::string& inputName,
                      const ToolOrder* order, const ToolSet& tools,
                      const platform::CodePage& codePage) {
    RunResult result;
    if (!order) return result;
    const std::string prefix = report::LoadString(report::IDS_TEMP_PREFIX);
    // An output name that is a symbolic link stands for the file it leads to:
    // CreateOutputFile has emptied that file, so it gets the result and the
    // link stays; the temporary files lie beside it.
    const std::string output = platform::FollowLinks(outputName);
    const std::string dir = TempDirectoryOf(output, codePage);
    std::string current = inputName;

    for (int index : *order) {
        // An index without a tool is skipped before a temporary file is made
        // for it, so that no empty temporary file is left behind.
        if (index < 0 || index >= tools::kToolCount || !tools.byIndex[index]) continue;
        std::string next;
        bool created = platform::CreateTempFile(dir, prefix, next);
        while (created && SameNameIgnoringAsciiCase(next, current)) {
            std::string spurious = next;
            created = platform::CreateTempFile(dir, prefix, next);
            platform::DeleteFile(spurious);
        }
        if (!created) {
            // No tool is called without a file to write to: the run stops
            // here, and the output stays the empty file made for it.
            report::ShowErrorText(FormatMessage(report::IDS_TEMP_CREATE, DisplayName(dir)));
            if (current != inputName && !platform::DeleteFile(current)) {
                // The last intermediate result stays: say where.
                result.leftOver = current;
                report::ShowErrorText(FormatMessage(report::IDS_MOVE_FAILED, DisplayName(outputName),
                                                    DisplayName(current)));
            }
            return result;
        }
        try {
            tools.byIndex[index]->RunTool(next, current);
        } catch (...) {
            // A failure no tool handles (out of memory outside the tools'
            // own handlers) ends the run at once; its temporary files go with
            // it, and the output stays the empty file made for it.
            platform::DeleteFile(next);
            if (current != inputName) platform::DeleteFile(current);
            throw;
        }
        ++result.steps;
        // The previous intermediate result; the user's input is never deleted.
        if (current != inputName) platform::DeleteFile(current);
        current = next;
    }
    // Without a step that ran, the input itself would be moved to the output.
    if (result.steps == 0) return result;

    platform::DeleteFile(output);
    bool placed;
    if (!current.empty() && current[0] == output[0])
        placed = platform::MoveFile(current, output);
    else
        placed = platform::ReplaceFile(current, output);
    if (!placed) placed = platform::ReplaceFile(current, output);
    result.placed = placed;
    if (!placed) {
        result.leftOver = current;
        report::ShowErrorText(
            FormatMessage(report::IDS_MOVE_FAILED, DisplayName(outputName), DisplayName(current)));
    }
    return result;
}

}  // namespace velta::pipeline
