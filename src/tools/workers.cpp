#include "tools/workers.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "platform/cores.h"
#include "platform/memory.h"
#include "tools/seam_hook.h"

namespace velta::tools {

// Threads that wait for batches of jobs.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned Started() const { return static_cast<unsigned>(threads_.size()); }
    void Run(std::size_t jobs, const std::function<void(std::size_t)>& job,
             const std::function<void()>& idle);

private:
    void Loop();

    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable wake_;  // a new batch, or the end
    std::condition_variable done_;  // a worker left a batch
    // A batch is open from Run's start until its jobs are done and no worker
    // is inside it; a worker that wakes later finds it closed.
    unsigned generation_ = 0;
    bool stopping_ = false;
    bool open_ = false;
    unsigned inside_ = 0;     // workers taking jobs of the open batch
    std::size_t ended_ = 0;   // jobs of the batch that have ended
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t jobs_ = 0;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::exception_ptr error_;
};

namespace {
std::atomic<unsigned> g_threads{0};
std::mutex g_grainLock;
ParallelGrain g_grain;

// The process's pool, lent to one phase at a time. A child made by fork has
// none of its parent's threads: it leaves the parent's pool alone (never
// destroyed, as its threads cannot be joined there) and makes its own.
std::mutex g_poolLock;
WorkerPool* g_pool = nullptr;
unsigned g_poolThreads = 0;
pid_t g_poolOwner = 0;

SeamHook<std::size_t> g_jobHook;

// The stop flag of the batch this worker thread takes jobs of.
thread_local const std::atomic<bool>* t_stopping = nullptr;

void RunJob(const std::function<void(std::size_t)>& job, std::size_t i) {
    g_jobHook(i);
    job(i);
}
}  // namespace

JobHook SetJobHook(JobHook hook) { return g_jobHook.Set(std::move(hook)); }

bool JobsStopping() { return t_stopping && t_stopping->load(std::memory_order_relaxed); }

void SetThreadCount(unsigned threads) { g_threads.store(threads); }

unsigned ThreadCount() {
    const unsigned n = g_threads.load();
    return n != 0 ? n : platform::UsableCores();
}

std::uint64_t ThreadCost(std::uint64_t scratch) { return platform::ThreadReserve() + scratch; }

unsigned ThreadsWithin(std::uint64_t room, std::uint64_t scratch) {
    const unsigned wanted = ThreadCount();
    if (wanted < 2) return 1;
    const std::uint64_t cost = ThreadCost(scratch);
    // A pool lent to a phase just now is not looked at.
    if (std::unique_lock<std::mutex> hold(g_poolLock, std::try_to_lock); hold.owns_lock() && g_pool && g_poolOwner == getpid())
        room += std::uint64_t{g_pool->Started()} * platform::ThreadReserve();
    const std::uint64_t fit = cost == 0 ? wanted : room / cost;
    return fit < 2 ? 1 : static_cast<unsigned>(std::min<std::uint64_t>(fit, wanted));
}

ParallelGrain Grain() {
    std::lock_guard<std::mutex> hold(g_grainLock);
    return g_grain;
}

void SetGrain(ParallelGrain grain) {
    std::lock_guard<std::mutex> hold(g_grainLock);
    g_grain = grain;
}

std::size_t PieceCount(std::size_t total, std::size_t grain, unsigned threads) {
    if (threads < 2 || grain == 0 || total / grain < 2) return 1;
    return std::min<std::size_t>(total / grain, std::size_t{threads} * 8);
}

std::size_t LineStartAtOrAfter(const unsigned char* text, std::size_t size, std::size_t at) {
    if (at == 0 || at >= size) return at == 0 ? 0 : size;
    const void* lf = std::memchr(text + at - 1, 0x0A, size - at + 1);
    return lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - text) + 1 : size;
}

Workers::Workers(unsigned threads) : lease_(g_poolLock, std::try_to_lock) {
    threads = std::max(threads, 1u);
    if (!lease_.owns_lock()) {
        own_ = std::make_unique<WorkerPool>(threads);
        pool_ = own_.get();
        return;
    }
    if (g_pool && g_poolOwner == getpid() && g_poolThreads == threads) {
        pool_ = g_pool;
        return;
    }
    if (g_pool && g_poolOwner == getpid()) delete g_pool;
    g_pool = new WorkerPool(threads);
    g_poolThreads = threads;
    g_poolOwner = getpid();
    pool_ = g_pool;
}

Workers::~Workers() = default;

unsigned Workers::Count() const { return std::max(pool_->Started(), 1u); }

void Workers::Run(std::size_t jobs, const std::function<void(std::size_t)>& job,
                  const std::function<void()>& idle) {
    pool_->Run(jobs, job, idle);
}

WorkerPool::WorkerPool(unsigned threads) {
    try {
        threads_.reserve(threads);
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
    } catch (const std::exception&) {
        // No room for another thread (its stack): the work is shared by
        // those that started, or done by the calling thread.
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::Loop() {
    t_stopping = &failed_;
    unsigned seen = 0;
    for (;;) {
        const std::function<void(std::size_t)>* job;
        std::size_t jobs;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            if (!open_) continue;
            ++inside_;
            job = job_;
            jobs = jobs_;
        }
        std::size_t ended = 0;
        for (;;) {
            if (failed_.load(std::memory_order_relaxed)) break;
            const std::size_t i = next_.fetch_add(1);
            if (i >= jobs) break;
            try {
                RunJob(*job, i);
            } catch (const JobLeftOff&) {
                // The batch is failing already, for another reason.
            } catch (...) {
                std::lock_guard<std::mutex> hold(lock_);
                if (!error_) error_ = std::current_exception();
                failed_.store(true);
            }
            ++ended;
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            --inside_;
            ended_ += ended;
        }
        done_.notify_all();
    }
}

void WorkerPool::Run(std::size_t jobs, const std::function<void(std::size_t)>& job,
                     const std::function<void()>& idle) {
    if (jobs == 0) return;
    if (threads_.empty()) {
        for (std::size_t i = 0; i < jobs; ++i) {
            RunJob(job, i);
            idle();
        }
        return;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        job_ = &job;
        jobs_ = jobs;
        next_.store(0);
        failed_.store(false);
        error_ = nullptr;
        ended_ = 0;
        inside_ = 0;
        open_ = true;
        ++generation_;
    }
    wake_.notify_all();
    std::exception_ptr idleError;
    std::unique_lock<std::mutex> hold(lock_);
    // Done when no worker is inside and every job has ended, or a job
    // failed and the rest are not begun.
    auto done = [&] { return inside_ == 0 && (ended_ == jobs || failed_.load()); };
    for (;;) {
        if (done_.wait_for(hold, kIdleInterval, done)) break;
        if (idleError) continue;
        hold.unlock();
        try {
            idle();
        } catch (...) {
            // The workers still use the batch: stop them, wait, then throw.
            idleError = std::current_exception();
            failed_.store(true);
        }
        hold.lock();
    }
    open_ = false;
    std::exception_ptr error = error_ ? error_ : idleError;
    error_ = nullptr;
    job_ = nullptr;
    hold.unlock();
    if (error) std::rethrow_exception(error);
    // A batch shorter than the interval is heard of too.
    idle();
}

}  // namespace velta::tools
