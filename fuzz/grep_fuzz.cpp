// The grep tool against the model of its rules (support/grep_model.h), on
// every code page, with one thread and with workers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_files.h"
#include "platform/codepage.h"
#include "report/recording.h"
#include "support/grep_model.h"
#include "tools/grep.h"

using namespace velta;

namespace {

const unsigned kCodePages[] = {0, 932, 936, 949, 950, 1361, 65001};

}  // namespace

// Layout: a flags byte (head-only, ignore case, invert, code page), the
// pattern's length, the pattern (line feeds in it become '*', it ends at a
// zero byte), then the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned flags = data[0];
    std::size_t patternSize = data[1] % 32;
    if (patternSize > size - 2) patternSize = size - 2;
    std::string pattern(reinterpret_cast<const char*>(data + 2), patternSize);
    for (char& c : pattern)
        if (c == '\n') c = '*';
    std::size_t zero = pattern.find('\0');
    if (zero != std::string::npos) pattern.resize(zero);
    const std::string text(reinterpret_cast<const char*>(data + 2 + patternSize),
                           size - 2 - patternSize);

    platform::CodePage cp(kCodePages[(flags >> 3) % 7]);
    tools::GrepTool grep;
    grep.codePage = cp;
    grep.pattern = pattern;
    grep.headOnly = flags & 1;
    grep.ignoreCase = (flags >> 1) & 1;
    grep.invert = (flags >> 2) & 1;

    const std::string in = fuzz::Scratch("in"), out = fuzz::Scratch("out");
    fuzz::Put(in, text);
    fuzz::Put(out, "");
    report::RecordingReporter rec;
    report::ScopedReporter installed(&rec);
    auto run = [&] {
        fuzz::Put(out, "");
        grep.RunTool(out, in);
        if (!rec.Errors().empty()) fuzz::Mismatch("the grep reported a failure", rec.Errors()[0], "");
        return fuzz::Get(out);
    };
    tools::SetThreadCount(1);
    const std::string got = run();

    const test::GrepModel model(cp.Id(), pattern,
                                {.headOnly = grep.headOnly != 0,
                                 .ignoreCase = grep.ignoreCase != 0,
                                 .invert = grep.invert != 0});
    const std::string want = model.Select(text);
    if (got != want) fuzz::Mismatch("grep output", got, want);
    if (!text.empty() && grep.PatternLength() != model.Length())
        fuzz::Mismatch("pattern length", std::to_string(grep.PatternLength()), std::to_string(model.Length()));
    fuzz::SameWithThreads(got, run);
    return 0;
}
