#include "tools/sort_external.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/interrupt.h"
#include "platform/memory.h"
#include "report/names.h"
#include "report/reporter.h"
#include "report/strings.h"
#include "tools/guard.h"
#include "tools/line_table.h"
#include "tools/mapped_output.h"
#include "tools/sort.h"
#include "tools/sort_order.h"
#include "tools/workers.h"

namespace velta::tools {

namespace {

// A line's length in a run file is 32 bits.
constexpr std::uint64_t kMaxLineLength = 0xFFFFFFFFull;
constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;
// The most runs merged at once (each holds a file open); fewer when the
// process may not open that many more files.
constexpr std::size_t kFanIn = 64;
// The most bytes read, and lines handled, between two stop points (a stop
// from the front end is heard within a moment, also on a slow disk).
constexpr std::size_t kReadPiece = std::size_t{4} << 20;
constexpr std::uint64_t kStopLines = std::uint64_t{1} << 16;

// The runs a merge takes at once: as many as there are descriptors free,
// one kept for the output, but at least two.
std::size_t FanIn() {
    const std::uint64_t free = platform::FreeFileDescriptors();
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(free > 1 ? free - 1 : 0, 2, kFanIn));
}
// What the process needs beside the sort's own blocks and its workers: the
// buffers of the writers, the program's own memory.
constexpr std::uint64_t kMarginBytes = std::uint64_t{96} << 20;
// Bytes per line of the in-memory sort: the table entry, whose room the
// ordering's items and scratch take.
constexpr std::uint64_t kBytesPerLine = sizeof(LineEntry);

ExternalSortSeam g_seam;

// The sort failed; what to tell the user is the id.
struct Failed {
    explicit Failed(unsigned failure, std::string message = {}) : id(failure), text(std::move(message)) {}
    unsigned id;       // 0: reported already, or `text`
    std::string text;  // what to tell, when not empty
};

// A write into `name` fell short: the message names its cause.
[[noreturn]] void WriteFailed(const std::string& name) { throw Failed{0, WriteFailureText(name)}; }

// One line as the comparison sees it: its bytes, of which `readable` may be
// read (the last line's end-of-file mark follows it), past them zero bytes.
struct HeldLine {
    const unsigned char* bytes;
    std::uint32_t length;
    std::uint32_t readable;
};

// The comparison of CompareAscending for two lines kept apart. For a line
// with a line feed it never reads past that line feed: a shorter key meets
// it before the other key ends, and a key holds none.
int CompareHeld(const HeldLine& a, const HeldLine& b, std::uint32_t column) {
    const LineEntry ea = MakeEntry(0, a.length, column);
    const LineEntry eb = MakeEntry(0, b.length, column);
    const std::uint64_t n = std::max(ea.keyLength, eb.keyLength);
    if (n == 0) return 0;
    for (std::uint64_t p = 0;; ++p) {
        const int ca = ea.keyStart + p < a.readable ? a.bytes[ea.keyStart + p] : 0;
        const int cb = eb.keyStart + p < b.readable ? b.bytes[eb.keyStart + p] : 0;
        if (ca != cb || ca == 0 || p + 1 == n) return ca - cb;
    }
}

// A file written through a buffer. Put is false once a write fell short.
class BufferedWriter {
public:
    BufferedWriter(File& file, const std::string& name)
        : file_(file), name_(name), buffer_(new unsigned char[kWriteBuffer]) {}
    // Leaves by WriteFailed unless `ok`.
    void Check(bool ok) const {
        if (!ok) WriteFailed(name_);
    }
    bool Put(const void* data, std::size_t n) {
        if (fill_ + n > kWriteBuffer) {
            if (!Flush()) return false;
            if (n > kWriteBuffer) return WriteOut(data, n);
        }
        std::memcpy(buffer_.get() + fill_, data, n);
        fill_ += n;
        return true;
    }
    bool Flush() {
        const std::size_t n = fill_;
        fill_ = 0;
        return n == 0 || WriteOut(buffer_.get(), n);
    }
    std::uint64_t Written() const { return written_ + fill_; }

private:
    bool WriteOut(const void* data, std::size_t n) {
        std::size_t done = 0;
        const bool ok = file_.Write(data, n, done);
        written_ += done;
        return ok && done == n;
    }
    File& file_;
    std::string name_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t fill_ = 0;
    std::uint64_t written_ = 0;
};

// A run: a stretch of records in one of the run files.
struct RunSpan {
    int file;
    std::uint64_t offset;
    std::uint64_t bytes;
};

// The two run files of one sort (the second for merges in groups), made
// when first needed and removed on every way out.
class RunFiles {
public:
    explicit RunFiles(const std::string& outputName) {
        const std::size_t slash = outputName.rfind('/');
        dirs_.push_back(slash == std::string::npos ? "." : slash == 0 ? "/" : outputName.substr(0, slash));
        const std::string tmp = platform::TempDirectory();
        if (tmp != dirs_[0]) dirs_.push_back(tmp);
    }
    ~RunFiles() {
        for (int i = 0; i < 2; ++i) {
            platform::InterruptHold hold;
            writers_[i].reset();
            files_[i].Close();
            if (!names_[i].empty()) platform::DeleteFile(names_[i]);
            entries_[i].Forget();
        }
    }
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;

