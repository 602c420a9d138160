// The hook behind a test seam of the tools: set by a test, called by the
// tools at fixed points, from any thread.
//
// Rules: while no hook is set a call costs one relaxed load; a call runs a
// copy of the hook taken under the lock, so that a test may replace the hook
// while another thread calls it, and the hook may itself set a hook.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

namespace velta::tools {

template <typename... Args>
class SeamHook {
public:
    using Function = std::function<void(Args...)>;

    // Installs `hook` (empty: none) and returns the previous one.
    Function Set(Function hook) {
        std::lock_guard<std::mutex> hold(lock_);
        Function previous = std::move(hook_);
        hook_ = std::move(hook);
        set_.store(static_cast<bool>(hook_));
        return previous;
    }

    void operator()(Args... args) const {
        if (!set_.load(std::memory_order_relaxed)) return;
        Function hook;
        {
            std::lock_guard<std::mutex> hold(lock_);
            hook = hook_;
        }
        if (hook) hook(args...);
    }

private:
    mutable std::mutex lock_;
    Function hook_;
    std::atomic<bool> set_{false};
};

}  // namespace velta::tools
