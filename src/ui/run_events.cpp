#include "ui/run_events.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace velta::ui {

namespace {

// The descriptor named by VELTA_RUN_EVENTS, or -1.
int EventsDescriptor() {
    const char* env = std::getenv("VELTA_RUN_EVENTS");
    if (!env || !*env) return -1;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(env, &end, 10);
    if (errno || *end || n < 0 || n > 1 << 20) return -1;
    const int fd = static_cast<int>(n);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return -1;
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    return fd;
}

}  // namespace

std::string RunEndedLine(const pipeline::RunResult& result) {
    return "run-ended placed=" + std::to_string(result.placed ? 1 : 0) +
           " stopped=" + std::to_string(result.stopped ? 1 : 0) + " steps=" + std::to_string(result.steps);
}

RunEndedNotice::~RunEndedNotice() {
    const int fd = EventsDescriptor();
    if (fd < 0) return;
    const std::string line = RunEndedLine(result_) + "\n";
    // A reader that has gone costs the line, not the program: SIGPIPE is
    // held back for the write and a pending one taken away.
    sigset_t pipe, before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &before);
    ssize_t n;
    while ((n = ::write(fd, line.data(), line.size())) < 0 && errno == EINTR) {
    }
    if (n < 0 && errno == EPIPE && !sigismember(&before, SIGPIPE)) {
        const timespec now{0, 0};
        ::sigtimedwait(&pipe, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace velta::ui