    // The writer at the end of run file `i`, made on first use.
    BufferedWriter& Writer(int i) {
        if (!files_[i]) Create(i);
        return *writers_[i];
    }
    // Writes out what the writer of file `i` holds.
    void Flush(int i) {
        if (writers_[i]) writers_[i]->Check(writers_[i]->Flush());
    }
    // Empties run file `i`, giving its blocks back.
    void Empty(int i) {
        if (!files_[i]) return;
        if (!files_[i].Seek(0, platform::SeekFrom::Begin) || !files_[i].SetEnd()) WriteFailed(names_[i]);
        writers_[i] = std::make_unique<BufferedWriter>(files_[i], names_[i]);
    }
    const File& Handle(int i) const { return files_[i]; }
    const std::string& Name(int i) const { return names_[i]; }

private:
    void Create(int i) {
        const std::string prefix = report::LoadString(report::IDS_TEMP_PREFIX);
        for (const std::string& dir : dirs_) {
            platform::InterruptHold hold;
            std::string name;
            // Written and read only through the descriptor of its creation:
            // whatever another puts under the name later is never touched.
            if (!platform::CreateTempFile(dir, prefix, name, files_[i])) {
                if (platform::LastWriteFailure() == platform::WriteFailure::TooManyFiles)
                    throw Failed{report::IDS_TOO_MANY_FILES};
                continue;
            }
            names_[i] = name;
            entries_[i] = platform::CleanupEntry(name);
            writers_[i] = std::make_unique<BufferedWriter>(files_[i], names_[i]);
            return;
        }
        // No folder took one: the last tried is named, with its cause.
        throw Failed{0, TempCreateFailureText(dirs_.back())};
    }
    std::vector<std::string> dirs_;
    std::string names_[2];
    platform::CleanupEntry entries_[2];
    File files_[2];
    std::unique_ptr<BufferedWriter> writers_[2];
};

// The records of one run, read through a buffer from the run file's own
// descriptor at the reader's own offset, so that the readers of one file do
// not disturb each other. The current line stays valid until the next call
// of Next.
class RunReader {
public:
    RunReader(const File& file, const std::string& name, const RunSpan& run, std::size_t bufferBytes)
        : file_(file),
          name_(name),
          buffer_(static_cast<std::size_t>(std::clamp<std::uint64_t>(bufferBytes, 4096, std::max<std::uint64_t>(run.bytes, 4096)))),
          offset_(run.offset),
          left_(run.bytes) {
        if (!file_) ReadFailed(0);
    }
    // The next line, or false at the run's end.
    bool Next() {
        std::uint32_t length = 0;
        if (!Have(4)) return false;
        std::memcpy(&length, buffer_.data() + pos_, 4);
        pos_ += 4;
        if (!Have(length)) ReadFailed(0);
        line = {buffer_.data() + pos_, length, length};
        pos_ += length;
        return true;
    }
    HeldLine line{};

private:
    // At least `n` bytes from pos_ in the buffer; false at the run's end.
    bool Have(std::size_t n) {
        if (end_ - pos_ >= n) return true;
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
        if (n > buffer_.size()) buffer_.resize(n);
        while (end_ < n) {
            if (left_ == 0) return false;
            std::size_t got = 0;
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - end_, left_));
            errno = 0;
            if (!file_.ReadAt(buffer_.data() + end_, want, offset_, got) || got == 0) ReadFailed(errno);
            end_ += got;
            offset_ += got;
            left_ -= got;
        }
        return true;
    }
    // A run that cannot be read back: the message names its file and cause.
    [[noreturn]] void ReadFailed(int error) const {
        throw Failed{0, report::FormatMessage(report::IDS_FILE_READ_FAILED, report::DisplayName(name_),
                                              ReadCauseText(error))};
    }
    const File& file_;
    const std::string& name_;
    std::vector<unsigned char> buffer_;
    std::size_t pos_ = 0, end_ = 0;
    std::uint64_t offset_;
    std::uint64_t left_;
};

