// Ordering of the sort's line table by the keys of its entries.
#pragma once

#include <cstdint>

#include "tools/line_table.h"

namespace velta::tools {

// The mapped input that the comparison functions read: `compareBase` points
// at its `compareSize` bytes. Set when the line table is complete, valid
// until the input is released. One ordering at a time per process.
extern const unsigned char* compareBase;
extern std::uint32_t compareSize;

// Compares the keys of two LineEntry objects through compareBase. The larger
// of the two key lengths is compared; a shorter key runs on into the bytes
// that follow it in the input, and a position past the input's end counts as
// a zero byte. The comparison stops at the first difference or at a zero
// byte of `a`, else at the last position; the result is the difference of
// the bytes there (a - b ascending, b - a descending).
int CompareAscending(const void* a, const void* b);
int CompareDescending(const void* a, const void* b);
using CompareFunction = int (*)(const void*, const void*);

// Called between the two phases of the ordering.
class OrderObserver {
public:
    virtual ~OrderObserver() = default;
    virtual void ChunksDone() = 0;
};

class Workers;

// Orders `count` entries over the input at compareBase so that every entry
// compares <= 0 with the next one under `compare` (CompareAscending or
// CompareDescending). Entries that compare equal keep their order (a stable
// sort), in both directions. Runs in bounds and ends for any input, although
// the comparison is not a consistent order (see sort_order.cpp).
// `keyColumn` is the column the entries' keys were made with; `firstLine`
// is the offset where the first line starts (after a byte order mark). With
// `workers`, a table large enough is ordered by them, with the same result.
void OrderLines(LineEntry* entries, std::uint32_t count, std::uint32_t keyColumn, std::uint32_t firstLine,
                CompareFunction compare, OrderObserver& observer, Workers* workers = nullptr);

// Entries per chunk of the first phase.
constexpr std::uint32_t kSortChunk = 13824;

}  // namespace velta::tools
