// The memory a process may still take, under its limits, in a child.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "platform/memory.h"
#include "support/testutil.h"

namespace velta::platform {
namespace {

TEST(AvailableMemory, LeavesWhatTheLimitsAllowBeyondWhatIsHeld) {
    if (test::kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
    struct Case {
        const char* what;
        int resource;
    };
    const Case cases[] = {{"address space", RLIMIT_AS}, {"data", RLIMIT_DATA}};
    constexpr unsigned long long kRoom = 64ull << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int status = test::RunInChild([&] {
            const std::uint64_t before = AvailableMemory();
            if (before < 2 * kRoom) return 1;  // the machine has room to spare
            // The limit lies kRoom above what the process holds of it now.
            rlimit r{};
            const unsigned long long held = c.resource == RLIMIT_AS ? test::AddressSpaceInUse() : 0;
            if (c.resource == RLIMIT_AS) {
                r = {held + kRoom, held + kRoom};
                if (setrlimit(RLIMIT_AS, &r) != 0) return 2;
                const std::uint64_t left = AvailableMemory();
                return left <= kRoom && left + (8u << 20) >= kRoom ? 0 : 3;
            }
            // The data limit: whatever the process holds, no more than the limit is left.
            r = {kRoom, kRoom};
            if (setrlimit(RLIMIT_DATA, &r) != 0) return 2;
            return AvailableMemory() <= kRoom ? 0 : 3;
        });
        EXPECT_EQ(status, 0);
    }
}

}  // namespace
}  // namespace velta::platform
