// The merge tool against its rule: the input, less a final end-of-file mark
// (0x1A) when there is merge data to overwrite it, then every byte of the
// merge file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_files.h"
#include "report/recording.h"
#include "tools/merge.h"

using namespace velta;

// Layout: two bytes give the split point; the rest is the input, then the
// merge file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t rest = size - 2;
    std::size_t split = (static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8) %
                        (rest + 1);
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    const std::string input(bytes, split);
    const std::string merged(bytes + split, rest - split);

    const std::string in = fuzz::Scratch("in"), mergeName = fuzz::Scratch("merge"),
                      out = fuzz::Scratch("out");
    fuzz::Put(in, input);
    fuzz::Put(mergeName, merged);
    fuzz::Put(out, "");

    report::RecordingReporter rec;
    report::ScopedReporter installed(&rec);
    tools::MergeTool merge;
    // The one-byte rule, whatever the locale: the model knows no byte order
    // mark.
    merge.codePage = platform::CodePage(0);
    merge.mergeFile = mergeName;
    merge.RunTool(out, in);

    // The model.
    std::string want = input;
    if (!merged.empty() && !want.empty() && static_cast<unsigned char>(want.back()) == 0x1A)
        want.pop_back();
    want += merged;

    if (!rec.Errors().empty()) fuzz::Mismatch("the merge reported a failure", rec.Errors()[0], "");
    std::string got = fuzz::Get(out);
    if (got != want) fuzz::Mismatch("merge output", got, want);
    if (fuzz::Get(in) != input) fuzz::Mismatch("the input was changed", fuzz::Get(in), input);
    if (fuzz::Get(mergeName) != merged) fuzz::Mismatch("the merge file was changed", "", merged);
    return 0;
}
