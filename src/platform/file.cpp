#include "platform/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "platform/codepage.h"

namespace velta::platform {

namespace {

// The mapping attempts still to fail; MapFd takes one off for each attempt that it fails on
// purpose.
std::atomic<int> g_failMappings{0};

// The read hook: one relaxed load while none is set; a call runs a copy
// taken under the lock, so that the hook may be replaced meanwhile.
std::atomic<bool> g_readHookSet{false};
std::mutex g_readHookLock;
ReadHook g_readHook;

void AtRead(ReadCall call) {
    if (!g_readHookSet.load(std::memory_order_relaxed)) return;
    ReadHook hook;
    {
        std::lock_guard<std::mutex> hold(g_readHookLock);
        hook = g_readHook;
    }
    if (hook) hook(call);
}

// The errno of the last failed write of this thread, and the seam's cause.
thread_local int t_writeError = 0;
// The errno of the last failed open of this thread.
thread_local int t_openError = 0;
std::atomic<int> g_injectedWrites{0};
std::atomic<int> g_injectedReads{0};
std::atomic<int> g_injectedTempFiles{0};

// The recorded cause of a temporary file whose name holds another file: no
// errno, so that no kernel error is taken for it.
constexpr int kReplacedError = -1;

int ErrorOf(WriteFailure cause) {
    switch (cause) {
    case WriteFailure::None: return 0;
    case WriteFailure::NoRoom: return ENOSPC;
    case WriteFailure::Folder: return EROFS;
    case WriteFailure::File: return EIO;
    case WriteFailure::Replaced: return kReplacedError;
    case WriteFailure::TooManyFiles: return EMFILE;
    }
    return 0;
}

int InjectedWriteError() {
    return ErrorOf(static_cast<WriteFailure>(g_injectedWrites.load(std::memory_order_relaxed)));
}

// The read seam's error, put in errno: true when reads are to fail.
bool InjectedReadFailure() {
    const int error = g_injectedReads.load(std::memory_order_relaxed);
    if (error == 0) return false;
    errno = error;
    return true;
}

// Records `error` as the cause of a failed write and gives false.
bool WriteFailed(int error) {
    t_writeError = error;
    errno = error == kReplacedError ? EEXIST : error;
    return false;
}

// Takes one failure off the count, if there is one. A lost exchange reloads n, so with a count of
// 2 and three threads asking, exactly two get true.
bool TakeInjectedMapFailure() {
    int n = g_failMappings.load();
    while (n > 0) {
        if (g_failMappings.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}

int HintAdvice(Hint hint) {
    switch (hint) {
    case Hint::Sequential: return POSIX_FADV_SEQUENTIAL;
    case Hint::Random: return POSIX_FADV_RANDOM;
    case Hint::Normal: break;
    }
    return POSIX_FADV_NORMAL;
}

}  // namespace

void FailNextMappings(int count) { g_failMappings.store(count < 0 ? 0 : count); }

void FailWritesWith(WriteFailure cause) { g_injectedWrites.store(static_cast<int>(cause)); }

void FailReadsWith(int error) { g_injectedReads.store(error); }

void FailTempFilesWith(WriteFailure cause) { g_injectedTempFiles.store(static_cast<int>(cause)); }

void RecordWriteFailure(WriteFailure cause) { t_writeError = ErrorOf(cause); }

bool LastOpenLackedDescriptors() { return t_openError == EMFILE || t_openError == ENFILE; }

int LastWriteError() { return t_writeError == kReplacedError ? EEXIST : t_writeError; }

int LastOpenError() { return t_openError; }

WriteFailure LastWriteFailure() {
    switch (t_writeError) {
    case 0: return WriteFailure::None;
    case kReplacedError: return WriteFailure::Replaced;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return WriteFailure::NoRoom;
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EROFS: return WriteFailure::Folder;
    case EMFILE:
    case ENFILE: return WriteFailure::TooManyFiles;
    default: return WriteFailure::File;
    }
}

// Gives a name that can be opened as a folder in each case: "a/b.txt" gives "a", "/b.txt" gives
// "/" and "b.txt" gives ".".
std::string FolderOf(const std::string& name) {
    const std::size_t slash = FileNameCodePage().FindLast(name, '/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

namespace {

std::atomic<bool> g_forceCopyFallback{false};
// The bytes that copies may still write, shared by all threads. Below 0 there is no limit, while 0
// means that the limit is used up.
std::atomic<std::int64_t> g_copyRoom{-1};

// The part of `want` bytes that the seam's limit lets through; 0 when it is
// used up.
std::size_t CopyRoom(std::size_t want) {
    const std::int64_t room = g_copyRoom.load();
    if (room < 0) return want;
    return static_cast<std::uint64_t>(room) < want ? static_cast<std::size_t>(room) : want;
}

// Takes n bytes off the limit, stopping at 0: a room of 100 less 150 must not become negative, as
// that would lift the limit. Another thread may have used room since CopyRoom was asked, so n can
// exceed what is left.
void UseCopyRoom(std::size_t n) {
    std::int64_t room = g_copyRoom.load();
    while (room >= 0) {
        const std::int64_t left = room > static_cast<std::int64_t>(n) ? room - static_cast<std::int64_t>(n) : 0;
        if (g_copyRoom.compare_exchange_weak(room, left)) break;
    }
}

// An offset of the copy: a place in the file, or the file's position when
// `atPosition` is set (the standard streams).
struct Place {
    // When set, the system calls use and move the descriptor's own position, and `offset` is
    // counted on without being used.
    bool atPosition;
    std::uint64_t offset;
};

// Copies up to `count` bytes from `in` to `out`; with `untilEnd` set, the
// end of `in` ends the copy as Done. `copied` counts the bytes written.
CopyEnd CopyFds(int in, Place from, int out, Place to, std::uint64_t count, bool untilEnd,
                std::uint64_t& copied) {
    copied = 0;
    if (in < 0 || out < 0) return CopyEnd::Failed;
    constexpr std::size_t kStep = std::size_t{1} << 30;  // in-kernel copy
    constexpr std::size_t kBuffer = 256 * 1024;           // reading and writing
    bool kernel = !g_forceCopyFallback.load();
    std::unique_ptr<char[]> buffer;
    if (const int injected = InjectedWriteError(); injected != 0 && count != 0) {
        WriteFailed(injected);
        return CopyEnd::Failed;
    }
    while (copied < count) {
        const std::uint64_t left = count - copied;
        if (kernel) {
            const std::size_t want = CopyRoom(left < kStep ? static_cast<std::size_t>(left) : kStep);
            if (want == 0) {
                WriteFailed(ENOSPC);
                return CopyEnd::Failed;
            }
            loff_t inOff = static_cast<loff_t>(from.offset), outOff = static_cast<loff_t>(to.offset);
            const ssize_t n = InjectedReadFailure()
                                  ? -1
                                  : ::copy_file_range(in, from.atPosition ? nullptr : &inOff, out,
                                                      to.atPosition ? nullptr : &outOff, want, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // Refused between these two files (EXDEV, EINVAL, ENOSYS,
                // EOPNOTSUPP; EBADF for a target opened for appending), or
                // failed without saying whether the read or the write did:
                // the copy goes on by reading and writing, which tells.
                kernel = false;
                continue;
            }
            if (n == 0) {
                // The end of the source, or a file whose size the kernel does
                // not know (/proc): reading tells.
                kernel = false;
                continue;
            }
            copied += static_cast<std::uint64_t>(n);
            from.offset += static_cast<std::uint64_t>(n);
            to.offset += static_cast<std::uint64_t>(n);
            UseCopyRoom(static_cast<std::size_t>(n));
            continue;
        }
        if (!buffer) buffer.reset(new char[kBuffer]);
        const std::size_t want = left < kBuffer ? static_cast<std::size_t>(left) : kBuffer;
        const ssize_t got = InjectedReadFailure() ? -1
                            : from.atPosition     ? ::read(in, buffer.get(), want)
                                                  : ::pread(in, buffer.get(), want, static_cast<off_t>(from.offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return CopyEnd::Failed;
        if (got == 0) return untilEnd ? CopyEnd::Done : CopyEnd::SourceEnded;
        from.offset += static_cast<std::uint64_t>(got);
        for (std::size_t done = 0; done < static_cast<std::size_t>(got);) {
            const std::size_t room = CopyRoom(static_cast<std::size_t>(got) - done);
            if (room == 0) {
                WriteFailed(ENOSPC);
                return CopyEnd::Failed;
            }
            const ssize_t n = to.atPosition
                                  ? ::write(out, buffer.get() + done, room)
                                  : ::pwrite(out, buffer.get() + done, room, static_cast<off_t>(to.offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                WriteFailed(n < 0 ? errno : ENOSPC);
                return CopyEnd::Failed;
            }
            done += static_cast<std::size_t>(n);
            copied += static_cast<std::uint64_t>(n);
            to.offset += static_cast<std::uint64_t>(n);
            UseCopyRoom(static_cast<std::size_t>(n));
        }
    }
    return CopyEnd::Done;
}

}  // namespace

// Each copy reads this once at its start, so a change does not reach a copy already running.
void ForceCopyFallback(bool on) { g_forceCopyFallback.store(on); }

// The limit is a total that runs down over successive copies, not one for each copy. Any negative
// value becomes -1, no limit.
void LimitCopiedBytes(std::int64_t bytes) { g_copyRoom.store(bytes < 0 ? -1 : bytes); }

CopyEnd CopyRange(const File& from, std::uint64_t fromOffset, const File& to, std::uint64_t toOffset,
                  std::uint64_t count, std::uint64_t& copied) {
    AtRead(ReadCall::Copy);
    // The blocks of the target are reserved first, without changing its
    // size, so that the file system allocates them in one go rather than page
    // by page. Where it cannot (no room for all of them, no support), the
    // copy allocates as it goes and fills what there is room for.
    const bool reserved = count != 0 && to.Handle() >= 0 &&
                          ::fallocate(to.Handle(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(toOffset),
                                      static_cast<off_t>(count)) == 0;
    const CopyEnd end = CopyFds(from.Handle(), Place{false, fromOffset}, to.Handle(), Place{false, toOffset},
                                count, false, copied);
    if (end != CopyEnd::Done && reserved) {
        // The blocks reserved past the end of what was written are given
        // back: cutting a file at its own size releases them.
        const int error = errno;
        struct stat st;
        if (::fstat(to.Handle(), &st) == 0) {
            while (::ftruncate(to.Handle(), st.st_size) != 0 && errno == EINTR) {
            }
        }
        errno = error;
    }
    return end;
}

// Only a stream redirected to or from a regular file gets a valid identity; a pipe or a terminal
// does not.
FileIdentity IdentityOfStream(StandardStream stream) {
    FileIdentity id;
    struct stat st;
    const int fd = stream == StandardStream::Input ? STDIN_FILENO : STDOUT_FILENO;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return id;
    id.valid = true;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    return id;
}

// Fills the closed ones among descriptors 0 to 2. It has to run before other files are opened:
// open gives the lowest free number, so a file could otherwise become standard output and receive
// what is printed.
void GuardStandardStreams() {
    // Opened the other way round where a stream is read or written, so that
    // its use fails rather than reading nothing or writing into nowhere.
    const int flags[3] = {O_WRONLY, O_RDONLY, O_WRONLY};
    for (int fd = 0; fd < 3; ++fd) {
        // A stream that is already open is left as it is; only EBADF shows that the number is
        // free.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", flags[fd]);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// Appends at the target's current position. The copy writes at explicit offsets and does not move
// that position, so the closing Seek puts it behind the data: from 100 with 50 bytes copied to
// 150. If the copy fails the position stays where it was.
bool SpoolStandardInput(File& to, std::uint64_t& copied) {
    std::uint64_t position = 0;
    if (!to.Seek(0, SeekFrom::Current, &position)) return false;
    // The length of the input is not known beforehand, so the count is the largest possible and
    // the end of the input ends the copy.
    const CopyEnd end = CopyFds(STDIN_FILENO, Place{true, 0}, to.Handle(), Place{false, position},
                                UINT64_MAX, true, copied);
    return end == CopyEnd::Done && to.Seek(static_cast<std::int64_t>(position + copied), SeekFrom::Begin);
}

CopyEnd CopyStream(const File& from, const File& to, std::uint64_t toOffset, std::uint64_t& copied) {
    return CopyFds(from.Handle(), Place{true, 0}, to.Handle(), Place{false, toOffset}, UINT64_MAX, true, copied);
}

// The size is taken once: bytes added to the file later are not copied, and a file that shrinks
// meanwhile gives false.
bool CopyToStandardOutput(const File& from) {
    std::uint64_t size = 0, copied = 0;
    if (!from.Size(size)) return false;
    return CopyFds(from.Handle(), Place{false, 0}, STDOUT_FILENO, Place{true, 0}, size, false, copied) ==
           CopyEnd::Done;
}

std::string TempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as not set.
    return dir && *dir ? std::string(dir) : std::string("/tmp");
}

// Gives a descriptor opened here to a File.
struct FileHandles {
    static File Adopt(int fd) { return File(fd); }
};

namespace {

// The temporary files this process made and still owns, each with the
// descriptor of its creation: while it is open, the file's identity cannot
// pass to another file, so that the identity tells the file apart from
// anything put under its name later.
struct OwnFile {
    std::string name;
    int fd;
    dev_t device;
    ino_t inode;
};

std::mutex g_ownLock;
std::vector<OwnFile> g_ownFiles;

std::mutex g_tempHookLock;
std::function<void(const std::string&)> g_tempHook;

// The entry of `name`, copied into `own`; false when the name is none of ours.
bool FindOwn(const std::string& name, OwnFile& own) {
    std::lock_guard<std::mutex> hold(g_ownLock);
    for (const OwnFile& f : g_ownFiles) {
        if (f.name == name) {
            own = f;
            return true;
        }
    }
    return false;
}

bool SameNode(const struct stat& st, const OwnFile& own) {
    return st.st_dev == own.device && st.st_ino == own.inode;
}

// Whether `name` itself (no link followed) is the file of `own`.
bool NameHolds(const std::string& name, const OwnFile& own) {
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && SameNode(st, own);
}

// Takes `name` out of the files owned and closes its descriptor.
void ForgetOwn(const std::string& name) {
    int fd = -1;
    {
        std::lock_guard<std::mutex> hold(g_ownLock);
        for (auto it = g_ownFiles.begin(); it != g_ownFiles.end(); ++it) {
            if (it->name == name) {
                fd = it->fd;
                g_ownFiles.erase(it);
                break;
            }
        }
    }
    if (fd >= 0) ::close(fd);
}

}  // namespace

void OnTempFileCreated(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> hold(g_tempHookLock);
    g_tempHook = std::move(hook);
}

bool TempFileReplaced(const std::string& name) {
    OwnFile own;
    struct stat st;
    // A directory is no replacement: nothing is written through it, read
    // from it or renamed with it over a file.
    return FindOwn(name, own) && ::lstat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
           !(S_ISREG(st.st_mode) && SameNode(st, own));
}

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
    // Without this check, assigning a File to itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

File File::Open(const std::string& name, Access access, Creation creation, Hint hint) {
    if (name.empty()) {
        t_openError = ENOENT;  // an empty name names no file
        return File();
    }
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (access) {
    case Access::Read: flags |= O_RDONLY; break;
    case Access::Write: flags |= O_WRONLY; break;
    case Access::ReadWrite: flags |= O_RDWR; break;
    }
    // A FIFO must not block the open: it is refused below anyway.
    flags |= O_NONBLOCK;
    // A temporary file of ours is opened only as itself: not through a link
    // put in its place, and not created anew when its name has gone.
    OwnFile own;
    const bool ours = FindOwn(name, own);
    if (ours)
        flags |= O_NOFOLLOW;
    else if (creation != Creation::OpenExisting)
        flags |= O_CREAT;
    const bool writing = access != Access::Read;
    if (writing) {
        t_writeError = 0;
        if (const int injected = InjectedWriteError()) {
            t_openError = injected;
            WriteFailed(injected);
            return File();
        }
    }
    int fd;
    do {
        fd = ::open(name.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    t_openError = fd < 0 ? errno : 0;
    if (fd < 0) {
        const int error = errno;
        if (ours && TempFileReplaced(name))
            WriteFailed(kReplacedError);
        else if (writing)
            WriteFailed(error);
        return File();
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (ours && !SameNode(st, own))) {
        ::close(fd);
        if (ours) WriteFailed(kReplacedError);
        return File();
    }
    // Only now that it is known to be a regular file may it be emptied.
    if (creation == Creation::CreateAlways && access != Access::Read && st.st_size != 0 &&
        ftruncate(fd, 0) != 0) {
        WriteFailed(errno);
        ::close(fd);
        return File();
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    if (hint != Hint::Normal) posix_fadvise(fd, 0, 0, HintAdvice(hint));
    return File(fd);
}

bool File::Size(std::uint64_t& size) const {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool File::Read(void* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    if (fd_ < 0) return false;
    AtRead(ReadCall::Read);
    if (InjectedReadFailure()) return false;
    for (;;) {
        ssize_t n = ::read(fd_, buffer, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        got = static_cast<std::size_t>(n);
        return true;
    }
}

bool File::ReadAt(void* buffer, std::size_t count, std::uint64_t offset, std::size_t& got) const {
    got = 0;
    if (fd_ < 0) return false;
    if (InjectedReadFailure()) return false;
    for (;;) {
        ssize_t n = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        got = static_cast<std::size_t>(n);
        return true;
    }
}

// Goes on until all bytes are taken or an error comes. On false `written` tells how many went out
// before it, and the file's position has moved by as many.
bool File::Write(const void* data, std::size_t count, std::size_t& written) {
    written = 0;
    if (fd_ < 0) return count == 0;
    const char* p = static_cast<const char*>(data);
    if (const int injected = InjectedWriteError(); injected != 0 && count != 0) return WriteFailed(injected);
    while (written < count) {
        ssize_t n = ::write(fd_, p + written, count - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return WriteFailed(n < 0 ? errno : ENOSPC);
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Like Write, but pwrite leaves the file's position alone, which is why the method can be const.
bool File::WriteAt(const void* data, std::size_t count, std::uint64_t offset, std::size_t& written) const {
    written = 0;
    if (fd_ < 0) return count == 0;
    const char* p = static_cast<const char*>(data);
    if (const int injected = InjectedWriteError(); injected != 0 && count != 0) return WriteFailed(injected);
    while (written < count) {
        ssize_t n = ::pwrite(fd_, p + written, count - written, static_cast<off_t>(offset + written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return WriteFailed(n < 0 ? errno : ENOSPC);
        written += static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// The gathered write of File::WriteGather (at the file's position, `offset`
// below 0) and of File::WriteGatherAt (at `offset`).
bool GatherWrite(int fd, const WritePiece* pieces, std::size_t count, std::int64_t offset,
                 std::size_t& written) {
    written = 0;
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) total += pieces[i].size;
    if (fd < 0) return total == 0;
    if (const int injected = InjectedWriteError(); injected != 0 && total != 0) return WriteFailed(injected);
    constexpr std::size_t kMaxPieces = 1024;  // IOV_MAX on Linux
    struct iovec iov[kMaxPieces];
    std::size_t next = 0;     // first piece not yet written whole
    std::size_t skip = 0;     // bytes of pieces[next] already written
    // Each round lists the unwritten rest again. With pieces of 10, 0 and 20 bytes and 15 written,
    // the loop below passes the first two and leaves `skip` at 5, so the next round starts at byte
    // 5 of the third piece.
    while (next < count) {
        std::size_t n = 0;
        for (std::size_t i = next; i < count && n < kMaxPieces; ++i) {
            const char* base = static_cast<const char*>(pieces[i].data);
            std::size_t off = i == next ? skip : 0;
            if (pieces[i].size == off) continue;
            iov[n].iov_base = const_cast<char*>(base + off);
            iov[n].iov_len = pieces[i].size - off;
            ++n;
        }
        // Only empty pieces are left. Writing them would return 0, which the check below takes for
        // a full disk.
        if (n == 0) break;
        ssize_t r = offset < 0 ? ::writev(fd, iov, static_cast<int>(n))
                               : ::pwritev(fd, iov, static_cast<int>(n), static_cast<off_t>(offset + written));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return WriteFailed(r < 0 ? errno : ENOSPC);
        std::size_t done = static_cast<std::size_t>(r);
        written += done;
        while (next < count && done >= pieces[next].size - skip) {
            done -= pieces[next].size - skip;
            skip = 0;
            ++next;
        }
        // Added rather than assigned, as one piece can take several rounds: 30 bytes and then 30
        // more of a 100-byte piece make 60.
        skip += done;
    }
    return written == total;
}

}  // namespace

bool File::WriteGather(const WritePiece* pieces, std::size_t count, std::size_t& written) {
    return GatherWrite(fd_, pieces, count, -1, written);
}

bool File::WriteGatherAt(const WritePiece* pieces, std::size_t count, std::uint64_t offset,
                         std::size_t& written) const {
    // The offset must be below 2^63, because GatherWrite takes a negative one to mean the file's
    // position.
    return GatherWrite(fd_, pieces, count, static_cast<std::int64_t>(offset), written);
}

// Writes go straight to the kernel, so there is no buffer of our own to
// flush; the data is in the page cache once Write has returned.
bool File::Flush() { return fd_ >= 0; }

// `position` may be null and is set only on success. An offset of 0 from Current just asks where
// the file stands.
bool File::Seek(std::int64_t offset, SeekFrom from, std::uint64_t* position) {
    if (fd_ < 0) return false;
    int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (r < 0) return WriteFailed(errno);
    if (position) *position = static_cast<std::uint64_t>(r);
    return true;
}

// Makes the file end at its current position, cutting it or extending it with zero bytes; the
// position stays.
bool File::SetEnd() {
    if (fd_ < 0) return false;
    off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0) return false;
    int r;
    do {
        r = ::ftruncate(fd_, pos);
    } while (r != 0 && errno == EINTR);
    return r == 0 || WriteFailed(errno);
}

bool File::Reserve(std::uint64_t size) {
    if (fd_ < 0) return false;
    // posix_fallocate refuses a length of 0 with EINVAL, though nothing needs reserving then.
    if (size == 0) return true;
    // Allocates from the start of the file and raises its size to `size` if it was smaller, but
    // never cuts it. CopyRange, by contrast, reserves without changing the size.
    int r = posix_fallocate(fd_, 0, static_cast<off_t>(size));
    return r == 0 || WriteFailed(r);
}

bool File::Close() {
    if (fd_ < 0) return true;
    int r = ::close(fd_);
    // Forgotten even when close fails: Linux has freed the number by then, and a second close
    // could hit a file another thread has just opened. For the same reason EINTR counts as closed.
    fd_ = -1;
    return r == 0 || errno == EINTR || WriteFailed(errno);
}

MappedView::~MappedView() { Unmap(); }

MappedView::MappedView(MappedView&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

MappedView& MappedView::operator=(MappedView&& other) noexcept {
    if (this != &other) {
        Unmap();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

static unsigned char* MapFd(int fd, std::uint64_t size, int prot) {
    if (fd < 0 || size == 0 || size > static_cast<std::uint64_t>(SIZE_MAX)) {
        errno = ENOMEM;
        return nullptr;
    }
    if (TakeInjectedMapFailure()) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = ::mmap(nullptr, static_cast<size_t>(size), prot, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return nullptr;
    return static_cast<unsigned char*>(p);
}

namespace {

// Whether the kernel refuses to map a file of this kind at all, rather than
// lacking the memory for it: the files of /proc and /sys.
bool UnmappableKind(int error) { return error == ENODEV || error == EIO || error == EINVAL || error == EACCES; }

}  // namespace

// The old mapping is gone even if the new one fails; then data_ is null and size_ is 0. The
// mapping does not need the file to stay open. `size` should not exceed the file's, since touching
// a page wholly past its end raises SIGBUS.
bool MappedView::MapReadOnly(const File& file, std::uint64_t size) {
    Unmap();
    data_ = MapFd(file.Handle(), size, PROT_READ);
    size_ = data_ ? size : 0;
    return data_ != nullptr;
}

bool MappedView::MapReadWrite(const File& file, std::uint64_t size) {
    Unmap();
    data_ = MapFd(file.Handle(), size, PROT_READ | PROT_WRITE);
    size_ = data_ ? size : 0;
    return data_ != nullptr;
}

bool MappedView::Unmap() {
    if (!data_) return true;
    int r = ::munmap(data_, static_cast<size_t>(size_));
    data_ = nullptr;
    size_ = 0;
    return r == 0 || WriteFailed(errno);
}

// Drops only pages that lie wholly inside the range, as madvise works on whole pages. With
// 4096-byte pages, offset 1000 and size 10000 give 4096 to 8192, a single page. The mapping stays,
// and a dropped page is read from the file again when touched.
void MappedView::DropPages(std::uint64_t offset, std::uint64_t size) {
    if (!data_ || offset >= size_) return;
    // Compared by subtraction, since offset + size could overflow; the check above keeps size_ -
    // offset from wrapping.
    if (size > size_ - offset) size = size_ - offset;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t begin = (offset + page - 1) / page * page;
    const std::uint64_t end = (offset + size) / page * page;
    if (begin < end) ::madvise(data_ + begin, static_cast<size_t>(end - begin), MADV_DONTNEED);
}

WholeMap MapWholeFile(const std::string& name, Hint hint, std::uint64_t maxSize, File& file,
                      MappedView& view) {
    view.Unmap();
    AtRead(ReadCall::Map);
    errno = 0;
    file = File::Open(name, Access::Read, Creation::OpenExisting, hint);
    if (!file) return errno == ENOMEM ? WholeMap::Failed : WholeMap::NotOpened;
    std::uint64_t size = 0;
    WholeMap result = WholeMap::Failed;
    if (file.Size(size)) {
        if (size == 0)
            result = WholeMap::Empty;
        else if (size <= maxSize && view.MapReadOnly(file, size))
            result = WholeMap::Mapped;
        else if (size <= maxSize && UnmappableKind(errno))
            result = WholeMap::NotMappable;
    }
    if (result != WholeMap::Mapped) file.Close();
    return result;
}

InputKind ExamineInput(const std::string& name) {
    if (name.empty()) return InputKind::NotOpened;
    int fd;
    do {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    // A device, a FIFO or a socket: no file of data at all.
    auto special = [](const struct stat& st) { return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode); };
    if (fd < 0) {
        struct stat st;
        return ::stat(name.c_str(), &st) == 0 && special(st) ? InputKind::NotRegular : InputKind::NotOpened;
    }
    struct stat st;
    InputKind kind = InputKind::Mappable;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        kind = InputKind::NotOpened;
    } else if (special(st)) {
        kind = InputKind::NotRegular;
    } else if (st.st_size == 0) {
        // An empty file, or one of the kernel's that reports no size.
        char byte;
        ssize_t n;
        do {
            n = ::pread(fd, &byte, 1, 0);
        } while (n < 0 && errno == EINTR);
        if (n > 0) kind = InputKind::Stream;
    } else {
        // A size, but maybe not a true one (/sys gives a page): a file the
        // kernel cannot map is read instead.
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        void* p = ::mmap(nullptr, page, PROT_READ, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED)
            ::munmap(p, page);
        else if (UnmappableKind(errno))
            kind = InputKind::Stream;
    }
    ::close(fd);
    return kind;
}

NodeKind KindOf(const std::string& name) {
    struct stat st;
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return NodeKind::Missing;
    if (S_ISREG(st.st_mode)) return NodeKind::Regular;
    if (S_ISDIR(st.st_mode)) return NodeKind::Directory;
    return NodeKind::Other;
}

StandardTarget StandardStreamOf(const std::string& name) {
    struct stat named;
    if (name.empty() || ::stat(name.c_str(), &named) != 0) return StandardTarget::None;
    const struct {
        int fd;
        StandardTarget target;
    } streams[] = {{STDOUT_FILENO, StandardTarget::Output}, {STDERR_FILENO, StandardTarget::Error}};
    for (const auto& s : streams) {
        struct stat st;
        if (::fstat(s.fd, &st) == 0 && st.st_dev == named.st_dev && st.st_ino == named.st_ino) return s.target;
    }
    return StandardTarget::None;
}

// stat follows symbolic links, so a link and its target have the same identity.
FileIdentity IdentityOf(const std::string& name) {
    FileIdentity id;
    struct stat st;
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return id;
    id.valid = true;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    return id;
}

bool CanOpenForReading(const std::string& name) {
    File f = File::Open(name, Access::Read, Creation::OpenExisting);
    return f.IsOpen();
}

// lstat looks at the name itself, so a symbolic link whose target is gone still counts as
// existing.
bool Exists(const std::string& name) {
    struct stat st;
    return !name.empty() && ::lstat(name.c_str(), &st) == 0;
}

std::string FollowLinks(const std::string& name) {
    // A temporary file of ours is no link: whatever its name holds now is not
    // to be followed.
    if (OwnFile own; FindOwn(name, own)) return name;
    struct stat st;
    if (name.empty() || ::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (!resolved) return name;
    std::string result = resolved;
    std::free(resolved);
    return result;
}

FilePlace PlaceOf(const std::string& name, int& error) {
    error = 0;
    const std::string target = FollowLinks(name);
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return FilePlace::IsFolder;
    const std::string folder = FolderOf(target);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return FilePlace::NoFolder;
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = errno;
        return FilePlace::FolderLocked;
    }
    return FilePlace::Ready;
}

bool CopyFile(const std::string& from, const std::string& to, bool overwrite) {
    AtRead(ReadCall::Copy);
    t_writeError = 0;
    File src = File::Open(from, Access::Read, Creation::OpenExisting, Hint::Sequential);
    if (!src) return false;
    std::uint64_t size = 0;
    if (!src.Size(size)) return false;
    if (!overwrite && Exists(to)) return false;
    // Copying a file onto itself would empty it.
    if (IdentityOf(from) == IdentityOf(to)) return false;
    File dst = File::Open(to, Access::Write, Creation::CreateAlways, Hint::Sequential);
    if (!dst) return false;
    std::uint64_t copied = 0;
    if (CopyRange(src, 0, dst, 0, size, copied) != CopyEnd::Done) return false;
    return dst.Close();
}

bool MoveFile(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two errors mean that the flag is not supported. Others, such as EEXIST for a target
    // already there, are final; link also fails on an existing target, so the fallback does not
    // replace one either.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: link, then unlink.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

bool ReplaceFile(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    if (const int injected = InjectedWriteError()) return WriteFailed(injected);
    OwnFile own;
    const bool ours = FindOwn(from, own);
    // Only the file created is moved: another one put under its name is not.
    if (ours && !NameHolds(from, own)) {
        WriteFailed(kReplacedError);
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return WriteFailed(errno);
    if (!ours) return true;
    // The file now has the name `to`; when that was one of ours, the entry
    // of `to` now stands for the file moved there.
    std::vector<int> unused;
    {
        std::lock_guard<std::mutex> hold(g_ownLock);
        auto moved = g_ownFiles.end(), target = g_ownFiles.end();
        for (auto it = g_ownFiles.begin(); it != g_ownFiles.end(); ++it) {
            if (it->name == from) moved = it;
            if (it->name == to) target = it;
        }
        if (moved != g_ownFiles.end()) {
            if (target != g_ownFiles.end()) {
                unused.push_back(target->fd);
                target->fd = moved->fd;
                target->device = moved->device;
                target->inode = moved->inode;
            } else {
                unused.push_back(moved->fd);
            }
            g_ownFiles.erase(moved);
        }
    }
    for (int fd : unused) ::close(fd);
    return true;
}

namespace {

// The umask, read without changing it (umask() would, for every thread).
mode_t CurrentUmask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask);
    }
    // The mask can only be had here by setting another, so it is changed for the whole process
    // until the next line restores it.
    mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

}  // namespace

bool CopyPermissions(const std::string& from, const std::string& to) {
    if (to.empty()) return false;
    struct stat st;
    mode_t mode;
    if (!from.empty() && ::stat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        mode = st.st_mode & 0777;
    else
        mode = 0666 & ~CurrentUmask();
    // Never through a link put in place of a temporary file of ours.
    if (OwnFile own; FindOwn(to, own)) return ::fchmod(own.fd, mode) == 0;
    return ::chmod(to.c_str(), mode) == 0;
}

bool DeleteFile(const std::string& name) {
    if (name.empty()) return false;
    OwnFile own;
    if (FindOwn(name, own)) {
        // Another file under the name is not ours to remove: it stays, and
        // the name is no longer taken for ours.
        const bool removed = NameHolds(name, own) && ::unlink(name.c_str()) == 0;
        if (removed || TempFileReplaced(name) || !Exists(name)) ForgetOwn(name);
        return removed;
    }
    return ::unlink(name.c_str()) == 0;
}

namespace {
bool MakeTempFile(const std::string& dir, const std::string& prefix, std::string& name, File* file);
}  // namespace

bool CreateTempFile(const std::string& dir, const std::string& prefix, std::string& name) {
    return MakeTempFile(dir, prefix, name, nullptr);
}

bool CreateTempFile(const std::string& dir, const std::string& prefix, std::string& name, File& file) {
    return MakeTempFile(dir, prefix, name, &file);
}

namespace {

// CreateTempFile: `file`, when given, gets the descriptor of the creation.
bool MakeTempFile(const std::string& dir, const std::string& prefix, std::string& name, File* file) {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = static_cast<unsigned>(std::random_device{}()) ^
                                 static_cast<unsigned>(::getpid());
    unsigned start = (seed + counter.fetch_add(1) * 0x9E37u) & 0xFFFFu;
    std::string base = dir.empty() ? std::string(".") : dir;
    t_writeError = 0;
    if (const int injected = InjectedWriteError(); injected == EMFILE) return WriteFailed(injected);
    if (const int injected =
            ErrorOf(static_cast<WriteFailure>(g_injectedTempFiles.load(std::memory_order_relaxed))))
        return WriteFailed(injected);
    for (unsigned i = 0; i < 0x10000u; ++i) {
        unsigned unique = (start + i) & 0xFFFFu;
        if (unique == 0) continue;
        char digits[8];
        std::snprintf(digits, sizeof digits, "%X", unique);
        std::string candidate = base + "/" + prefix + digits + ".TMP";
        int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // A umask cannot widen the mode, but one such as 0277 narrows it
            // below what the tools need.
            struct stat st;
            if (::fchmod(fd, 0600) != 0 || ::fstat(fd, &st) != 0) {
                const int error = errno;
                ::close(fd);
                ::unlink(candidate.c_str());
                return WriteFailed(error);
            }
            // The name's own descriptor, kept until the file is placed or
            // removed: without one free the file is not made.
            const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (kept < 0) {
                const int error = errno;
                ::close(fd);
                ::unlink(candidate.c_str());
                return WriteFailed(error);
            }
            ForgetOwn(candidate);  // a name of ours that another user took and freed
            {
                std::lock_guard<std::mutex> hold(g_ownLock);
                g_ownFiles.push_back(OwnFile{candidate, kept, st.st_dev, st.st_ino});
            }
            name = candidate;
            if (file)
                *file = FileHandles::Adopt(fd);
            else
                ::close(fd);
            std::function<void(const std::string&)> hook;
            {
                std::lock_guard<std::mutex> hold(g_tempHookLock);
                hook = g_tempHook;
            }
            if (hook) hook(candidate);
            return true;
        }
        if (errno == EEXIST) continue;
        if (errno == EINTR) {
            --i;
            continue;
        }
        // The directory is not there or not writable, or no descriptor is free.
        return WriteFailed(errno);
    }
    return WriteFailed(EEXIST);  // every name is taken
}

}  // namespace

ReadHook SetReadHook(ReadHook hook) {
    std::lock_guard<std::mutex> hold(g_readHookLock);
    ReadHook previous = std::move(g_readHook);
    g_readHook = std::move(hook);
    g_readHookSet.store(static_cast<bool>(g_readHook));
    return previous;
}

}  // namespace velta::platform
