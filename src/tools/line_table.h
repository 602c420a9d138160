// The sort's line table: one 16-byte entry per line of the mapped input, in
// one contiguous zero-filled block that grows by reallocation. The ordering
// needs no memory beyond it (its items and scratch can take the entries'
// room), although it takes a scratch block of the table's size where there
// is room for it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/memory.h"

namespace velta::tools {

// One line of the input. `length` counts the line feed, if the line has one;
// the key is the `keyLength` bytes at `keyStart`.
struct LineEntry {
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t keyLength;
    std::uint32_t keyStart;
};
static_assert(sizeof(LineEntry) == 16, "a line entry is four 32-bit fields");

// The entry of the line at `offset` of `length` bytes (not 0), its key
// starting at byte `keyColumn` (from 1).
inline LineEntry MakeEntry(std::uint32_t offset, std::uint32_t length, std::uint32_t keyColumn) {
    if (length >= keyColumn) return {offset, length, length - keyColumn, offset + keyColumn - 1};
    // The line ends before the key column: an empty key at its last byte.
    return {offset, length, 0, offset + length - 1};
}

class LineTable {
public:
    static constexpr std::uint32_t kInitialCapacity = 10000;
    static constexpr std::uint32_t kGrowth = 1000;

    LineTable() = default;
    ~LineTable() { Release(); }
    LineTable(const LineTable&) = delete;
    LineTable& operator=(const LineTable&) = delete;

    // Whether a table that cannot be had or grown says so to the user.
    enum class OnFailure { Report, Quiet };

    // Releases an earlier block, then allocates `capacity` zero entries;
    // `count` becomes 0. False after reporting that memory ran out; with
    // OnFailure::Quiet, this and the growth of the table report nothing and
    // leave it to the caller.
    bool Create(std::uint32_t capacity, OnFailure onFailure = OnFailure::Report);

    // Appends the entry of the line at `offset` of `length` bytes, its key
    // starting at byte `keyColumn` (from 1). A `length` of 0 adds nothing.
    // False after reporting that memory ran out; the table then keeps its
    // block, capacity and count.
    bool AddLine(std::uint32_t offset, std::uint32_t length, std::uint32_t keyColumn) {
        if (length == 0) return true;
        if (count + 1 >= capacity && !Grow()) return false;
        items[count] = MakeEntry(offset, length, keyColumn);
        ++count;
        return true;
    }

    // The capacity that adding `lines` lines one by one to a new table
    // leaves: the first that is above `lines`.
    static std::uint64_t CapacityFor(std::uint64_t lines) {
        if (lines < kInitialCapacity) return kInitialCapacity;
        return kInitialCapacity + (((lines - kInitialCapacity) / kGrowth) + 1) * kGrowth;
    }

    // Entry `index`, or null when `index` is not below `count`.
    LineEntry* GetItem(std::uint32_t index) const { return index < count ? items + index : nullptr; }

    // Frees the block; the table is then empty with no capacity.
    void Release();

    LineEntry* items = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t count = 0;
    platform::ZeroBlock block;

private:
    bool Grow();
    void Failed() const;

    OnFailure onFailure_ = OnFailure::Report;
};

}  // namespace velta::tools