// Merges `runs` in order: `put` gets every line, ties to the earlier run.
template <typename Put>
void MergeRuns(const RunFiles& files, const RunSpan* runs, std::size_t count, std::uint64_t bufferBytes,
               std::uint32_t column, bool descending, Put put) {
    std::vector<std::unique_ptr<RunReader>> readers;
    for (std::size_t i = 0; i < count; ++i)
        readers.push_back(std::make_unique<RunReader>(files.Handle(runs[i].file), files.Name(runs[i].file), runs[i],
                                                     bufferBytes / count));
    // A heap of the runs that have a line: the run whose line comes next on top.
    auto after = [&](std::size_t x, std::size_t y) {
        int c = CompareHeld(readers[x]->line, readers[y]->line, column);
        if (descending) c = -c;
        return c > 0 || (c == 0 && x > y);
    };
    std::vector<std::size_t> heap;
    for (std::size_t i = 0; i < readers.size(); ++i)
        if (readers[i]->Next()) heap.push_back(i);
    std::make_heap(heap.begin(), heap.end(), after);
    for (std::uint64_t n = 1; !heap.empty(); ++n) {
        std::pop_heap(heap.begin(), heap.end(), after);
        const std::size_t top = heap.back();
        put(readers[top]->line);
        if (n % kStopLines == 0) report::KeepAlive();
        if (readers[top]->Next())
            std::push_heap(heap.begin(), heap.end(), after);
        else
            heap.pop_back();
    }
}

void PutRecord(BufferedWriter& out, const unsigned char* line, std::uint32_t length) {
    out.Check(out.Put(&length, 4) && out.Put(line, length));
}

class NoCaptions : public OrderObserver {
public:
    void ChunksDone() override {}
};

class Sorter {
public:
    Sorter(const SortTool& tool, const std::string& outputName) : tool_(tool), files_(outputName) {}

    void Run(const std::string& outputName, const std::string& inputName);

private:
    void ReadRuns(const std::string& inputName);
    void WriteRun(const unsigned char* text, std::uint32_t size, std::uint32_t lines);
    void MergeDown();
    void WriteOutput(const std::string& outputName);

    const SortTool& tool_;
    RunFiles files_;
    std::vector<RunSpan> runs_;  // in input order
    std::uint64_t inputSize_ = 0;
    std::uint64_t lineCount_ = 0;
    std::uint64_t runBytes_ = 0;
    std::uint64_t runLines_ = 0;
    std::uint64_t mergeBytes_ = 0;
    // The input's last line when it has no line feed, with the end-of-file
    // mark after it if there is one.
    std::vector<unsigned char> mark_;  // the input's byte order mark, if it has one
    std::vector<unsigned char> last_;
    std::uint32_t lastLength_ = 0;
    bool hasLast_ = false;
    std::optional<Workers> workers_;
};

