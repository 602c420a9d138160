#include "testutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "report/strings.h"
#include "support/sort_model.h"

namespace velta::test {

namespace {
// The tests choose their code page themselves: one set in the developer's
// environment would change what they expect.
const bool g_codePageCleared = (::unsetenv("VELTA_CODEPAGE"), true);
// Every thread that allocates gets a malloc arena of its own, which keeps its
// address space reserved (64 MB) as long as the process lives; a child made
// by fork inherits the arenas of the threads earlier tests ran (the workers'
// pool among them), and its malloc falls back on them when a limit refuses it
// new address space. One arena shared by every thread leaves a limited child
// the room it was given and no more.
const bool g_oneArena = (::mallopt(M_ARENA_MAX, 1), true);
}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/velta-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything removable again (tests take write bits away).
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec)) chmod(it->path().c_str(), 0755);
    }
    chmod(path_.c_str(), 0755);
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + name);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    if (!f) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

std::vector<std::string> TempFilesIn(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() >= 7 && n.compare(0, 3, "VLT") == 0 && n.compare(n.size() - 4, 4, ".TMP") == 0)
            names.push_back(n);
    }
    closedir(d);
    return names;
}

std::vector<std::string> AwaitTempFilesIn(const std::string& dir, int limitSeconds) {
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0) return TempFilesIn(dir);
    const int watch = ::inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MOVED_TO);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    std::vector<std::string> names = TempFilesIn(dir);
    while (watch >= 0 && names.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        alignas(inotify_event) char events[4096];
        if (::read(fd, events, sizeof events) < 0 && errno != EINTR) break;
        names = TempFilesIn(dir);
    }
    ::close(fd);
    return names;
}

// glibc keeps the list of locale directories it builds from LOCPATH for as
// long as the process runs; a test that sets LOCPATH is not the one leaking.
// (The leak checker of a sanitised build reads this; others ignore it.)
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool IsTempName(const std::string& base) {
    if (base.size() < 8 || base.size() > 11) return false;
    if (base.compare(0, 3, "VLT") != 0 || base.compare(base.size() - 4, 4, ".TMP") != 0) return false;
    for (std::size_t i = 3; i + 4 < base.size(); ++i) {
        const char c = base[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

std::string FullDiskText(const std::string& file) {
    return report::FormatMessage(report::IDS_FILE_WRITE_FAILED, file, report::LoadString(report::IDS_CAUSE_NO_ROOM));
}

bool IsTempWriteFailure(const std::string& text, const std::string& folder, unsigned causeId) {
    const std::string form =
        report::FormatMessage(report::IDS_FILE_WRITE_FAILED, folder + "/\x01", report::LoadString(causeId));
    const std::size_t at = form.find('\x01');
    const std::string head = form.substr(0, at), tail = form.substr(at + 1);
    if (text.size() < head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    return IsTempName(text.substr(head.size(), text.size() - head.size() - tail.size()));
}

std::string SortedLines(const std::string& text) { return SortModel(text, {}).Outputs().front(); }

int EnterRunFolder(const std::string& dir) {
    if (::chdir(dir.c_str()) != 0) return 101;
    const int in = ::open("stdin", O_RDONLY);
    const int out = ::open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) return 102;
    ::setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
    return 0;
}

int RunInChild(const std::function<int()>& body, const std::vector<Limit>& limits) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // No signal ignored or blocked, as in a program a shell starts in the
        // foreground (a test run as a background job inherits SIGINT and
        // SIGQUIT ignored); the handlers the tests installed stay.
        for (int s = 1; s <= SIGRTMAX; ++s) {
            struct sigaction old;
            if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) signal(s, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGXFSZ, SIG_IGN);
        for (const Limit& l : limits) {
            rlimit r{static_cast<rlim_t>(l.value), static_cast<rlim_t>(l.value)};
            if (setrlimit(l.resource, &r) != 0) _exit(126);
        }
        int code = 125;
        try {
            code = body();
        } catch (...) {
            code = 124;
        }
        fflush(nullptr);
        _exit(code);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

unsigned long long AddressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string key;
    unsigned long long kb = 0;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> kb;
            return kb * 1024;
        }
    }
    return 0;
}

namespace {
// Pieces of malloc's free memory taken by LimitAddressSpace, never freed.
void* volatile g_lastPieceTaken = nullptr;
}  // namespace

bool LimitAddressSpace(unsigned long long room) {
    // The memory malloc holds free is counted as held, yet it would be handed
    // out past the limit: what lies at the top of the heap goes back to the
    // system, and what lies between blocks in use (what earlier tests left)
    // is taken in small pieces, so that no block larger than a piece fits
    // there any more.
    ::malloc_trim(0);
    constexpr std::size_t kPiece = 4096;
    const std::size_t free = ::mallinfo2().fordblks;
    for (std::size_t taken = 0; taken < free; taken += kPiece) {
        void* piece = std::malloc(kPiece);
        if (!piece) break;
        g_lastPieceTaken = piece;
    }
    const unsigned long long limit = AddressSpaceInUse() + room;
    const rlimit r{limit, limit};
    return setrlimit(RLIMIT_AS, &r) == 0;
}

bool LimitOpenFiles(int more) {
    int limit = 0;
    for (int found = 0;; ++limit) {
        if (fcntl(limit, F_GETFD) >= 0 || errno != EBADF) continue;
        if (found == more) break;
        ++found;
    }
    const rlimit r{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    return setrlimit(RLIMIT_NOFILE, &r) == 0;
}

SmallFilesystem::SmallFilesystem(unsigned long long bytes, unsigned long long inodes) {
    if (geteuid() != 0) return;
    std::string opts = "size=" + std::to_string(bytes) + ",mode=0777";
    if (inodes != 0) opts += ",nr_inodes=" + std::to_string(inodes);
    mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, opts.c_str()) == 0;
}

