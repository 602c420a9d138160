// The sort tool (line table, ordering, mapped writer, UNIQ) against the model
// of its rules (support/sort_model.h): the table holds the input's lines in
// an order the model allows, the output is one the model allows, and every
// thread count writes the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "report/recording.h"
#include "support/sort_model.h"
#include "tools/sort.h"

using namespace velta;

// Layout: a flags byte (descending, UNIQ, wide key columns, the UTF-8 rule),
// two bytes of the key column, then the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const bool descending = data[0] & 1;
    const bool unique = data[0] & 2;
    unsigned column = static_cast<unsigned>(data[1]) | static_cast<unsigned>(data[2]) << 8;
    column = (data[0] & 4) ? 1 + column % 32767 : 1 + column % 24;
    // The one-byte rule or the UTF-8 rule, whatever the locale.
    const unsigned codePage = (data[0] & 8) ? 65001 : 0;

    const test::SortModel model(
        std::string(reinterpret_cast<const char*>(data + 3), size - 3),
        {.keyColumn = column, .descending = descending, .unique = unique, .codePage = codePage});
    const std::string in = fuzz::Scratch("in"), out = fuzz::Scratch("out");
    fuzz::Put(in, model.Text());
    fuzz::Put(out, "");

    report::RecordingReporter rec;
    report::ScopedReporter installed(&rec);
    std::vector<test::SortModel::Line> table;
    auto run = [&] {
        fuzz::Put(out, "");
        tools::SortTool sort;
        sort.codePage = platform::CodePage(codePage);
        sort.keyColumn = column;
        sort.descending = descending;
        sort.unique = unique;
        sort.RunTool(out, in);
        if (!rec.Errors().empty()) fuzz::Mismatch("the sort reported a failure", rec.Errors()[0], "");
        table.clear();
        for (std::uint32_t i = 0; i < sort.Lines().count; ++i) {
            const tools::LineEntry* e = sort.Lines().GetItem(i);
            table.push_back({e->offset, e->length, e->keyLength, e->keyStart});
        }
        return fuzz::Get(out);
    };
    tools::SetThreadCount(1);
    const std::string got = run();
    if (!model.Text().empty()) {
        const std::string wrong = model.CheckOrder(table);
        if (!wrong.empty()) fuzz::Mismatch(wrong.c_str(), got, model.Outputs().front());
    }
    if (!model.MayWrite(got)) fuzz::Mismatch("sort output", got, model.Outputs().front());
    fuzz::SameWithThreads(got, run);
    return 0;
}
