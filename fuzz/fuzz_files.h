// Scratch files for the fuzz targets: one directory per process, on a memory
// file system when there is one, removed at exit.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/workers.h"

namespace velta::fuzz {

inline const std::string& ScratchDir() {
    static const std::string dir = [] {
        // fuzz/run points TMPDIR at a directory it removes afterwards; a
        // crash skips the removal at exit.
        const char* env = std::getenv("TMPDIR");
        const char* base = env && *env ? env : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string tmpl = std::string(base) + "/velta-fuzz-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        static std::string removeAtExit;
        removeAtExit = tmpl;
        std::atexit([] {
            std::string cmd = removeAtExit;
            // Only our own files lie there; remove them by name.
            for (const char* n : {"in", "merge", "out"}) std::remove((cmd + "/" + n).c_str());
            rmdir(cmd.c_str());
        });
        return tmpl;
    }();
    return dir;
}

inline std::string Scratch(const char* name) { return ScratchDir() + "/" + name; }

inline void Put(const std::string& name, const std::string& bytes) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) std::abort();
}

inline std::string Get(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    if (!f) std::abort();
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Ends the run with a message libFuzzer shows with the crashing input.
[[noreturn]] inline void Mismatch(const char* what, const std::string& got, const std::string& want) {
    std::fprintf(stderr, "MODEL MISMATCH: %s\n  got  %zu bytes\n  want %zu bytes\n", what,
                 got.size(), want.size());
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    std::fprintf(stderr, "  first difference at byte %zu\n", i);
    std::abort();
}

// Runs `run` (which yields a tool's output) with 2, 3 and 7 threads, the work
// cut into pieces of a few bytes and lines, and reports any output that is not
// `oneThread`, the output of the one-thread run.
template <typename Run>
void SameWithThreads(const std::string& oneThread, Run run) {
    for (unsigned threads : {2u, 3u, 7u}) {
        tools::SetThreadCount(threads);
        tools::SetGrain({16, 8});
        const std::string got = run();
        tools::SetThreadCount(1);
        tools::SetGrain({});
        if (got != oneThread) Mismatch("another output with workers than with one thread", got, oneThread);
    }
}

}  // namespace velta::fuzz
