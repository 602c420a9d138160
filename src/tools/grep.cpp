#include "tools/grep.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "tools/grep_lines.h"
#include "tools/grep_search.h"
#include "tools/guard.h"
#include "tools/registry.h"
#include "tools/workers.h"

namespace velta::tools {

namespace {

constexpr std::size_t kKeepAliveMarks = kKeepAliveBytes / kProgressStep;

// Raised when the input was shortened by another program while it was
// mapped, so that its pages past the new end could not be read.
struct InputChanged {};

// The bytes of a piece of the scan by `threads` workers: a few megabytes, a
// few pieces per thread in a window, so that the lists of selected lines
// stay small next to the input.
std::size_t PieceBytes(std::size_t size, std::size_t threads) {
    const std::size_t grain = Grain().bytes;
    return std::clamp<std::size_t>(size / (threads * 8), grain, std::max(grain, std::size_t{4} << 20));
}

// The one-thread scan's sink: the selected lines, written as the counter
// passes them (`upTo(end)` once the lines before `end` are handled).
template <class UpTo>
struct WrittenAsCounted {
    SelectedLines& lines;
    UpTo& upTo;
    void Begin(std::size_t begin) { lines.Begin(begin); }
    void Matched(std::size_t start, std::size_t end) {
        lines.Matched(start, end);
        upTo(end);
    }
    void End(std::size_t end) {
        lines.End(end);
        upTo(end);
    }
};

}  // namespace

GrepTool::GrepTool() = default;
GrepTool::~GrepTool() { ReleaseInput(); }

bool GrepTool::MapInput(const std::string& name) {
    ReleaseInput();
    // Any size the address space can map: a larger input is reported as out
    // of memory, never scanned in part.
    if (!InputMapped(platform::MapWholeFile(name, Hint::Sequential, UINT64_MAX, inputHandle_, inputView_), name))
        return false;
    inputSize_ = inputView_.Size();
    return true;
}

void GrepTool::ReleaseInput() {
    inputView_.Unmap();
    inputHandle_.Close();
    inputSize_ = 0;
}

void GrepTool::RunTool(const std::string& outputName, const std::string& inputName) {
    report::WaitCursor wait;
    if (!MapInput(inputName)) return;
    AtPhase(ToolPhase::GrepMapped);
    try {
        WriteSelectedLines(outputName);
    } catch (const DiskFull&) {
        // The kernel writes straight from the view: an input shortened
        // meanwhile makes the write fall short too.
        std::uint64_t now = 0;
        bool shrank = inputHandle_.Size(now) && now < inputSize_;
        if (shrank)
            report::ShowErrorText(ChangedFileText(inputName));
        else
            report::ShowErrorText(WriteFailureText(outputName));
        outputHandle_.Close();  // without the flush
    } catch (const InputChanged&) {
        report::ShowErrorText(ChangedFileText(inputName));
        outputHandle_.Close();  // without the flush
    } catch (const MappedFileChanged&) {
        // The same, found by a worker.
        report::ShowErrorText(ChangedFileText(inputName));
        outputHandle_.Close();  // without the flush
    } catch (const report::RunStopped&) {
        outputHandle_.Close();
        ReleaseInput();
        throw;
    }
    ReleaseInput();
}

void GrepTool::WriteSelectedLines(const std::string& outputName) {
    report::ProgressWindow progress;
    progress.Open();
    progress.SetTitle(report::IDS_GREPPING);
    progress.SetTotal(coarseProgress ? inputSize_ >> 10 : inputSize_,
                      coarseProgress ? report::CountUnit::Kilobytes : report::CountUnit::Bytes);

    // A file that cannot be created makes the first write fall short.
    outputHandle_ = File::Open(outputName, Access::Write, Creation::CreateAlways, Hint::Sequential);
    Scan(progress);
    outputHandle_.Flush();
    outputHandle_.Close();
}

void GrepTool::Scan(report::ProgressWindow& progress) {
    const PatternMatcher matcher(pattern, codePage, headOnly != 0, ignoreCase != 0);
    patternLength_ = matcher.PatternLength();
    matchedLines_ = 0;
    // UTF-8's byte order mark belongs to the file: the output begins with it,
    // and the lines (their offsets too) are those after it.
    std::size_t mark = 0;
    RunGuarded(inputView_.Data(), inputSize_, [&] { mark = codePage.MarkLength(inputView_.Data(), inputSize_); });
    const unsigned char* const text = inputView_.Data() + mark;
    const std::size_t size = inputSize_ - mark;
    // One searcher for the whole input, whichever scan walks it.
    const LineSearcher searcher(matcher, text, size);
    // As many workers as the memory left beside the mapped input holds.
    if (const unsigned threads = ThreadsWithin(platform::AvailableMemory(), kWorkerScratch);
        threads > 1 && PieceCount(inputSize_, Grain().bytes, threads) > 1) {
        // No more threads than pieces: starting the others costs more than
        // a small input's scan.
        const std::size_t pieceBytes = PieceBytes(inputSize_, threads);
        const std::size_t pieces = (inputSize_ + pieceBytes - 1) / pieceBytes;
        Workers workers(static_cast<unsigned>(std::min<std::size_t>(threads, pieces)));
        ScanParallel(progress, searcher, workers, mark);
        return;
    }

    SelectedLines lines(text, invert != 0, outputHandle_);
    lines.Add(text - mark, text);

    // Progress: a line feed at an offset that is a multiple of 1000 (not the
    // input's last byte), once the lines up to it are handled. The offsets
    // are visited in steps, so the search itself never looks at them.
    std::size_t nextMark = 0;
    // Marks still to pass without a line feed before the reporter hears
    // from us.
    std::size_t quietMarks = kKeepAliveMarks;
    auto progressUpTo = [&](std::size_t end) {
        for (; nextMark < end; nextMark += kProgressStep) {
            if (text[nextMark] != kLineFeed || nextMark == size - 1) {
                if (--quietMarks == 0) {
                    quietMarks = kKeepAliveMarks;
                    report::KeepAlive();
                }
                continue;
            }
            lines.WriteBefore(text + nextMark + 1);
            const std::uint64_t offset = nextMark;
            progress.SetCurrent(coarseProgress ? offset >> 10 : offset);
            quietMarks = kKeepAliveMarks;
        }
    };
    WrittenAsCounted<decltype(progressUpTo)> sink{lines, progressUpTo};

    // Reads of the view that fault (the input was shortened) come back here
    // and leave the scan as InputChanged. Nothing below constructs an object
    // that needs its destructor.
    FaultGuard guard;
    guard.Protect(inputView_.Data(), inputSize_);
    if (!VELTA_GUARD_ARM(guard)) throw InputChanged{};
    searcher.Search(0, size, sink, kKeepAliveBytes);
    lines.WriteAll();
    guard.Disarm();
    matchedLines_ = lines.MatchedLines();
}

// The scan by workers. The input is taken a window at a time; a window is
// cut into pieces at line starts, and each worker searches a piece into a
// sink of its own. The calling thread then writes the pieces' lines in input
// order, straight from the mapped input: the kernel takes the writes of one
// file one at a time anyway, and workers writing at once only wait for each
// other. The counter shows the last mark of the pieces written so far, so it
// moves only over lines already in the output.
void GrepTool::ScanParallel(report::ProgressWindow& progress, const LineSearcher& searcher,
                            Workers& workers, std::size_t mark) {
    if (mark != 0) {
        std::size_t n = 0;
        if (!outputHandle_.Write(inputView_.Data(), mark, n)) throw DiskFull{};
    }
    const unsigned char* const text = inputView_.Data() + mark;
    const std::size_t size = inputSize_ - mark;
    if (size == 0) return;
    const bool inverted = invert != 0;
    const int coarse = coarseProgress;
    const std::size_t threads = workers.Count();
    const std::size_t pieceBytes = PieceBytes(size, threads);
    const std::size_t perWindow = threads * 2;
    struct Piece {
        std::size_t begin = 0, end = 0;
        SelectedLines lines;
        std::int64_t mark = -1;  // the last counter value of the piece
    };
    auto guarded = [&](auto body) { RunGuarded(text, size, body); };
    std::int64_t shown = -1;
    for (std::size_t windowStart = 0; windowStart < size;) {
        const std::size_t windowEnd = size - windowStart > pieceBytes * perWindow ? windowStart + pieceBytes * perWindow : size;
        const std::size_t pieces = (windowEnd - windowStart + pieceBytes - 1) / pieceBytes;
        std::vector<Piece> found;
        found.reserve(pieces);
        for (std::size_t p = 0; p < pieces; ++p) found.push_back({0, 0, SelectedLines(text, inverted), -1});
        auto nominal = [&](std::size_t p) { return p == pieces ? windowEnd : windowStart + p * pieceBytes; };
        workers.Run(
            pieces,
            [&](std::size_t p) {
                Piece& piece = found[p];
                // Room for the runs before the guarded part, which must not
                // make objects of its own.
                piece.lines.Reserve(64);
                guarded([&] {
                    const std::size_t begin = p == 0 ? windowStart : LineStartAtOrAfter(text, size, nominal(p));
                    const std::size_t end = LineStartAtOrAfter(text, size, nominal(p + 1));
                    piece.begin = begin;
                    piece.end = std::max(begin, end);
                    searcher.Search(piece.begin, piece.end, piece.lines);
                    // Copied here, in parallel, so that the calling thread
                    // writes the piece at once.
                    piece.lines.CopyShortRuns();
                    // The counter's marks: line feeds at multiples of 1000,
                    // not the input's last byte.
                    for (std::size_t m = (piece.begin + kProgressStep - 1) / kProgressStep * kProgressStep;
                         m < piece.end; m += kProgressStep)
                        if (text[m] == kLineFeed && m != size - 1) piece.mark = static_cast<std::int64_t>(m);
                });
            },
            [] { report::KeepAlive(); });

        // A gathered write is short: the reporter hears from us after each
        // piece and after every kKeepAliveBytes written.
        for (Piece& piece : found) {
            piece.lines.WriteTo(outputHandle_);
            matchedLines_ += piece.lines.MatchedLines();
            if (piece.mark > shown) {
                shown = piece.mark;
                const auto offset = static_cast<std::uint64_t>(shown);
                progress.SetCurrent(coarse ? offset >> 10 : offset);
            } else {
                report::KeepAlive();
            }
        }
        // The window's last piece ends at a line start at or after its end.
        const std::size_t next = found.back().end;
        // Its pages are read no more: the workers take them out of the
        // process's memory together, rather than the unmapping at the end
        // one by one on a single thread (and a large input does not stay
        // resident). A page taken out too early is only mapped in again.
        constexpr std::size_t kDropChunk = std::size_t{2} << 20;  // whole pages
        const std::size_t firstChunk = (windowStart + mark) / kDropChunk;
        const std::size_t endChunk = (next + mark + kDropChunk - 1) / kDropChunk;
        workers.Run(
            endChunk - firstChunk,
            [&](std::size_t k) { inputView_.DropPages((firstChunk + k) * kDropChunk, kDropChunk); },
            [] { report::KeepAlive(); });
        windowStart = next;
    }
}

}  // namespace velta::tools
