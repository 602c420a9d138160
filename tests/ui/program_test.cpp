// The desktop program as a process: what it sets up before its first window.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/interrupt.h"
#include "support/testutil.h"

namespace velta::test {
namespace {

// A mask of signals of the process `pid` from its status in /proc: "SigIgn"
// those it ignores, "SigCgt" those it handles.
unsigned long long SignalMask(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1), nullptr, 16);
    return 0;
}

unsigned long long IgnoredSignals(pid_t pid) { return SignalMask(pid, "SigIgn"); }

constexpr unsigned long long Bit(int signal) { return 1ull << (signal - 1); }

// A write past the file size limit (ulimit -f) must fall short and be
// reported as a full disk, not end the program by SIGXFSZ with its temporary
// files left behind. The program is started with the signal's default
// action and looked at once the toolkit has begun to start up (its first
// log line), which comes after the program's own set-up.
TEST(DesktopProgram, IgnoresTheFileSizeSignalFromItsStart) {
    TempDir config;
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    // Made before the fork: the child only calls what is safe there.
    const std::string configVar = "XDG_CONFIG_HOME=" + config.path();
    char* const env[] = {const_cast<char*>("QT_QPA_PLATFORM=offscreen"),
                         const_cast<char*>("QT_LOGGING_RULES=qt.qpa.plugin=true"),
                         const_cast<char*>(configVar.c_str()), nullptr};
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        ::dup2(err[1], 2);
        ::close(err[0]);
        ::close(err[1]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execle(VELTA_DESKTOP_PATH, "velta", static_cast<char*>(nullptr), env);
        ::_exit(127);
    }
    ::close(err[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    // A watchdog: a program that neither starts up nor ends fails the test.
    pollfd readable{err[0], POLLIN, 0};
    while (text.find("qt.qpa.plugin") == std::string::npos && ::poll(&readable, 1, 60000) > 0 &&
           (n = ::read(err[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    const bool started = text.find("qt.qpa.plugin") != std::string::npos;
    const unsigned long long ignored = started ? IgnoredSignals(pid) : 0;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(err[0]);
    ASSERT_TRUE(started) << text;
    EXPECT_TRUE(ignored & (1ull << (SIGXFSZ - 1))) << std::hex << ignored;
}

// Every signal that would end the program ends the desktop program as an
// interrupted run ends: its handler removes what a run registered and the
// status is 128 + the signal, never the signal's default (a core dump for
// SIGQUIT and SIGXCPU). The signal is sent once the program has installed
// its handlers (the kernel's record of the process shows them), before any
// run: nothing of a run is on disk, and the status says it was a signal.
TEST(DesktopProgram, EverySignalThatEndsItEndsItAsAnInterruptedRun) {
    const std::vector<int> handled = platform::InterruptingSignals();
    unsigned long long all = 0;
    for (int s : handled)
        if (s <= 64) all |= Bit(s);
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGRTMIN}) {
        SCOPED_TRACE(signal);
        TempDir config;
        const std::string configVar = "XDG_CONFIG_HOME=" + config.path();
        char* const env[] = {const_cast<char*>("QT_QPA_PLATFORM=offscreen"), const_cast<char*>(configVar.c_str()),
                             nullptr};
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // As a shell starts it in the foreground: every signal at its
            // default (a background job inherits SIGINT and SIGQUIT ignored).
            for (int s : handled) ::signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execle(VELTA_DESKTOP_PATH, "velta", static_cast<char*>(nullptr), env);
            ::_exit(127);
        }
        // A watchdog: a program that never installs its handlers fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        unsigned long long caught = 0;
        while ((caught & all) != all && std::chrono::steady_clock::now() < deadline) {
            caught = SignalMask(pid, "SigCgt");
            if ((caught & all) != all) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(caught & all, all) << std::hex << caught;
        ::kill(pid, (caught & all) == all ? signal : SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    }
}

}  // namespace
}  // namespace velta::test
