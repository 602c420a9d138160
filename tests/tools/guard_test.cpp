// The SIGBUS guard: a fault in a protected mapping comes back to the guard,
// any other fault still ends the process.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "support/testutil.h"
#include "tools/guard.h"

namespace velta {
namespace {

using platform::Access;
using platform::Creation;
using platform::File;
using platform::MappedView;
using tools::FaultGuard;

constexpr std::size_t kSize = 4 * 65536;

// Whether a child's status says it died of `sig`. Under AddressSanitizer its
// handler reports the deadly signal first and exits with 1, or aborts when
// abort_on_error is set.
using test::kSanitized;

bool DiedOf(int status, int sig) {
    if (status == 128 + sig) return true;
    return kSanitized && (status == 1 || status == 128 + SIGABRT);
}

// A file of kSize bytes mapped read-only; Shorten() cuts the file so that
// every page of the view past `keep` bytes faults.
struct MappedFile {
    explicit MappedFile(const std::string& name) : name(name) {
        test::WriteFile(name, std::string(kSize, 'x'));
        file = File::Open(name, Access::Read, Creation::OpenExisting);
        EXPECT_TRUE(view.MapReadOnly(file, kSize));
    }
    void Shorten(std::size_t keep) { ASSERT_EQ(truncate(name.c_str(), static_cast<off_t>(keep)), 0); }
    std::string name;
    File file;
    MappedView view;
};

// Reads every byte of the view; volatile so that no read is left out.
int ReadAll(const MappedView& v) {
    int sum = 0;
    const volatile unsigned char* p = v.Data();
    for (std::size_t i = 0; i < v.Size(); ++i) sum += p[i];
    return sum;
}

TEST(FaultGuard, FaultInProtectedRangeReturnsToGuard) {
    test::TempDir dir;
    MappedFile f(dir / "in");
    f.Shorten(kSize / 2);
    FaultGuard guard;
    guard.Protect(f.view.Data(), f.view.Size());
    volatile std::size_t reached = 0;
    bool completed = false;
    if (VELTA_GUARD_ARM(guard)) {
        const volatile unsigned char* p = f.view.Data();
        for (std::size_t i = 0; i < kSize; ++i) {
            (void)p[i];
            reached = i;
        }
        guard.Disarm();
        completed = true;
    }
    EXPECT_FALSE(completed);
    EXPECT_TRUE(guard.Faulted());
    // The bytes before the new end were read; the first page past it faulted.
    EXPECT_EQ(reached + 1, kSize / 2);
}

TEST(FaultGuard, WorkWithoutFaultCompletes) {
    test::TempDir dir;
    MappedFile f(dir / "in");
    FaultGuard guard;
    guard.Protect(f.view.Data(), f.view.Size());
    int sum = -1;
    if (VELTA_GUARD_ARM(guard)) {
        sum = ReadAll(f.view);
        guard.Disarm();
    }
    EXPECT_FALSE(guard.Faulted());
    EXPECT_EQ(sum, static_cast<int>(kSize) * 'x');
}

TEST(FaultGuard, GuardCanBeArmedAgainAfterAFault) {
    test::TempDir dir;
    MappedFile f(dir / "in");
    f.Shorten(0);
    FaultGuard guard;
    guard.Protect(f.view.Data(), f.view.Size());
    volatile int faults = 0;
    volatile int round = 0;
    while (round < 3) {
        if (VELTA_GUARD_ARM(guard)) {
            ReadAll(f.view);
            guard.Disarm();
        } else {
            faults = faults + 1;
        }
        round = round + 1;
    }
    EXPECT_EQ(faults, 3);
}

// Faults that no guard of the thread protects end the process with SIGBUS,
// exactly as without the guard.
TEST(FaultGuard, ForeignFaultsStillEndTheProcess) {
    struct Case {
        const char* what;
        int (*body)(const std::string& dir);
    };
    const Case cases[] = {
        {"no guard at all",
         [](const std::string& dir) {
             MappedFile f(dir + "/a");
             FaultGuard unrelated;  // the handler is installed, nothing is armed
             f.Shorten(0);
             return ReadAll(f.view) == 0 ? 0 : 1;
         }},
        {"armed guard over another mapping",
         [](const std::string& dir) {
             MappedFile protectedFile(dir + "/a");
             MappedFile other(dir + "/b");
             other.Shorten(0);
             FaultGuard guard;
             guard.Protect(protectedFile.view.Data(), protectedFile.view.Size());
             if (VELTA_GUARD_ARM(guard)) {
                 ReadAll(other.view);
                 guard.Disarm();
                 return 0;
             }
             return 3;  // wrongly caught
         }},
        {"guard disarmed before the fault",
         [](const std::string& dir) {
             MappedFile f(dir + "/a");
             f.Shorten(0);
             FaultGuard guard;
             guard.Protect(f.view.Data(), f.view.Size());
             if (VELTA_GUARD_ARM(guard)) guard.Disarm();
             ReadAll(f.view);
             return 3;
         }},
        {"ranges cleared",
         [](const std::string& dir) {
             MappedFile f(dir + "/a");
             f.Shorten(0);
             FaultGuard guard;
             guard.Protect(f.view.Data(), f.view.Size());
             guard.ClearRanges();
             if (VELTA_GUARD_ARM(guard)) {
                 ReadAll(f.view);
                 guard.Disarm();
                 return 0;
             }
             return 3;
         }},
        {"guard armed on another thread",
         [](const std::string& dir) {
             // Only the thread that armed a guard is protected by it.
             MappedFile f(dir + "/a");
             f.Shorten(0);
             FaultGuard guard;
             guard.Protect(f.view.Data(), f.view.Size());
             if (VELTA_GUARD_ARM(guard)) {
                 int result = 0;
                 std::thread t([&] { result = ReadAll(f.view); });
                 t.join();
                 guard.Disarm();
                 return result == 0 ? 0 : 1;
             }
             return 3;
         }},
        {"SIGBUS sent by kill inside an armed guard",
         [](const std::string& dir) {
             MappedFile f(dir + "/a");
             FaultGuard guard;
             guard.Protect(f.view.Data(), f.view.Size());
             if (VELTA_GUARD_ARM(guard)) {
                 kill(getpid(), SIGBUS);
                 guard.Disarm();
                 return 0;
             }
             return 3;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string path = dir.path();
        EXPECT_PRED2(DiedOf, test::RunInChild([&] { return c.body(path); }), SIGBUS);
    }
}

TEST(FaultGuard, NestedGuardsReturnToTheGuardThatProtectsTheAddress) {
    test::TempDir dir;
    MappedFile outerFile(dir / "outer");
    MappedFile innerFile(dir / "inner");
    outerFile.Shorten(0);
    innerFile.Shorten(0);

    FaultGuard outer;
    outer.Protect(outerFile.view.Data(), outerFile.view.Size());
    FaultGuard inner;
    inner.Protect(innerFile.view.Data(), innerFile.view.Size());

    // A fault in the inner guard's range comes back to the inner guard; the
    // outer one stays armed and catches a later fault of its own.
    volatile int step = 0;
    if (VELTA_GUARD_ARM(outer)) {
        step = 1;
        if (VELTA_GUARD_ARM(inner)) {
            ReadAll(innerFile.view);
            step = 99;
        } else {
            step = 2;
        }
        EXPECT_TRUE(inner.Faulted());
        ReadAll(outerFile.view);
        step = 98;
    }
    EXPECT_EQ(step, 2);
    EXPECT_TRUE(outer.Faulted());

    // A fault in the outer guard's range while the inner one is armed comes
    // back to the outer guard, which leaves the inner one as well.
    FaultGuard outer2;
    outer2.Protect(outerFile.view.Data(), outerFile.view.Size());
    FaultGuard inner2;
    inner2.Protect(innerFile.view.Data(), innerFile.view.Size());
    volatile bool innerReturned = false;
    if (VELTA_GUARD_ARM(outer2)) {
        if (VELTA_GUARD_ARM(inner2)) {
            ReadAll(outerFile.view);
        } else {
            innerReturned = true;
        }
        ADD_FAILURE() << "the outer range's fault must not come back here";
    }
    EXPECT_FALSE(innerReturned);
    EXPECT_TRUE(outer2.Faulted());
    EXPECT_FALSE(inner2.Faulted());

    // Both are gone from the thread's chain: a fault now is foreign.
    EXPECT_PRED2(DiedOf, test::RunInChild([&] {
                  FaultGuard g;
                  g.Protect(innerFile.view.Data(), innerFile.view.Size());
                  if (VELTA_GUARD_ARM(g)) g.Disarm();
                  ReadAll(innerFile.view);
                  return 0;
              }),
              SIGBUS);
}

TEST(FaultGuard, OtherSignalsAreNotTouched) {
    // A null dereference is SIGSEGV, which the guard does not handle.
    EXPECT_PRED2(DiedOf, test::RunInChild([] {
                  FaultGuard guard;
                  static char anchor;
                  guard.Protect(&anchor, 1);
                  if (VELTA_GUARD_ARM(guard)) {
                      raise(SIGSEGV);
                      guard.Disarm();
                  }
                  return 0;
              }),
              SIGSEGV);
}

TEST(PhaseHook, CalledOnlyWhileInstalled) {
    int calls = 0;
    tools::ToolPhase seen{};
    tools::PhaseHook previous = tools::SetPhaseHook([&](tools::ToolPhase p) {
        ++calls;
        seen = p;
    });
    tools::AtPhase(tools::ToolPhase::SortSorted);
    tools::SetPhaseHook(std::move(previous));
    tools::AtPhase(tools::ToolPhase::GrepMapped);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, tools::ToolPhase::SortSorted);
}

}  // namespace
}  // namespace velta
