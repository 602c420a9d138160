// The soak run's helper: plans random pipelines and computes what velta-cli
// must write for them, by a small model of the three tools of its own.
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

    std::string Content() {
        std::size_t n = Chance(10) ? Below(3) : Below(Chance(5) ? 400 : 60);
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += Byte();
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
        std::string args = "--order\n" + order + "\n";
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

struct Line {
    std::size_t offset, length, keyStart, keyLength;
};

std::vector<Line> Lines(const std::string& text, unsigned keyColumn) {
    std::vector<Line> lines;
    std::size_t start = 0;
    auto add = [&](std::size_t o, std::size_t l) {
        if (l == 0) return;
        if (l >= keyColumn)
            lines.push_back({o, l, o + keyColumn - 1, l - keyColumn});
        else
            lines.push_back({o, l, o + l - 1, 0});
    };
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\n') {
            add(start, i - start + 1);
            start = i + 1;
        }
    std::size_t last = text.size() - start;
    if (!text.empty() && text.back() == '\x1a') --last;
    add(start, last);
    return lines;
}

std::string Sort(const std::string& text, const Settings& s) {
    std::vector<Line> lines = Lines(text, s.keyColumn);
    auto byteAt = [&](std::size_t p) { return p < text.size() ? static_cast<unsigned char>(text[p]) : 0; };
    auto compare = [&](const Line& a, const Line& b) {
        std::size_t n = std::max(a.keyLength, b.keyLength);
        if (n == 0) return 0;
        for (std::size_t p = 0;; ++p) {
            int ca = byteAt(a.keyStart + p), cb = byteAt(b.keyStart + p);
            if (ca != cb || ca == 0 || p + 1 == n) return s.descending ? cb - ca : ca - cb;
        }
    };
    std::stable_sort(lines.begin(), lines.end(), [&](const Line& a, const Line& b) { return compare(a, b) < 0; });
    std::string out;
    const char* last = nullptr;
    std::size_t lastLength = 0;
    for (const Line& l : lines) {
        const char* bytes = text.data() + l.offset;
        // A repeat has every byte of the line written before it.
        if (s.unique && l.length == lastLength && std::memcmp(last, bytes, lastLength) == 0) continue;
        out.append(bytes, l.length);
        if (bytes[l.length - 1] != '\n' && out.size() + 2 < text.size() + 2) out += "\r\n";
        last = bytes;
        lastLength = l.length;
    }
    return out;
}

std::string Merge(const std::string& text, const std::string& merge) {
    std::string out = text;
    if (!merge.empty() && !out.empty() && out.back() == '\x1a') out.pop_back();
    return out + merge;
}

unsigned char Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

std::string Grep(const std::string& text, const Settings& s) {
    const bool ignoreCase = !s.matchCase;
    const std::string& pat = s.pattern;
    auto compareAt = [&](std::size_t p) {
        for (std::size_t k = 0; k < pat.size(); ++k) {
            if (p + k >= text.size()) return false;
            unsigned char a = text[p + k], b = pat[k];
            if (a == 0) return false;
            if (ignoreCase ? Fold(a) != Fold(b) : a != b) return false;
        }
        return true;
    };
    std::string out;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t lf = text.find('\n', start);
        std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
        bool match = false;
        if (s.headOnly) {
            match = compareAt(start);
        } else {
            const unsigned char first = pat[0];
            for (std::size_t p = start; p < end && !match; ++p) {
                unsigned char b = text[p];
                if (ignoreCase ? Upper(b) == Upper(first) : b == first) match = compareAt(p);
            }
        }
        if (match != s.invert) out.append(text, start, end - start);
        start = end;
    }
    return out;
}

void Model(const std::string& dir) {
    Settings s = Parse(Read(dir + "/args"));
    std::string text = Read(dir + "/in");
    const std::string merge = s.mergeFile.empty() ? std::string() : Read(s.mergeFile);
    for (const std::string& tool : s.order) {
        if (tool == "sort") text = Sort(text, s);
        else if (tool == "merge") text = Merge(text, merge);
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
