#include "platform/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace velta::platform {

namespace {
std::atomic<int> g_failAllocations{0};

bool TakeInjectedFailure() {
    int n = g_failAllocations.load();
    while (n > 0) {
        if (g_failAllocations.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}
}  // namespace

void FailNextAllocations(int count) { g_failAllocations.store(count < 0 ? 0 : count); }

ZeroBlock::~ZeroBlock() { Free(); }

bool ZeroBlock::Allocate(std::size_t bytes) {
    Free();
    if (TakeInjectedFailure()) return false;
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
        if (bytes > size_) std::memset(static_cast<char*>(data_) + size_, 0, bytes - size_);
        size_ = bytes;
        return true;
    }
    std::size_t room = bytes;
    if (bytes > size_) {
        std::size_t ahead = room_ + room_ / 2;
        if (ahead > bytes) room = ahead;
    }
    void* p = std::realloc(data_, room);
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
