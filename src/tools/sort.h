// The sort tool: orders the lines of a file by a key from a byte column.
//
// The input is mapped read-only and never copied; a LineTable describes its
// lines, only the table's entries are reordered, and the lines are then
// written in the new order from the mapped input, through a mapping of the
// output (fast mode) or with one write per line (slow mode).
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"
#include "tools/line_table.h"
#include "tools/mapped_output.h"
#include "tools/sort_order.h"
#include "tools/tool.h"

namespace velta::tools {

class SortTool : public Tool {
public:
    SortTool();
    ~SortTool() override;

    // Settings.
    int enabled = 1;
    int descending = 0;
    int unique = 0;
    unsigned keyColumn = 1;  // 1 to 32767
    // Coarser progress counters (kilobytes, tenths of the line count).
    int coarseProgress = 0;

    // Maps the input, builds and orders the line table, writes the sorted
    // lines into `outputName`. Failures are reported here; the call returns
    // normally.
    void RunTool(const std::string& outputName, const std::string& inputName) override;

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

    // The largest input the sort takes: its size + 2 must fit in 32 bits.
    static constexpr std::uint64_t kMaxInputSize = 0xFFFFFFFDull;

    // Working state.
    platform::File inputHandle;
    platform::MappedView inputMapping;
    const unsigned char* inputView = nullptr;
    std::uint32_t inputSize = 0;
    platform::File outputHandle;
    LineTable lineTable;
    CompareFunction compare = CompareAscending;
    int fastMode = 0;
};

}  // namespace velta::tools
