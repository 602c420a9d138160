/*
 * Keeps a fixed table of file names that a signal handler can unlink without locking or
 * allocating. A slot goes from free through filling to ready, then back to free when its entry
 * forgets it, or to removing when the handler takes it. Holds are counted: a signal that arrives
 * while the count is above zero is only stored, and the destructor that ends the last hold acts on
 * it.
 */
#include "platform/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace velta::platform {

namespace {

// A run holds at most two temporary files and the output it created; the
// rest is room.
constexpr int kSlots = 8;
// Includes the terminating zero, so the longest name that fits has 4095 bytes.
constexpr std::size_t kNameRoom = 4096;

enum SlotState : int { kFree, kFilling, kReady, kRemoving };

struct Slot {
    std::atomic<int> state{kFree};
    char name[kNameRoom];
};

Slot g_slots[kSlots];
std::atomic<int> g_holds{0};
std::atomic<int> g_pending{0};
std::atomic<bool> g_done{false};

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free flags");

// The done flag is read after the files are gone. SIGINT, number 2, ends an unfinished run with
// 130 and a finished one with 0.
[[noreturn]] void RemoveAndExit(int signal) {
    for (Slot& s : g_slots) {
        int expected = kReady;
        // A slot taken here is never written again: the name stays whole.
        if (s.state.compare_exchange_strong(expected, kRemoving)) ::unlink(s.name);
    }
    ::_exit(g_done.load() ? 0 : 128 + signal);
}

void OnInterrupt(int signal) {
    // Stored before the count is read: in the other order, the last hold could end between the two
    // steps, find nothing pending and leave the signal without effect.
    g_pending.store(signal);
    if (g_holds.load() == 0) RemoveAndExit(signal);
}

void Install(const std::vector<int>& signals) {
    g_done.store(false);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    // A signal held back returns to the call it fell on, which goes on.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // Each of these signals is blocked while the handler runs, so none of them nests in it on the
    // same thread.
    for (int s : signals) sigaddset(&action.sa_mask, s);
    for (int s : signals) {
        struct sigaction old;
        if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &action, nullptr);
    }
}

}  // namespace

void InstallInterruptCleanup(std::initializer_list<int> signals) { Install(std::vector<int>(signals)); }

std::vector<int> InterruptingSignals() {
    std::vector<int> signals = {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
    std::sort(signals.begin(), signals.end());
    return signals;
}

void InstallInterruptCleanup() {
    ::signal(SIGXFSZ, SIG_IGN);
    Install(InterruptingSignals());
}

void SetRunDone(bool done) { g_done.store(done); }

CleanupEntry::CleanupEntry(const std::string& name) {
    if (name.empty() || name.size() >= kNameRoom) return;
    for (int i = 0; i < kSlots; ++i) {
        // Set anew for each slot, because a failed exchange overwrites it with the state it found.
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(g_slots[i].name, name.c_str(), name.size() + 1);
        // Published only after the copy, so a signal during the copy skips the half-written name.
        g_slots[i].state.store(kReady);
        slot_ = i;
        return;
    }
}

CleanupEntry::~CleanupEntry() { Forget(); }

CleanupEntry::CleanupEntry(CleanupEntry&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }

CleanupEntry& CleanupEntry::operator=(CleanupEntry&& other) noexcept {
    if (this != &other) {
        Forget();
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

void CleanupEntry::Forget() {
    if (slot_ < 0) return;
    int expected = kReady;
    // A slot that the handler is removing stays its own.
    g_slots[slot_].state.compare_exchange_strong(expected, kFree);
    slot_ = -1;
}

InterruptHold::InterruptHold() { g_holds.fetch_add(1); }

InterruptHold::~InterruptHold() {
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last hold.
    if (g_holds.fetch_sub(1) != 1) return;
    if (int signal = g_pending.exchange(0)) RemoveAndExit(signal);
}

int RegisteredCleanupFiles() {
    int n = 0;
    for (const Slot& s : g_slots)
        if (s.state.load() == kReady) ++n;
    return n;
}

}  // namespace velta::platform
