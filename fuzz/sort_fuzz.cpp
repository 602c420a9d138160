// The sort tool (line table, ordering, mapped writer, UNIQ) against a model
// of its rules. The order of lines whose keys compare equal is not defined,
// so the model checks what is: the output is the input's lines (a last line
// without a line feed gets a carriage return and line feed unless it ends
// an output as long as the input), every line compares <= 0 with the next,
// and UNIQ leaves out exactly the repeats of the line written before.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "report/recording.h"
#include "tools/sort.h"

using namespace velta;

namespace {

struct Entry {
    std::uint32_t offset, length, keyLength, keyStart;
};

struct Model {
    std::string text;
    unsigned keyColumn;
    bool descending;
    std::vector<Entry> lines;

    void Build() {
        const std::size_t size = text.size();
        std::size_t start = 0;
        for (std::size_t i = 0; i + 1 < size; ++i)
            if (text[i] == '\n') {
                Add(start, i - start + 1);
                start = i + 1;
            }
        std::size_t last = size - start;
        if (size && static_cast<unsigned char>(text[size - 1]) == 0x1A) --last;
        Add(start, last);
    }
    void Add(std::size_t offset, std::size_t length) {
        if (length == 0) return;
        Entry e{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length), 0, 0};
        if (length >= keyColumn) {
            e.keyStart = static_cast<std::uint32_t>(offset + keyColumn - 1);
            e.keyLength = static_cast<std::uint32_t>(length - keyColumn);
        } else {
            e.keyStart = static_cast<std::uint32_t>(offset + length - 1);
        }
        lines.push_back(e);
    }
    int ByteAt(std::size_t p) const {
        return p < text.size() ? static_cast<unsigned char>(text[p]) : 0;
    }
    // The comparison: max key length bytes from each key start, stopping at
    // the first difference or a zero byte of a.
    int Compare(const Entry& a, const Entry& b) const {
        std::size_t n = std::max(a.keyLength, b.keyLength);
        if (n == 0) return 0;
        for (std::size_t p = 0;; ++p) {
            int ca = ByteAt(a.keyStart + p), cb = ByteAt(b.keyStart + p);
            if (ca != cb || ca == 0 || p + 1 == n) return descending ? cb - ca : ca - cb;
        }
    }
    std::string Bytes(const Entry& e) const { return text.substr(e.offset, e.length); }
    // The filter's equality: the same length and the same bytes, every one
    // of them (a zero byte ends nothing).
    std::string FilterClass(const Entry& e) const { return std::to_string(e.length) + ":" + Bytes(e); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const bool descending = data[0] & 1;
    const bool unique = data[0] & 2;
    unsigned column = static_cast<unsigned>(data[1]) | static_cast<unsigned>(data[2]) << 8;
    column = (data[0] & 4) ? 1 + column % 32767 : 1 + column % 24;

    Model m{std::string(reinterpret_cast<const char*>(data + 3), size - 3), column, descending, {}};
    const std::string in = fuzz::Scratch("in"), out = fuzz::Scratch("out");
    fuzz::Put(in, m.text);
    fuzz::Put(out, "");

    report::RecordingReporter rec;
    report::ScopedReporter installed(&rec);
    auto run = [&] {
        fuzz::Put(out, "");
        tools::SortTool sort;
        // The one-byte rule, whatever the locale: the model knows no byte
        // order mark.
        sort.codePage = platform::CodePage(0);
        sort.keyColumn = column;
        sort.descending = descending;
        sort.unique = unique;
        sort.RunTool(out, in);
        if (!rec.Errors().empty()) fuzz::Mismatch("the sort reported a failure", rec.Errors()[0], "");
        return fuzz::Get(out);
    };
    tools::SetThreadCount(1);
    const std::string got = run();
    fuzz::SameWithThreads(got, run);
    if (m.text.empty()) {
        if (!got.empty()) fuzz::Mismatch("output of an empty input", got, "");
        return 0;
    }
    m.Build();
    if (got.size() > m.text.size() + 2) fuzz::Mismatch("output longer than input + 2", got, m.text);
    if (m.lines.empty()) {
        if (!got.empty()) fuzz::Mismatch("output of an input without lines", got, "");
        return 0;
    }

    // Which entry each line content stands for; the last line without a line
    // feed may appear with a carriage return and line feed added.
    std::map<std::string, std::vector<std::size_t>> byBytes;
    for (std::size_t i = 0; i < m.lines.size(); ++i) byBytes[m.Bytes(m.lines[i])].push_back(i);
    const Entry& lastEntry = m.lines.back();
    const bool lastWithoutLf = m.text[lastEntry.offset + lastEntry.length - 1] != '\n';
    const std::string lastBytes = m.Bytes(lastEntry);

    // Split the output into lines.
    std::vector<std::string> outLines;
    for (std::size_t at = 0; at < got.size();) {
        std::size_t lf = got.find('\n', at);
        std::size_t end = lf == std::string::npos ? got.size() : lf + 1;
        outLines.push_back(got.substr(at, end - at));
        at = end;
    }
    // Where the last line without a line feed may stand: with a carriage
    // return and line feed added, or as it is at the very end of an output
    // exactly as long as the input. A line of the input may look the same,
    // so every such place is tried.
    std::vector<std::size_t> places;
    if (lastWithoutLf) {
        for (std::size_t i = 0; i < outLines.size(); ++i) {
            const bool atEnd = i + 1 == outLines.size();
            if (outLines[i] == lastBytes + "\r\n" && !(atEnd && got.size() == m.text.size() + 2))
                places.push_back(i);
            if (atEnd && outLines[i] == lastBytes && got.size() == m.text.size()) places.push_back(i);
        }
        if (places.empty() && !unique) fuzz::Mismatch("the last line is missing", got, m.text);
    }
    if (!lastWithoutLf || places.empty()) places.push_back(SIZE_MAX);

    const char* failure = nullptr;
    std::vector<std::size_t> seq;
    for (std::size_t place : places) {
        failure = nullptr;
        seq.clear();
        std::map<std::string, std::size_t> usedCount;
        for (std::size_t i = 0; i < outLines.size() && !failure; ++i) {
            if (i == place) {
                seq.push_back(m.lines.size() - 1);
                continue;
            }
            auto it = byBytes.find(outLines[i]);
            std::vector<std::size_t> candidates;
            if (it != byBytes.end())
                for (std::size_t k : it->second)
                    if (!(lastWithoutLf && k == m.lines.size() - 1)) candidates.push_back(k);
            if (candidates.empty()) {
                failure = "a line that is not in the input";
                break;
            }
            std::size_t n = usedCount[outLines[i]]++;
            if (n >= candidates.size() && !unique) failure = "a line written more often than it occurs";
            seq.push_back(candidates[n < candidates.size() ? n : 0]);
        }
        for (std::size_t i = 0; !failure && i + 1 < seq.size(); ++i)
            if (m.Compare(m.lines[seq[i]], m.lines[seq[i + 1]]) > 0) failure = "two lines out of order";
        if (!failure) break;
    }
    if (failure) fuzz::Mismatch(failure, got, m.text);

    if (!unique) {
        if (seq.size() != m.lines.size()) fuzz::Mismatch("lines lost or added", got, m.text);
        return 0;
    }
    // UNIQ: no line repeats the one written before it, and every kind of line
    // of the input is there, no more often than in the input.
    std::map<std::string, int> inputCount, outputCount;
    for (const Entry& e : m.lines) ++inputCount[m.FilterClass(e)];
    for (std::size_t i = 0; i < seq.size(); ++i) {
        ++outputCount[m.FilterClass(m.lines[seq[i]])];
        if (i > 0 && m.FilterClass(m.lines[seq[i]]) == m.FilterClass(m.lines[seq[i - 1]]))
            fuzz::Mismatch("UNIQ wrote a repeat of the line before", got, m.text);
    }
    for (const auto& [cls, n] : inputCount) {
        auto it = outputCount.find(cls);
        if (it == outputCount.end()) fuzz::Mismatch("UNIQ lost a line", got, m.text);
        if (it->second > n) fuzz::Mismatch("UNIQ wrote a line too often", got, m.text);
    }
    if (outputCount.size() != inputCount.size()) fuzz::Mismatch("UNIQ added a line", got, m.text);
    return 0;
}
