// The merge tool against the model of its rule (support/merge_model.h), by
// the one-byte rule and by UTF-8's.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_files.h"
#include "report/recording.h"
#include "support/merge_model.h"
#include "tools/merge.h"

using namespace velta;

// Layout: two bytes give the split point (its top bit: UTF-8); the rest is
// the input, then the merge file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned codePage = (data[1] & 0x80) ? 65001 : 0;
    std::size_t rest = size - 2;
    std::size_t split = (static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1] & 0x7F) << 8) %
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
    // Whatever the locale.
    merge.codePage = platform::CodePage(codePage);
    merge.mergeFile = mergeName;
    merge.RunTool(out, in);

    const std::string want = test::MergeModel(codePage, input, merged);

    if (!rec.Errors().empty()) fuzz::Mismatch("the merge reported a failure", rec.Errors()[0], "");
    std::string got = fuzz::Get(out);
    if (got != want) fuzz::Mismatch("merge output", got, want);
    if (fuzz::Get(in) != input) fuzz::Mismatch("the input was changed", fuzz::Get(in), input);
    if (fuzz::Get(mergeName) != merged) fuzz::Mismatch("the merge file was changed", "", merged);
    return 0;
}
