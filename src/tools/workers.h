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
// few and coarse (a piece of input, a group of the sort's buckets), so a
// shared counter of the next job is all the scheduling they need; the threads
// are exactly as many as the process may run on, and no runtime library
// comes with them. The threads are made once and kept, waiting, for the
// next phase: making them anew for every phase costs more than a short
// phase on a busy machine.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace velta::tools {

// The number of threads a parallel phase uses: set by SetThreadCount (velta-cli
// --threads); 0, the default, stands for the cores this process may run on.
// 1 keeps every phase on the calling thread, as a run without workers.
void SetThreadCount(unsigned threads);
unsigned ThreadCount();

// The memory a thread of a phase takes: its reserve (platform::ThreadReserve)
// and `scratch`, the most the phase's work allocates on it at a time.
std::uint64_t ThreadCost(std::uint64_t scratch);
// The scratch of a worker of the sort or the grep: a writer's buffer, the
// counts of an ordering's piece, the selected lines of a scan's pieces.
constexpr std::uint64_t kWorkerScratch = std::uint64_t{16} << 20;
// The most threads, up to ThreadCount(), whose cost with `scratch` each fits
// in `room` bytes beside the work; the threads of the process's pool that
// are running already count as held, since the memory measured includes
// them. 1, the calling thread alone, when not even two fit.
unsigned ThreadsWithin(std::uint64_t room, std::uint64_t scratch);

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

// Where a piece of text that should begin at byte `at` of the `size` bytes
// at `text` begins, so that pieces hold whole lines: at the first line start
// at or after `at` (0 for 0; `size` when no line starts there). A line feed
// never belongs to a character of two bytes, so a cut there is one in every
// code page's character rule too. Reads the text: call it from a job.
std::size_t LineStartAtOrAfter(const unsigned char* text, std::size_t size, std::size_t at);

constexpr std::chrono::milliseconds kIdleInterval{20};

// Test seam: called with a job's index as the job begins, on the thread that
// runs it, so that a test can act from inside a parallel phase (raise a
// signal, throw). What it throws leaves as the job's own exception. Installs
// `hook` (empty: none) and returns the previous one.
using JobHook = std::function<void(std::size_t job)>;
JobHook SetJobHook(JobHook hook);

// Inside a job: true once the jobs of its batch are being stopped (another
// job failed, or the phase's idle threw, as at a stop of the run). A long
// job may then return at once, or leave by JobLeftOff from deep inside: its
// batch ends by that other exception, and what the job did is not used.
bool JobsStopping();
struct JobLeftOff {};

class WorkerPool;

// The workers of one phase: the process's pool of `threads` threads, or,
// while another thread uses that one, a pool of its own.
class Workers {
public:
    // `threads` at least 1. Where the system cannot start them all, fewer
    // work; where it can start none, Run does the jobs on the calling
    // thread, one after another.
    explicit Workers(unsigned threads);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    unsigned Count() const;

    // Runs job(0) ... job(jobs - 1) on the workers and waits for them,
    // calling idle() meanwhile (see above) and once more when they are done.
    // An exception of `idle` is thrown on once the jobs have ended.
    void Run(std::size_t jobs, const std::function<void(std::size_t)>& job,
             const std::function<void()>& idle);

private:
    std::unique_lock<std::mutex> lease_;
    std::unique_ptr<WorkerPool> own_;
    WorkerPool* pool_ = nullptr;
};

}  // namespace velta::tools
