// Files, mappings, whole-file operations and copies of the kernel, and the
// standard streams as files.
//
// The interface holds no POSIX types, so that another implementation can sit
// beside the POSIX one. Names are zero-free byte strings in the file
// system's encoding, exactly as the user gave them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace velta::platform {

enum class Access { Read, Write, ReadWrite };

// How a file is opened: CreateAlways creates it or empties an existing one;
// OpenAlways creates it or opens an existing one as it is; OpenExisting
// fails when there is no such file.
enum class Creation { CreateAlways, OpenAlways, OpenExisting };

// Access hints, passed on to the kernel's read-ahead.
enum class Hint { Normal, Sequential, Random };

enum class SeekFrom { Begin, Current, End };

// One piece of a gathered write.
struct WritePiece {
    const void* data;
    std::size_t size;
};

// An open file. Move-only; the destructor closes it.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens or creates a file. Only regular files can be opened: a directory
    // or a FIFO fails. A file opened with write access is created with the
    // usual permissions (0666 less the umask). A temporary file that
    // CreateTempFile made is opened only while its name still holds that very
    // file: never through a link, never created anew (see CreateTempFile).
    static File Open(const std::string& name, Access access, Creation creation,
                     Hint hint = Hint::Normal);

    bool IsOpen() const { return fd_ >= 0; }
    explicit operator bool() const { return IsOpen(); }

    // The file's size in bytes; false when it cannot be read.
    bool Size(std::uint64_t& size) const;

    // Reads at most `count` bytes at the current position into `buffer`;
    // `got` is the number read (0 at the end of the file).
    bool Read(void* buffer, std::size_t count, std::size_t& got);
    // Reads at most `count` bytes at `offset` from the file's start; the
    // position is neither used nor changed, so that several readers may
    // share one open file.
    bool ReadAt(void* buffer, std::size_t count, std::uint64_t offset, std::size_t& got) const;

    // Writes `count` bytes at the current position, retrying partial writes
    // until all are written or the kernel refuses; `written` is the number of
    // bytes that reached the file. True only when all of them did.
    bool Write(const void* data, std::size_t count, std::size_t& written);
    // Writes `count` pieces one after another at the current position, as
    // one write would write their concatenation but straight from where each
    // lies, in as few kernel calls as it allows. `written` is the number of
    // bytes that reached the file (a prefix of the concatenation). True only
    // when all of them did.
    bool WriteGather(const WritePiece* pieces, std::size_t count, std::size_t& written);
    // Writes `count` bytes at `offset` from the file's start, retrying
    // partial writes; the position is neither used nor changed, so that
    // several threads may write their parts of one file at once. `written`
    // is the number of bytes that reached the file. True only when all did.
    bool WriteAt(const void* data, std::size_t count, std::uint64_t offset, std::size_t& written) const;
    // WriteGather at `offset`, as WriteAt writes.
    bool WriteGatherAt(const WritePiece* pieces, std::size_t count, std::uint64_t offset,
                       std::size_t& written) const;

    bool Flush();
    bool Seek(std::int64_t offset, SeekFrom from, std::uint64_t* position = nullptr);
    // Cuts or extends the file at the current position.
    bool SetEnd();
    // Reserves the blocks of the first `size` bytes, extending the file to at
    // least that size; false when the file system cannot hold them.
    bool Reserve(std::uint64_t size);
    bool Close();

    // The kernel's handle, for the mapping code only.
    int Handle() const { return fd_; }

