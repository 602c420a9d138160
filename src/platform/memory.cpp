/*
 * Provides a zero-filled block built on calloc and realloc, and estimates of the memory, address
 * space and descriptors the process has left. The block tracks the size its caller asked for apart
 * from the room its allocation holds, so later growth can stay in place. Allocate and Resize first
 * consult a shared atomic counter that can make them fail on demand. The estimates keep no state
 * and query the system again on each call.
 */
#include "platform/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace velta::platform {

namespace {
std::atomic<int> g_failAllocations{0};

bool TakeInjectedFailure() {
    int n = g_failAllocations.load();
    // A failed exchange reloads n, so the test runs again on the current count and concurrent
    // callers cannot take it below zero.
    while (n > 0) {
        if (g_failAllocations.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}
}  // namespace

void FailNextAllocations(int count) { g_failAllocations.store(count < 0 ? 0 : count); }

ZeroBlock::~ZeroBlock() { Free(); }

bool ZeroBlock::Allocate(std::size_t bytes) {
    // The old block is gone even if the allocation then fails, unlike in Resize.
    Free();
    if (TakeInjectedFailure()) return false;
    // A request for zero bytes still takes one, so a null result can only mean failure.
    void* p = std::calloc(bytes ? bytes : 1, 1);
    if (!p) return false;
    data_ = p;
    size_ = bytes;
    room_ = bytes;
    return true;
}

bool ZeroBlock::Resize(std::size_t bytes) {
    if (!data_) return Allocate(bytes);
    if (TakeInjectedFailure()) return false;
    if (bytes <= room_) {
        // An earlier shrink leaves old bytes in the room. After going from 100 bytes to 40,
        // growing to 80 must clear bytes 40 to 79.
        if (bytes > size_) std::memset(static_cast<char*>(data_) + size_, 0, bytes - size_);
        size_ = bytes;
        return true;
    }
    std::size_t room = bytes;
    if (bytes > size_) {
        // With room for 1000 bytes, a request for 1001 asks for 1500, while one for 2000 asks for
        // exactly 2000.
        std::size_t ahead = room_ + room_ / 2;
        if (ahead > bytes) room = ahead;
    }
    void* p = std::realloc(data_, room);
    // The extra room is optional: if it is refused, the exact size is tried, and the old block is
    // still valid for that.
    if (!p && room != bytes) {
        room = bytes;
        p = std::realloc(data_, room);
    }
    if (!p) return false;  // the old block stays as it was
    if (bytes > size_) std::memset(static_cast<char*>(p) + size_, 0, bytes - size_);
    data_ = p;
    size_ = bytes;
    room_ = room;
    return true;
}

void ZeroBlock::Free() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    room_ = 0;
}

}  // namespace velta::platform

namespace velta::platform {

std::uint64_t AvailableMemory() {
    const long pageSize = sysconf(_SC_PAGESIZE);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const std::uint64_t page = pageSize > 0 ? static_cast<std::uint64_t>(pageSize) : 4096;
    std::uint64_t available = pages > 0 ? static_cast<std::uint64_t>(pages) * page : UINT64_MAX;
    // The address space and the data the process holds now, in pages.
    std::uint64_t total = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
    {
        // If this cannot be read, the counts stay zero and nothing is deducted as already used.
        std::ifstream statm("/proc/self/statm");
        statm >> total >> resident >> shared >> text >> lib >> data;
    }
    if (available != UINT64_MAX) available = available > resident * page ? available - resident * page : 0;
    auto leave = [&](int resource, std::uint64_t used) {
        rlimit limit{};
        if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
        const std::uint64_t cap = limit.rlim_cur;
        // Use at or above the limit gives 0, as the unsigned subtraction would otherwise wrap to a
        // huge value.
        available = std::min(available, cap > used ? cap - used : 0);
    };
    leave(RLIMIT_AS, total * page);
    leave(RLIMIT_DATA, data * page);
    return available;
}

}  // namespace velta::platform

namespace velta::platform {

std::uint64_t ThreadReserve() {
    std::uint64_t stack = std::uint64_t{8} << 20;
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) == 0) {
        std::size_t size = 0;
        if (pthread_attr_getstacksize(&attr, &size) == 0 && size != 0) stack = size;
        std::size_t guard = 0;
        if (pthread_attr_getguardsize(&attr, &guard) == 0) stack += guard;
        pthread_attr_destroy(&attr);
    }
    rlimit limit{};
    const bool addressLimited = getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    // The arena of a 64-bit allocator: twice its largest mapping threshold.
    constexpr std::uint64_t kArena = std::uint64_t{64} << 20;
    return stack + (addressLimited ? kArena : 0);
}

std::uint64_t FreeFileDescriptors() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return UINT64_MAX;
    // The numbers below the limit that are taken; the directory's own
    // descriptor is among them.
    std::uint64_t open = 0;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const unsigned long long fd = std::strtoull(entry->d_name, &end, 10);
        // The entries "." and ".." have no digits and are skipped. Descriptors at or above the
        // limit, left from before it was lowered, take none of the numbers counted here.
        if (end != entry->d_name && *end == '\0' && fd < limit.rlim_cur) ++open;
    }
    ::closedir(dir);
    // The directory's own descriptor is free again by now. With a limit of 1024 and 4 entries
    // counted, 3 are open and 1021 remain.
    open = open > 0 ? open - 1 : 0;
    return limit.rlim_cur > open ? limit.rlim_cur - open : 0;
}

}  // namespace velta::platform
