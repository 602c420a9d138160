// Guarded reads and writes of mapped files.
//
// A file mapped into memory can be shortened by another program while it is
// mapped; touching a mapped page that now lies past the file's end raises
// SIGBUS, which would end the whole process. A FaultGuard names the address
// ranges of the mappings a piece of work touches; if such an access faults,
// the process-wide SIGBUS handler jumps back to the point where the guard was
// armed, and the work takes its failure path instead of dying. A fault at any
// other address (a real bug) still ends the process as before.
//
// Use:
//
//     FaultGuard guard;                       // outside the guarded part
//     guard.Protect(view.Data(), view.Size());
//     if (VELTA_GUARD_ARM(guard)) {
//         ... reads of the view ...           // the guarded part
//         guard.Disarm();
//     } else {
//         ... the file changed under us: report it, then release the view,
//         the mapping and the file through the tool's normal path ...
//     }
//
// Rules for the guarded part, because the jump back (siglongjmp) skips every
// destructor between the fault and the arming point:
// - construct no object with a destructor inside it (no std::string, no
//   std::vector, no File or MappedView, no ProgressWindow); create them before
//   arming and release them after the guarded part, on either path;
// - a local of the arming function that the guarded part changes and that is
//   read after a fault must be volatile (or live in an object outside the
//   function, e.g. a member);
// - the jump leaves only from an access to a guarded range, so a call that
//   never touches those ranges (the allocator, a progress update) may be made
//   inside and always completes; but a callee that reads a guarded range
//   while it holds something to release (a lock, a buffer) must not be
//   called there;
// - an exception thrown inside (report::RunStopped at a progress update or
//   KeepAlive) leaves as any exception does: the destructors run and the
//   guard disarms itself;
// - a nested FaultGuard may be armed inside the guarded part of another: a
//   fault inside the inner guard's ranges returns to the inner arming point;
//   one inside only the outer guard's ranges returns to the outer point and
//   forgets the inner guard, whose destructor may then be skipped.
//
// Guards are per thread: a fault is matched only against the guards armed on
// the thread that faulted.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/file.h"

namespace velta::tools {

class FaultGuard {
public:
    // Installs the SIGBUS handler the first time a guard is made.
    FaultGuard();
    ~FaultGuard();
    FaultGuard(const FaultGuard&) = delete;
    FaultGuard& operator=(const FaultGuard&) = delete;

    // Adds the range [data, data + size) (rounded out to whole pages) to the
    // ranges this guard protects; up to kMaxRanges ranges. A null or empty
    // range is ignored. May be called while the guard is armed.
    void Protect(const void* data, std::size_t size);
    // Forgets every range (e.g. after the view was unmapped).
    void ClearRanges();

    // Arms the guard; only through VELTA_GUARD_ARM, which saves the jump
    // point in the caller's frame.
    sigjmp_buf& ArmForJump();
    // Ends the guarded part; a later fault in the ranges is no longer caught.
    void Disarm();

    // True once a fault in the guard's ranges has jumped back.
    bool Faulted() const { return faulted_; }

    static constexpr int kMaxRanges = 4;

private:
    friend struct FaultGuardAccess;
    sigjmp_buf jump_;
    std::uintptr_t begin_[kMaxRanges];
    std::uintptr_t end_[kMaxRanges];
    volatile int ranges_ = 0;
    volatile bool armed_ = false;
    volatile bool faulted_ = false;
    FaultGuard* outer_ = nullptr;  // the guard armed before this one on this thread
    bool linked_ = false;
};

// True on the way in; false when a fault in the guard's ranges has jumped
// back. Use only as the whole condition of an if statement.
#define VELTA_GUARD_ARM(guard) (sigsetjmp((guard).ArmForJump(), 1) == 0)

// What a phase throws from its arming frame once a guard has come back, so
// that everything it and its callers constructed is destroyed on the way to
// the tool's run, which reports it (IDS_INPUT_CHANGED).
struct MappedFileChanged {};

// Runs body() as the guarded part of a guard over [data, data + size): a
// fault there leaves as MappedFileChanged. The rules of a guarded part hold
// for body; it may leave by an exception of its own.
template <typename Body>
void RunGuarded(const void* data, std::size_t size, Body&& body) {
    FaultGuard guard;
    guard.Protect(data, size);
    if (!VELTA_GUARD_ARM(guard)) throw MappedFileChanged{};
    body();
    guard.Disarm();
}

// Test seam: points at which the tools call the hook, so that a test can
// change a file at a known moment (e.g. shorten the input once it is mapped).
enum class ToolPhase {
    MergeOpened,    // the merge file is open and its size taken; its data is about to be copied
    SortMapped,     // the sort's input is mapped; the line table is about to be built
    SortSorted,     // the lines are ordered; the writing is about to begin
    SortRunsWritten,  // a sort by runs has written its runs; their merging is about to begin
    SortWriting,    // the sorted output is mapped (or created); lines are about to be written
    GrepMapped,     // the grep's input is mapped; the scan is about to begin
};
using PhaseHook = std::function<void(ToolPhase)>;
// Installs `hook` (empty: none) and returns the previous one.
PhaseHook SetPhaseHook(PhaseHook hook);
// Called by the tools; does nothing unless a hook is installed.
void AtPhase(ToolPhase phase);

}  // namespace velta::tools
