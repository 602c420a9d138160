// Helpers shared by the tests: scratch directories, whole-file reads and
// writes, child processes under resource limits, and a small full file system.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velta::test {

// Whether the tests were built with AddressSanitizer, which reserves more
// address space than any RLIMIT_AS allows and reports deadly signals itself.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFile(const std::string& name, const std::string& bytes);
std::string ReadFile(const std::string& name);
bool FileExists(const std::string& name);
// Names in `dir` that start with "VLT" and end with ".TMP".
std::vector<std::string> TempFilesIn(const std::string& dir);
// The temporary files of `dir` once at least one is there: waits for the
// kernel to say that a file was made in `dir` (inotify), at most `limit`
// (a hang guard, not a measure), and returns what TempFilesIn then finds.
std::vector<std::string> AwaitTempFilesIn(const std::string& dir, int limitSeconds = 120);
// The last component of a path.
std::string Base(const std::string& path);
// Whether `base` is a temporary file's name as the platform makes them:
// "VLT", one to four upper-case hexadecimal digits, ".TMP".
bool IsTempName(const std::string& base);
// The message of a write into `file` that found the disk or the quota full:
// the file named, the cause said.
std::string FullDiskText(const std::string& file);
// Whether `text` is the message of a failed write into a temporary file in
// `folder` (whose name a test does not know) with the cause `causeId`.
bool IsTempWriteFailure(const std::string& text, const std::string& folder, unsigned causeId);
// The sort's result for `text` with its initial settings (key column 1,
// ascending), by the sort model.
std::string SortedLines(const std::string& text);

// Runs `body` in a forked child and returns its exit status (the code passed
// to _exit, or 128 + signal). `limits` is applied first: pairs of
// (resource, soft=hard limit). SIGXFSZ is ignored in the child, so a write
// past RLIMIT_FSIZE falls short instead of killing it; no other signal is
// ignored or blocked, whatever the tests inherited.
struct Limit {
    int resource;
    unsigned long long value;
};
int RunInChild(const std::function<int()>& body, const std::vector<Limit>& limits = {});
// In such a child, before velta-cli's command line runs there: works in
// `dir`, standard input from `dir`/stdin, output and error into
// `dir`/stdout and `dir`/stderr, $TMPDIR `dir`/tmp. 0; 101 when `dir`
// cannot be entered, 102 when a stream cannot be set.
int EnterRunFolder(const std::string& dir);
// The address space this process uses now, in bytes (for an RLIMIT_AS set
// in a child, relative to what it holds already).
unsigned long long AddressSpaceInUse();
// In a child: lets it open `more` file descriptors beyond those open now
// (RLIMIT_NOFILE just past the `more`-th free number). False when the limit
// cannot be set.
bool LimitOpenFiles(int more);
// In a child: limits its address space to what it holds now and `room` bytes
// more, so that allocations past that room fail, whatever memory the process
// had allocated and freed before. False when the limit cannot be set.
bool LimitAddressSpace(unsigned long long room);

// A tmpfs of `bytes` mounted on a new directory, when the tests run as root
// and the kernel lets us mount; ok() tells whether it is there. With
// `inodes` set, the file system holds at most that many inodes, its root
// directory included (so inodes - 1 files).
class SmallFilesystem {
public:
    explicit SmallFilesystem(unsigned long long bytes, unsigned long long inodes = 0);
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;
    bool ok() const { return mounted_; }
    const std::string& path() const { return dir_.path(); }
    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
    bool mounted_ = false;
};

// Result of running a program.
struct RunResult {
    int status = -1;  // exit code, or 128 + signal
    std::string out;
    std::string err;
};
// Runs `argv` (no shell) with `env` added to the environment, in `cwd` when
// it is not empty; standard input is /dev/null. `limits` are applied in the
// child before the program starts, with SIGXFSZ ignored as in RunInChild.
RunResult RunProgram(const std::vector<std::string>& argv,
                     const std::vector<std::string>& env = {},
                     const std::string& cwd = {},
                     const std::vector<Limit>& limits = {});

// `bytes` converted from the charset `from` into `to` (iconv names); a
// text in angle brackets when they cannot be.
std::string Iconv(const std::string& bytes, const char* from, const char* to);

// Makes the locale `name` (such as "ja_JP.UTF-8") from the locale source
// `source` and the charmap `charmap` with localedef, in `dir`/locales, so
// that no test depends on the locales the machine has. Returns what a
// program run with it needs in its environment: LOCPATH, and for a
// sanitized build the leak checker's note that glibc keeps the list it
// builds from LOCPATH; empty when localedef failed (a locale's name then
// still gives its codeset).
std::vector<std::string> MakeLocale(const TempDir& dir, const std::string& source, const std::string& charmap,
                                    const std::string& name);

// The standard streams of a program run by RunWithStdio.
struct Stdio {
    std::string input;       // the bytes written to standard input, a pipe
    std::string inputFile;   // when set, standard input is this file instead
    std::string outputFile;  // when set, standard output is this file, else a
                             // pipe whose bytes are RunResult::out
    bool appendOutput = false;  // outputFile opened for appending, else emptied
    std::vector<Limit> limits;  // applied in the child as by RunProgram
};
// Runs `argv` (no shell) as RunProgram does, with the standard streams of
// `io`; standard error is read into RunResult::err.
RunResult RunWithStdio(const std::vector<std::string>& argv, const Stdio& io,
                       const std::vector<std::string>& env = {}, const std::string& cwd = {});

// The path of the built velta-cli.
std::string CliPath();

// A file of `size` bytes that holds each piece's bytes at its offset and zero
// bytes elsewhere, as holes: only the pieces take disk space. False when it
// cannot be written.
struct FilePiece {
    std::uint64_t offset;
    std::string bytes;
};
bool WriteSparseFile(const std::string& name, std::uint64_t size, const std::vector<FilePiece>& pieces);
// Up to `count` bytes of `name` from `offset` (fewer at its end).
std::string ReadAt(const std::string& name, std::uint64_t offset, std::size_t count);

}  // namespace velta::test