SmallFilesystem::~SmallFilesystem() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
}

static std::string Drain(int fd) {
    std::string s;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

namespace {

// Forks and runs `argv` with the given descriptors as its standard streams.
pid_t Launch(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& cwd, const std::vector<Limit>& limits, int in, int out, int err,
             const std::vector<int>& closeInChild) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd : closeInChild) close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    if (!limits.empty()) signal(SIGXFSZ, SIG_IGN);
    for (const Limit& l : limits) {
        rlimit r{static_cast<rlim_t>(l.value), static_cast<rlim_t>(l.value)};
        if (setrlimit(l.resource, &r) != 0) _exit(126);
    }
    for (const std::string& e : env) {
        std::string::size_type eq = e.find('=');
        if (eq == std::string::npos) continue;
        std::string key = e.substr(0, eq), value = e.substr(eq + 1);
        setenv(key.c_str(), value.c_str(), 1);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// An unlinked scratch file for a stream of the child.
int ScratchFile() {
    char name[] = "/tmp/velta-io-XXXXXX";
    int fd = mkstemp(name);
    unlink(name);
    return fd;
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& cwd, const std::vector<Limit>& limits) {
    RunResult result;
    int in = open("/dev/null", O_RDONLY);
    int outFd = ScratchFile();
    int errFd = ScratchFile();
    pid_t pid = Launch(argv, env, cwd, limits, in, outFd, errFd, {});
    close(in);
    result.status = Wait(pid);
    lseek(outFd, 0, SEEK_SET);
    lseek(errFd, 0, SEEK_SET);
    result.out = Drain(outFd);
    result.err = Drain(errFd);
    close(outFd);
    close(errFd);
    return result;
}

RunResult RunWithStdio(const std::vector<std::string>& argv, const Stdio& io,
                       const std::vector<std::string>& env, const std::string& cwd) {
    RunResult result;
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    int in, out;
    if (!io.inputFile.empty()) {
        in = open(io.inputFile.c_str(), O_RDONLY);
    } else {
        if (pipe(inPipe) != 0) return result;
        in = inPipe[0];
    }
    if (!io.outputFile.empty()) {
        out = open(io.outputFile.c_str(), O_WRONLY | O_CREAT | (io.appendOutput ? O_APPEND : O_TRUNC), 0644);
    } else {
        if (pipe(outPipe) != 0) return result;
        out = outPipe[1];
    }
    int errFd = ScratchFile();
    std::vector<int> parentEnds;
    if (inPipe[1] >= 0) parentEnds.push_back(inPipe[1]);
    if (outPipe[0] >= 0) parentEnds.push_back(outPipe[0]);
    pid_t pid = Launch(argv, env, cwd, io.limits, in, out, errFd, parentEnds);
    close(in);
    close(out);
    // The input is written by a thread of its own while the output is read,
    // so that neither pipe can fill up and stop the other. A program that
    // leaves before it has read everything makes the write fail (EPIPE):
    // SIGPIPE is blocked in that thread.
    std::thread writer;
    if (inPipe[1] >= 0) {
        writer = std::thread([fd = inPipe[1], &io] {
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            for (std::size_t done = 0; done < io.input.size();) {
                ssize_t n = write(fd, io.input.data() + done, io.input.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            close(fd);
        });
    }
    if (outPipe[0] >= 0) {
        result.out = Drain(outPipe[0]);
        close(outPipe[0]);
    }
    if (writer.joinable()) writer.join();
    result.status = Wait(pid);
    lseek(errFd, 0, SEEK_SET);
    result.err = Drain(errFd);
    close(errFd);
    return result;
}

std::string CliPath() { return VELTA_CLI_PATH; }

std::string Iconv(const std::string& bytes, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no converter>";
    std::string out(bytes.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(bytes.data());
    std::size_t srcLeft = bytes.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) return "<not " + std::string(from) + ">";
    out.resize(out.size() - dstLeft);
    return out;
}

std::vector<std::string> MakeLocale(const TempDir& dir, const std::string& source, const std::string& charmap,
                                    const std::string& name) {
    const std::string locales = dir / "locales";
    mkdir(locales.c_str(), 0755);
    const RunResult made =
        RunProgram({"/usr/bin/localedef", "--no-warnings=ascii", "-i", source, "-f", charmap, locales + "/" + name});
    if (made.status != 0) {
        std::cerr << "localedef failed (" << made.err << "); the locale's name gives its codeset\n";
        return {};
    }
    WriteFile(dir / "lsan.supp", "leak:__argz_add_sep\n");
    return {"LOCPATH=" + locales, "LSAN_OPTIONS=print_suppressions=0:suppressions=" + dir / "lsan.supp"};
}

bool WriteSparseFile(const std::string& name, std::uint64_t size, const std::vector<FilePiece>& pieces) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    for (const FilePiece& p : pieces)
        ok = ok && ::pwrite(fd, p.bytes.data(), p.bytes.size(), static_cast<off_t>(p.offset)) ==
                       static_cast<ssize_t>(p.bytes.size());
    return ::close(fd) == 0 && ok;
}

std::string ReadAt(const std::string& name, std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    const int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0) return "<cannot open " + name + ">";
    const ssize_t got = ::pread(fd, bytes.data(), count, static_cast<off_t>(offset));
    ::close(fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

}  // namespace velta::test