void Sorter::Run(const std::string& outputName, const std::string& inputName) {
    const std::uint64_t available = platform::AvailableMemory();
    std::uint64_t room = available > kMarginBytes ? available - kMarginBytes : 0;
    // The workers take at most half of the room; the rest holds a run's
    // block of input and its table, and the merge's buffers.
    const unsigned threads = ThreadsWithin(room / 2, kWorkerScratch);
    // (Threads of the pool that run already may take more than that half.)
    if (threads > 1) room -= std::min(room, std::uint64_t{threads} * ThreadCost(kWorkerScratch));
    const std::uint64_t runRoom = std::max<std::uint64_t>(room / 2, std::uint64_t{8} << 20);
    runBytes_ = g_seam.runBytes ? g_seam.runBytes : std::clamp<std::uint64_t>(runRoom / 3, 1u << 20, 1u << 30);
    runLines_ = g_seam.runBytes ? g_seam.runBytes : std::max<std::uint64_t>((runRoom - runBytes_) / kBytesPerLine, 1);
    mergeBytes_ = std::max<std::uint64_t>(room / 2, std::uint64_t{4} << 20);
    // Threads that cannot be had leave the ordering of the runs to this one.
    if (threads > 1) {
        try {
            workers_.emplace(threads);
        } catch (const std::exception&) {
            workers_.reset();
        }
    }

    ReadRuns(inputName);
    AtPhase(ToolPhase::SortRunsWritten);
    MergeDown();
    AtPhase(ToolPhase::SortSorted);
    workers_.reset();
    WriteOutput(outputName);
}

// The bytes of the line that goes on at `position` of the input, up to and
// without its line feed (or to the input's end); the input is read past it
// and put back where it was.
std::uint64_t RestOfLine(File& input, std::uint64_t position, std::uint64_t inputSize) {
    std::vector<unsigned char> buffer(kWriteBuffer);
    std::uint64_t length = 0;
    for (std::uint64_t at = position; at < inputSize;) {
        std::size_t got = 0;
        if (!input.Read(buffer.data(), buffer.size(), got) || got == 0) throw Failed{report::IDS_INPUT_CHANGED};
        if (const void* lf = std::memchr(buffer.data(), kLineFeed, got)) {
            length += static_cast<std::uint64_t>(static_cast<const unsigned char*>(lf) - buffer.data());
            break;
        }
        length += got;
        at += got;
        if (length > kMaxLineLength) break;
    }
    if (!input.Seek(static_cast<std::int64_t>(position), platform::SeekFrom::Begin)) throw Failed{report::IDS_INPUT_CHANGED};
    return length;
}

