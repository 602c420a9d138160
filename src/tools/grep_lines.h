// The grep's search for matching lines, and the sink that turns them into
// the output.
//
// The searcher (LineSearcher) finds the lines that hold a match: it goes
// through a stretch of the text, from a line start to a line start (or the
// text's end), with a PatternMatcher, and hands each line holding a match to
// a sink, in input order, then tells the sink where the stretch ends. It
// neither selects nor writes. The one-thread scan gives it the whole text at
// once; the scan by workers cuts the text into pieces at line starts and
// gives each piece to a worker with a sink of its own (a line's match lies
// inside the line, so a piece's lines are found as in the whole text). Each
// line's search starts at its start, which is a known character start, and a
// long line is searched in stretches that carry the known character start on.
//
// The sink (SelectedLines) decides what becomes of the lines, the same way for
// both scans: it selects the matching lines, or with invert the lines between
// them; it counts the matching lines; it keeps the selected bytes as runs of
// the mapped input, joined where they touch; and it writes them with gathered
// writes straight from the mapped input, at most kGatherRuns runs a write.
// What reaches the file is always a prefix of the selected bytes, so a short
// write (GrepTool::DiskFull) leaves the lines before the failing one and the
// written part of it.
//
// Rules of a sink: it is told of the lines of one stretch in order, none
// twice, each starting at or after the end of the one before, and then of the
// stretch's end, once. Of the input it reads only what CopyShortRuns copies
// (the other bytes go to the kernel by address), so only that call needs a
// guard against an input shortened meanwhile.
// A sink writing as it goes (one thread) is given the output; a piece's sink
// only keeps its runs, and the calling thread writes the pieces in input
// order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/file.h"
#include "report/reporter.h"
#include "tools/grep_search.h"
#include "tools/tool.h"

namespace velta::tools {

// The longest stretch of input the scan goes through without a sign of life
// to the reporter (a counter change or a KeepAlive).
constexpr std::size_t kKeepAliveBytes = std::size_t{1} << 22;

// The most runs one gathered write hands to the kernel.
constexpr std::size_t kGatherRuns = 1024;

// The line that holds byte `p` of the `size` bytes at `text`, given that a
// line starts at `pos` (<= p): where it starts and where it ends, after its
// line feed (or at the input's end).
struct LineSpan {
    std::size_t start;
    std::size_t end;
};
LineSpan LineAround(const unsigned char* text, std::size_t size, std::size_t pos, std::size_t p);

class LineSearcher {
public:
    LineSearcher(const PatternMatcher& matcher, const unsigned char* text, std::size_t size)
        : matcher_(matcher), text_(text), size_(size) {}

    // Hands the lines of [begin, end) that hold a match to sink.Matched(start,
    // end), in order, then calls sink.End(end). `begin` is a line start and
    // `end` a line start or the text's end. A stretch longer than
    // `keepAliveBytes` without a match is searched in parts, with a
    // report::KeepAlive between them (so only the calling thread may give a
    // limit; a worker leaves the default).
    template <class Sink>
    void Search(std::size_t begin, std::size_t end, Sink& sink,
                std::size_t keepAliveBytes = static_cast<std::size_t>(-1)) const;

private:
    const PatternMatcher& matcher_;
    const unsigned char* text_;
    std::size_t size_;
};

// The selected bytes of the matching lines of `text`: see the header comment.
class SelectedLines {
public:
    // Keeps its runs until they are written by WriteTo.
    SelectedLines(const unsigned char* text, bool invert) : text_(text), invert_(invert) {}
    // Writes to `output` as it goes: whenever kGatherRuns runs are waiting.
    SelectedLines(const unsigned char* text, bool invert, platform::File& output);

    // The lines of a stretch as a searcher hands them (see LineSearcher):
    // the stretch begins at `begin`.
    void Begin(std::size_t begin) { pos_ = begin; }
    void Matched(std::size_t start, std::size_t end) {
        ++matched_;
        if (invert_)
            Add(text_ + pos_, text_ + start);
        else
            Add(text_ + start, text_ + end);
        pos_ = end;
    }
    void End(std::size_t end) {
        if (invert_) Add(text_ + pos_, text_ + end);
        pos_ = end;
    }

    // The lines that held a match.
    std::uint64_t MatchedLines() const { return matched_; }

    // Selects bytes of the input that belong to no line (a byte order mark).
    void Add(const unsigned char* begin, const unsigned char* end) {
        if (begin == end) return;
        if (!runs_.empty()) {
            platform::WritePiece& last = runs_.back();
            if (static_cast<const unsigned char*>(last.data) + last.size == begin) {
                last.size += static_cast<std::size_t>(end - begin);
                return;
            }
        }
        if (runs_.size() == flushAt_) WriteAll();
        runs_.push_back({begin, static_cast<std::size_t>(end - begin)});
    }

    // Many short runs (lines scattered among others) are copied together into
    // one, so that the piece is written at once rather than run by run.
    void CopyShortRuns();
    // Room for `runs` runs, made before a guarded search that must not make
    // objects of its own.
    void Reserve(std::size_t runs) { runs_.reserve(runs); }
    // Writes every selected byte that lies before `limit`.
    void WriteBefore(const unsigned char* limit);
    // Writes every selected byte waiting, to the output given or to `output`:
    // a report::KeepAlive after every kKeepAliveBytes written.
    void WriteAll();
    void WriteTo(platform::File& output);

private:
    void Write(platform::File& output, std::size_t n);

    const unsigned char* text_;
    bool invert_;
    std::size_t pos_ = 0;  // start of the first line not yet handled
    std::uint64_t matched_ = 0;
    platform::File* output_ = nullptr;
    std::size_t flushAt_ = static_cast<std::size_t>(-1);
    std::vector<platform::WritePiece> runs_;  // the selected bytes, in order
    std::vector<unsigned char> copy_;         // or, for many short runs, their bytes
};

template <class Sink>
void LineSearcher::Search(std::size_t begin, std::size_t end, Sink& sink, std::size_t keepAliveBytes) const {
    sink.Begin(begin);
    std::size_t pos = begin;  // start of the first line not yet handled
    while (pos < end) {
        // Where characters begin is carried from one part to the next.
        std::size_t p;
        std::size_t known = pos;  // a line start
        for (std::size_t from = pos;;) {
            const std::size_t limit = end - from > keepAliveBytes ? from + keepAliveBytes : end;
            p = matcher_.Find(text_, size_, from, limit, known);
            if (p < size_ || limit == end) break;
            report::KeepAlive();
            from = limit;
        }
        if (p >= size_) break;  // no further line matches
        const auto [lineStart, lineEnd] = LineAround(text_, size_, pos, p);
        sink.Matched(lineStart, lineEnd);
        pos = lineEnd;
    }
    sink.End(end);
}

}  // namespace velta::tools
