/*
 * Keeps the sort's line entries in one block that can move as it grows, so Create and Grow each
 * take items from the block again.
 */
#include "tools/line_table.h"

#include "report/reporter.h"
#include "report/strings.h"

namespace velta::tools {

bool LineTable::Create(std::uint32_t newCapacity, OnFailure onFailure) {
    Release();
    onFailure_ = onFailure;
    capacity = newCapacity;
    count = 0;
    if (!block.Allocate(std::size_t{newCapacity} * sizeof(LineEntry))) {
        Release();
        Failed();
        return false;
    }
    items = static_cast<LineEntry*>(block.Data());
    return true;
}

bool LineTable::Grow() {
    // A table of capacity c holds at most c - 1 lines before it grows.
    const std::uint64_t grown = std::uint64_t{capacity} + kGrowth;
    // The 64-bit sum lets this test see an overflow: 4294967000 + 1000 would wrap to 704 in 32
    // bits. A failed resize leaves items and capacity as they were.
    if (grown > UINT32_MAX || !block.Resize(static_cast<std::size_t>(grown) * sizeof(LineEntry))) {
        Failed();
        return false;
    }
    items = static_cast<LineEntry*>(block.Data());
    capacity = static_cast<std::uint32_t>(grown);
    return true;
}

void LineTable::Failed() const {
    if (onFailure_ == OnFailure::Report) report::ShowError(report::IDS_NO_MEMORY);
}

void LineTable::Release() {
    block.Free();
    items = nullptr;
    capacity = 0;
    count = 0;
}

}  // namespace velta::tools
