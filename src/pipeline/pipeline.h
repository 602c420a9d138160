// Checking a run request, preparing the output file and running the tools
// one after another through temporary files in the output's directory.
//
// Rules: nothing the user had is lost. An existing output file keeps its
// contents until the last result replaces it, in one rename, and a run in
// which a tool reported a failure never replaces it; the temporary
// files are readable by their owner only; the result takes the permission
// bits of the output it replaces. File names are walked in the file system's
// encoding (platform::FileNameCodePage), never in the working code page,
// which is for the contents of files.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "pipeline/tool_list.h"
#include "tools/registry.h"
#include "tools/tool.h"

namespace velta::pipeline {

// Tool indices (tools/registry.h) in execution order; an index may repeat,
// and each occurrence is a step of its own.
using ToolOrder = std::vector<int>;

// The tool objects of a run by index (a null entry is a tool that is not
// there), with what a run prepares for each (from its descriptor).
struct ToolSet {
    struct RunFacts {
        // A file the tool reads beside the input (null: none): refused as
        // the output with `sameAsOutputId`, read to decide the code page.
        const std::string* fileBesideInput = nullptr;
        unsigned sameAsOutputId = 0;
        unsigned sameAsStdoutId = 0;  // velta-cli's line when the output is its standard output
        // The texts the user typed, converted into the run's code page for
        // the time of the run.
        std::vector<std::string*> typedTexts;
    };
    tools::Tool* byIndex[pipeline::kToolCount] = {};
    RunFacts facts[pipeline::kToolCount];
};

// The longest file name, in bytes.
constexpr std::size_t kMaxName = 259;

// Checks the two names as the user gave them. An empty output name becomes
// the input name with its extension replaced by ".OUT" (DefaultOutputName).
// Refuses an output that is the input file: the same name byte for byte, or
// another name of the same file (another path, a link, another case on a
// file system that ignores case), and an output that is a folder or whose
// folder is missing or cannot be written into (with the cause), before
// anything is asked or written. Shows the message of the failed check and
// returns false, with the name at fault in `refused` when it is given.
// `codePage` is the run's working code page; the names are walked in the
// file system's encoding.
enum class RunName { Input, Output };
bool CheckRunRequest(const std::string& inputName, std::string& outputName,
                     const platform::CodePage& codePage, RunName* refused = nullptr);

// Refuses, with a message, an output that is the merge file: the result
// replacing the output would replace the merge file. Only called when the
// merge tool is in the order.
bool CheckMergeTarget(const std::string& outputName, const std::string& mergeFile,
                      const platform::CodePage& codePage);
// The same for any file a tool reads beside the input, refused with the
// message `messageId` ("%1" the file).
bool CheckFileBesideInput(const std::string& outputName, const std::string& file, unsigned messageId);

// True when `order` names the tool of index `tool` at least once.
bool OrderHasTool(const ToolOrder& order, int tool);

// Makes sure that the output file can be written: creates a missing one
// empty and leaves an existing one as it is, for RunPipeline to replace.
// A created one belongs to the next RunPipeline, which removes it unless the
// run succeeds.
// The message IDS_OUTPUT_CREATE_CAUSE (the name and the cause) and false
// when it cannot be created or written; nothing is written then.
bool CreateOutputFile(const std::string& outputName);

// The lines of a run, counted when RunPipeline is asked to: those of the
// input, of the last result, and for a run with the grep those its last step
// matched (kept, or with invert dropped).
struct RunLines {
    bool counted = false;   // the input and the result were both read
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    bool grepped = false;
    std::uint64_t matched = 0;
};

// What became of a run.
struct RunResult {
    int steps = 0;          // tools that ran
    bool placed = false;    // the result is in the output file
    std::string leftOver;   // the temporary file that holds the result when it could not be placed
    bool stopped = false;   // stopped from the front end: no file of the run is left
    bool failed = false;    // a tool reported a failure, or the run could not go on
    RunLines lines;
};

// Runs `order` on the input and renames the last result over the output
// file, with the output's permission bits. A tool that reports a failure
// does not stop the run: the later tools still run on what it left, but the
// result is not placed. Such a run, and a run that stops before its end (no
// temporary file can be made, a failure no tool handles, an interrupt, a
// stop from the front end: report::RunStopped, or a stop requested between
// two steps), leaves an existing output as it was and removes the one that
// CreateOutputFile created for it; no temporary file stays. A temporary
// file whose name holds another file when a tool has written it, or when
// the result is placed (someone who may write into the folder put it
// there), ends the run with report::IDS_TEMP_REPLACED: the other file is
// neither read, nor placed, nor removed. An input that the kernel makes up
// as it is read (platform::InputKind::Stream) is read to its end into a
// temporary file first. Through a
// symbolic link the result goes into the file the link names. A null order
// does nothing. `codePage` is the run's working code page; the names are
// walked in the file system's encoding. With `countLines` the lines of the
// input, of the last result and of each grep's input and result are counted
// as well, each a read of its file (RunResult::lines).
//
// What placing the result means for the program is `placement`'s: Final, the
// run is done once its result is in the output file, and from the placement
// on a signal no longer changes the outcome (platform::SetRunDone, marked in
// the hold around the rename: a signal that falls on the placement takes
// effect after it and ends the program with 0); Staged, the caller still
// delivers the result (velta-cli copies it to standard output) and marks the
// run done itself. Every run begins as not done.
enum class Placement { Final, Staged };
RunResult RunPipeline(const std::string& outputName, const std::string& inputName,
                      const ToolOrder* order, const ToolSet& tools,
                      const platform::CodePage& codePage, Placement placement = Placement::Final,
                      bool countLines = false);

// Test seam: the boundaries between the phases of a run, in the order a run
// passes them, at which RunPipeline calls the hook on the calling thread
// (`step` counts the steps that ran a tool, from 0).
enum class RunPoint {
    StepStart,        // a step begins: its temporary file is about to be made
    StepFileMade,     // the step's temporary file is made; its tool is about to run
    StepEnded,        // the tool has run; the previous intermediate result is about to go
    BeforePlacement,  // every step has run; the result is about to replace the output
    PlacementHeld,    // the placement's hold has begun; the rename is about to happen
    Placed,           // the rename has happened; the hold is about to end
    AfterPlacement,   // the hold has ended
};
using RunPointHook = std::function<void(RunPoint point, int step)>;
// Installs `hook` (empty: none) and returns the previous one.
RunPointHook SetRunPointHook(RunPointHook hook);

// Makes each of `signals` end the program as an interrupted run: the run's
// temporary files and an output file that it created are removed, an
// existing output is left as it was, and the exit status is 128 + the signal
// number. A signal inherited as ignored stays ignored. Without a list, every
// signal that would end the program (platform::InterruptingSignals), as both
// programs install it, and SIGXFSZ is ignored (a write past the file size
// limit is a full disk).
void InstallInterruptCleanup(std::initializer_list<int> signalNumbers);
void InstallInterruptCleanup();

// The directory of the output's temporary files: the part of `outputName`
// before its last '/', "/" for a name in the root, else ".".
std::string TempDirectoryOf(const std::string& outputName);
// The default output name of `inputName`: the extension of its last
// component (from that component's last '.', unless the '.' begins it)
// replaced by ".OUT", or ".OUT" appended when it has none.
std::string DefaultOutputName(const std::string& inputName);

}  // namespace velta::pipeline
