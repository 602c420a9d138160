#include "tools/workers.h"

#include <algorithm>

#include "platform/cores.h"

namespace velta::tools {

namespace {
std::atomic<unsigned> g_threads{0};
std::mutex g_grainLock;
ParallelGrain g_grain;
}  // namespace

void SetThreadCount(unsigned threads) { g_threads.store(threads); }

unsigned ThreadCount() {
    const unsigned n = g_threads.load();
    return n != 0 ? n : platform::UsableCores();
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

Workers::Workers(unsigned threads) {
    threads = std::max(threads, 1u);
    try {
        threads_.reserve(threads);
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
    } catch (const std::exception&) {
        // No room for another thread (its stack): the work is shared by
        // those that started, or done by the calling thread.
    }
}

Workers::~Workers() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void Workers::Loop() {
    unsigned seen = 0;
    for (;;) {
        const std::function<void(std::size_t)>* job;
        std::size_t jobs;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            job = job_;
            jobs = jobs_;
        }
        for (;;) {
            if (failed_.load(std::memory_order_relaxed)) break;
            const std::size_t i = next_.fetch_add(1);
            if (i >= jobs) break;
            try {
                (*job)(i);
            } catch (...) {
                std::lock_guard<std::mutex> hold(lock_);
                if (!error_) error_ = std::current_exception();
                failed_.store(true);
            }
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (--busy_ == 0) done_.notify_all();
        }
    }
}

void Workers::Run(std::size_t jobs, const std::function<void(std::size_t)>& job,
                  const std::function<void()>& idle) {
    if (jobs == 0) return;
    if (threads_.empty()) {
        for (std::size_t i = 0; i < jobs; ++i) {
            job(i);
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
        busy_ = Count();
        ++generation_;
    }
    wake_.notify_all();
    std::exception_ptr idleError;
    std::unique_lock<std::mutex> hold(lock_);
    while (busy_ != 0) {
        if (done_.wait_for(hold, kIdleInterval, [&] { return busy_ == 0; })) break;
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
    std::exception_ptr error = error_ ? error_ : idleError;
    error_ = nullptr;
    job_ = nullptr;
    hold.unlock();
    if (error) std::rethrow_exception(error);
    // A batch shorter than the interval is heard of too.
    idle();
}

}  // namespace velta::tools
