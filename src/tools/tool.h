// What every text tool offers the pipeline, and the rows of the tool table.
// Each tool's facts are in its descriptor (tools/descriptor.h), the list of
// the tools' classes in pipeline/tool_list.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/codepage.h"
#include "platform/file.h"

namespace velta::tools {

// The bytes of text the tools treat apart: the line feed that ends a line,
// a final 0x1A, an end-of-file mark that belongs to no line, and the CR LF
// given to a last line without a line feed. The reading and writing counters
// move in steps of kProgressStep.
inline constexpr unsigned char kLineFeed = 0x0A;
inline constexpr unsigned char kEndOfFile = 0x1A;
inline constexpr unsigned char kLineEnd[2] = {0x0D, 0x0A};
inline constexpr std::uint32_t kProgressStep = 1000;

// The platform's file services, by which every tool opens its files.
using platform::Access;
using platform::Creation;
using platform::File;
using platform::Hint;

class Tool {
public:
    virtual ~Tool() = default;
    // The run's code page: the grep's character rule, and UTF-8's byte order
    // mark, which belongs to the file rather than to its first line. The
    // working code page of the environment until a run sets its own.
    platform::CodePage codePage = platform::CodePage::FromEnvironment();

    // Writes the tool's result for `inputName` into `outputName`, which
    // exists and is empty. The input is only read. Failures are shown
    // through report::ShowError or report::ShowErrorText (which the pipeline
    // counts: a run with a failure places no result) and the call returns
    // normally; whatever the output then holds is the input of the next step.
    // A stop requested from the front end leaves by report::RunStopped, after
    // the tool has released what it opened.
    virtual void RunTool(const std::string& outputName, const std::string& inputName) = 0;
};

// The message of a failed write of a tool's output `outputName`, by the cause
// the platform recorded: its folder that cannot be written into (named, with
// the cause), no file descriptor left, a temporary file whose name holds
// another file now, or else the file named with the cause (a full disk also
// when no cause is known).
std::string WriteFailureText(const std::string& outputName);
// The cause of the last failed write of this thread (a full disk when none
// is recorded), and that of a failed read by its error number (a failed
// read when none is known).
std::string WriteCauseText();
std::string ReadCauseText(int error);
// The message of a temporary file that could not be created in `dir`: no
// file descriptor left, else the folder named with the cause.
std::string TempCreateFailureText(const std::string& dir);
// The message of a file that another program shortened while a tool read it.
std::string ChangedFileText(const std::string& fileName);

// A row of the tool table: the tool, a copy of its `enabled` setting at the
// time the table was built (nonzero: it takes part), and the string id of its
// display name. A table ends with a row whose `tool` is null; readers stop
// there and read nothing else of that row.
struct ToolEntry {
    Tool* tool;
    std::int32_t enabled;
    std::uint32_t nameId;
};

// Whether MapWholeFile mapped the tool's input `name`. If not, the reason is
// shown (none for an empty input, which gives an empty result): the input
// cannot be opened (IDS_INPUT_OPEN_CAUSE; IDS_TEMP_REPLACED for a temporary file
// whose name holds another file), the kernel cannot map it
// (IDS_NOT_MAPPABLE), or there is no memory for it (IDS_NO_MEMORY).
bool InputMapped(platform::WholeMap result, const std::string& name);

// The lines of the file `name` as the tools see them: a line ends with a line
// feed; the bytes after the last one form a last line, unless they are only
// the final end-of-file mark; the byte order mark of `codePage` that begins
// the file belongs to no line. The file is mapped and its pieces counted by
// workers (one that cannot be mapped, such as the kernel's files under /proc,
// is read a piece at a time), with report::KeepAlive meanwhile (a stop leaves by
// report::RunStopped). False when it cannot be read, or changes under the
// count.
bool CountLines(const std::string& name, const platform::CodePage& codePage, std::uint64_t& lines);

}  // namespace velta::tools
