#include "tools/guard.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "tools/seam_hook.h"

namespace velta::tools {

// The handler's view of a guard.
struct FaultGuardAccess {
    static FaultGuard* Outer(FaultGuard* g) { return g->outer_; }
    static bool Catches(const FaultGuard* g, std::uintptr_t address) {
        if (!g->armed_) return false;
        for (int i = 0; i < g->ranges_; ++i)
            if (address >= g->begin_[i] && address < g->end_[i]) return true;
        return false;
    }
    static void Forget(FaultGuard* g) {
        g->linked_ = false;
        g->armed_ = false;
    }
    [[noreturn]] static void JumpBack(FaultGuard* g) {
        g->faulted_ = true;
        siglongjmp(g->jump_, 1);
    }
};

namespace {

// The guards armed on this thread, innermost first, linked through outer_.
thread_local FaultGuard* t_innermost = nullptr;

struct sigaction g_previous;
std::once_flag g_installed;

void OnBusError(int sig, siginfo_t* info, void* context) {
    std::uintptr_t address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    // A fault of the kernel (not a signal sent by kill) at an address that a
    // guard of this thread protects goes back to that guard.
    if (info->si_code > 0) {
        for (FaultGuard* g = t_innermost; g; g = FaultGuardAccess::Outer(g)) {
            if (!FaultGuardAccess::Catches(g, address)) continue;
            // Every guard armed inside g is left by the jump as well.
            for (FaultGuard* inner = t_innermost; inner != g;) {
                FaultGuard* next = FaultGuardAccess::Outer(inner);
                FaultGuardAccess::Forget(inner);
                inner = next;
            }
            t_innermost = FaultGuardAccess::Outer(g);
            FaultGuardAccess::Forget(g);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            FaultGuardAccess::JumpBack(g);
        }
    }
    // Not ours: put back what was there before and let the fault take its
    // course. A kernel fault happens again when the handler returns; a
    // signal that was sent is raised again and delivered on return.
    sigaction(SIGBUS, &g_previous, nullptr);
    if (info->si_code <= 0) raise(sig);
    (void)context;
}

void InstallHandler() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &g_previous);
}

std::uintptr_t PageSize() {
    static const std::uintptr_t size = [] {
        long n = sysconf(_SC_PAGESIZE);
        return static_cast<std::uintptr_t>(n > 0 ? n : 4096);
    }();
    return size;
}

}  // namespace

FaultGuard::FaultGuard() { std::call_once(g_installed, InstallHandler); }

FaultGuard::~FaultGuard() { Disarm(); }

void FaultGuard::Protect(const void* data, std::size_t size) {
    if (!data || size == 0 || ranges_ >= kMaxRanges) return;
    const std::uintptr_t page = PageSize();
    std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t end = begin + size;
    begin &= ~(page - 1);
    end = (end + page - 1) & ~(page - 1);
    int i = ranges_;
    begin_[i] = begin;
    end_[i] = end;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ranges_ = i + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void FaultGuard::ClearRanges() {
    ranges_ = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

sigjmp_buf& FaultGuard::ArmForJump() {
    faulted_ = false;
    if (!linked_) {
        outer_ = t_innermost;
        linked_ = true;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        t_innermost = this;
    }
    armed_ = true;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return jump_;
}

void FaultGuard::Disarm() {
    armed_ = false;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!linked_) return;
    linked_ = false;
    if (t_innermost == this) {
        t_innermost = outer_;
    } else {
        // Disarmed while a guard armed after it is still armed: take it out
        // of the middle of the chain.
        for (FaultGuard* p = t_innermost; p; p = p->outer_) {
            if (p->outer_ == this) {
                p->outer_ = outer_;
                break;
            }
        }
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    outer_ = nullptr;
}

namespace {
SeamHook<ToolPhase> g_phaseHook;
}  // namespace

PhaseHook SetPhaseHook(PhaseHook hook) { return g_phaseHook.Set(std::move(hook)); }

void AtPhase(ToolPhase phase) { g_phaseHook(phase); }

}  // namespace velta::tools
