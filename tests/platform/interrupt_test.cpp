// The signals that end a run: every one whose default would end the program
// removes the registered files and ends it with 128 + the signal, and once the
// run is done a signal ends it with 0.

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/interrupt.h"
#include "support/testutil.h"

namespace velta::platform {
namespace {

using test::FileExists;
using test::TempDir;
using test::WriteFile;

struct Named {
    int number;
    std::string name;
};

std::vector<Named> EndingSignals() {
    return {{SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"},   {SIGUSR1, "SIGUSR1"},
            {SIGUSR2, "SIGUSR2"},     {SIGPIPE, "SIGPIPE"},     {SIGALRM, "SIGALRM"},   {SIGTERM, "SIGTERM"},
            {SIGPOLL, "SIGPOLL"},     {SIGPROF, "SIGPROF"},     {SIGVTALRM, "SIGVTALRM"}, {SIGXCPU, "SIGXCPU"},
            {SIGRTMIN, "SIGRTMIN"},   {SIGRTMIN + 1, "SIGRTMIN+1"}, {SIGRTMAX, "SIGRTMAX"}};
}

TEST(InterruptCleanup, EverySignalThatEndsTheProgramRemovesTheRegisteredFiles) {
    const std::vector<int> handled = InterruptingSignals();
    EXPECT_TRUE(std::is_sorted(handled.begin(), handled.end()));
    for (const Named& s : EndingSignals()) {
        SCOPED_TRACE(s.name);
        EXPECT_NE(std::find(handled.begin(), handled.end(), s.number), handled.end()) << "not handled";
        for (bool held : {false, true}) {
            SCOPED_TRACE(held ? "within a hold" : "outside a hold");
            TempDir dir;
            const std::string name = dir / "VLT1.TMP";
            WriteFile(name, "a run's bytes\n");
            const int status = test::RunInChild([&] {
                InstallInterruptCleanup();
                CleanupEntry entry(name);
                if (held) {
                    InterruptHold hold;
                    ::raise(s.number);
                    if (!FileExists(name)) return 3;  // a held signal took effect at once
                }
                ::raise(s.number);
                return 1;  // the signal did not end the program
            });
            EXPECT_EQ(status, 128 + s.number);
            EXPECT_FALSE(FileExists(name)) << "the registered file is left";
        }
    }
    // The program's own faults keep their handling (the mapped files' guard).
    for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS, SIGXFSZ, SIGCHLD, SIGWINCH}) {
        SCOPED_TRACE(fault);
        EXPECT_EQ(std::find(handled.begin(), handled.end(), fault), handled.end());
    }
}

// A write past the file size limit must fall short and be reported, so
// SIGXFSZ is ignored: one sent from outside changes nothing either.
TEST(InterruptCleanup, AFileSizeSignalIsIgnored) {
    TempDir dir;
    const std::string name = dir / "VLT1.TMP";
    WriteFile(name, "a run's bytes\n");
    const int status = test::RunInChild([&] {
        ::signal(SIGXFSZ, SIG_DFL);  // as a shell leaves it
        InstallInterruptCleanup();
        CleanupEntry entry(name);
        ::raise(SIGXFSZ);
        return 7;
    });
    EXPECT_EQ(status, 7);
    EXPECT_TRUE(FileExists(name));
}

// Once the run is done, a signal (one held back over the step that completed
// it included) still removes what is registered but ends the program with 0;
// a run that begins again is interrupted as before.
TEST(InterruptCleanup, ASignalAfterTheRunIsDoneEndsTheProgramWithZero) {
    struct Case {
        const char* what;
        bool markedInTheHold;
        bool unmarked;
        int status;
    };
    const Case cases[] = {
        {"held back over the step, the run marked done in the hold", true, false, 0},
        {"after the mark", false, false, 0},
        {"marked and unmarked again: a new run", false, true, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string name = dir / "VLT1.TMP";
        WriteFile(name, "spooled\n");
        const int status = test::RunInChild([&] {
            InstallInterruptCleanup();
            CleanupEntry entry(name);
            if (c.markedInTheHold) {
                InterruptHold hold;
                ::raise(SIGTERM);
                SetRunDone(true);
            } else {
                SetRunDone(true);
                if (c.unmarked) SetRunDone(false);
                ::raise(SIGTERM);
            }
            return 1;
        });
        EXPECT_EQ(status, c.status);
        EXPECT_FALSE(FileExists(name)) << "the registered file is left";
    }
}

}  // namespace
}  // namespace velta::platform
