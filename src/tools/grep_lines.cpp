/*
 * Finds the bounds of a matched line, and queues, merges and writes the selected runs of the text.
 * Runs wait in input order until WriteBefore or WriteTo hands them to a gathered write; they are
 * dropped only after it succeeds, since a short write throws first.
 */
#include "tools/grep_lines.h"

#include <algorithm>

#include "tools/grep.h"

namespace velta::tools {

LineSpan LineAround(const unsigned char* text, std::size_t size, std::size_t pos, std::size_t p) {
    std::size_t start = pos;
    if (p > pos) {
        // The search stops before `p`, so a line feed at `p` itself still ends this line. In
        // "ab\ncd\n" with pos 0 and p 4, the span is 3 to 6.
        const void* lf = memrchr(text + pos, kLineFeed, p - pos);
        if (lf) start = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - text) + 1;
    }
    const void* lf = std::memchr(text + p, kLineFeed, size - p);
    return {start, lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - text) + 1 : size};
}

SelectedLines::SelectedLines(const unsigned char* text, bool invert, platform::File& output)
    : text_(text), invert_(invert), output_(&output), flushAt_(kGatherRuns) {
    // Add flushes at this same count, so its push_back never reallocates during the guarded scan.
    runs_.reserve(kGatherRuns);
}

void SelectedLines::CopyShortRuns() {
    // Runs shorter than this on average are copied together.
    constexpr std::size_t kShortRun = 512;
    std::size_t bytes = 0;
    for (const platform::WritePiece& r : runs_) bytes += r.size;
    // Three runs of 100 bytes are copied, as 300 is below 1536; a single run gains nothing.
    if (runs_.size() <= 1 || bytes >= runs_.size() * kShortRun) return;
    copy_.resize(bytes);
    unsigned char* to = copy_.data();
    for (const platform::WritePiece& r : runs_) {
        std::memcpy(to, r.data, r.size);
        to += r.size;
    }
    // The run now points into copy_, no longer into the text, so WriteBefore's comparison with a
    // text address would be meaningless after this.
    runs_.assign(1, {copy_.data(), bytes});
}

void SelectedLines::WriteBefore(const unsigned char* limit) {
    auto begin = [&](std::size_t i) { return static_cast<const unsigned char*>(runs_[i].data); };
    auto end = [&](std::size_t i) { return begin(i) + runs_[i].size; };
    std::size_t whole = 0;
    while (whole < runs_.size() && end(whole) <= limit) ++whole;
    std::size_t n = whole;
    platform::WritePiece saved{};
    bool split = false;
    // The limit falls inside this run: with 10 bytes and a limit 4 bytes in, 4 are written now and
    // 6 stay queued.
    if (whole < runs_.size() && begin(whole) < limit) {
        saved = runs_[whole];
        runs_[whole].size = static_cast<std::size_t>(limit - begin(whole));
        split = true;
        ++n;
    }
    if (n == 0) return;
    Write(*output_, n);
    if (split) {
        const std::size_t done = runs_[whole].size;
        runs_[whole] = {begin(whole) + done, saved.size - done};
    }
    runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(whole));
}

void SelectedLines::WriteAll() { WriteTo(*output_); }

void SelectedLines::WriteTo(platform::File& output) {
    std::size_t quiet = 0;
    for (std::size_t i = 0; i < runs_.size(); i += kGatherRuns) {
        const std::size_t n = std::min(kGatherRuns, runs_.size() - i);
        std::size_t done = 0;
        if (!output.WriteGather(runs_.data() + i, n, done)) throw GrepTool::DiskFull{};
        if ((quiet += done) >= kKeepAliveBytes) {
            quiet = 0;
            report::KeepAlive();
        }
    }
    // Clearing keeps the capacity, so Add can go on without allocating.
    runs_.clear();
}

void SelectedLines::Write(platform::File& output, std::size_t n) {
    std::size_t written = 0;
    if (!output.WriteGather(runs_.data(), n, written)) throw GrepTool::DiskFull{};
}

}  // namespace velta::tools
