// The soak run's helper: plans random pipelines and computes what velta-cli
// must write for them, by the tools' models (tests/support/*_model.h).
//
//   soak plan SEED DIR   writes DIR/in, DIR/merge and DIR/args (the options,
//                        one per line, for velta-cli)
//   soak model DIR       reads them and writes DIR/expected
//
// Every line the plan makes ends with a line feed and starts with the same
// eight bytes, no line holds a zero byte, and key columns stay within those
// eight bytes (+1): two lines whose keys compare equal are then the same
// line, so the sorted output is one and only one, whatever order equal keys
// take. Lines may hold tabs, carriage returns, 0x1A and bytes above 0x7F.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/grep_model.h"
#include "support/merge_model.h"
#include "support/sort_model.h"

namespace {

const std::string kPrefix = "record: ";

std::string Read(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "soak: cannot read %s\n", name.c_str());
        std::exit(2);
    }
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void Write(const std::string& name, const std::string& bytes) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
        std::fprintf(stderr, "soak: cannot write %s\n", name.c_str());
        std::exit(2);
    }
}

// ---- plan ----------------------------------------------------------------

struct Planner {
    std::mt19937_64 rng;
    explicit Planner(std::uint64_t seed) : rng(seed) {}

    std::uint64_t Below(std::uint64_t n) { return n ? rng() % n : 0; }
    bool Chance(int percent) { return Below(100) < static_cast<std::uint64_t>(percent); }

    char Byte() {
        static const std::string common =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789      .,;:-_/";
        int kind = static_cast<int>(Below(100));
        if (kind < 80) return common[Below(common.size())];
        if (kind < 84) return '\t';
        if (kind < 86) return '\r';
        if (kind < 87) return '\x1a';
        if (kind < 88) return static_cast<char>(1 + Below(9));      // 0x01 to 0x09
        return static_cast<char>(0x80 + Below(0x80));               // above 0x7F
    }

    // Characters that trap a search by bytes: Shift-JIS characters whose
    // second byte is an ASCII letter, a symbol or a backslash, a lead byte
    // as a second byte; UTF-8 letters that fold together (É é, Σ σ ς, Ж ж)
    // and some whose fold changes the length in bytes (ſ, the Kelvin sign).
    std::string Piece() {
        static const char* const kPieces[] = {
            "\x83\x41", "\x83\x61", "\x83\x5C", "\x83\x40", "\x82\x60", "\x82\x81", "\x83\x83",
            "\xC3\x89", "\xC3\xA9", "\xCE\xA3", "\xCF\x83", "\xCF\x82", "\xD0\x96", "\xD0\xB6",
            "\xC5\xBF", "\xE2\x84\xAA", "\xEF\xBC\xA1", "\xEF\xBD\x81",
        };
        return kPieces[Below(sizeof kPieces / sizeof kPieces[0])];
    }

    std::string Content() {
        std::size_t n = Chance(10) ? Below(3) : Below(Chance(5) ? 400 : 60);
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += Chance(8) ? Piece() : std::string(1, Byte());
        return s;
    }

    // Lines from a pool, so that some repeat.
    std::string Text(std::size_t lines, std::vector<std::string>& contents) {
        std::vector<std::string> pool;
        std::size_t poolSize = 1 + Below(Chance(30) ? 20 : lines + 1);
        for (std::size_t i = 0; i < poolSize; ++i) pool.push_back(Content());
        std::string text;
        for (std::size_t i = 0; i < lines; ++i) {
            const std::string& c = Chance(60) ? pool[Below(pool.size())] : (pool.push_back(Content()), pool.back());
            text += kPrefix + c + "\n";
            if (contents.size() < 1000) contents.push_back(c);
        }
        return text;
    }

    std::size_t LineCount(std::size_t most) {
        if (Chance(5)) return 0;
        // Spread over the orders of magnitude.
        double e = std::uniform_real_distribution<double>(0, std::log10(static_cast<double>(most)))(rng);
        return static_cast<std::size_t>(std::pow(10.0, e));
    }