// The reading phase: runs of whole lines, each ordered and written out.
void Sorter::ReadRuns(const std::string& inputName) {
    File input = File::Open(inputName, Access::Read, Creation::OpenExisting, Hint::Sequential);
    if (!input || !input.Size(inputSize_) || inputSize_ == 0) throw Failed{report::IDS_NO_MEMORY};
    AtPhase(ToolPhase::SortMapped);
    const int coarse = tool_.coarseProgress;
    report::ProgressWindow progress;
    progress.Open();
    progress.SetTotal(coarse ? inputSize_ >> 10 : inputSize_,
                      coarse ? report::CountUnit::Kilobytes : report::CountUnit::Bytes);

    std::vector<unsigned char> block(static_cast<std::size_t>(std::min(runBytes_, inputSize_)) + 1);
    std::size_t have = 0;
    std::uint64_t at = 0;  // the input's offset of block[0]
    std::uint64_t scanned = 0;  // the block's bytes whose line feeds were counted
    for (;;) {
        // Filled as far as the block goes or the input ends.
        while (have < block.size() && at + have < inputSize_) {
            std::size_t got = 0;
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>({block.size() - have, inputSize_ - at - have, kReadPiece}));
            if (!input.Read(block.data() + have, want, got) || got == 0) throw Failed{report::IDS_INPUT_CHANGED};
            have += got;
            report::KeepAlive();
        }
        if (at == 0 && mark_.empty()) {
            // A byte order mark belongs to no line: it is written first.
            if (const std::size_t m = tool_.codePage.MarkLength(block.data(), have)) {
                mark_.assign(block.data(), block.data() + m);
                std::memmove(block.data(), block.data() + m, have - m);
                have -= m;
                at = m;
            }
        }
        const bool atEnd = at + have == inputSize_;
        // The run: whole lines up to the block's size and the line limit.
        const unsigned char* const text = block.data();
        std::size_t cut = 0;
        std::uint64_t lines = 0;
        while (lines < runLines_ && cut < have) {
            const void* lf = std::memchr(text + cut, kLineFeed, have - cut);
            if (!lf) break;
            const std::size_t i = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - text);
            if (i >= scanned) {
                // The reading counter of the in-memory scan, which skips a
                // line feed that is the input's last byte.
                const std::uint64_t g = at + i;
                if (g % kProgressStep == 0 && g + 1 != inputSize_) progress.SetCurrent(coarse ? g >> 10 : g);
                scanned = i + 1;
            }
            cut = i + 1;
            ++lines;
        }
        if (atEnd && cut == have) {
            WriteRun(text, static_cast<std::uint32_t>(cut), static_cast<std::uint32_t>(lines));
            break;
        }
        if (atEnd && lines < runLines_) {
            // The rest is the last line, without a line feed; a final
            // end-of-file mark belongs to no line.
            std::size_t length = have - cut;
            if (text[have - 1] == kEndOfFile) --length;
            if (length != 0) {
                last_.assign(text + cut, text + have);
                lastLength_ = static_cast<std::uint32_t>(length);
                hasLast_ = true;
                ++lineCount_;
            }
            WriteRun(text, static_cast<std::uint32_t>(cut), static_cast<std::uint32_t>(lines));
            break;
        }
        if (lines == 0) {
            // A line longer than the block: the block grows to hold it
            // whole. A line longer than a run's record can say is refused
            // before anything is taken for it.
            const std::uint64_t length = have + RestOfLine(input, at + have, inputSize_);
            if (length > kMaxLineLength) throw Failed{report::IDS_NO_MEMORY};
            block.resize(static_cast<std::size_t>(std::max<std::uint64_t>(
                std::min<std::uint64_t>(block.size() * 2, kMaxLineLength + 1), length + 1)));
            continue;
        }
        WriteRun(text, static_cast<std::uint32_t>(cut), static_cast<std::uint32_t>(lines));
        std::memmove(block.data(), block.data() + cut, have - cut);
        have -= cut;
        scanned = scanned > cut ? scanned - cut : 0;
        at += cut;
        report::KeepAlive();
    }
}

// Orders the `lines` lines (each with its line feed) of `text` and writes
// them as a run.
void Sorter::WriteRun(const unsigned char* text, std::uint32_t size, std::uint32_t lines) {
    if (lines == 0) return;
    const std::uint32_t column = tool_.keyColumn;
    LineTable table;
    if (!table.Create(lines + 2)) throw Failed{0};
    for (std::uint32_t start = 0; start < size;) {
        const auto lf = static_cast<const unsigned char*>(std::memchr(text + start, kLineFeed, size - start));
        const auto end = static_cast<std::uint32_t>(lf - text) + 1;
        table.AddLine(start, end - start, column);
        start = end;
        if (table.count % kStopLines == 0) report::KeepAlive();
    }
    compareBase = text;
    compareSize = size;
    NoCaptions none;
    Workers* const workers = workers_ && lines >= 2 * Grain().lines ? &*workers_ : nullptr;
    OrderLines(table.items, table.count, column, 0, tool_.descending == 1 ? CompareDescending : CompareAscending, none,
               workers);
    compareBase = nullptr;
    compareSize = 0;
    lineCount_ += table.count;

    BufferedWriter& out = files_.Writer(0);
    const std::uint64_t begin = out.Written();
    for (std::uint32_t i = 0; i < table.count; ++i) {
        PutRecord(out, text + table.items[i].offset, table.items[i].length);
        if ((i + 1) % kStopLines == 0) report::KeepAlive();
    }
    runs_.push_back({0, begin, out.Written() - begin});
}

