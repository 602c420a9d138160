#include "tools/sort.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "report/reporter.h"
#include "report/strings.h"
#include "tools/guard.h"
#include "tools/registry.h"
#include "tools/sort_external.h"
#include "tools/workers.h"

namespace velta::tools {

namespace {

// A writer of the piece at `at` leaves off when its batch is stopped: at once
// at a stop of the run, and after a short write at `shortAt` only when the
// piece lies past it (those before it are written, so that the output holds
// the lines before the cut).
bool LeavesOff(std::uint64_t at, std::uint64_t shortAt) { return shortAt == UINT64_MAX || at >= shortAt; }

// The longest stretch of input the reading and the writing go through
// without a sign of life to the reporter (a counter change or a KeepAlive).
constexpr std::uint32_t kKeepAliveBytes = 1u << 22;
// How far ahead the writing touches the lines it is about to copy.
constexpr std::uint32_t kPrefetchAhead = 32;
// How often a job of the parallel writing asks whether its batch is being
// stopped, in lines.
constexpr std::uint32_t kJobStopLines = 4096;

}  // namespace

SortTool::SortTool() = default;

SortTool::~SortTool() { ReleaseInput(); }

bool SortTool::MapInput(const std::string& name) {
    ReleaseInput();
    // Random access: the writing visits the lines in sorted order. Sizes and
    // offsets are 32-bit, and the output's mapping takes the input's size + 2:
    // a larger input is refused whole, never sorted in part.
    if (!InputMapped(platform::MapWholeFile(name, Hint::Random, kMaxInputSize, inputHandle, inputMapping), name))
        return false;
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

unsigned SortTool::Threads() const { return runThreads != 0 ? runThreads : ThreadCount(); }

void SortTool::RunTool(const std::string& outputName, const std::string& inputName) {
    report::WaitCursor wait;
    // An input whose sort does not fit in memory is sorted by runs; so is
    // one whose line table or ordering cannot have the memory after all.
    const SortPlan plan = PlanSort(inputName);
    runThreads = plan.threads;
    // The next run measures again.
    struct ForgetThreads {
        unsigned& count;
        ~ForgetThreads() { count = 0; }
    } forget{runThreads};
    if (plan.external || !SortInMemory(outputName, inputName)) {
        lineTable.Release();
        SortExternally(*this, outputName, inputName);
    }
}

bool SortTool::SortInMemory(const std::string& outputName, const std::string& inputName) {
    if (!MapInput(inputName)) return true;
    AtPhase(ToolPhase::SortMapped);
    fastMode = 1;
    try {
        // Nothing is written before the ordering is done: memory that runs
        // out until then sends the sort to runs, unreported.
        bool ordered = false;
        try {
            ordered = BuildLineTable(LineTable::OnFailure::Quiet);
            if (ordered) SortLines();
        } catch (const std::bad_alloc&) {
            ordered = false;
        }
        if (!ordered) {
            ReleaseInput();
            return false;
        }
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
                report::ShowErrorText(ChangedFileText(inputName));
            else
                report::ShowErrorText(failure);
        }
    } catch (const MappedFileChanged&) {
        // The input (or the mapped output) was shortened by another program.
        outputHandle.Close();
        report::ShowErrorText(ChangedFileText(inputName));
    } catch (const report::RunStopped&) {
        outputHandle.Close();
        ReleaseInput();
        throw;
    }
    // In fast mode the writing has released the input already.
    ReleaseInput();
    return true;
}

bool SortTool::BuildLineTable() { return BuildLineTable(LineTable::OnFailure::Report); }

bool SortTool::BuildLineTable(LineTable::OnFailure onFailure) {
    report::WaitCursor wait;
    report::ProgressWindow progress;
    progress.Open();
    const std::uint32_t size = inputSize;
    const int coarse = coarseProgress;
    progress.SetTotal(coarse ? size >> 10 : size, coarse ? report::CountUnit::Kilobytes : report::CountUnit::Bytes);
    if (const unsigned threads = Threads();
        threads > 1 && PieceCount(size, Grain().bytes, threads) > 1) {
        Workers workers(threads);
        return BuildLineTableParallel(workers, progress, onFailure);
    }
    if (!lineTable.Create(LineTable::kInitialCapacity, onFailure)) return false;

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

bool SortTool::BuildLineTableParallel(Workers& workers, report::ProgressWindow& progress,
                                      LineTable::OnFailure onFailure) {
    const unsigned char* const text = inputView;
    const std::uint32_t size = inputSize;
    const std::uint32_t column = keyColumn;
    const int coarse = coarseProgress;
    const std::size_t pieces = PieceCount(size, Grain().bytes, workers.Count());
    // Piece p holds the lines that start in [cut(p), cut(p + 1)): a cut lies
    // after a line feed, at the line start at or after an even share of the
    // input. A line feed that is the input's last byte ends the last line,
    // which is added at the end as by the one-thread scan.
    const unsigned char* const scanEnd = text + size - 1;
    // UTF-8's byte order mark belongs to the file, not to the first line.
    RunGuarded(text, size, [&] { markLength = static_cast<std::uint32_t>(codePage.MarkLength(text, size)); });
    auto cut = [&](std::size_t p) {
        if (p == 0) return markLength;
        return static_cast<std::uint32_t>(LineStartAtOrAfter(text, size, std::uint64_t{size} * p / pieces));
    };
    // What each piece found: where it lies, its lines, the start of the line
    // after its last line feed, the last counter value it passed.
    struct Piece {
        std::uint32_t begin = 0, end = 0;
        std::uint32_t lines = 0;
        std::uint32_t next = 0;
        std::int64_t mark = -1;
        std::atomic<bool> done{false};
    };
    std::vector<Piece> found(pieces);
    std::atomic<bool> endMark{false};
    auto guarded = [&](auto body) { RunGuarded(text, size, body); };
    // Every line feed of [begin, end) that ends a line, in order; a job left
    // off at a stop leaves by JobLeftOff.
    auto forEachLineFeed = [&](std::uint32_t begin, std::uint32_t end, auto onLineFeed) {
        const unsigned char* p = text + begin;
        const unsigned char* const limit = std::min(text + end, scanEnd);
        for (std::uint32_t n = 1; p < limit; ++n) {
            const std::size_t rest = static_cast<std::size_t>(limit - p);
            const void* lf = std::memchr(p, kLineFeed, std::min<std::size_t>(rest, kKeepAliveBytes));
            if (n % kJobStopLines == 0 && JobsStopping()) throw JobLeftOff{};
            if (!lf) {
                if (rest <= kKeepAliveBytes) break;
                p += kKeepAliveBytes;
                continue;
            }
            const auto at = static_cast<const unsigned char*>(lf);
            onLineFeed(static_cast<std::uint32_t>(at - text));
            p = at + 1;
        }
    };
    workers.Run(
        pieces,
        [&](std::size_t p) {
            guarded([&] {
                Piece& piece = found[p];
                piece.begin = cut(p);
                piece.end = cut(p + 1);
                piece.next = piece.begin;
                std::uint32_t lines = 0;
                forEachLineFeed(piece.begin, piece.end, [&](std::uint32_t i) {
                    ++lines;
                    piece.next = i + 1;
                });
                piece.lines = lines;
                if (p == pieces - 1) endMark.store(text[size - 1] == kEndOfFile);
            });
        },
        [] { report::KeepAlive(); });

    std::uint64_t lines = 0;
    std::uint32_t lastStart = markLength;
    for (const Piece& piece : found) {
        lines += piece.lines;
        if (piece.lines != 0) lastStart = piece.next;
    }
    std::uint32_t lastLength = size - lastStart;
    if (endMark.load()) --lastLength;
    const std::uint64_t total = lines + (lastLength != 0 ? 1 : 0);
    const std::uint64_t capacity = LineTable::CapacityFor(total);
    if (capacity > UINT32_MAX || !lineTable.Create(static_cast<std::uint32_t>(capacity), onFailure)) {
        if (capacity > UINT32_MAX && onFailure == LineTable::OnFailure::Report) report::ShowError(report::IDS_NO_MEMORY);
        return false;
    }
    std::vector<std::uint32_t> first(pieces);
    for (std::size_t p = 0, n = 0; p < pieces; ++p) {
        first[p] = static_cast<std::uint32_t>(n);
        n += found[p].lines;
    }

    // The counter shows the last mark of the pieces done so far in input
    // order: a value the one-thread scan shows, and never one lower.
    std::size_t shownUpTo = 0;
    std::int64_t shown = -1;
    auto showDone = [&] {
        std::int64_t mark = shown;
        while (shownUpTo < pieces && found[shownUpTo].done.load(std::memory_order_acquire)) {
            if (found[shownUpTo].mark > mark) mark = found[shownUpTo].mark;
            ++shownUpTo;
        }
        if (mark > shown) {
            shown = mark;
            const auto i = static_cast<std::uint32_t>(mark);
            progress.SetCurrent(coarse ? i >> 10 : i);
        } else {
            report::KeepAlive();
        }
    };
    LineEntry* const items = lineTable.items;
    workers.Run(
        pieces,
        [&](std::size_t p) {
            guarded([&] {
                Piece& piece = found[p];
                LineEntry* out = items + first[p];
                std::uint32_t start = piece.begin;
                std::int64_t mark = -1;
                forEachLineFeed(piece.begin, piece.end, [&](std::uint32_t i) {
                    *out++ = MakeEntry(start, i - start + 1, column);
                    if (i % kProgressStep == 0) mark = i;
                    start = i + 1;
                });
                piece.mark = mark;
            });
            found[p].done.store(true, std::memory_order_release);
        },
        showDone);
    showDone();
    lineTable.count = static_cast<std::uint32_t>(lines);
    if (!lineTable.AddLine(lastStart, lastLength, column)) return false;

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

    std::optional<Workers> workers;
    if (const unsigned threads = Threads(); threads > 1 && lineTable.count >= 2 * Grain().lines)
        workers.emplace(threads);
    OrderLines(lineTable.items, lineTable.count, keyColumn, markLength, compare, captions,
               workers ? &*workers : nullptr);
}

void SortTool::BeginWriting(const std::string& outputName, MappedOutput& output, bool keepView,
                            report::ProgressWindow& progress) {
    if (fastMode == 1 && !output.MapFile(outputName, inputSize)) fastMode = 0;
    if (fastMode == 1 && !keepView) {
        output.mapping.Unmap();
        output.view = nullptr;
        outputHandle = std::move(output.file);
    }
    // A file that cannot be created makes the first write fall short.
    if (fastMode == 0)
        outputHandle = File::Open(outputName, Access::Write, Creation::CreateAlways, Hint::Sequential);
    AtPhase(ToolPhase::SortWriting);
    const std::uint32_t count = lineTable.count;
    progress.Open();
    progress.SetTitle(fastMode ? report::IDS_WRITING : report::IDS_SLOW_WRITING);
    progress.SetTotal(coarseProgress ? count / 10 : count,
                      coarseProgress ? report::CountUnit::TensOfLines : report::CountUnit::Lines);
}

void SortTool::WriteSorted(const std::string& outputName) {
    report::WaitCursor wait;
    if (const unsigned threads = Threads();
        threads > 1 && PieceCount(lineTable.count, Grain().lines, threads) > 1) {
        Workers workers(threads);
        WriteSortedParallel(outputName, workers);
        return;
    }
    MappedOutput output;
    report::ProgressWindow progress;
    BeginWriting(outputName, output, true, progress);
    const std::uint32_t count = lineTable.count;
    const int coarse = coarseProgress;

    const LineEntry* const items = lineTable.items;
    const unsigned char* const text = inputView;
    const bool filter = unique == 1;
    // Reads of the input and writes of the mapped output that fault (one of
    // them was shortened by another program) come back here. The count
    // written so far is not known then, so a mapped output is left empty.
    // A line of the table that ends without a line feed before the input's
    // end, or lines that no longer fit in the view, tell that the input was
    // written over meanwhile: the same way out.
    const auto changed = [&] {
        if (fastMode) {
            output.written = 0;
            try {
                output.Finish();
            } catch (const DiskFull&) {
            }
        }
        throw MappedFileChanged{};
    };
    FaultGuard guard;
    guard.Protect(text, inputSize);
    if (fastMode) guard.Protect(output.view, output.mappedSize);
    if (!VELTA_GUARD_ARM(guard)) changed();
    // The filter compares with the last line written, in the mapped input.
    const unsigned char* lastCopy = nullptr;
    std::uint32_t lastLength = 0;
    std::uint32_t slowWritten = 0;
    std::uint32_t nextMark = 0;
    std::uint64_t quietBytes = 0;  // bytes handled since the counter last moved
    if (markLength != 0) {
        if (fastMode) {
            if (!output.AppendBytes(text, markLength)) changed();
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
            if (line[e.length - 1] != kLineFeed && std::uint64_t{e.offset} + e.length + 1 < inputSize) changed();
            std::uint32_t countWritten = 0;
            std::uint32_t wanted = e.length;
            if (fastMode) {
                if (!output.AppendLine(line, e.length, countWritten)) changed();
            } else {
                // The bytes of fast mode: a line without a line feed gets a
                // carriage return and line feed unless it completes an output
                // as long as the input.
                const bool lineEnd = line[e.length - 1] != kLineFeed &&
                                     WantsLineEnd(std::uint64_t{slowWritten} + e.length, inputSize);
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

// The writing by the workers. Each takes a piece of the table and writes
// its lines at their place in the output, which follows from the lengths of
// the lines before them: the lines are gathered in a buffer of the worker's
// and handed to the kernel at their offset. A mapped output would cost a
// page fault and the zeroing of a page of the page cache for every page
// written; a write fills the pages whole.
void SortTool::WriteSortedParallel(const std::string& outputName, Workers& workers) {
    const std::uint32_t count = lineTable.count;
    const std::uint32_t size = inputSize;
    const int coarse = coarseProgress;
    // The output is made as for the mapped writing, its blocks reserved, so
    // that a full disk shows up here; its view is not needed. Where it
    // cannot be made, the lines are written as they come, in slow mode.
    MappedOutput mapped;
    report::ProgressWindow progress;
    BeginWriting(outputName, mapped, false, progress);

    const LineEntry* const items = lineTable.items;
    const unsigned char* const text = inputView;
    const bool filter = unique == 1;
    const std::size_t pieces = PieceCount(count, Grain().lines, workers.Count());
    auto slice = [&](std::size_t p) { return static_cast<std::uint32_t>(std::uint64_t{count} * p / pieces); };
    auto guarded = [&](auto body) { RunGuarded(text, size, body); };

    // First the bytes of each piece: a line that repeats the one before it
    // (UNIQ) is left out, and the equality of two neighbours is the same as
    // with the line written last, since a left-out line equals that one.
    // The line without a line feed is the input's last line, which ends at
    // the input's end or before a final end-of-file mark.
    struct Piece {
        std::uint64_t bytes = 0;
        std::int64_t open = -1;     // the line without a line feed, if it is here
        std::uint64_t before = 0;   // the bytes of the piece before it
        std::uint64_t at = 0;       // where the piece's bytes go
        std::atomic<bool> done{false};
    };
    std::vector<Piece> found(pieces);
    std::vector<unsigned char> repeat(filter ? count : 0);
    auto idle = [] { report::KeepAlive(); };
    std::uint64_t total = 0;
    std::atomic<std::uint64_t> shortAt{UINT64_MAX};
    // Why the write that fell short failed, as the worker's thread saw it.
    std::atomic<int> cause{static_cast<int>(platform::WriteFailure::None)};
    File& output = outputHandle;
    try {
        if (markLength != 0) {
            std::size_t n = 0;
            if (!output.WriteAt(text, markLength, 0, n)) throw DiskFull{};
        }
        workers.Run(
            pieces,
            [&](std::size_t p) {
                guarded([&] {
                    Piece& piece = found[p];
                    std::uint64_t bytes = 0;
                    for (std::uint32_t i = slice(p); i < slice(p + 1); ++i) {
                        if (i % kJobStopLines == 0 && JobsStopping()) return;
                        const LineEntry& e = items[i];
                        if (filter && i > 0) {
                            const LineEntry& b = items[i - 1];
                            if (e.length == b.length && std::memcmp(text + e.offset, text + b.offset, e.length) == 0) {
                                repeat[i] = 1;
                                continue;
                            }
                        }
                        const std::uint64_t end = std::uint64_t{e.offset} + e.length;
                        if (text[end - 1] != kLineFeed) {
                            // Only the input's last line ends without one,
                            // unless the input was written over meanwhile.
                            if (end + 1 < size) throw MappedFileChanged{};
                            piece.open = i;
                            piece.before = bytes;
                        }
                        bytes += e.length;
                    }
                    piece.bytes = bytes;
                });
            },
            idle);

        // A line without a line feed gets a carriage return and line feed when
        // they still leave the output shorter than the input's size + 2. The
        // output begins with the input's byte order mark, if it has one.
        total = markLength;
        std::int64_t open = -1;
        bool lineEnd = false;
        for (Piece& piece : found) {
            piece.at = total;
            if (piece.open >= 0) {
                open = piece.open;
                const std::uint64_t after = total + piece.before + items[open].length;
                lineEnd = WantsLineEnd(after, size);
                if (lineEnd) total += 2;
            }
            total += piece.bytes;
        }

        // Then the workers write. A write that falls short leaves the output cut
        // at the first byte that did not reach it, so that it holds the lines
        // before it, as one writer's output would.
        std::size_t shownUpTo = 0;
        std::int64_t shown = -1;
        auto showDone = [&] {
            while (shownUpTo < pieces && found[shownUpTo].done.load(std::memory_order_acquire)) ++shownUpTo;
            const std::uint32_t lines = shownUpTo == 0 ? 0 : slice(shownUpTo);
            const std::int64_t mark = lines == 0 ? -1 : (std::int64_t{lines} - 1) / kProgressStep * kProgressStep;
            if (mark > shown) {
                shown = mark;
                const auto i = static_cast<std::uint32_t>(mark);
                progress.SetCurrent(coarse ? i / 10 : i);
            } else {
                report::KeepAlive();
            }
        };
        workers.Run(
            pieces,
            [&](std::size_t p) {
                const std::size_t kBuffer = static_cast<std::size_t>(
                    std::clamp<std::uint64_t>(found[p].bytes + 2, 4096, std::uint64_t{1} << 20));
                const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBuffer]);
                // A piece left off at a stop is not written whole.
                bool whole = true;
                unsigned char* const buf = buffer.get();
                guarded([&] {
                    std::uint64_t at = found[p].at;
                    std::size_t fill = 0;
                    auto put = [&](const unsigned char* data, std::size_t n) {
                        std::size_t written = 0;
                        const bool ok = output.WriteAt(data, n, at, written);
                        at += written;
                        if (!ok) {
                            int none = static_cast<int>(platform::WriteFailure::None);
                            cause.compare_exchange_strong(none, static_cast<int>(platform::LastWriteFailure()));
                            std::uint64_t seen = shortAt.load();
                            while (at < seen && !shortAt.compare_exchange_weak(seen, at)) {
                            }
                            throw DiskFull{};
                        }
                    };
                    auto flush = [&] {
                        if (fill != 0) put(buf, fill);
                        fill = 0;
                    };
                    for (std::uint32_t i = slice(p); i < slice(p + 1); ++i) {
                        // At a stop the pieces leave off; after a short write
                        // those before it go on, so that the output is cut
                        // after the lines before it, not in a hole.
                        if (i % kJobStopLines == 0 && JobsStopping() && LeavesOff(found[p].at, shortAt.load())) {
                            whole = false;
                            return;
                        }
                        if (filter && repeat[i]) continue;
                        const LineEntry& e = items[i];
                        const unsigned char* const line = text + e.offset;
                        if (e.length > kBuffer / 2) {
                            flush();
                            put(line, e.length);
                        } else {
                            if (fill + e.length + 2 > kBuffer) flush();
                            std::memcpy(buf + fill, line, e.length);
                            fill += e.length;
                        }
                        if (static_cast<std::int64_t>(i) == open && lineEnd) {
                            if (fill + 2 > kBuffer) flush();
                            std::memcpy(buf + fill, kLineEnd, 2);
                            fill += 2;
                        }
                    }
                    flush();
                });
                if (whole) found[p].done.store(true, std::memory_order_release);
            },
            showDone);
    } catch (const DiskFull&) {
        const std::uint64_t cut = shortAt.load();
        if (cut != UINT64_MAX && output.Seek(static_cast<std::int64_t>(cut), platform::SeekFrom::Begin)) output.SetEnd();
        // A file that could not be opened has its cause on this thread already.
        if (const auto seen = static_cast<platform::WriteFailure>(cause.load()); seen != platform::WriteFailure::None)
            platform::RecordWriteFailure(seen);
        throw;
    } catch (const MappedFileChanged&) {
        // The input was shortened under a worker. As with a mapped output,
        // what was written cannot be vouched for in fast mode: the output is
        // left empty; in slow mode it keeps the pieces written whole before
        // the first that was not.
        std::uint64_t cut = 0;
        if (!fastMode) {
            std::size_t whole = 0;
            while (whole < pieces && found[whole].done.load()) ++whole;
            cut = whole < pieces ? found[whole].at : total;
        }
        if (output.Seek(static_cast<std::int64_t>(cut), platform::SeekFrom::Begin)) output.SetEnd();
        throw;
    }

    if (fastMode) {
        progress.SetCurrent(coarse ? count / 10 : count);
        ReleaseInput();
        progress.SetTitle(report::IDS_FLUSHING);
        // The reservation beyond the bytes written is given back.
        if (!output.Seek(static_cast<std::int64_t>(total), platform::SeekFrom::Begin) || !output.SetEnd())
            throw DiskFull{};
    }
    output.Flush();
    output.Close();
}

}  // namespace velta::tools