private:
    friend struct FileHandles;
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A view of a whole file mapped into memory. Move-only; the destructor unmaps.
class MappedView {
public:
    MappedView() = default;
    ~MappedView();
    MappedView(MappedView&& other) noexcept;
    MappedView& operator=(MappedView&& other) noexcept;
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    // Maps the first `size` bytes of `file` read-only; `size` must not be 0.
    bool MapReadOnly(const File& file, std::uint64_t size);
    // Maps the first `size` bytes of `file` writable and shared with the file.
    bool MapReadWrite(const File& file, std::uint64_t size);
    // Unmaps the view; false when the kernel refuses (the view is gone anyway).
    bool Unmap();
    // Lets the kernel take the whole pages of [offset, offset + size) out of
    // this process's memory. The view stays; for a view shared with its file
    // the bytes stay in the file, and a later access maps them in again.
    void DropPages(std::uint64_t offset, std::uint64_t size);

    bool IsMapped() const { return data_ != nullptr; }
    unsigned char* Data() const { return data_; }
    std::uint64_t Size() const { return size_; }

private:
    unsigned char* data_ = nullptr;
    std::uint64_t size_ = 0;
};

// Opening a file for reading and mapping it whole, as the tools read their
// input: Mapped, the file is open in `file` and mapped in `view`; Empty, the
// file holds no byte; NotOpened, it cannot be opened for a reason other than
// a lack of memory (it is gone, not readable, not a regular file); Failed,
// there was no memory to open it or map it, or it holds more than `maxSize`
// bytes; NotMappable, the kernel maps no such file (one of its own files
// under /proc or /sys). Unless Mapped, nothing of it stays open.
enum class WholeMap { Mapped, Empty, NotOpened, Failed, NotMappable };
WholeMap MapWholeFile(const std::string& name, Hint hint, std::uint64_t maxSize, File& file,
                      MappedView& view);

// Identity of a file independent of how its name is spelt (device and inode).
struct FileIdentity {
    bool valid = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity& o) const {
        return valid && o.valid && device == o.device && inode == o.inode;
    }
};

FileIdentity IdentityOf(const std::string& name);

// True when `name` exists and is a regular file that can be opened for reading.
bool CanOpenForReading(const std::string& name);

// How a file named as an input can be read.
enum class InputKind {
    Mappable,    // a regular file whose size tells what it holds (an empty one too)
    Stream,      // a regular file of the kernel's (/proc, /sys) that reports no
                 // size, or a wrong one, or cannot be mapped: only reading it to
                 // its end tells what it holds
    NotRegular,  // a device, a FIFO or a socket
    NotOpened,   // gone, not readable, or a directory
};
InputKind ExamineInput(const std::string& name);

// What kind of file a name leads to (every link followed), told apart as
// an output must be: a regular file can be replaced, anything else cannot.
enum class NodeKind { Missing, Regular, Directory, Other };
NodeKind KindOf(const std::string& name);

// True when `name` leads to the file open on standard output (1) or
// standard error (2) of this process, whatever that file is (a regular
// file, a terminal, a pipe): compared by identity, so that /dev/stdout,
// /proc/self/fd/1 and any other name of it are found.
enum class StandardTarget { None, Output, Error };
StandardTarget StandardStreamOf(const std::string& name);
bool Exists(const std::string& name);
// The name of the file that `name` leads to when `name` is a symbolic link
// (every link followed, as an absolute name); otherwise `name` itself.
std::string FollowLinks(const std::string& name);

// Whether a file named `name` (through a symbolic link, the file it leads
// to) could be created or replaced there: Ready; IsFolder, the name is a
// folder; NoFolder, the folder it would go into is missing (or is not a
// folder); FolderLocked, that folder cannot be written into, with the
// system's error number in `error` (EACCES, EROFS).
enum class FilePlace { Ready, IsFolder, NoFolder, FolderLocked };
FilePlace PlaceOf(const std::string& name, int& error);

