#include "tools/sort.h"

#include <cstring>

#include "report/reporter.h"
#include "report/strings.h"
#include "tools/guard.h"

namespace velta::tools {

using platform::Access;
using platform::Creation;
using platform::File;
using platform::Hint;

namespace {

constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kEndOfFile = 0x1A;
constexpr unsigned char kLineEnd[2] = {0x0D, 0x0A};
constexpr std::uint32_t kProgressStep = 1000;
// The longest stretch of input the reading and the writing go through
// without a sign of life to the reporter (a counter change or a KeepAlive).
constexpr std::uint32_t kKeepAliveBytes = 1u << 24;
// How far ahead the writing touches the lines it is about to copy.
constexpr std::uint32_t kPrefetchAhead = 32;

}  // namespace

SortTool::SortTool() = default;

SortTool::~SortTool() { ReleaseInput(); }

void SortTool::GetSettings(void* record) const {
    const SortSettings r{enabled, descending, keyColumn};
    std::memcpy(record, &r, sizeof r);
}

void SortTool::SetSettings(const void* record) {
    SortSettings r;
    std::memcpy(&r, record, sizeof r);
    enabled = r.enabled;
    descending = r.descending;
    keyColumn = r.keyColumn;
}

void SortTool::InitSettings(int descendingSetting, int enabledSetting, unsigned keyColumnSetting) {
    descending = descendingSetting;
    enabled = enabledSetting;
    keyColumn = keyColumnSetting;
}

void SortTool::FillToolEntry(ToolEntry& row) {
    row.tool = this;
    row.enabled = enabled;
    row.nameId = report::IDS_SORT_NAME;
}

bool SortTool::MapInput(const std::string& name) {
    ReleaseInput();
    // Random access: the writing visits the lines in sorted order. Sizes and
    // offsets are 32-bit, and the output's mapping takes the input's size + 2:
    // a larger input is refused whole, never sorted in part.
    switch (platform::MapWholeFile(name, Hint::Random, kMaxInputSize, inputHandle, inputMapping)) {
    case platform::WholeMap::Empty:
        return false;
    case platform::WholeMap::Failed:
        report::ShowError(report::IDS_NO_MEMORY);
        return false;
    case platform::WholeMap::Mapped:
        break;
    }
    inputView = inputMapping.Data();
    inputSize = static_cast<std::uint32_t>(inputMapping.Size());
    return true;
}

void SortTool::ReleaseInput() {
    if (compareBase == inputView) {
        compareBase = nullptr;
        compareSize = 0;
    }
    inputMapping.Unmap();
    inputHandle.Close();
    inputView = nullptr;
    inputSize = 0;
}

void SortTool::RunTool(const std::string& outputName, const std::string& inputName) {
    report::WaitCursor wait;
    if (!MapInput(inputName)) return;
    AtPhase(ToolPhase::SortMapped);
    fastMode = 1;
    try {
        if (!BuildLineTable()) {
            ReleaseInput();
            return;
        }
        SortLines();
        AtPhase(ToolPhase::SortSorted);
        try {
            WriteSorted(outputName);
        } catch (const DiskFull&) {
            const std::string failure = WriteFailureText(outputName);
            outputHandle.Close();  // without the flush
            // A write straight from an input that was shortened meanwhile
            // falls short too (the input is still open in slow mode only).
            std::uint64_t now = 0;
            const bool shrank = inputHandle && inputHandle.Size(now) && now < inputSize;
            if (shrank)
                report::ShowError(report::IDS_INPUT_CHANGED);
            else
                report::ShowErrorText(failure);
        }
    } catch (const MappedFileChanged&) {
        // The input (or the mapped output) was shortened by another program.
        outputHandle.Close();
        report::ShowError(report::IDS_INPUT_CHANGED);
    } catch (const report::RunStopped&) {
        outputHandle.Close();
        ReleaseInput();
        throw;
    }
    // In fast mode the writing has released the input already.
    ReleaseInput();
}

bool SortTool::BuildLineTable() {
    report::WaitCursor wait;
    report::ProgressWindow progress;
    progress.Open();
    const std::uint32_t size = inputSize;
    const int coarse = coarseProgress;
    progress.SetTotal(coarse ? size >> 10 : size);
    if (!lineTable.Create(LineTable::kInitialCapacity)) return false;

    const unsigned char* const text = inputView;
    const std::uint32_t column = keyColumn;
    // A read past the end of an input that was shortened meanwhile comes
    // back here and leaves as MappedFileChanged.
    FaultGuard guard;
    guard.Protect(text, size);
    if (!VELTA_GUARD_ARM(guard)) throw MappedFileChanged{};
    // A line feed that is the input's last byte ends the last line, below.
    const unsigned char* const scanEnd = text + size - 1;
    // UTF-8's byte order mark belongs to the file, not to the first line:
    // the key column counts from the byte after it.
    markLength = static_cast<std::uint32_t>(codePage.MarkLength(text, size));
    std::uint32_t start = markLength;
    // The next multiple of 1000 after the last line feed that reached or
    // passed one: a line feed before it cannot move the counter, so the test
    // per line is one comparison.
    std::uint32_t nextMark = 0;
    // Where the counter last moved or the reporter last heard from us.
    std::uint32_t lastSignal = 0;
    for (const unsigned char* p = text;;) {
        // A long stretch without a line feed is searched in pieces.
        const unsigned char* const limit =
            scanEnd - p > std::ptrdiff_t{kKeepAliveBytes} ? p + kKeepAliveBytes : scanEnd;
        const void* found = std::memchr(p, kLineFeed, static_cast<std::size_t>(limit - p));
        if (!found) {
            if (limit == scanEnd) break;
            report::KeepAlive();
            lastSignal = static_cast<std::uint32_t>(limit - text);
            p = limit;
            continue;
        }
        const auto lf = static_cast<const unsigned char*>(found);
        const auto i = static_cast<std::uint32_t>(lf - text);
        if (!lineTable.AddLine(start, i - start + 1, column)) return false;
        if (i >= nextMark) {
            // Also after a line longer than the step, which passes marks
            // without a line feed on them.
            const std::uint32_t step = i / kProgressStep;
            if (i == step * kProgressStep) {
                progress.SetCurrent(coarse ? i >> 10 : i);
                lastSignal = i;
            } else if (i - lastSignal >= kKeepAliveBytes) {
                report::KeepAlive();
                lastSignal = i;
            }
            nextMark = (step + 1) * kProgressStep;
        }
        start = i + 1;
        p = lf + 1;
    }
    // The last line; a final end-of-file mark belongs to no line.
    std::uint32_t lastLength = size - start;
    if (text[size - 1] == kEndOfFile) --lastLength;
    if (!lineTable.AddLine(start, lastLength, column)) return false;

    compareBase = inputView;
    compareSize = inputSize;
    return true;
}

void SortTool::SortLines() {
    report::WaitCursor wait;
    report::ProgressWindow progress;
    progress.Open();
    progress.SetTitle(report::IDS_SORTING);
    compare = descending == 1 ? CompareDescending : CompareAscending;

    // Above one chunk the ordering runs in two phases, shown by a second caption.
    class Captions : public OrderObserver {
    public:
        Captions(report::ProgressWindow& window, std::uint32_t count) : window_(window), count_(count) {}
        void ChunksDone() override {
            if (count_ > kSortChunk) window_.SetTitle(report::IDS_SORTING2);
        }

    private:
        report::ProgressWindow& window_;
        std::uint32_t count_;
    } captions(progress, lineTable.count);

    OrderLines(lineTable.items, lineTable.count, keyColumn, compare, captions);
}

void SortTool::WriteSorted(const std::string& outputName) {
    report::WaitCursor wait;
    MappedOutput output;
    if (fastMode == 1 && !output.MapFile(outputName, inputSize)) fastMode = 0;
    // A file that cannot be created makes the first write fall short.
    if (fastMode == 0)
        outputHandle = File::Open(outputName, Access::Write, Creation::CreateAlways, Hint::Sequential);
    AtPhase(ToolPhase::SortWriting);

    const std::uint32_t count = lineTable.count;
    const int coarse = coarseProgress;
    report::ProgressWindow progress;
    progress.Open();
    progress.SetTitle(fastMode ? report::IDS_WRITING : report::IDS_SLOW_WRITING);
    progress.SetTotal(coarse ? count / 10 : count);

    const LineEntry* const items = lineTable.items;
    const unsigned char* const text = inputView;
    const bool filter = unique == 1;
    // Reads of the input and writes of the mapped output that fault (one of
    // them was shortened by another program) come back here. The count
    // written so far is not known then, so a mapped output is left empty.
    FaultGuard guard;
    guard.Protect(text, inputSize);
    if (fastMode) guard.Protect(output.view, output.mappedSize);
    if (!VELTA_GUARD_ARM(guard)) {
        if (fastMode) {
            output.written = 0;
            try {
                output.Finish();
            } catch (const DiskFull&) {
            }
        }
        throw MappedFileChanged{};
    }
    // The filter compares with the last line written, in the mapped input.
    const unsigned char* lastCopy = nullptr;
    std::uint32_t lastLength = 0;
    std::uint32_t slowWritten = 0;
    std::uint32_t nextMark = 0;
    std::uint64_t quietBytes = 0;  // bytes handled since the counter last moved
    if (markLength != 0) {
        if (fastMode) {
            output.AppendBytes(text, markLength);  // the view holds the input's size
        } else {
            std::size_t n = 0;
            outputHandle.Write(text, markLength, n);
            if (n < markLength) throw DiskFull{};
            slowWritten += markLength;
        }
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i + kPrefetchAhead < count) __builtin_prefetch(text + items[i + kPrefetchAhead].offset);
        const LineEntry& e = items[i];
        const unsigned char* const line = text + e.offset;
        // Every byte counts, a zero byte too.
        const bool repeat = filter && e.length == lastLength &&
                            std::memcmp(lastCopy, line, lastLength) == 0;
        if (!repeat) {
            std::uint32_t countWritten = 0;
            std::uint32_t wanted = e.length;
            if (fastMode) {
                output.AppendLine(line, e.length, countWritten);
            } else {
                // The bytes of fast mode: a line without a line feed gets a
                // carriage return and line feed unless it completes an output
                // as long as the input.
                const bool lineEnd = line[e.length - 1] != kLineFeed &&
                                     std::uint64_t{slowWritten} + e.length < inputSize;
                const platform::WritePiece pieces[] = {{line, e.length}, {kLineEnd, 2}};
                wanted += lineEnd ? 2 : 0;
                std::size_t n = 0;
                outputHandle.WriteGather(pieces, lineEnd ? 2 : 1, n);
                countWritten = static_cast<std::uint32_t>(n);
                slowWritten += countWritten;
            }
            if (countWritten < wanted) throw DiskFull{};
            if (filter) {
                lastCopy = line;
                lastLength = e.length;
            }
        }
        if (i == nextMark) {
            progress.SetCurrent(coarse ? i / 10 : i);
            nextMark += kProgressStep;
            quietBytes = 0;
        } else if ((quietBytes += e.length) >= kKeepAliveBytes) {
            // Long lines: a thousand of them take long between two counts.
            quietBytes = 0;
            report::KeepAlive();
        }
    }

    guard.Disarm();

    if (fastMode) {
        progress.SetCurrent(coarse ? count / 10 : count);
        ReleaseInput();
        progress.SetTitle(report::IDS_FLUSHING);
        output.Finish();
    } else {
        outputHandle.Flush();
        outputHandle.Close();
    }
}

}  // namespace velta::tools