// The sorting phase: groups of runs merged into one until they can all be
// open at once.
void Sorter::MergeDown() {
    report::ProgressWindow progress;
    progress.Open();
    progress.SetTitle(report::IDS_SORTING);
    const std::uint32_t column = tool_.keyColumn;
    const bool descending = tool_.descending == 1;
    files_.Flush(0);
    const std::size_t fanIn = FanIn();
    for (int from = 0; runs_.size() > fanIn; from = 1 - from) {
        const int to = 1 - from;
        files_.Empty(to);
        BufferedWriter& out = files_.Writer(to);
        std::vector<RunSpan> merged;
        // Which group of how many is being merged.
        progress.SetTotal((runs_.size() + fanIn - 1) / fanIn, report::CountUnit::Groups);
        for (std::size_t g = 0; g < runs_.size(); g += fanIn) {
            progress.SetCurrent(g / fanIn + 1);
            const std::size_t n = std::min(runs_.size() - g, fanIn);
            const std::uint64_t begin = out.Written();
            MergeRuns(files_, runs_.data() + g, n, mergeBytes_, column, descending,
                      [&](const HeldLine& line) { PutRecord(out, line.bytes, line.length); });
            merged.push_back({to, begin, out.Written() - begin});
            report::KeepAlive();
        }
        files_.Flush(to);
        files_.Empty(from);
        runs_ = std::move(merged);
    }
    if (lineCount_ > kSortChunk) progress.SetTitle(report::IDS_SORTING2);
}

// The writing phase: the runs merged into the output, by the rules of the
// in-memory writer.
void Sorter::WriteOutput(const std::string& outputName) {
    File output = File::Open(outputName, Access::Write, Creation::CreateAlways, Hint::Sequential);
    if (!output) WriteFailed(outputName);
    AtPhase(ToolPhase::SortWriting);
    const int coarse = tool_.coarseProgress;
    const std::uint64_t count = lineCount_;
    report::ProgressWindow progress;
    progress.Open();
    progress.SetTitle(report::IDS_WRITING);
    progress.SetTotal(coarse ? count / 10 : count, coarse ? report::CountUnit::TensOfLines : report::CountUnit::Lines);

    const std::uint32_t column = tool_.keyColumn;
    const bool descending = tool_.descending == 1;
    const bool filter = tool_.unique == 1;
    const HeldLine last{last_.data(), lastLength_, static_cast<std::uint32_t>(last_.size())};
    // Whether the last line comes after (or equals) a line, as the bisection
    // of the in-memory ordering asks.
    auto lastAfter = [&](const HeldLine& line) {
        const int c = CompareHeld(last, line, column);
        return (descending ? -c : c) >= 0;
    };
    std::optional<BufferedWriter> out;
    // One pass of the merge into the output. The last line goes before the
    // line with a line feed numbered `placeAt`; with -1, before the first
    // that it does not come after, and `changes` gets the numbers of the
    // lines at which the answer of lastAfter changes (it starts as yes).
    auto pass = [&](std::int64_t placeAt, bool show, std::vector<std::uint64_t>* changes) {
        out.emplace(output, outputName);
        if (!mark_.empty()) out->Check(out->Put(mark_.data(), mark_.size()));
        std::vector<unsigned char> previous;
        bool wrotePrevious = false;
        std::uint64_t index = 0;
        auto write = [&](const unsigned char* line, std::uint32_t length) {
            const bool repeat = filter && wrotePrevious && previous.size() == length &&
                                std::memcmp(previous.data(), line, length) == 0;
            if (!repeat) {
                out->Check(out->Put(line, length));
                if (line[length - 1] != kLineFeed && WantsLineEnd(out->Written(), inputSize_))
                    out->Check(out->Put(kLineEnd, 2));
                if (filter) {
                    previous.assign(line, line + length);
                    wrotePrevious = true;
                }
            }
            if (show && index % kProgressStep == 0) progress.SetCurrent(coarse ? index / 10 : index);
            ++index;
        };
        bool lastDue = hasLast_;
        bool after = true;
        std::uint64_t sorted = 0;  // lines with a line feed so far
        MergeRuns(files_, runs_.data(), runs_.size(), mergeBytes_, column, descending, [&](const HeldLine& line) {
            if (changes && lastAfter(line) != after) {
                after = !after;
                changes->push_back(sorted);
            }
            if (lastDue && (placeAt < 0 ? !after : static_cast<std::int64_t>(sorted) == placeAt)) {
                write(last.bytes, last.length);
                lastDue = false;
            }
            write(line.bytes, line.length);
            ++sorted;
            if (!show && sorted % kStopLines == 0) report::KeepAlive();
        });
        if (lastDue) write(last.bytes, last.length);
        return sorted;
    };
    std::vector<std::uint64_t> changes;
    const std::uint64_t sorted = pass(-1, true, hasLast_ ? &changes : nullptr);
    if (hasLast_ && changes.size() > 1) {
        // The answers are not yes up to one line and no from there on: the
        // bisection of the in-memory ordering may stop elsewhere. It is
        // played over the answers, and the output written again if so.
        auto afterAt = [&](std::uint64_t i) {
            const auto n = std::upper_bound(changes.begin(), changes.end(), i) - changes.begin();
            return n % 2 == 0;
        };
        std::int64_t lo = -1, hi = static_cast<std::int64_t>(sorted);
        while (hi - lo > 1) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            if (afterAt(static_cast<std::uint64_t>(mid)))
                lo = mid;
            else
                hi = mid;
        }
        if (static_cast<std::uint64_t>(hi) != changes[0]) {
            if (!output.Seek(0, platform::SeekFrom::Begin) || !output.SetEnd()) WriteFailed(outputName);
            pass(hi, false, nullptr);
        }
    }
    progress.SetCurrent(coarse ? count / 10 : count);
    progress.SetTitle(report::IDS_FLUSHING);
    out->Check(out->Flush() && output.Flush());
    output.Close();
}

}  // namespace

