// Files that an interrupted run must not leave behind, and the signals that
// interrupt it.
//
// A run registers every file it makes (its temporary files, an output file
// that it created) as soon as the file exists, and forgets it once the file is
// gone or has become the result. A signal handled by InstallInterruptCleanup
// removes the files still registered and ends the program with the status
// 128 + the signal number; whatever else is on disk stays as it is. Once the
// run has done what it was asked (its result is in place), a signal no
// longer changes the outcome: it still removes what is registered, but the
// program ends with 0, as the run's own end would.
//
// Rules: the handler calls only unlink and _exit and reads the registry
// through atomic flags, so that it may run at any moment and on any thread.
// The registry is a fixed table: registering never allocates. Steps that
// create or remove a file and change the registry run inside an
// InterruptHold, so that no signal falls between the two.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace velta::platform {

// Handles each of `signals` (SIGINT, SIGTERM, SIGHUP, ...) by removing the
// registered files and ending the program with 128 + the signal number. A
// signal that the program inherited as ignored stays ignored (nohup, a
// background job). Call it once, before a run starts: no run is done then.
void InstallInterruptCleanup(std::initializer_list<int> signalNumbers);

// The same for every signal whose default action ends the program and that
// comes from outside it: SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM,
// SIGUSR1, SIGUSR2, SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGSTKFLT and the
// real-time signals. The faults of the program itself (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS) keep their own handling. SIGXFSZ
// is ignored: a write past the file size limit (ulimit -f) then falls short
// and is reported as a full disk, like any other write that finds no room.
void InstallInterruptCleanup();

// The signals InstallInterruptCleanup() handles, in increasing order.
std::vector<int> InterruptingSignals();

// Marks the run as done (`done` true): from now on an interrupting signal, one
// held back by an InterruptHold included, removes the registered files and
// ends the program with 0 instead of 128 + the signal. Mark it inside the
// InterruptHold of the step that completes the run, so that no signal falls
// between the step and the mark; false (a new run begins) makes signals
// interrupt again.
void SetRunDone(bool done);

// One registered file. Move-only; the destructor forgets the file (it does
// not remove it).
class CleanupEntry {
public:
    CleanupEntry() = default;
    // Registers `name`. When the table is full or the name too long, the
    // entry stays empty and the file is not removed by an interrupt.
    explicit CleanupEntry(const std::string& name);
    ~CleanupEntry();
    CleanupEntry(CleanupEntry&& other) noexcept;
    CleanupEntry& operator=(CleanupEntry&& other) noexcept;
    CleanupEntry(const CleanupEntry&) = delete;
    CleanupEntry& operator=(const CleanupEntry&) = delete;

    bool Registered() const { return slot_ >= 0; }
    // Forgets the file now.
    void Forget();

private:
    int slot_ = -1;
};

// While one lives, an interrupting signal is held back: it takes effect when
// the last hold ends.
class InterruptHold {
public:
    InterruptHold();
    ~InterruptHold();
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;
};

// The number of files registered now.
int RegisteredCleanupFiles();

}  // namespace velta::platform
