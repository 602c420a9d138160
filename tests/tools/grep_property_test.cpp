// The grep tool against the byte-at-a-time model of its selection
// (support/grep_model.h): the character rule, the comparison at a position
// and the four scan variants, over random texts and patterns on every code
// page.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/recording.h"
#include "report/reporter.h"
#include "support/grep_model.h"
#include "support/testutil.h"
#include "support/threads.h"
#include "tools/grep.h"
#include "tools/grep_search.h"

namespace velta::tools {
namespace {

using test::GrepModel;
using Page = test::ModelCodePage;
using Range = Page::Range;
using FoldRange = Page::FoldRange;

const std::vector<Page>& Pages() { return test::ModelCodePages(); }

// ---- Random texts and patterns ----

// UTF-8 characters that fold together by Unicode's simple case folding, with
// some whose fold would change the length in bytes (the Kelvin sign, the long
// s, the ohm sign, the capital sharp s) and some without one (ı, İ).
const std::vector<std::vector<std::string>>& Utf8CaseClasses() {
    static const std::vector<std::vector<std::string>> classes = {
        {"\xC3\x89", "\xC3\xA9"},                              // É é
        {"\xCE\xA3", "\xCF\x83", "\xCF\x82"},                  // Σ σ ς
        {"\xD0\x96", "\xD0\xB6"},                              // Ж ж
        {"K", "k", "\xE2\x84\xAA"},                             // K k, Kelvin sign
        {"S", "s", "\xC5\xBF"},                                 // S s ſ
        {"\xCE\xA9", "\xCF\x89", "\xE2\x84\xA6"},              // Ω ω, ohm sign
        {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                      // Ａ ａ
        {"\xC3\x9F", "\xE1\xBA\x9E"},                          // ß ẞ
        {"\xC7\x84", "\xC7\x85", "\xC7\x86"},                  // Ǆ ǅ ǆ
        {"I", "i", "\xC4\xB1", "\xC4\xB0"},                     // I i ı İ
    };
    return classes;
}

class Generator {
public:
    Generator(const Page& page, std::uint32_t seed) : page_(page), rng_(seed) {}

    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    unsigned char LeadByte() {
        if (page_.leads.empty()) return static_cast<unsigned char>(0x80 + Below(0x80));
        const Range& r =
            page_.leads[static_cast<std::size_t>(Below(static_cast<int>(page_.leads.size())))];
        return static_cast<unsigned char>(
            r.first + static_cast<unsigned>(Below(static_cast<int>(r.last - r.first + 1))));
    }

    // One token: a byte or a two-byte character, weighted towards the bytes
    // that matter (letters, line feeds, zeros, lead bytes, folding ranges).
    std::string Token() {
        static const char kBytes[] = {'a', 'A',  'b',  'B',  'z',  'Z', '@',
                                      '`', '\n', '\r', '\0', 0x1A, ' '};
        if (page_.id == 65001 && Below(4) == 0) {
            // Whole characters of two to four bytes, cut ones, stray bytes.
            static const char* const kUtf8[] = {"\xC3\xA9", "\xE6\x9D\xB1", "\xE4\xBA\xAC",
                                                "\xF0\x9F\x98\x80", "\xE6\x9D", "\xA9",
                                                "\xC0\xAF", "\xED\xA0\x80", "\xEF\xBB\xBF"};
            return kUtf8[Below(sizeof kUtf8 / sizeof kUtf8[0])];
        }
        if (page_.id == 65001 && Below(3) == 0) {
            const auto& members = Utf8CaseClasses()[static_cast<std::size_t>(
                Below(static_cast<int>(Utf8CaseClasses().size())))];
            return members[static_cast<std::size_t>(Below(static_cast<int>(members.size())))];
        }
        switch (Below(10)) {
            case 0:
            case 1:
            case 2: return std::string(1, kBytes[Below(sizeof kBytes)]);
            case 3: return std::string(1, static_cast<char>(Below(256)));
            case 4: return std::string(1, static_cast<char>(LeadByte()));
            case 5:
            case 6: {
                if (page_.folds.empty())
                    return std::string(1, static_cast<char>(0x40 + Below(0x40)));
                const FoldRange& r = page_.folds[static_cast<std::size_t>(
                    Below(static_cast<int>(page_.folds.size())))];
                std::uint32_t v = r.first + static_cast<std::uint32_t>(
                                                Below(static_cast<int>(r.last - r.first + 1)));
                if (Below(2)) v += r.add;
                return Pair(v);
            }
            case 7: {
                std::string s(1, static_cast<char>(LeadByte()));
                s += static_cast<char>(Below(4) == 0 ? 'A' + Below(26) : Below(256));
                return s;
            }
            default: return std::string(1, static_cast<char>('a' + Below(4)));
        }
    }

    // The other case of the letters, the other form of the folding pairs.
    std::string Refold(const std::string& s) {
        std::string r;
        for (std::size_t i = 0; i < s.size(); ++i) {
            unsigned char b = static_cast<unsigned char>(s[i]);
            if (page_.id == 65001 && Below(2)) {
                // Another member of a case class.
                bool done = false;
                for (const auto& members : Utf8CaseClasses()) {
                    for (const std::string& m : members) {
                        if (s.compare(i, m.size(), m) != 0) continue;
                        r += members[static_cast<std::size_t>(Below(static_cast<int>(members.size())))];
                        i += m.size() - 1;
                        done = true;
                        break;
                    }
                    if (done) break;
                }
                if (done) continue;
            }
            const std::size_t w = page_.id == 65001 ? 3 : 2;
            if (i + w - 1 < s.size()) {
                std::uint32_t v = 0;
                for (std::size_t k = 0; k < w; ++k) v = v << 8 | static_cast<unsigned char>(s[i + k]);
                bool done = false;
                for (const FoldRange& f : page_.folds) {
                    if (v >= f.first && v <= f.last && Below(2)) {
                        r += Pair(v + f.add);
                        done = true;
                    } else if (v >= f.first + f.add && v <= f.last + f.add && Below(2)) {
                        r += Pair(v - f.add);
                        done = true;
                    }
                    if (done) break;
                }
                if (done) {
                    i += w - 1;
                    continue;
                }
            }
            if (((b | 0x20) >= 'a' && (b | 0x20) <= 'z') && Below(2)) b ^= 0x20;
            r += static_cast<char>(b);
        }
        return r;
    }

    std::string Text(int tokens) {
        std::string s;
        for (int i = 0; i < tokens; ++i)
            s += Token();
        return s;
    }

    std::string Pattern(const std::string& text) {
        std::string p;
        if (!text.empty() && Below(3) != 0) {
            // A piece of the text, from any byte (also a second byte).
            std::size_t from = static_cast<std::size_t>(Below(static_cast<int>(text.size())));
            std::size_t len = 1 + static_cast<std::size_t>(Below(6));
            p = text.substr(from, len);
            if (Below(2)) p = Refold(p);
        } else {
            p = Text(Below(5));
        }
        // Line feeds never reach the tool in a pattern.
        for (char& c : p)
            if (c == '\n') c = 'b';
        if (Below(8) == 0) p += static_cast<char>(LeadByte());
        return p;
    }

    // Puts copies of the pattern (refolded, cut short) into the text.
    std::string Plant(std::string text, const std::string& pattern) {
        int n = Below(4);
        for (int i = 0; i < n; ++i) {
            std::string piece = Below(2) ? Refold(pattern) : pattern;
            if (Below(4) == 0 && !piece.empty())
                piece.resize(static_cast<std::size_t>(Below(static_cast<int>(piece.size()))));
            std::size_t at = static_cast<std::size_t>(Below(static_cast<int>(text.size() + 1)));
            text.insert(at, piece);
        }
        return text;
    }

private:
    // The bytes of a character value, two (three above 0xFFFF).
    static std::string Pair(std::uint32_t v) {
        std::string r;
        if (v > 0xFFFF) r += static_cast<char>(v >> 16);
        r += static_cast<char>((v >> 8) & 0xFF);
        r += static_cast<char>(v & 0xFF);
        return r;
    }

    const Page& page_;
    std::mt19937 rng_;
};

struct Failure {
    std::string text, pattern;
    int headOnly, ignoreCase, invert;
};

std::string Hex(const std::string& s) {
    static const char kDigits[] = "0123456789abcdef";
    std::string r;
    for (unsigned char c : s) {
        r += kDigits[c >> 4];
        r += kDigits[c & 15];
        r += ' ';
    }
    return r;
}

TEST(GrepProperty, ToolAgreesWithTheByteAtATimeModel) {
    test::TempDir dir;
    const std::string in = dir / "in", out = dir / "out";
    report::RecordingReporter rec;
    report::ScopedReporter scoped(&rec);
    for (const Page& page : Pages()) {
        SCOPED_TRACE("code page " + std::to_string(page.id));
        Generator gen(page, 20240601u + page.id);
        GrepTool grep;
        grep.codePage = platform::CodePage(page.id);
        int failures = 0;
        for (int round = 0; round < 400 && failures < 3; ++round) {
            // Mostly short texts; some long enough for the wide search.
            const int tokens = round % 10 == 0 ? 400 + gen.Below(1200) : gen.Below(60);
            std::string text = gen.Text(tokens);
            const std::string pattern = gen.Pattern(text);
            text = gen.Plant(text, pattern);
            test::WriteFile(in, text);
            // Every fourth text also with workers, in pieces of a few bytes.
            for (int variant = 0; variant < 8 * 4; ++variant) {
                const unsigned threads = test::kThreadCounts[variant / 8];
                if (threads > 1 && round % 4 != 2) continue;
                test::ScopedThreads scopedThreads(threads, {16, 16});
                grep.pattern = pattern;
                grep.headOnly = variant & 1;
                grep.ignoreCase = (variant >> 1) & 1;
                grep.invert = (variant >> 2) & 1;
                test::WriteFile(out, "");
                grep.RunTool(out, in);
                const GrepModel model(page.id, pattern,
                                      {.headOnly = grep.headOnly != 0,
                                       .ignoreCase = grep.ignoreCase != 0,
                                       .invert = grep.invert != 0});
                const std::string expected = model.Select(text);
                const std::string got = test::ReadFile(out);
                if (got != expected) {
                    ++failures;
                    ADD_FAILURE() << "text " << Hex(text) << "\npattern " << Hex(pattern)
                                  << "\nthreads " << threads << " headOnly " << grep.headOnly << " ignoreCase "
                                  << grep.ignoreCase << " invert " << grep.invert << "\nexpected "
                                  << Hex(expected) << "\ngot      " << Hex(got);
                }
                if (!text.empty()) {
                    EXPECT_EQ(grep.PatternLength(), model.Length());
                }
            }
        }
    }
    EXPECT_TRUE(rec.Errors().empty());
}

// The search itself, at every starting line of texts long enough for the
// wide comparisons, with matches close to the end of the text.
TEST(GrepProperty, FindAgreesWithTheModelNearTheEnd) {
    for (const Page& page : Pages()) {
        SCOPED_TRACE("code page " + std::to_string(page.id));
        Generator gen(page, 777u + page.id);
        const platform::CodePage cp(page.id);
        for (int round = 0; round < 300; ++round) {
            std::string body = gen.Text(20 + gen.Below(80));
            const std::string pattern = gen.Pattern(body);
            // The pattern (or its refolded or cut form) in the last bytes.
            std::string tail = gen.Below(2) ? gen.Refold(pattern) : pattern;
            if (gen.Below(3) == 0 && !tail.empty()) tail.pop_back();
            const std::string text = body + tail;
            for (int variant = 0; variant < 4; ++variant) {
                const bool headOnly = variant & 1, ignoreCase = variant >> 1;
                const PatternMatcher matcher(pattern, cp, headOnly, ignoreCase);
                const GrepModel model(page.id, pattern, {.headOnly = headOnly, .ignoreCase = ignoreCase});
                const auto* data = reinterpret_cast<const unsigned char*>(text.data());
                // The model's first matching line from each line start.
                for (std::size_t from = 0; from < text.size();) {
                    std::size_t lineEnd = text.find('\n', from);
                    lineEnd = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
                    const std::size_t p = matcher.Find(data, text.size(), from);
                    // Every line before the one holding p does not match, and
                    // that one does.
                    std::size_t expectLine = from;
                    std::string rest = text.substr(from);
                    std::size_t at = 0;
                    bool found = false;
                    while (at < rest.size()) {
                        std::size_t e = rest.find('\n', at);
                        e = e == std::string::npos ? rest.size() : e + 1;
                        if (!model.SelectLines(rest.substr(at, e - at)).empty()) {
                            // Lines are tested one by one: a line matches in
                            // the model exactly when it matches alone, since
                            // the pattern holds no line feed.
                            found = true;
                            expectLine = from + at;
                            break;
                        }
                        at = e;
                    }
                    if (!found) {
                        EXPECT_EQ(p, text.size()) << Hex(text) << "| " << Hex(pattern) << variant;
                    } else {
                        ASSERT_LT(p, text.size()) << Hex(text) << "| " << Hex(pattern) << variant;
                        std::size_t lineOfP = from;
                        for (std::size_t i = from; i < p; ++i)
                            if (text[i] == '\n') lineOfP = i + 1;
                        EXPECT_EQ(lineOfP, expectLine)
                            << Hex(text) << "| " << Hex(pattern) << variant;
                        if (headOnly) {
                            EXPECT_EQ(p, expectLine);
                        }
                    }
                    from = lineEnd;
                }
            }
        }
    }
}

// A search cut into pieces (as the scan does in long stretches without a
// match) finds what one search finds, at every line start.
TEST(GrepProperty, FindInPiecesAgreesWithOneFind) {
    for (const Page& page : Pages()) {
        SCOPED_TRACE("code page " + std::to_string(page.id));
        Generator gen(page, 4242u + page.id);
        const platform::CodePage cp(page.id);
        for (int round = 0; round < 150; ++round) {
            std::string text = gen.Text(20 + gen.Below(200));
            const std::string pattern = gen.Pattern(text);
            text = gen.Plant(text, pattern);
            const auto* data = reinterpret_cast<const unsigned char*>(text.data());
            for (int variant = 0; variant < 4; ++variant) {
                const PatternMatcher matcher(pattern, cp, variant & 1, variant >> 1);
                for (std::size_t piece : {1, 2, 3, 7, 16, 33, 100}) {
                    for (std::size_t from = 0; from < text.size();) {
                        const std::size_t whole = matcher.Find(data, text.size(), from);
                        std::size_t cut = text.size();
                        for (std::size_t at = from;;) {
                            const std::size_t limit = std::min(text.size(), at + piece);
                            cut = matcher.Find(data, text.size(), at, limit);
                            if (cut < text.size() || limit == text.size()) break;
                            at = limit;
                        }
                        ASSERT_EQ(cut, whole) << Hex(text) << "| " << Hex(pattern) << " variant "
                                              << variant << " piece " << piece << " from " << from;
                        const std::size_t lf = text.find('\n', from);
                        from = lf == std::string::npos ? text.size() : lf + 1;
                    }
                }
            }
        }
    }
}

std::string Repeat(const std::string& s, std::size_t n) {
    std::string r;
    for (std::size_t i = 0; i < n; ++i) r += s;
    return r;
}

// Texts and patterns made of the same few bytes, where a search that compares
// at every position that looks right does work in the pattern's length at
// each one: lines one byte shorter than the pattern, runs without a line
// feed, a pattern that differs from the text only near its end, long calm
// stretches between such runs, and two-byte characters whose folded forms
// cross (a match at a second byte, the forms of code page 950 that change
// their first byte). From every line start, one search and a search in pieces
// find the model's first match.
TEST(GrepProperty, RepetitiveTextsAndPatterns) {
    const std::string eq79 = Repeat("=", 79) + "\n", a254 = Repeat("a", 254) + "\n";
    struct Case {
        const char* what;
        std::vector<unsigned> pages;
        std::string text, pattern;
    };
    const std::vector<Case> cases = {
        {"'=' lines one shorter than the pattern", {932, 1252},
         Repeat(eq79, 300) + Repeat("=", 80) + "\n" + Repeat(eq79, 20), Repeat("=", 80)},
        {"'a' lines one shorter than the pattern, a match in the other case", {932, 1252},
         Repeat(a254, 60) + Repeat("A", 255) + "\n" + Repeat(a254, 5), Repeat("a", 255)},
        {"a run without a line feed, the last byte differs", {1252}, Repeat("a", 20000) + "b\n",
         Repeat("a", 30) + "b"},
        {"a run, the pattern differs near its end", {932, 1252}, Repeat("a", 20000) + "ba\n" + Repeat("a", 500),
         Repeat("a", 30) + "ba"},
        {"calm stretches between the runs", {1252},
         Repeat("a", 5000) + Repeat("z", 6000) + Repeat("a", 5000) + Repeat("a", 30) + "ba\n",
         Repeat("a", 30) + "ba"},
        {"a short pattern of the text's two bytes", {932, 1252}, Repeat("ab", 10000) + "ababababbab\n",
         "ababababbab"},
        {"full-width letters in the other case", {932},
         Repeat(Repeat("\x82\x60", 40) + "\n", 100) + Repeat("\x82\x81", 41) + "\n", Repeat("\x82\x81", 41)},
        {"a match at a second byte", {932}, Repeat("\x82\x60", 5000) + "\n",
         "\x60" + Repeat("\x82\x60", 20)},
        {"full-width letters in the other case, three bytes each", {65001},
         Repeat(Repeat("\xEF\xBC\xA1", 30) + "\n", 100) + Repeat("\xEF\xBD\x81", 31) + "\n",
         Repeat("\xEF\xBD\x81", 31)},
        {"the last bytes of a character are not the pattern's characters", {65001},
         Repeat("\xE3\x81\x82", 6000) + "\n\xE3" + Repeat("\x81\x82", 20) + "\n" + Repeat("\x81\x82", 20) + "\n",
         Repeat("\x81\x82", 20)},
        {"folded forms that change the first byte", {950},
         Repeat("\xA2\x40", 3000) + Repeat("\xA3\xE5", 3000) + "\n" + Repeat("\xA2\xE5", 20) + "\n",
         Repeat("\xA3\x40", 20)},
    };
    for (const Case& c : cases) {
        for (unsigned id : c.pages) {
            const platform::CodePage cp(id);
            const auto* data = reinterpret_cast<const unsigned char*>(c.text.data());
            const std::size_t size = c.text.size();
            for (int variant = 0; variant < 4; ++variant) {
                const bool headOnly = variant & 1, ignoreCase = variant >> 1;
                SCOPED_TRACE(testing::Message() << c.what << ", code page " << id << (headOnly ? ", head only" : "")
                                                << (ignoreCase ? ", case ignored" : ""));
                const PatternMatcher matcher(c.pattern, cp, headOnly, ignoreCase);
                const std::vector<bool> at =
                    GrepModel(id, c.pattern, {.headOnly = headOnly, .ignoreCase = ignoreCase}).MatchPositions(c.text);
                std::vector<std::size_t> next(size + 1, size);
                for (std::size_t p = size; p-- > 0;) next[p] = at[p] ? p : next[p + 1];
                int wrong = 0;
                for (std::size_t from = 0; from < size && wrong < 3;) {
                    const std::size_t whole = matcher.Find(data, size, from);
                    if (whole != next[from]) {
                        ++wrong;
                        ADD_FAILURE() << "from " << from << ": found " << whole << ", the model " << next[from];
                    }
                    for (std::size_t piece : {1000, 4099}) {
                        std::size_t cut = size;
                        for (std::size_t start = from;;) {
                            const std::size_t limit = std::min(size, start + piece);
                            cut = matcher.Find(data, size, start, limit);
                            if (cut < size || limit == size) break;
                            start = limit;
                        }
                        if (cut != next[from]) {
                            ++wrong;
                            ADD_FAILURE() << "from " << from << " in pieces of " << piece << ": found " << cut
                                          << ", the model " << next[from];
                        }
                    }
                    const std::size_t lf = c.text.find('\n', from);
                    from = lf == std::string::npos ? size : lf + 1;
                }
            }
        }
    }
}

}  // namespace
}  // namespace velta::tools