void SetExternalSortSeam(const ExternalSortSeam& seam) { g_seam = seam; }

bool SortsExternally(const std::string& inputName) { return PlanSort(inputName).external; }

SortPlan PlanSort(const std::string& inputName) {
    const SortPlan byRuns{true, 1};
    File input = File::Open(inputName, Access::Read, Creation::OpenExisting, Hint::Sequential);
    std::uint64_t size = 0;
    if (!input || !input.Size(size) || size == 0) return {};
    // The in-memory line table holds 32-bit offsets: a larger input goes by
    // runs, whatever the memory.
    if (g_seam.force || size > SortTool::kMaxInputSize) return byRuns;
    const std::uint64_t available = platform::AvailableMemory();
    // The input's and the output's mappings, and the line table; the
    // workers in what is left.
    const std::uint64_t fixed = 2 * size + 2 + kMarginBytes;
    const auto inMemory = [&](std::uint64_t lines) {
        const std::uint64_t need = fixed + kBytesPerLine * lines;
        return SortPlan{false, ThreadsWithin(available - need, kWorkerScratch)};
    };
    if (fixed + kBytesPerLine * (size + 1) <= available) return inMemory(size + 1);
    if (fixed > available) return byRuns;
    // The lines are counted to tell: a reading of the whole input, which
    // shows the bytes read so far.
    report::ProgressWindow progress;
    progress.Open();
    progress.SetTotal(size, report::CountUnit::Bytes);
    std::uint64_t lines = 1, read = 0;
    std::vector<unsigned char> buffer(kWriteBuffer);
    for (;;) {
        std::size_t got = 0;
        if (!input.Read(buffer.data(), buffer.size(), got) || got == 0) break;
        lines += static_cast<std::uint64_t>(std::count(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got), kLineFeed));
        read += got;
        progress.SetCurrent(read);
    }
    return fixed + kBytesPerLine * lines > available ? byRuns : inMemory(lines);
}

void SortExternally(const SortTool& tool, const std::string& outputName, const std::string& inputName) {
    report::WaitCursor wait;
    try {
        Sorter sorter(tool, outputName);
        sorter.Run(outputName, inputName);
    } catch (const Failed& failed) {
        if (!failed.text.empty())
            report::ShowErrorText(failed.text);
        else if (failed.id == report::IDS_INPUT_CHANGED)
            report::ShowErrorText(ChangedFileText(inputName));  // the one file the sort reads
        else if (failed.id != 0)
            report::ShowError(failed.id);
    } catch (const std::bad_alloc&) {
        report::ShowError(report::IDS_NO_MEMORY);
    } catch (const MappedFileChanged&) {
        report::ShowErrorText(ChangedFileText(inputName));
    }
}

}  // namespace velta::tools