// Copies `from` to `to`, replacing `to` when `overwrite` is set (else failing
// when it exists). The data is copied by the kernel where it can. The copy
// gets the permissions of a new file, not those of `from`, so that a copy of a
// read-only file can still be written to. Copying a file onto itself fails.
bool CopyFile(const std::string& from, const std::string& to, bool overwrite);
// Moves `from` to `to`; fails when `to` exists.
bool MoveFile(const std::string& from, const std::string& to);
// Moves `from` to `to`, replacing `to` when it exists. Within one directory
// the replacement is atomic: `to` names either its old file or the new one.
bool ReplaceFile(const std::string& from, const std::string& to);
// Gives `to` the permission bits (read, write, execute of owner, group and
// others) of the regular file `from`; when `from` is not there, those of a
// newly created file (0666 less the umask).
bool CopyPermissions(const std::string& from, const std::string& to);
bool DeleteFile(const std::string& name);

// How a copy of bytes between files ended.
enum class CopyEnd {
    Done,         // every byte asked for reached the target
    SourceEnded,  // the source ended first (it is shorter than it was)
    Failed,       // a read or a write failed (a full disk, an I/O error)
};

// Copies `count` bytes of `from`, starting at `fromOffset`, into `to` at
// `toOffset`, by the kernel's in-kernel copy; where the file systems refuse it
// (another file system, no support) by reading and writing through a small
// buffer. The files' positions are not used or changed. `copied` is the
// number of bytes that reached `to`, a prefix of the bytes asked for. The
// blocks of the target are reserved before the copy where the file system
// allows; a copy that does not end Done gives back those it did not fill.
CopyEnd CopyRange(const File& from, std::uint64_t fromOffset, const File& to,
                  std::uint64_t toOffset, std::uint64_t count, std::uint64_t& copied);

// The standard streams of the process.
enum class StandardStream { Input, Output };

// Identity of a standard stream when it is a regular file; not valid for a
// terminal, a pipe or a closed stream.
FileIdentity IdentityOfStream(StandardStream stream);

// Opens /dev/null on each standard stream that is closed, so that no file
// the program opens later takes its number: reading a closed standard input
// or writing a closed standard output then fails as it should, and messages
// to a closed standard error are dropped. Call it first thing.
void GuardStandardStreams();

// Reads standard input from where it stands to its end and writes it into
// `to` at its position. `copied` counts the bytes written. False when a read
// or a write failed.
bool SpoolStandardInput(File& to, std::uint64_t& copied);

// Writes the whole of `from` to standard output, at its position (appended
// when it was opened for appending). False when a read or a write failed,
// also when the reader of a pipe has gone.
bool CopyToStandardOutput(const File& from);

// Reads `from` from its position to its end and writes what it read into
// `to` at `toOffset`; for files whose size tells nothing (InputKind::Stream).
// `copied` counts the bytes written.
CopyEnd CopyStream(const File& from, const File& to, std::uint64_t toOffset, std::uint64_t& copied);

// The directory for files of a run that have no output directory (standard
// input and output): $TMPDIR when it is set and not empty, else /tmp.
std::string TempDirectory();

// Creates a new, empty file named dir + "/" + prefix + up to four hex digits +
// ".TMP". The file is created exclusively, so neither an existing file nor a
// link planted under the name is ever reused, and only its owner may read or
// write it (mode 0600, whatever the umask): it holds the user's data while a
// run works. False when no name can be created (the directory is not
// writable, or every name is taken).
//
// The file stays this process's from its creation until DeleteFile or
// ReplaceFile takes its name: the descriptor of the creation is kept, so its
// identity (device and inode) cannot pass to another file, and another user
// who can write into the folder and puts a link or a file of theirs under
// the name gains nothing. File::Open opens the name only without following
// a link and only when it still holds the file created; FollowLinks gives
// the name back as it is; CopyPermissions sets the mode through the
// descriptor; ReplaceFile moves it only when the name holds it right before
// the rename; DeleteFile removes only that file (false when the name holds
// another).
bool CreateTempFile(const std::string& dir, const std::string& prefix, std::string& name);
// The same, with `file` open for reading and writing on the file created:
// what is written through it reaches that file whatever becomes of the name.
bool CreateTempFile(const std::string& dir, const std::string& prefix, std::string& name, File& file);
// True when `name` is a temporary file that CreateTempFile made and the name
// now holds another file or a link in its place (a name that has gone, with
// its folder or not, or a directory under it, is no replacement: nothing is
// written, read or placed through those).
bool TempFileReplaced(const std::string& name);

