// The grep tool against a plain model of its rules: every line tested at its
// first byte (head-only) or at every byte that passes the first-byte test
// (anywhere; by the UTF-8 rule only a character's first byte), characters
// read by the code page's character rule, folded when case is ignored; a
// line is written when it matches, or with invert when it does not. With
// UTF-8 a byte order mark that begins the text begins the output and no line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_files.h"
#include "platform/codepage.h"
#include "report/recording.h"
#include "tools/grep.h"

using namespace velta;

namespace {

const unsigned kCodePages[] = {0, 932, 936, 949, 950, 1361, 65001};

struct Model {
    const platform::CodePage& cp;
    const std::string& text;
    std::string pattern;  // up to its first zero byte
    bool headOnly, ignoreCase, invert;

    // One character at `pos` of `s` (`n` bytes): its value and width; false
    // when it would run past the end.
    bool CharAt(const std::string& s, std::size_t n, std::size_t pos, std::uint32_t& value,
                std::size_t& width) const {
        if (pos >= n) return false;
        unsigned char b = static_cast<unsigned char>(s[pos]);
        if (cp.IsUtf8()) {
            width = Utf8Width(s, n, pos);
            value = 0;
            for (std::size_t k = 0; k < width; ++k) value = value << 8 | static_cast<unsigned char>(s[pos + k]);
            return true;
        }
        if (cp.IsLead(b)) {
            if (pos + 1 >= n) return false;
            unsigned char c = static_cast<unsigned char>(s[pos + 1]);
            value = c == 0 ? 0 : b * 256u + c;
            width = 2;
            return true;
        }
        value = b;
        width = 1;
        return true;
    }

    // The length of the valid UTF-8 sequence at `pos`, decoded and checked
    // against the shortest form, the surrogates and U+10FFFF; 1 for a byte
    // that begins none.
    static std::size_t Utf8Width(const std::string& s, std::size_t n, std::size_t pos) {
        const unsigned char b = static_cast<unsigned char>(s[pos]);
        std::size_t len;
        std::uint32_t c;
        if (b < 0x80) return 1;
        if ((b & 0xE0) == 0xC0) { len = 2; c = b & 0x1F; }
        else if ((b & 0xF0) == 0xE0) { len = 3; c = b & 0x0F; }
        else if ((b & 0xF8) == 0xF0) { len = 4; c = b & 0x07; }
        else return 1;
        if (pos + len > n) return 1;
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[pos + k]);
            if ((t & 0xC0) != 0x80) return 1;
            c = c << 6 | (t & 0x3F);
        }
        static const std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kShortest[len] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 1;
        return len;
    }

    std::uint32_t Fold(std::uint32_t v) const {
        if (!ignoreCase) return v;
        if (v >= 'A' && v <= 'Z') return v + 0x20;
        if (v > 0xFF) return cp.FoldDouble(v);
        return v;
    }

    // The pattern's characters (a final lead byte is not one).
    std::vector<std::uint32_t> PatternChars() const {
        std::vector<std::uint32_t> chars;
        for (std::size_t i = 0; i < pattern.size();) {
            std::uint32_t v;
            std::size_t w;
            if (!CharAt(pattern, pattern.size(), i, v, w)) break;
            chars.push_back(v);
            i += w;
        }
        return chars;
    }

    bool CompareAt(std::size_t pos, const std::vector<std::uint32_t>& chars) const {
        std::size_t q = pos;
        for (std::uint32_t pc : chars) {
            std::uint32_t v;
            std::size_t w;
            if (!CharAt(text, text.size(), q, v, w)) return false;
            if (v == 0) return false;
            if (Fold(v) != Fold(pc)) return false;
            q += w;
        }
        return true;
    }

    static unsigned char Upper(unsigned char b) { return b >= 'a' && b <= 'z' ? b - 0x20 : b; }

    std::string Run() const {
        std::string out;
        const std::vector<std::uint32_t> chars = PatternChars();
        std::size_t start = 0;
        if (cp.IsUtf8() && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            out = text.substr(0, 3);
            start = 3;
        }
        while (start < text.size()) {
            std::size_t lf = text.find('\n', start);
            std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
            bool match = false;
            // An empty pattern matches nothing.
            if (!pattern.empty()) {
                if (headOnly) {
                    match = CompareAt(start, chars);
                } else {
                    unsigned char first = static_cast<unsigned char>(pattern[0]);
                    for (std::size_t p = start; p < end && !match;
                         p += cp.IsUtf8() ? Utf8Width(text, text.size(), p) : 1) {
                        unsigned char b = static_cast<unsigned char>(text[p]);
                        bool pass = ignoreCase ? Upper(b) == Upper(first) : b == first;
                        if (pass) match = CompareAt(p, chars);
                    }
                }
            }
            if (match != invert) out.append(text, start, end - start);
            start = end;
        }
        return out;
    }
};

}  // namespace

// Layout: a flags byte (head-only, ignore case, invert, code page), the
// pattern's length, the pattern (line feeds in it become '*', it ends at a
// zero byte), then the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned flags = data[0];
    std::size_t patternSize = data[1] % 32;
    if (patternSize > size - 2) patternSize = size - 2;
    std::string pattern(reinterpret_cast<const char*>(data + 2), patternSize);
    for (char& c : pattern)
        if (c == '\n') c = '*';
    std::size_t zero = pattern.find('\0');
    if (zero != std::string::npos) pattern.resize(zero);
    const std::string text(reinterpret_cast<const char*>(data + 2 + patternSize),
                           size - 2 - patternSize);

    platform::CodePage cp(kCodePages[(flags >> 3) % 7]);
    tools::GrepTool grep;
    grep.codePage = cp;
    grep.pattern = pattern;
    grep.headOnly = flags & 1;
    grep.ignoreCase = (flags >> 1) & 1;
    grep.invert = (flags >> 2) & 1;

    const std::string in = fuzz::Scratch("in"), out = fuzz::Scratch("out");
    fuzz::Put(in, text);
    fuzz::Put(out, "");
    report::RecordingReporter rec;
    report::ScopedReporter installed(&rec);
    auto run = [&] {
        fuzz::Put(out, "");
        grep.RunTool(out, in);
        if (!rec.Errors().empty()) fuzz::Mismatch("the grep reported a failure", rec.Errors()[0], "");
        return fuzz::Get(out);
    };
    tools::SetThreadCount(1);
    const std::string got = run();

    Model model{cp, text, pattern, grep.headOnly != 0, grep.ignoreCase != 0, grep.invert != 0};
    const std::string want = model.Run();
    if (got != want) fuzz::Mismatch("grep output", got, want);
    fuzz::SameWithThreads(got, run);
    return 0;
}
