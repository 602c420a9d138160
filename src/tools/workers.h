// The worker threads of the parallel phases of the sort and the grep.
//
// A phase cuts its work into jobs and hands them to Workers::Run; the
// threads take the jobs one after another, in increasing order, until none
// is left. The calling thread does none of the work: it waits for the
// workers and calls the phase's `idle` at least every kIdleInterval, so that
// the counters move and the windows stay painted (report::KeepAlive). Only
// the calling thread talks to the reporter; a job never does.
//
// Rules for a job: it may throw (DiskFull, MappedFileChanged, bad_alloc); the
// first exception stops the jobs not yet begun and is thrown again from Run
// once every job that had begun has ended. A job arms its own FaultGuard for
// the mapped files it reads (guards are per thread).
//
// Why a pool of our own and not a library's scheduler: the calling thread
// must stay free to wait and keep the windows alive, and a phase's jobs are
// few and coarse (a piece of input, a bucket of the sort), so a shared
// counter of the next job is all the scheduling they need; the threads are
// exactly those the process may run on, and nothing else (no runtime library
// of its own, no threads left running between runs).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velta::tools {

// The number of threads a parallel phase uses: set by SetThreadCount (velta-cli
// --threads); 0, the default, stands for the cores this process may run on.
// 1 keeps every phase on the calling thread, as a run without workers.
void SetThreadCount(unsigned threads);
unsigned ThreadCount();

// The least work a job takes: bytes of input, entries of the line table. A
// phase whose work does not make two jobs runs on the calling thread. Test
// seam: tests make them small to run the parallel paths on small inputs.
struct ParallelGrain {
    std::size_t bytes = std::size_t{4} << 20;
    std::size_t lines = std::size_t{1} << 16;
};
ParallelGrain Grain();
void SetGrain(ParallelGrain grain);

// How many pieces of at least `grain` units `total` units are cut into for
// `threads` threads: a few per thread, so that uneven pieces even out; 1 when
// the work is too small to share.
std::size_t PieceCount(std::size_t total, std::size_t grain, unsigned threads);

constexpr std::chrono::milliseconds kIdleInterval{20};

class Workers {
public:
    // Starts `threads` threads (at least 1). Where the system cannot start
    // them all, fewer work; where it can start none, Run does the jobs on the
    // calling thread, one after another.
    explicit Workers(unsigned threads);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    unsigned Count() const { return std::max(static_cast<unsigned>(threads_.size()), 1u); }

    // Runs job(0) ... job(jobs - 1) on the workers and waits for them,
    // calling idle() meanwhile (see above) and once more when they are done.
    // An exception of `idle` is thrown on once the jobs have ended.
    void Run(std::size_t jobs, const std::function<void(std::size_t)>& job,
             const std::function<void()>& idle);

private:
    void Loop();

    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable wake_;  // a new batch, or the end
    std::condition_variable done_;  // a worker finished its part of a batch
    unsigned generation_ = 0;
    bool stopping_ = false;
    unsigned busy_ = 0;  // workers still in the batch
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t jobs_ = 0;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::exception_ptr error_;
};

}  // namespace velta::tools