// Why the last failed write of this thread failed, as the messages tell the
// causes apart. Opening a file for writing, writing it, cutting, reserving,
// unmapping a writable view, closing, the copies, creating a temporary file
// and ReplaceFile record the cause when they fail; opening a file for
// writing (and a copy, and creating a temporary file) forgets an earlier one.
enum class WriteFailure {
    None,    // nothing recorded
    NoRoom,  // the disk or the quota is full, or the file would pass its size limit
    Folder,  // the folder cannot be written into: gone, read-only, not the user's
    File,    // the file cannot be written: an input/output error, ...
    Replaced,  // a temporary file's name no longer holds the file created
    TooManyFiles,  // the process or the system has no file descriptor left
};
WriteFailure LastWriteFailure();
// Records `cause` as that of the last failed write of this thread: for a
// write that another thread made on this thread's behalf.
void RecordWriteFailure(WriteFailure cause);
// Whether the last File::Open of this thread, for reading or writing,
// failed for want of a free file descriptor (EMFILE, ENFILE).
bool LastOpenLackedDescriptors();
// The system's error number of the last failed write of this thread (as
// LastWriteFailure tells it apart; EEXIST for a replaced temporary file, 0
// when none is recorded), and that of the last failed File::Open (0 when it
// opened, or refused a file that is not a regular one).
int LastWriteError();
int LastOpenError();

// The folder of a file name: the part before its last '/' (walked in the
// file system's encoding), "/" for a name in the root, else ".".
std::string FolderOf(const std::string& name);

// Test seam: makes the next `count` mapping calls fail as if the kernel had
// refused them (0 turns it off).
void FailNextMappings(int count);

// Test seam: every opening of a file for writing, every write, every copy
// and every ReplaceFile fails with `cause` from now on, as the kernel would for a full disk
// (NoRoom), a read-only file system (Folder), a failing device (File) or a
// process without a free descriptor (TooManyFiles, which also fails the
// creation of temporary files); None turns it off.
void FailWritesWith(WriteFailure cause);
// Test seam: every File::Read, File::ReadAt and every read of a copy
// (CopyRange, CopyStream, the standard streams; the in-kernel copy fails as
// the kernel's would, not saying which side failed) fails from now on with
// the system's error number `error` (EIO, EACCES, ...) in errno and no cause
// of a failed write recorded; 0 turns it off.
void FailReadsWith(int error);
// Test seam: every creation of a temporary file fails with `cause` from now
// on, as the kernel would in a full, read-only or failing folder; None turns
// it off.
void FailTempFilesWith(WriteFailure cause);

// Test seam: called on the calling thread as a file is about to be mapped
// whole (MapWholeFile), read (File::Read) or copied (CopyRange, CopyFile),
// so that a test can hold a phase that reads, as a slow disk would. Installs
// `hook` (empty: none) and returns the previous one.
enum class ReadCall { Map, Read, Copy };
using ReadHook = std::function<void(ReadCall)>;
ReadHook SetReadHook(ReadHook hook);

// Test seam: `hook` is called with the name of every temporary file that
// CreateTempFile has made, right before it returns (an empty hook: none).
// A test swaps the name for a link there, as another user could.
void OnTempFileCreated(std::function<void(const std::string&)> hook);

// Test seams of the copies (CopyRange, CopyFile and the standard streams).
// With `on` set, the in-kernel copy is refused as by a file system without
// it, so every copy reads and writes.
void ForceCopyFallback(bool on);
// The copies write at most `bytes` more bytes, then fail as on a full disk
// (ENOSPC); a negative value turns the limit off.
void LimitCopiedBytes(std::int64_t bytes);

}  // namespace velta::platform
