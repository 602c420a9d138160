// A growable, zero-filled block of memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velta::platform {

class ZeroBlock {
public:
    ZeroBlock() = default;
    ~ZeroBlock();
    ZeroBlock(const ZeroBlock&) = delete;
    ZeroBlock& operator=(const ZeroBlock&) = delete;

    // Allocates `bytes` zero-filled bytes, freeing an earlier block first.
    bool Allocate(std::size_t bytes);
    // Grows or shrinks the block to `bytes`; new bytes are zero. On failure
    // the block keeps its address, size and contents. A block that grows
    // often takes room ahead (half again what it holds), so that most growths
    // need no call to the system; the pages ahead are not touched until used.
    bool Resize(std::size_t bytes);
    void Free();

    void* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t room_ = 0;  // bytes the allocation holds, size_ or more
};

// Test seam: makes the next `count` allocations or resizes fail (0: off).
void FailNextAllocations(int count);

}  // namespace velta::platform

namespace velta::platform {

// The bytes of address space and of memory the process may still take: the
// smallest of what its limits (RLIMIT_AS, RLIMIT_DATA) leave beyond what it
// holds now and of the machine's physical memory beyond its resident pages.
// A limit that cannot be read counts as none.
std::uint64_t AvailableMemory();

// The address space one more thread takes before it does any work of its
// own: its stack (the size new threads get) and, under an address-space
// limit (RLIMIT_AS), the allocation arena the allocator reserves for a
// thread (64 MiB), which counts against that limit although it is not
// memory in use.
std::uint64_t ThreadReserve();

// The file descriptors the process may still open: the numbers below its
// limit (RLIMIT_NOFILE) that are free; UINT64_MAX when the limit or the open
// ones cannot be read.
std::uint64_t FreeFileDescriptors();

}  // namespace velta::platform