    void Plan(const std::string& dir) {
        std::vector<std::string> contents;
        Write(dir + "/in", Text(LineCount(60000), contents));
        Write(dir + "/merge", Text(LineCount(5000), contents));

        static const char* const kTools[] = {"sort", "merge", "grep"};
        std::string order;
        std::size_t steps = 1 + Below(5);
        for (std::size_t i = 0; i < steps; ++i) order += std::string(i ? "," : "") + kTools[Below(3)];

        std::string pattern;
        if (!contents.empty() && Chance(80)) {
            const std::string& c = contents[Below(contents.size())];
            if (!c.empty()) {
                std::size_t at = Below(c.size());
                pattern = c.substr(at, 1 + Below(std::min<std::size_t>(6, c.size() - at)));
            }
        }
        if (Chance(10)) pattern = kPrefix.substr(Below(4), 1 + Below(4));
        if (pattern.empty()) pattern = std::string(1, "aeiouXYZ"[Below(8)]);

        // A tool's options only with the tool in the order: velta-cli
        // refuses the others.
        auto has = [&order](const char* tool) { return order.find(tool) != std::string::npos; };
        // The one-byte rule mostly; Shift-JIS and UTF-8 for the grep's
        // character rules.
        static const char* const kCodePages[] = {"0", "0", "932", "65001"};
        std::string args = "--code-page\n" + std::string(kCodePages[Below(4)]) + "\n--order\n" + order + "\n";
        if (has("sort")) {
            args += "-k\n" + std::to_string(1 + Below(kPrefix.size() + 1)) + "\n";
            if (Chance(40)) args += "-r\n";
            if (Chance(40)) args += "-u\n";
        }
        if (has("merge")) args += "-m\n" + dir + "/merge\n";
        if (has("grep")) {
            args += "-e\n" + pattern + "\n";
            if (Chance(30)) args += "--head-only\n";
            if (Chance(40)) args += "--match-case\n";
            if (Chance(30)) args += "-v\n";
        }
        Write(dir + "/args", args);
    }
};

// ---- model ---------------------------------------------------------------

struct Settings {
    std::vector<std::string> order;
    unsigned codePage = 0;
    unsigned keyColumn = 1;
    bool descending = false, unique = false, headOnly = false, matchCase = false, invert = false;
    std::string mergeFile, pattern;
};

Settings Parse(const std::string& args) {
    std::vector<std::string> a;
    for (std::size_t at = 0; at < args.size();) {
        std::size_t lf = args.find('\n', at);
        a.push_back(args.substr(at, lf - at));
        at = lf + 1;
    }
    Settings s;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == "--order") {
            std::string o = a[++i];
            for (std::size_t at = 0; at <= o.size();) {
                std::size_t comma = o.find(',', at);
                if (comma == std::string::npos) comma = o.size();
                s.order.push_back(o.substr(at, comma - at));
                at = comma + 1;
            }
        } else if (a[i] == "--code-page") {
            s.codePage = static_cast<unsigned>(std::stoul(a[++i]));
        } else if (a[i] == "-k") {
            s.keyColumn = static_cast<unsigned>(std::stoul(a[++i]));
        } else if (a[i] == "-m") {
            s.mergeFile = a[++i];
        } else if (a[i] == "-e") {
            s.pattern = a[++i];
        } else if (a[i] == "-r") {
            s.descending = true;
        } else if (a[i] == "-u") {
            s.unique = true;
        } else if (a[i] == "--head-only") {
            s.headOnly = true;
        } else if (a[i] == "--match-case") {
            s.matchCase = true;
        } else if (a[i] == "-v") {
            s.invert = true;
        }
    }
    return s;
}

std::string Sort(const std::string& text, const Settings& s) {
    // The plan's inputs have one sorted output: the first is the only one.
    return velta::test::SortModel(text, {.keyColumn = s.keyColumn,
                                         .descending = s.descending,
                                         .unique = s.unique,
                                         .codePage = s.codePage})
        .Outputs()
        .front();
}

std::string Grep(const std::string& text, const Settings& s) {
    return velta::test::GrepModel(s.codePage, s.pattern,
                                  {.headOnly = s.headOnly, .ignoreCase = !s.matchCase, .invert = s.invert})
        .Select(text);
}

void Model(const std::string& dir) {
    Settings s = Parse(Read(dir + "/args"));
    std::string text = Read(dir + "/in");
    const std::string merge = s.mergeFile.empty() ? std::string() : Read(s.mergeFile);
    for (const std::string& tool : s.order) {
        if (tool == "sort") text = Sort(text, s);
        else if (tool == "merge") text = velta::test::MergeModel(s.codePage, text, merge);
        else if (tool == "grep") text = Grep(text, s);
    }
    Write(dir + "/expected", text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "plan") == 0) {
        Planner(std::strtoull(argv[2], nullptr, 10)).Plan(argv[3]);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "model") == 0) {
        Model(argv[2]);
        return 0;
    }
    std::fprintf(stderr, "usage: soak plan SEED DIR | soak model DIR\n");
    return 2;
}
