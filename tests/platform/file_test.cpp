// Files, temporary names, whole-file operations and mappings.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/memory.h"
#include "support/testutil.h"

namespace velta::platform {
namespace {

using test::FileExists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using test::Base;
using test::IsTempName;

// Goes through stat, so a symbolic link reports the mode of its target. The mask drops the file
// type and keeps the permission, set-id and sticky bits. A name that cannot be examined gives 0,
// which matches none of the modes the tests below ask for.
unsigned ModeOf(const std::string& name) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Upper-case hexadecimal without padding, so 0x1 gives VLT1.TMP and 0xABC gives VLTABC.TMP. With a
// 32-bit unsigned the longest result is 3 + 8 + 4 = 15 characters, which with the terminator just
// fills the buffer.
std::string HexName(unsigned n) {
    char b[16];
    std::snprintf(b, sizeof b, "VLT%X.TMP", n);
    return b;
}

TEST(TempFile, NameIsDirPrefixHexDigitsTmpAndFileIsNewAndEmpty) {
    TempDir dir;
    std::set<std::string> seen;
    // The files are left in place from round to round, so each call has to find a name that is
    // still free. The set catches a repeated name, and the count after the loop shows that 200
    // separate files are really on disk.
    for (int i = 0; i < 200; ++i) {
        std::string name;
        ASSERT_TRUE(CreateTempFile(dir.path(), "VLT", name));
        EXPECT_EQ(name.substr(0, dir.path().size() + 1), dir.path() + "/");
        EXPECT_TRUE(IsTempName(Base(name))) << name;
        EXPECT_EQ(ReadFile(name), "");
        EXPECT_TRUE(seen.insert(name).second) << "name given twice: " << name;
    }
    EXPECT_EQ(test::TempFilesIn(dir.path()).size(), 200u);
}

// A temporary file holds the user's data: its owner's only, whatever the
// umask (one that would take the owner's write bit included).
TEST(TempFile, IsTheOwnersOnlyWhateverTheUmask) {
    TempDir dir;
    // The mask 0277 is the hard case: a plain creation with 0600 would end up as 0600 & ~0277 =
    // 0400. The expected 0600 therefore cannot come from the creation mode alone.
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0277}}) {
        const mode_t old = ::umask(mask);
        std::string name;
        // The result is held back until the old umask is restored. The umask belongs to the whole
        // process, and a failing ASSERT returns from the test at once, which would leave the odd
        // mask to the tests that follow.
        const bool created = CreateTempFile(dir.path(), "VLT", name);
        ::umask(old);
        ASSERT_TRUE(created) << std::oct << mask;
        EXPECT_EQ(ModeOf(name), 0600u) << std::oct << mask;
    }
}

TEST(TempFile, EmptyDirectoryMeansTheCurrentDirectory) {
    TempDir dir;
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    std::string name;
    // As with the umask, the outcome is checked only after the working directory is back, because
    // an ASSERT that fails in between would leave later tests running inside a temporary
    // directory.
    bool ok = CreateTempFile("", "VLT", name);
    ASSERT_EQ(chdir(old), 0);
    ASSERT_TRUE(ok);
    EXPECT_EQ(name.substr(0, 5), "./VLT");
    // The name starts with "./" and holds for the directory that was current at creation. Dropping
    // those two characters and joining the rest to the directory's path finds the file from
    // anywhere.
    EXPECT_TRUE(FileExists(dir / name.substr(2)));
}

// Every name but three is taken, half by files with data and half by links
// pointing at files that do not exist: the three free names are handed out,
// no planted file is emptied, no link is followed, and then the names are
// used up.
TEST(TempFile, NeverReusesAnExistingNameNorFollowsAPlantedLink) {
    TempDir dir;
    TempDir elsewhere;
    // The free names include both ends of the range, 1 and 0xFFFF, so a search that stops one
    // short at either end fails to hand out all three.
    const std::set<unsigned> freeNames = {0x1, 0xABC, 0xFFFF};
    for (unsigned n = 1; n <= 0xFFFF; ++n) {
        if (freeNames.count(n)) continue;
        std::string name = dir / HexName(n);
        // Odd numbers become files holding one byte and even numbers become dangling links. An
        // existing file that is reused loses its "x", and a link that is followed on creation
        // leaves a new file in the other directory.
        if (n % 2) {
            int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, "x", 1), 1);
            ::close(fd);
        } else {
            ASSERT_EQ(::symlink((elsewhere / HexName(n)).c_str(), name.c_str()), 0);
        }
    }
    std::set<std::string> got;
    for (int i = 0; i < 3; ++i) {
        std::string name;
        ASSERT_TRUE(CreateTempFile(dir.path(), "VLT", name));
        got.insert(Base(name));
        struct stat st;
        // lstat looks at the name itself. With stat, a planted link whose target had just been
        // created would pass for a regular empty file.
        ASSERT_EQ(::lstat(name.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
    }
    std::set<std::string> expected;
    for (unsigned n : freeNames) expected.insert(HexName(n));
    EXPECT_EQ(got, expected);

    std::string name;
    // All 65535 names are now taken, so the call has to give up and report failure. It may neither
    // loop for ever nor go outside the range, for example to VLT0.TMP.
    EXPECT_FALSE(CreateTempFile(dir.path(), "VLT", name)) << name;

    // 0x3 and 0xFFFD are both odd, so they were planted as files with data, one near each end of
    // the range.
    EXPECT_EQ(ReadFile(dir / HexName(0x3)), "x");
    EXPECT_EQ(ReadFile(dir / HexName(0xFFFD)), "x");
    EXPECT_TRUE(test::TempFilesIn(elsewhere.path()).empty()) << "a planted link was followed";
}

TEST(TempFile, FailsWhereNoFileCanBeCreated) {
    TempDir dir;
    std::string name = "unchanged";
    // On failure the output string keeps its former value, so a caller must go by the return value
    // and not by whether the name is empty.
    EXPECT_FALSE(CreateTempFile(dir / "missing", "VLT", name));
    EXPECT_EQ(name, "unchanged");
    WriteFile(dir / "plain", "data");
    // Here the parent path exists but is a regular file, so no entry can be made beneath it.
    EXPECT_FALSE(CreateTempFile(dir / "plain", "VLT", name));
}

TEST(TempFile, FailsInADirectoryWithoutWriteAccess) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only directory";
    TempDir dir;
    std::string name;
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    EXPECT_FALSE(CreateTempFile(dir.path(), "VLT", name));
    // Write access comes back before the check, since removing a directory's entries needs it too.
    chmod(dir.path().c_str(), 0755);
    EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
}

