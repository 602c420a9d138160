// The sort of an input that does not fit in the memory the process may take:
// an external merge sort.
//
// The input is read in runs; each run is ordered in memory by the stable
// ordering of the in-memory sort and written to a private temporary file
// (in the output's folder, else in the temporary directory), as records of a
// 32-bit length and the line's bytes. The runs are then merged, a heap over
// the runs' next lines, ties to the earlier run, so that equal keys keep the
// input's order; more runs than can be open at once are first merged in
// groups of neighbours. The last line merges into the output and the bytes
// written follow the rules of the in-memory writer: UNIQ drops a line equal
// to the one written last, the input's last line without a line feed takes
// the place the bisection of the in-memory ordering gives it (before the
// first line it does not come after, unless the answers alternate: then the
// bisection is played over them and the output written a second time) and
// gets a carriage return and line feed by WantsLineEnd, a final end-of-file
// mark belongs to no line.
//
// Rules: the run files are registered for removal by an interrupt from the
// moment they exist and are removed on every way out. The counters end as
// the one-thread in-memory sort leaves them: the reading counter at the
// offsets of the line feeds, the sorting captions, the writing counter by
// lines.
#pragma once

#include <cstdint>
#include <string>

namespace velta::tools {

class SortTool;

// Test seam: `force` sends every sort of a non-empty input here; `runBytes`
// (not 0) is the most bytes of input a run holds, also its most lines.
struct ExternalSortSeam {
    bool force = false;
    std::uint64_t runBytes = 0;
};
void SetExternalSortSeam(const ExternalSortSeam& seam);

// How the sort of `inputName` goes. By runs (`external`) when the mapping of
// the input and of the output and the line table (16 bytes a line, the
// ordering's room included) do not fit in platform::AvailableMemory(), or
// the input is larger than the in-memory line table can hold
// (SortTool::kMaxInputSize); not for an empty input or one that cannot be
// opened (the in-memory path reports it). In memory, `threads` is the most
// threads whose stacks and scratch the rest of the memory holds
// (ThreadsWithin); the sort by runs shares its memory out itself.
struct SortPlan {
    bool external = false;
    unsigned threads = 1;
};
SortPlan PlanSort(const std::string& inputName);
// PlanSort(inputName).external.
bool SortsExternally(const std::string& inputName);

// Sorts `inputName` into `outputName` by runs with the settings of `tool`,
// the threads of the ordering of the runs taken from the room the run's and
// the merge's blocks leave (ThreadsWithin).
// Failures are reported here (out of memory, a full disk, a changed input);
// the call returns normally.
void SortExternally(const SortTool& tool, const std::string& outputName, const std::string& inputName);

}  // namespace velta::tools