// ---------------------------------------------------------------------------
// Opening: regular files only, and never blocking on a FIFO

TEST(FileOpen, RefusesADirectoryAFifoAndADevice) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    struct Case {
        const char* name;
        Access access;
        Creation creation;
    };
    const std::vector<std::string> names = {dir / "sub", dir / "fifo", "/dev/null"};
    const Case cases[] = {
        {"read", Access::Read, Creation::OpenExisting},
        {"read-write", Access::ReadWrite, Creation::OpenExisting},
        {"write-create", Access::Write, Creation::CreateAlways},
        {"read-write-create", Access::ReadWrite, Creation::CreateAlways},
    };
    // In a child with an alarm, so that an open that blocks on the FIFO fails
    // the test instead of hanging it.
    int status = test::RunInChild([&] {
        // The default action of SIGALRM ends the process, and the alarm belongs to the child
        // alone, so the test runner is not hit by it.
        alarm(10);
        int failures = 0;
        for (const std::string& name : names)
            for (const Case& c : cases) {
                File f = File::Open(name, c.access, c.creation);
                if (f.IsOpen()) {
                    std::fprintf(stderr, "opened %s for %s\n", name.c_str(), c.name);
                    ++failures;
                }
            }
        for (const std::string& name : names)
            if (CanOpenForReading(name)) ++failures;
        return failures;
    });
    EXPECT_EQ(status, 0);
    // The FIFO must still be one afterwards: a CreateAlways that removed the name and made a
    // regular file in its place would show here.
    struct stat st;
    ASSERT_EQ(stat((dir / "fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(FileOpen, CreateAlwaysEmptiesARegularFileAndOpenExistingNeedsOne) {
    TempDir dir;
    WriteFile(dir / "a", "old contents");
    {
        // The inner scope closes the file before its contents are read back. Nothing is written,
        // so the emptying comes from the open itself.
        File f = File::Open(dir / "a", Access::Write, Creation::CreateAlways, Hint::Sequential);
        ASSERT_TRUE(f.IsOpen());
    }
    EXPECT_EQ(ReadFile(dir / "a"), "");
    EXPECT_FALSE(File::Open(dir / "missing", Access::Read, Creation::OpenExisting).IsOpen());
    // OpenExisting must not create the file as a side effect of failing.
    EXPECT_FALSE(FileExists(dir / "missing"));
    EXPECT_FALSE(File::Open("", Access::Read, Creation::OpenExisting).IsOpen());
    EXPECT_TRUE(CanOpenForReading(dir / "a"));
    EXPECT_FALSE(CanOpenForReading(dir / "missing"));
}

TEST(FileOpen, OpenAlwaysKeepsAnExistingFileAndCreatesAMissingOne) {
    TempDir dir;
    WriteFile(dir / "a", "old contents");
    {
        // Same access and hint as in the test before, with only the creation mode changed, so the
        // difference between emptied and kept contents comes from OpenAlways.
        File f = File::Open(dir / "a", Access::Write, Creation::OpenAlways, Hint::Sequential);
        ASSERT_TRUE(f.IsOpen());
    }
    EXPECT_EQ(ReadFile(dir / "a"), "old contents");
    {
        File f = File::Open(dir / "new", Access::Write, Creation::OpenAlways);
        ASSERT_TRUE(f.IsOpen());
    }
    EXPECT_EQ(ReadFile(dir / "new"), "");
}

// The permission bits of a regular file, or those of a new file when there
// is none to take them from.
TEST(CopyPermissions, TakesTheBitsOfTheFileOrOfANewOne) {
    TempDir dir;
    WriteFile(dir / "to", "x");
    for (unsigned mode : {0600u, 0640u, 0755u, 0444u}) {
        WriteFile(dir / "from", "y");
        ASSERT_EQ(chmod((dir / "from").c_str(), mode), 0);
        EXPECT_TRUE(CopyPermissions(dir / "from", dir / "to"));
        EXPECT_EQ(ModeOf(dir / "to"), mode);
    }
    // The directory has mode 0700 so that its bits would be noticed if they were copied. Only a
    // regular file serves as a source of permissions; for a directory the outcome is that of a
    // missing file.
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
    for (mode_t mask : {mode_t{022}, mode_t{077}}) {
        const mode_t old = ::umask(mask);
        EXPECT_TRUE(CopyPermissions(dir / "missing", dir / "to"));
        // Both modes are read while the mask is set and compared after it is restored. The
        // expected values are 0666 & ~022 = 0644 and 0666 & ~077 = 0600.
        const unsigned fromMissing = ModeOf(dir / "to");
        EXPECT_TRUE(CopyPermissions(dir / "sub", dir / "to"));
        const unsigned fromDirectory = ModeOf(dir / "to");
        ::umask(old);
        EXPECT_EQ(fromMissing, 0666u & ~mask);
        EXPECT_EQ(fromDirectory, 0666u & ~mask);
    }
    // A missing source has a fallback, but a missing target is a failure.
    EXPECT_FALSE(CopyPermissions(dir / "from", dir / "missing"));
}

TEST(FileOpen, ReadWriteSeekAndSetEnd) {
    TempDir dir;
    File f = File::Open(dir / "f", Access::ReadWrite, Creation::CreateAlways);
    ASSERT_TRUE(f);
    std::size_t n = 0;
    ASSERT_TRUE(f.Write("hello world", 11, n));
    EXPECT_EQ(n, 11u);
    std::uint64_t size = 0;
    ASSERT_TRUE(f.Size(size));
    EXPECT_EQ(size, 11u);
    std::uint64_t pos = 0;
    // The file is 11 bytes long, so five back from the end is position 6, the "w" of "world".
    ASSERT_TRUE(f.Seek(-5, SeekFrom::End, &pos));
    EXPECT_EQ(pos, 6u);
    char buf[16] = {};
    // Sixteen bytes are asked for and five are left. A short read is a success, and n, not the
    // buffer size, tells how much of the buffer counts.
    ASSERT_TRUE(f.Read(buf, sizeof buf, n));
    EXPECT_EQ(std::string(buf, n), "world");
    // At the end of the file a read still returns true and reports 0 bytes, so loops have to stop
    // on n == 0 and keep false for real errors.
    ASSERT_TRUE(f.Read(buf, sizeof buf, n));
    EXPECT_EQ(n, 0u);
    ASSERT_TRUE(f.Seek(5, SeekFrom::Begin));
    // SetEnd cuts the file at the current position, so the Seek to 5 must come first; " world" is
    // dropped and "hello" stays.
    ASSERT_TRUE(f.SetEnd());
    ASSERT_TRUE(f.Flush());
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(ReadFile(dir / "f"), "hello");
}

TEST(Identity, SameFileUnderEverySpelling) {
    TempDir dir;
    WriteFile(dir / "a", "A");
    // The same contents as "a" on purpose: identity must depend on which file it is and not on
    // what it holds.
    WriteFile(dir / "b", "A");
    ASSERT_EQ(link((dir / "a").c_str(), (dir / "hard").c_str()), 0);
    ASSERT_EQ(symlink("a", (dir / "soft").c_str()), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // The relative names mean something only while the directory is current, so their identities
    // are taken now. They are compared after the change back, which works because an identity no
    // longer depends on the path it came from.
    FileIdentity relative = IdentityOf("a");
    FileIdentity dotted = IdentityOf("./a");
    FileIdentity viaParent = IdentityOf("../" + Base(dir.path()) + "/a");
    ASSERT_EQ(chdir(cwd), 0);
    FileIdentity absolute = IdentityOf(dir / "a");
    EXPECT_TRUE(absolute.valid);
    EXPECT_EQ(relative, absolute);
    EXPECT_EQ(dotted, absolute);
    EXPECT_EQ(viaParent, absolute);
    EXPECT_EQ(IdentityOf(dir / "hard"), absolute);
    EXPECT_EQ(IdentityOf(dir / "soft"), absolute);
    EXPECT_FALSE(IdentityOf(dir / "b") == absolute);
    // Two missing files are not the same file.
    EXPECT_FALSE(IdentityOf(dir / "x") == IdentityOf(dir / "x"));
    // An invalid identity compares unequal even to another invalid one, so code that asks whether
    // two names are the same file gets "no" when neither can be examined.
    EXPECT_FALSE(IdentityOf("").valid);
}

TEST(Identity, FollowLinksNamesTheFileALinkLeadsTo) {
    TempDir dir;
    WriteFile(dir / "a", "A");
    ASSERT_EQ(symlink("a", (dir / "l1").c_str()), 0);
    ASSERT_EQ(symlink("l1", (dir / "l2").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
    char real[4096];
    // The temporary directory's own path may run through a link, so the expected result for a link
    // is the fully resolved path. For a name that is not a link the expectation is the spelling as
    // given, without any tidying.
    ASSERT_NE(realpath((dir / "a").c_str(), real), nullptr);
    EXPECT_EQ(FollowLinks(dir / "l2"), real);
    EXPECT_EQ(FollowLinks(dir / "l1"), real);
    EXPECT_EQ(FollowLinks(dir / "a"), dir / "a");  // not a link: unchanged
    EXPECT_EQ(FollowLinks("rel/./x"), "rel/./x");
    // A link that leads nowhere comes back under its own name, so the caller gets a usable path
    // instead of an empty one.
    EXPECT_EQ(FollowLinks(dir / "dangling"), dir / "dangling");
}

TEST(CopyFile, CopiesEveryByteAndGivesTheCopyWritablePermissions) {
    TempDir dir;
    std::string data;
    // The size, 3 MiB + 17, is no multiple of a usual buffer size, so the last step of the copy is
    // a partial one. The bytes vary with the position (i = 1 gives 7919 >> 3 = 989, low byte
    // 0xDD), which shows up blocks that are lost or swapped. The product exceeds 32 bits for large
    // i, but unsigned arithmetic simply wraps.
    for (unsigned i = 0; i < 3u * 1024 * 1024 + 17; ++i) data += static_cast<char>((i * 7919u) >> 3);
    WriteFile(dir / "in", data);
    ASSERT_EQ(chmod((dir / "in").c_str(), 0444), 0);
    ASSERT_TRUE(CopyFile(dir / "in", dir / "new", false));
    EXPECT_TRUE(ReadFile(dir / "new") == data);
    EXPECT_NE(ModeOf(dir / "new") & 0200, 0u) << "the copy took over the read-only mode";
    EXPECT_EQ(ModeOf(dir / "in"), 0444u);

    // Over an existing file, which keeps its own permissions.
    WriteFile(dir / "old", "a longer old text that must go away entirely");
    ASSERT_TRUE(CopyFile(dir / "in", dir / "old", true));
    EXPECT_TRUE(ReadFile(dir / "old") == data);
    // Opening for writing shows that the target did not take over the source's 0444. Root may open
    // either, so the check tells something only for an ordinary user.
    File reopened = File::Open(dir / "old", Access::ReadWrite, Creation::OpenExisting);
    EXPECT_TRUE(reopened.IsOpen());

    WriteFile(dir / "empty", "");
    // The target holds more than 3 MiB at this point, so a copy of nothing must still cut it to
    // zero length. An empty source counts as success.
    ASSERT_TRUE(CopyFile(dir / "empty", dir / "old", true));
    EXPECT_EQ(ReadFile(dir / "old"), "");
}

TEST(CopyFile, RefusedCasesLeaveBothFilesAlone) {
    TempDir dir;
    WriteFile(dir / "a", "AAAA");
    WriteFile(dir / "b", "BBBB");
    ASSERT_EQ(link((dir / "a").c_str(), (dir / "hard").c_str()), 0);
    ASSERT_EQ(symlink("a", (dir / "soft").c_str()), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // Source and target are one file under two spellings. Emptying the target before noticing that
    // would destroy the source, so the identities have to be compared before anything is opened
    // for truncation. Hard links and soft links below are the same trap.
    bool relative = CopyFile("./a", dir / "a", true);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_FALSE(relative);
    EXPECT_FALSE(CopyFile(dir / "a", dir / "a", true));
    EXPECT_FALSE(CopyFile(dir / "a", dir / "hard", true));
    EXPECT_FALSE(CopyFile(dir / "a", dir / "soft", true));
    EXPECT_FALSE(CopyFile(dir / "soft", dir / "a", true));
    EXPECT_EQ(ReadFile(dir / "a"), "AAAA");

    // The last argument says whether an existing target may be overwritten; with false it has to
    // stay untouched.
    EXPECT_FALSE(CopyFile(dir / "a", dir / "b", false));
    EXPECT_EQ(ReadFile(dir / "b"), "BBBB");

    EXPECT_FALSE(CopyFile(dir / "missing", dir / "b", true));
    EXPECT_EQ(ReadFile(dir / "b"), "BBBB");
    // The source has to be opened before the target is created, or a failed copy would leave an
    // empty file behind.
    EXPECT_FALSE(CopyFile(dir / "missing", dir / "c", true));
    EXPECT_FALSE(FileExists(dir / "c"));
}

// Copies between files, by the in-kernel copy and by reading and writing
// (the seam refuses the former): at the offsets given, the positions left
// alone, a source that ends early told apart from a failed write.
class CopyRangeTest : public ::testing::TestWithParam<bool> {
protected:
    // The test parameter decides the way of copying: true forces reading and writing, false leaves
    // the in-kernel copy allowed. Each test of this fixture runs once with each.
    CopyRangeTest() { ForceCopyFallback(GetParam()); }
    // Both settings outlive a single test, so they are reset here. The destructor also runs after
    // a failed ASSERT, which a reset at the end of the test body would not survive. A limit of -1
    // means none.
    ~CopyRangeTest() override {
        ForceCopyFallback(false);
        LimitCopiedBytes(-1);
    }
    TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(Copies, CopyRangeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Gives the two runs readable names, so a failure report says which
                             // way of copying broke.
                             return info.param ? "ReadAndWrite" : "InKernel";
                         });

TEST_P(CopyRangeTest, AtTheOffsetsGivenAndToTheEndOfTheSource) {
    WriteFile(dir / "from", "0123456789");
    WriteFile(dir / "to", "abcdefgh");
    File from = File::Open(dir / "from", Access::Read, Creation::OpenExisting);
    File to = File::Open(dir / "to", Access::ReadWrite, Creation::OpenExisting);
    ASSERT_TRUE(from && to);
    // A position of 1 matches none of the offsets used in the copies, so the later check can tell
    // an untouched position from one that was moved or reset to 0.
    ASSERT_TRUE(to.Seek(1, SeekFrom::Begin));
    std::uint64_t copied = 0;
    // Bytes 3 to 6 of the source, "3456", go over "cdef" at offset 2, which turns "abcdefgh" into
    // "ab3456gh". The bytes on both sides stay.
    EXPECT_EQ(CopyRange(from, 3, to, 2, 4, copied), CopyEnd::Done);
    EXPECT_EQ(copied, 4u);
    EXPECT_EQ(ReadFile(dir / "to"), "ab3456gh");
    std::uint64_t position = 0;
    ASSERT_TRUE(to.Seek(0, SeekFrom::Current, &position));
    EXPECT_EQ(position, 1u) << "the position was moved";

    // More than the source holds: what there is, then SourceEnded.
    EXPECT_EQ(CopyRange(from, 7, to, 8, 100, copied), CopyEnd::SourceEnded);
    EXPECT_EQ(copied, 3u);
    EXPECT_EQ(ReadFile(dir / "to"), "ab3456gh789");
    // Starting right at the end of the source copies nothing and reports SourceEnded, with the
    // count set back to 0. A request for zero bytes is complete at once and is Done.
    EXPECT_EQ(CopyRange(from, 10, to, 0, 1, copied), CopyEnd::SourceEnded);
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(CopyRange(from, 0, to, 0, 0, copied), CopyEnd::Done);

    // Several steps of the buffer of reading and writing.
    std::string big(1024 * 1024 + 7, '\0');
    // The pattern repeats every 251 bytes, a length that does not divide a power of two, so a
    // buffer-sized block written at the wrong place does not match by accident.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
    WriteFile(dir / "big", big);
    File bigFrom = File::Open(dir / "big", Access::Read, Creation::OpenExisting);
    File fresh = File::Open(dir / "fresh", Access::Write, Creation::CreateAlways);
    EXPECT_EQ(CopyRange(bigFrom, 0, fresh, 0, big.size(), copied), CopyEnd::Done);
    EXPECT_EQ(copied, big.size());
    EXPECT_TRUE(ReadFile(dir / "fresh") == big);
}

TEST_P(CopyRangeTest, TheLimitSeamFailsTheCopyAsAFullDisk) {
    WriteFile(dir / "from", std::string(1000, 'x'));
    WriteFile(dir / "to", "");
    File from = File::Open(dir / "from", Access::Read, Creation::OpenExisting);
    File to = File::Open(dir / "to", Access::Write, Creation::OpenExisting);
    LimitCopiedBytes(300);
    std::uint64_t copied = 0;
    // Cleared first, so that ENOSPC afterwards must come from this copy and not from an earlier
    // call.
    errno = 0;
    EXPECT_EQ(CopyRange(from, 0, to, 0, 1000, copied), CopyEnd::Failed);
    EXPECT_EQ(errno, ENOSPC);
    // A failed copy still reports how far it got, and the bytes already written stay in the
    // target; cleaning up is left to the caller.
    EXPECT_EQ(copied, 300u);
    EXPECT_EQ(ReadFile(dir / "to"), std::string(300, 'x'));
    // The blocks reserved for the whole copy are given back when it stops
    // short: the file holds no more than its bytes need.
    WriteFile(dir / "big", std::string(8 * 1024 * 1024, 'b'));
    File big = File::Open(dir / "big", Access::Read, Creation::OpenExisting);
    File part = File::Open(dir / "part", Access::Write, Creation::CreateAlways);
    LimitCopiedBytes(100 * 1024);
    EXPECT_EQ(CopyRange(big, 0, part, 0, 8 * 1024 * 1024, copied), CopyEnd::Failed);
    EXPECT_EQ(copied, 100u * 1024);
    struct stat st;
    ASSERT_EQ(stat((dir / "part").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 100 * 1024);
    // st_blocks counts units of 512 bytes. 100 KiB needs 200 of them, while a kept reservation of
    // 8 MiB would show 16384. The bound of 1 MiB, 2048 units, leaves room for the file system's
    // rounding.
    EXPECT_LT(static_cast<long long>(st.st_blocks) * 512, 1024 * 1024) << "reserved blocks kept";

    // The limit holds for CopyFile too, which then fails as a whole.
    LimitCopiedBytes(10);
    EXPECT_FALSE(CopyFile(dir / "from", dir / "copy", true));
    LimitCopiedBytes(-1);
    // With the limit lifted the same call succeeds, whatever the failed attempt left under the
    // name, since overwriting is allowed.
    EXPECT_TRUE(CopyFile(dir / "from", dir / "copy", true));
    EXPECT_EQ(ReadFile(dir / "copy"), std::string(1000, 'x'));
}

// A closed standard stream gets /dev/null, the wrong way round: no file the
// program opens takes its number, and reading standard input or writing
// standard output fails.
TEST(StandardStreams, AClosedOneIsNeverTakenByAFileOfTheRun) {
    TempDir dir;
    WriteFile(dir / "f", "data");
    // Closing descriptors 0 and 1 would ruin the test runner's own streams, so it is done in a
    // child. The return value tells which step failed.
    const int status = test::RunInChild([&] {
        close(0);
        close(1);
        GuardStandardStreams();
        File f = File::Open(dir / "f", Access::ReadWrite, Creation::OpenExisting);
        // open hands out the lowest free number, so without the guard this file would become
        // descriptor 0 and pass for standard input.
        if (!f || f.Handle() < 3) return 1;
        char c;
        // Each descriptor is open in the direction opposite to its use, so the calls give an
        // error. With /dev/null opened the usual way, reading would look like empty input and
        // writing like success.
        if (read(0, &c, 1) != -1 || write(1, "x", 1) != -1) return 2;
        std::uint64_t copied = 0;
        if (SpoolStandardInput(f, copied) || CopyToStandardOutput(f)) return 3;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(dir / "f"), "data");
}

TEST(TempDirectory, IsTmpdirElseTmp) {
    const char* old = std::getenv("TMPDIR");
    // Copied before the first setenv, because the pointer from getenv may no longer be valid once
    // the variable changes.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", "/some/where", 1);
    EXPECT_EQ(TempDirectory(), "/some/where");
    // An empty TMPDIR counts as unset; taken literally it would mean the current directory.
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(TempDirectory(), "/tmp");
    unsetenv("TMPDIR");
    EXPECT_EQ(TempDirectory(), "/tmp");
    // When TMPDIR was not set at the start, the unsetenv above has already restored that state.
    // The checks are EXPECTs, so this line is reached even when one fails.
    if (old) setenv("TMPDIR", saved.c_str(), 1);
}

TEST(MoveFile, NeverReplacesAndReplaceFileDoes) {
    TempDir dir;
    WriteFile(dir / "a", "A");
    WriteFile(dir / "b", "B");
    // A bare rename would silently replace "b", so MoveFile has to refuse an existing target, and
    // both files must be as before.
    EXPECT_FALSE(MoveFile(dir / "a", dir / "b"));
    EXPECT_EQ(ReadFile(dir / "a"), "A");
    EXPECT_EQ(ReadFile(dir / "b"), "B");

    EXPECT_TRUE(MoveFile(dir / "a", dir / "c"));
    EXPECT_FALSE(FileExists(dir / "a"));
    EXPECT_EQ(ReadFile(dir / "c"), "A");

    EXPECT_TRUE(ReplaceFile(dir / "c", dir / "b"));
    EXPECT_FALSE(FileExists(dir / "c"));
    EXPECT_EQ(ReadFile(dir / "b"), "A");

    // A directory in the way stops both.
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    // The entry makes the directory non-empty, so it cannot be removed to make way either.
    WriteFile(dir / "d/x", "x");
    EXPECT_FALSE(MoveFile(dir / "b", dir / "d"));
    EXPECT_FALSE(ReplaceFile(dir / "b", dir / "d"));
    EXPECT_EQ(ReadFile(dir / "b"), "A");

    EXPECT_TRUE(DeleteFile(dir / "b"));
    EXPECT_FALSE(FileExists(dir / "b"));
    EXPECT_FALSE(DeleteFile(dir / "b"));
    EXPECT_FALSE(DeleteFile(dir / "d"));
    EXPECT_FALSE(MoveFile(dir / "missing", dir / "e"));
    EXPECT_FALSE(FileExists(dir / "e"));
}

TEST(MappedView, MapsTheWholeFileAndTheSeamFailsExactlyTheNextMappings) {
    TempDir dir;
    WriteFile(dir / "m", "mapped bytes");
    File f = File::Open(dir / "m", Access::Read, Creation::OpenExisting, Hint::Random);
    ASSERT_TRUE(f);
    MappedView v;
    // A length of zero is refused; mmap has no empty mapping, and callers must deal with empty
    // files separately.
    EXPECT_FALSE(v.MapReadOnly(f, 0));
    ASSERT_TRUE(v.MapReadOnly(f, 12));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.Data()), v.Size()), "mapped bytes");
    // The mapping has one owner: after the move the source is unmapped, so it will not unmap the
    // same memory again. It stays usable, and the code below maps through it once more.
    MappedView moved = std::move(v);
    EXPECT_FALSE(v.IsMapped());
    EXPECT_TRUE(moved.IsMapped());
    EXPECT_TRUE(moved.Unmap());
    EXPECT_FALSE(moved.IsMapped());

    // The count goes down with each attempt, so two attempts fail and the third, with the same
    // arguments, works.
    FailNextMappings(2);
    EXPECT_FALSE(v.MapReadOnly(f, 12));
    EXPECT_FALSE(v.MapReadOnly(f, 12));
    EXPECT_TRUE(v.MapReadOnly(f, 12));
    FailNextMappings(0);

    File rw = File::Open(dir / "m", Access::ReadWrite, Creation::OpenExisting);
    MappedView w;
    // Only the first six of the twelve bytes are mapped. The change to byte 0 must reach the file,
    // and the part outside the view must survive.
    ASSERT_TRUE(w.MapReadWrite(rw, 6));
    w.Data()[0] = 'M';
    ASSERT_TRUE(w.Unmap());
    rw.Close();
    EXPECT_EQ(ReadFile(dir / "m"), "Mapped bytes");
}

// A file that cannot be opened is told apart from one that cannot be had
// for a lack of memory.
TEST(MapWholeFile, TellsAFileThatCannotBeOpenedFromOneThatCannotBeMapped) {
    TempDir dir;
    WriteFile(dir / "m", "bytes");
    WriteFile(dir / "empty", "");
    ASSERT_EQ(::mkdir((dir / "d").c_str(), 0755), 0);
    const struct Case {
        const char* name;
        std::string file;
        std::uint64_t maxSize;
        int failMappings;
        WholeMap expected;
    } cases[] = {
        {"mapped", dir / "m", 100, 0, WholeMap::Mapped},
        {"empty", dir / "empty", 100, 0, WholeMap::Empty},
        {"missing", dir / "missing", 100, 0, WholeMap::NotOpened},
        {"a directory", dir / "d", 100, 0, WholeMap::NotOpened},
        {"larger than allowed", dir / "m", 4, 0, WholeMap::Failed},
        {"no mapping", dir / "m", 100, 1, WholeMap::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        File f;
        MappedView v;
        // Set afresh for each case and cleared after the call, so a failure that was not used up
        // cannot spill into the next case or test.
        FailNextMappings(c.failMappings);
        EXPECT_EQ(MapWholeFile(c.file, Hint::Sequential, c.maxSize, f, v), c.expected);
        FailNextMappings(0);
        // The file stays open only with a mapping to go with it. In the other outcomes, Empty and
        // Failed included, the caller is left with nothing to close.
        EXPECT_EQ(f.IsOpen(), c.expected == WholeMap::Mapped);
    }
}

TEST(ZeroBlock, ZeroFilledGrowthAndFailureKeepsTheBlock) {
    ZeroBlock b;
    ASSERT_TRUE(b.Allocate(100));
    const unsigned char* p = static_cast<const unsigned char*>(b.Data());
    EXPECT_TRUE(std::all_of(p, p + 100, [](unsigned char c) { return c == 0; }));
    // The last byte of the old block is marked, so the check after Resize shows both that old data
    // is carried over and that zeros begin exactly at byte 100.
    static_cast<unsigned char*>(b.Data())[99] = 7;
    ASSERT_TRUE(b.Resize(5000));
    p = static_cast<const unsigned char*>(b.Data());
    EXPECT_EQ(p[99], 7);
    EXPECT_TRUE(std::all_of(p + 100, p + 5000, [](unsigned char c) { return c == 0; }));

    // One failure only: the first Resize must leave address, size and contents as they were, as
    // with realloc, and the retry of the same size then succeeds.
    FailNextAllocations(1);
    void* before = b.Data();
    EXPECT_FALSE(b.Resize(100000));
    EXPECT_EQ(b.Data(), before);
    EXPECT_EQ(b.Size(), 5000u);
    EXPECT_EQ(static_cast<const unsigned char*>(b.Data())[99], 7);
    EXPECT_TRUE(b.Resize(100000));
    b.Free();
    EXPECT_EQ(b.Data(), nullptr);
}

// Growth in small steps, as the line table grows, and a block that shrank and
// grows again: every byte past the old size reads zero.
TEST(ZeroBlock, RepeatedGrowthAndRegrowthAreZeroFilled) {
    ZeroBlock b;
    ASSERT_TRUE(b.Allocate(1000));
    for (std::size_t size = 2000; size <= 200000; size += 1000) {
        ASSERT_TRUE(b.Resize(size));
        // Fetched again in each round, because Resize may move the block and leave the earlier
        // pointer dangling.
        unsigned char* p = static_cast<unsigned char*>(b.Data());
        ASSERT_TRUE(std::all_of(p + size - 1000, p + size, [](unsigned char c) { return c == 0; })) << size;
        // Each new part is overwritten after its check, so the block is full of non-zero bytes
        // when it shrinks later.
        std::fill(p + size - 1000, p + size, 0xAB);
    }
    // Bytes from 3000 on held 0xAB before the shrink. Growing back to 150000 may reuse the same
    // memory, so it has to clear from the current size and not from the largest size ever reached.
    // Byte 2999 is the last one that must keep its value.
    ASSERT_TRUE(b.Resize(3000));
    ASSERT_TRUE(b.Resize(150000));
    const unsigned char* p = static_cast<const unsigned char*>(b.Data());
    EXPECT_EQ(p[2999], 0xAB);
    EXPECT_TRUE(std::all_of(p + 3000, p + 150000, [](unsigned char c) { return c == 0; }));
}


// What another user who may write into the folder can put under a
// temporary file's name once it is made: a link to a file of the person
// running VELTA, a link to a name not there, a file of their own. The name
// is then no longer the run's file: it is neither opened, nor given a
// mode, nor moved, nor removed; the link's target and the other file stay
// as they were, and the descriptor of the creation still writes the file
// created.
TEST(TempFile, IsUsedOnlyWhileItsNameHoldsTheFileCreated) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers. A failing
        // ASSERT inside one returns from the lambda only; the test itself goes on.
        void (*swap)(const std::string& name, const std::string& dir);
    };
    const Case cases[] = {
        {"a link to a file of the user",
         [](const std::string& n, const std::string& d) { ASSERT_EQ(::symlink((d + "/victim").c_str(), n.c_str()), 0); }},
        {"a link to a name not there",
         [](const std::string& n, const std::string& d) { ASSERT_EQ(::symlink((d + "/ghost").c_str(), n.c_str()), 0); }},
        {"another file under the name",
         [](const std::string& n, const std::string&) { WriteFile(n, "theirs\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "victim", "precious\n");
        ASSERT_EQ(::chmod((dir / "victim").c_str(), 0644), 0);
        WriteFile(dir / "out", "old output\n");
        std::string name;
        File own;
        ASSERT_TRUE(CreateTempFile(dir.path(), "VLT", name, own));
        // Renaming keeps the created file alive under another name. The descriptor in own refers
        // to the file and not to the name, so the write at the end has to arrive in "aside".
        ASSERT_EQ(::rename(name.c_str(), (dir / "aside").c_str()), 0);
        c.swap(name, dir.path());

        EXPECT_TRUE(TempFileReplaced(name));
        // The name comes back as it is even when it is now a link, so a caller that resolves links
        // first is not led on to the target.
        EXPECT_EQ(FollowLinks(name), name);
        for (Creation creation : {Creation::CreateAlways, Creation::OpenAlways, Creation::OpenExisting}) {
            File f = File::Open(name, Access::Write, creation);
            EXPECT_FALSE(f.IsOpen());
            // The reason is recorded along with the failure, so callers can tell a replaced name
            // from an ordinary write error such as a full disk.
            EXPECT_EQ(LastWriteFailure(), WriteFailure::Replaced);
        }
        EXPECT_FALSE(File::Open(name, Access::Read, Creation::OpenExisting).IsOpen());
        File mapped;
        MappedView view;
        EXPECT_EQ(MapWholeFile(name, Hint::Sequential, 100, mapped, view), WholeMap::NotOpened);
        // This one returns true although it changes nothing, unlike the calls around it. The check
        // of the other file's mode below covers its effect.
        EXPECT_TRUE(CopyPermissions(dir / "nothing-there", name));
        EXPECT_FALSE(ReplaceFile(name, dir / "out"));
        EXPECT_FALSE(DeleteFile(name));

        EXPECT_EQ(ReadFile(dir / "victim"), "precious\n");
        EXPECT_EQ(ModeOf(dir / "victim"), 0644u);
        EXPECT_EQ(ReadFile(dir / "out"), "old output\n");
        // Opening a dangling link with creation allowed would have made this file.
        EXPECT_FALSE(FileExists(dir / "ghost"));
        struct stat st;
        // lstat is needed because in one case the name is a link without a target, for which stat
        // would fail although the link is still there.
        EXPECT_EQ(::lstat(name.c_str(), &st), 0) << "the other file was removed";
        std::size_t written = 0;
        EXPECT_TRUE(own.Write("ours\n", 5, written));
        EXPECT_EQ(ReadFile(dir / "aside"), "ours\n");
    }
}

// Left alone, a temporary file is opened, given a mode, moved over the
// output and over another temporary file (which then stands for it), and
// removed as any file; the descriptor of the creation writes that file.
TEST(TempFile, LeftAloneItIsUsedAsAnyFile) {
    TempDir dir;
    std::string first, second;
    File own;
    ASSERT_TRUE(CreateTempFile(dir.path(), "VLT", first, own));
    // The form without a File hands back just the name; files made this way are tracked as well,
    // as the checks on the second name show.
    ASSERT_TRUE(CreateTempFile(dir.path(), "VLT", second));
    EXPECT_FALSE(TempFileReplaced(first));
    std::size_t written = 0;
    ASSERT_TRUE(own.Write("by the descriptor\n", 18, written));
    {
        File again = File::Open(first, Access::Read, Creation::OpenExisting);
        ASSERT_TRUE(again.IsOpen());
    }
    EXPECT_EQ(ReadFile(first), "by the descriptor\n");
    WriteFile(dir / "out", "old");
    ASSERT_EQ(::chmod((dir / "out").c_str(), 0640), 0);
    EXPECT_TRUE(CopyPermissions(dir / "out", first));
    EXPECT_EQ(ModeOf(first), 0640u);
    // Over another temporary file: its name now holds the file moved there.
    EXPECT_TRUE(ReplaceFile(first, second));
    EXPECT_FALSE(TempFileReplaced(second));
    {
        File moved = File::Open(second, Access::Write, Creation::OpenExisting);
        EXPECT_TRUE(moved.IsOpen());
    }
    EXPECT_TRUE(ReplaceFile(second, dir / "out"));
    EXPECT_EQ(ReadFile(dir / "out"), "by the descriptor\n");
    // The moved names are no longer the run's: a new file under one is
    // opened and removed as any.
    WriteFile(second, "another\n");
    EXPECT_TRUE(File::Open(second, Access::Read, Creation::OpenExisting).IsOpen());
    EXPECT_TRUE(DeleteFile(second));
    EXPECT_TRUE(test::TempFilesIn(dir.path()).empty());
}

// The kinds of inputs: a file whose size tells what it holds, the kernel's
// files that report none or a wrong one, devices, FIFOs, sockets.
TEST(ExamineInput, TellsTheFilesThatMustBeReadToTheirEnd) {
    TempDir dir;
    WriteFile(dir / "text", "text\n");
    WriteFile(dir / "empty", "");
    ASSERT_EQ(::mkdir((dir / "adir").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    struct Case {
        const char* what;
        std::string name;
        InputKind expected;
    };
    const Case cases[] = {
        {"a regular file", dir / "text", InputKind::Mappable},
        {"an empty file", dir / "empty", InputKind::Mappable},
        {"a /proc file of size 0", "/proc/self/status", InputKind::Stream},
        {"a /sys file of one page", "/sys/devices/system/cpu/online", InputKind::Stream},
        {"a character device", "/dev/zero", InputKind::NotRegular},
        {"a FIFO", dir / "fifo", InputKind::NotRegular},
        {"a directory", dir / "adir", InputKind::NotOpened},
        {"a missing file", dir / "missing", InputKind::NotOpened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Guards against systems without such a /proc or /sys entry. The cases expecting NotOpened
        // still run, since a missing file is one of them.
        if (!FileExists(c.name) && c.expected != InputKind::NotOpened) continue;  // no such file here
        EXPECT_EQ(ExamineInput(c.name), c.expected);
    }
    File f, to;
    MappedView v;
    // The largest possible limit rules out size as the reason for the refusal, so the result can
    // only come from the kind of file.
    EXPECT_EQ(MapWholeFile("/sys/devices/system/cpu/online", Hint::Sequential, UINT64_MAX, f, v),
              WholeMap::NotMappable);
    // Such a file is read to its end.
    f = File::Open("/proc/self/status", Access::Read, Creation::OpenExisting);
    to = File::Open(dir / "copy", Access::Write, Creation::CreateAlways);
    std::uint64_t copied = 0;
    // The reported size of this file is 0, so the copy cannot plan by size and has to read until
    // nothing more comes.
    ASSERT_EQ(CopyStream(f, to, 0, copied), CopyEnd::Done);
    EXPECT_GT(copied, 0u);
    EXPECT_NE(ReadFile(dir / "copy").find("Pid:"), std::string::npos);
}

// The program's own standard output and error are found under any of their
// names, by identity; other files are not.
TEST(StandardStreams, AreFoundUnderEveryName) {
    TempDir dir;
    WriteFile(dir / "log", "");
    WriteFile(dir / "other", "");
    ASSERT_EQ(::symlink((dir / "log").c_str(), (dir / "link").c_str()), 0);
    // The child's descriptors 1 and 2 are redirected to the two files, which must not happen to
    // the test runner. Results 10 and 11 mean the setup failed; 1 to 7 name the check that went
    // wrong.
    const int status = test::RunInChild([&] {
        const int fd = ::open((dir / "log").c_str(), O_WRONLY | O_APPEND);
        if (fd < 0 || ::dup2(fd, 1) < 0) return 10;
        const int err = ::open((dir / "other").c_str(), O_WRONLY);
        if (err < 0 || ::dup2(err, 2) < 0) return 11;
        if (StandardStreamOf("/dev/stdout") != StandardTarget::Output) return 1;
        if (StandardStreamOf("/proc/self/fd/1") != StandardTarget::Output) return 2;
        if (StandardStreamOf(dir / "link") != StandardTarget::Output) return 3;
        if (StandardStreamOf("/dev/stderr") != StandardTarget::Error) return 4;
        if (StandardStreamOf(dir / "other") != StandardTarget::Error) return 5;
        if (StandardStreamOf(dir / "missing") != StandardTarget::None) return 6;
        // This descriptor is not number 1 but was opened on the same file, "log". The match goes
        // by the file's identity, so it counts as standard output too.
        if (StandardStreamOf("/proc/self/fd/" + std::to_string(fd)) != StandardTarget::Output) return 7;
        return 0;
    });
    EXPECT_EQ(status, 0) << "the check that failed";
    WriteFile(dir / "plain", "");
    // Back in the parent, a fresh file is neither of the runner's own streams.
    EXPECT_EQ(StandardStreamOf(dir / "plain"), StandardTarget::None);
}

}  // namespace
}  // namespace velta::platform
