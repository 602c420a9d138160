// Deterministic corpus generator for the benchmark harness.
//
//   gen_corpus words --lines N [--seed S] OUT   random words, a few per line
//   gen_corpus words --bytes N [--seed S] OUT   the same, up to about N bytes
//   gen_corpus text  --bytes N [--seed S] OUT   English-like words with common
//                                               stop words and a rare planted
//                                               token (for grep)
//   gen_corpus sjis  --bytes N [--seed S] OUT   Japanese-like text in code
//                                               page 932 (Shift-JIS) bytes
//   gen_corpus kana  --bytes N [--seed S] OUT   the same, mostly katakana (many
//                                               second bytes are ASCII letters)
//   gen_corpus euro  --bytes N [--seed S] OUT   UTF-8 text in Latin with
//                                               accents, Greek and Cyrillic,
//                                               with rare planted words
//
// Every line ends with a line feed and no byte below 0x0A other than the
// line feed occurs, so the order of the sort equals the C-locale order of
// GNU sort on these corpora. The same arguments always give the same bytes:
// the generator uses its own PRNG and integer arithmetic only.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: small, fast and fully specified, so the corpora are the same
// on every platform and library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  std::uint32_t Below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((Next() >> 32) * n) >> 32);
  }
  // Uniform in [lo, hi].
  std::uint32_t Range(std::uint32_t lo, std::uint32_t hi) { return lo + Below(hi - lo + 1); }
  // True with probability num / den.
  bool Chance(std::uint32_t num, std::uint32_t den) { return Below(den) < num; }
  // Index in [0, n) skewed towards 0 (about Zipf-like): n * u^3.
  std::uint32_t Skewed(std::uint32_t n) {
    const std::uint64_t u = Next() >> 43;  // 21 bits
    const std::uint64_t cube = (u * u >> 21) * u >> 21;
    return static_cast<std::uint32_t>((cube * n) >> 21);
  }

 private:
  std::uint64_t state_;
};

class Writer {
 public:
  explicit Writer(const char* path) : file_(std::fopen(path, "wb")) {
    if (file_ == nullptr) {
      std::perror(path);
      std::exit(1);
    }
    buffer_.reserve(kChunk + 4096);
  }
  ~Writer() { Close(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void Put(std::string_view s) {
    buffer_.append(s);
    written_ += s.size();
    if (buffer_.size() >= kChunk) Flush();
  }
  void Byte(unsigned char c) {
    buffer_.push_back(static_cast<char>(c));
    ++written_;
    if (buffer_.size() >= kChunk) Flush();
  }
  void Double(unsigned code) {
    Byte(static_cast<unsigned char>(code >> 8));
    Byte(static_cast<unsigned char>(code & 0xFF));
  }
  std::uint64_t Written() const { return written_; }
  void Close() {
    if (file_ == nullptr) return;
    Flush();
    if (std::fclose(file_) != 0) {
      std::perror("close");
      std::exit(1);
    }
    file_ = nullptr;
  }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  void Flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      std::perror("write");
      std::exit(1);
    }
    buffer_.clear();
  }
  std::FILE* file_;
  std::string buffer_;
  std::uint64_t written_ = 0;
};

// Letters weighted roughly by their frequency in English.
constexpr std::string_view kLetters =
    "eeeeeeeeeeeettttttttaaaaaaaoooooooiiiiiinnnnnnsssssshhhhhrrrrrrddddllllu"
    "uucccmmmffwwyyppvbbggkjqxz";

constexpr const char* kStopWords[] = {
    "the", "of", "and", "to", "in", "is", "that", "for", "it", "as", "was", "with",
    "be", "by", "on", "not", "he", "this", "are", "or", "his", "from", "at", "which",
    "but", "have", "an", "had", "they", "you", "were", "their", "one", "all", "we",
    "can", "her", "has", "there", "been", "if", "more", "when", "will", "would", "who",
    "so", "no", "other", "these", "then", "them", "some", "into", "only", "its",
};

std::vector<std::string> MakeVocabulary(Rng& rng, std::size_t count, bool stopWords) {
  std::vector<std::string> vocabulary;
  vocabulary.reserve(count);
  if (stopWords) {
    for (const char* w : kStopWords) vocabulary.emplace_back(w);
  }
  while (vocabulary.size() < count) {
    std::size_t length = rng.Range(2, 9);
    if (rng.Chance(1, 5)) length += rng.Range(1, 4);
    std::string word;
    for (std::size_t i = 0; i < length; ++i) word.push_back(kLetters[rng.Below(kLetters.size())]);
    vocabulary.push_back(std::move(word));
  }
  return vocabulary;
}

void Capitalise(std::string& s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
}

// The rare token of the text corpus, planted in several case forms so that
// a case-blind search finds more lines than an exact one.
constexpr const char* kNeedleForms[] = {"NeedleQuux", "needlequux", "NEEDLEQUUX", "NeedleQuux"};

struct Limits {
  std::uint64_t lines = 0;  // 0: no limit
  std::uint64_t bytes = 0;  // 0: no limit
  bool Done(std::uint64_t linesWritten, std::uint64_t bytesWritten) const {
    return (lines != 0 && linesWritten >= lines) || (bytes != 0 && bytesWritten >= bytes);
  }
};

void GenerateWords(Writer& out, Rng& rng, Limits limits, bool text) {
  const std::vector<std::string> vocabulary = MakeVocabulary(rng, 30000, text);
  std::string line;
  std::uint64_t lines = 0;
  while (!limits.Done(lines, out.Written())) {
    line.clear();
    const std::uint32_t words = rng.Range(4, 12);
    for (std::uint32_t w = 0; w < words; ++w) {
      std::string word = vocabulary[rng.Skewed(static_cast<std::uint32_t>(vocabulary.size()))];
      if (text ? w == 0 : rng.Chance(1, 12)) Capitalise(word);
      if (rng.Chance(1, 200)) {
        for (char& c : word) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
      }
      if (w != 0) line.push_back(' ');
      line += word;
      if (text && w + 1 < words && rng.Chance(1, 25)) line.push_back(',');
    }
    if (text) {
      if (rng.Chance(1, 100000)) {
        line += ' ';
        line += kNeedleForms[rng.Below(4)];
      }
      line.push_back('.');
    }
    line.push_back('\n');
    out.Put(line);
    ++lines;
  }
}

// Shift-JIS (code page 932) pieces, written as bytes directly.
constexpr unsigned kHiraganaFirst = 0x829F, kHiraganaLast = 0x82F1;
constexpr unsigned kKatakanaFirst = 0x8340, kKatakanaLast = 0x8396;  // 0x837F is unused
constexpr unsigned kFullUpperFirst = 0x8260, kFullLowerFirst = 0x8281, kFullDigitFirst = 0x824F;
constexpr unsigned kParticles[] = {0x82CC, 0x82CC, 0x82CC, 0x82C9, 0x82CD, 0x82F0,
                                   0x82AA, 0x82C5, 0x82C6, 0x82E0, 0x82A9, 0x82D6};  // のにはをがでともかへ
constexpr unsigned kPunctuation[] = {0x8141, 0x8145, 0x815B, 0x8175, 0x8176, 0x8169, 0x816A};
// Rare phrase: きゅうけいじょ (hiragana only, so its bytes hold no ASCII letter).
constexpr unsigned kRarePhrase[] = {0x82AB, 0x82E3, 0x82A4, 0x82AF, 0x82A2, 0x82B6, 0x82E5};

void PutKanji(Writer& out, std::uint32_t index) {
  // Level-1 kanji with lead bytes 0x89 to 0x97; each lead has 188 trail
  // bytes, 0x40 to 0xFC without 0x7F.
  const unsigned lead = 0x89 + index / 188;
  unsigned trail = 0x40 + index % 188;
  if (trail >= 0x7F) ++trail;
  out.Byte(static_cast<unsigned char>(lead));
  out.Byte(static_cast<unsigned char>(trail));
}

void GenerateShiftJis(Writer& out, Rng& rng, Limits limits, bool kana) {
  constexpr std::uint32_t kKanjiCount = 15 * 188;
  std::uint64_t lines = 0;
  while (!limits.Done(lines, out.Written())) {
    const std::uint32_t pieces = rng.Range(6, 18);
    for (std::uint32_t p = 0; p < pieces; ++p) {
      // Mostly katakana words: half of the pieces more.
      const std::uint32_t kind = kana && rng.Chance(1, 2) ? 75 : rng.Below(100);
      if (kind < 30) {  // kanji compound
        const std::uint32_t n = rng.Range(1, 3);
        for (std::uint32_t i = 0; i < n; ++i) PutKanji(out, rng.Skewed(kKanjiCount));
      } else if (kind < 55) {  // hiragana run
        const std::uint32_t n = rng.Range(1, 4);
        for (std::uint32_t i = 0; i < n; ++i) out.Double(kHiraganaFirst + rng.Below(kHiraganaLast - kHiraganaFirst + 1));
      } else if (kind < 72) {  // particle
        out.Double(kParticles[rng.Below(std::size(kParticles))]);
      } else if (kind < 80) {  // katakana word
        const std::uint32_t n = rng.Range(2, 5);
        for (std::uint32_t i = 0; i < n; ++i) {
          unsigned code = kKatakanaFirst + rng.Below(kKatakanaLast - kKatakanaFirst);
          if (code >= 0x837F) ++code;
          out.Double(code);
        }
      } else if (kind < 85) {  // punctuation
        out.Double(kPunctuation[rng.Below(std::size(kPunctuation))]);
      } else if (kind < 89) {  // full-width Latin letters and digits
        const std::uint32_t n = rng.Range(1, 4);
        for (std::uint32_t i = 0; i < n; ++i) {
          const std::uint32_t c = rng.Below(62);
          if (c < 26) out.Double(kFullUpperFirst + c);
          else if (c < 52) out.Double(kFullLowerFirst + (c - 26));
          else out.Double(kFullDigitFirst + (c - 52));
        }
      } else if (kind < 93) {  // half-width katakana (single bytes 0xA6 to 0xDF)
        const std::uint32_t n = rng.Range(2, 5);
        for (std::uint32_t i = 0; i < n; ++i) out.Byte(static_cast<unsigned char>(rng.Range(0xA6, 0xDF)));
      } else if (kind < 98) {  // ASCII word, a space either side
        out.Byte(' ');
        const std::uint32_t n = rng.Range(2, 8);
        for (std::uint32_t i = 0; i < n; ++i) {
          char c = kLetters[rng.Below(kLetters.size())];
          if (i == 0 && rng.Chance(1, 3)) c = static_cast<char>(c - 'a' + 'A');
          out.Byte(static_cast<unsigned char>(c));
        }
        out.Byte(' ');
      } else {  // ASCII number
        const std::uint32_t n = rng.Range(1, 5);
        for (std::uint32_t i = 0; i < n; ++i) out.Byte(static_cast<unsigned char>('0' + rng.Below(10)));
      }
    }
    if (rng.Chance(1, 100000)) {
      for (unsigned code : kRarePhrase) out.Double(code);
    }
    out.Double(0x8142);  // 。
    out.Byte('\n');
    ++lines;
  }
}

// UTF-8 text of three scripts, each letter a pair of small and capital code
// points.
struct Letter {
  std::uint32_t small, capital;
};
std::vector<Letter> Alphabet(int script) {
  std::vector<Letter> letters;
  if (script == 0) {
    for (char c : kLetters) letters.push_back({static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(c - 'a' + 'A')});
    for (Letter l : {Letter{0xE9, 0xC9}, {0xFC, 0xDC}, {0xF6, 0xD6}, {0xE4, 0xC4}, {0x10D, 0x10C},
                     {0x161, 0x160}, {0x17E, 0x17D}, {0x142, 0x141}, {0xF1, 0xD1}, {0xE7, 0xC7},
                     {0xF8, 0xD8}, {0xE5, 0xC5}})
      letters.push_back(l);
  } else if (script == 1) {
    for (std::uint32_t c = 0x3B1; c <= 0x3C9; ++c)
      if (c != 0x3C2) letters.push_back({c, c - 0x20});
  } else {
    for (std::uint32_t c = 0x430; c <= 0x44F; ++c) letters.push_back({c, c - 0x20});
  }
  return letters;
}

void PutUtf8(std::string& s, std::uint32_t cp) {
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | cp >> 6));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xE0 | cp >> 12));
    s.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The rare words of the European corpus, each in several case forms:
// müller, σοφία, привет.
constexpr const char* kEuroNeedles[][3] = {
    {"m\xC3\xBCller", "M\xC3\xBCller", "M\xC3\x9CLLER"},
    {"\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", "\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1",
     "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91"},
    {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
     "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2"},
};

void GenerateEuropean(Writer& out, Rng& rng, Limits limits) {
  // Words as letter indices, a vocabulary per script.
  std::vector<Letter> alphabets[3];
  std::vector<std::vector<std::uint32_t>> vocabularies[3];
  for (int script = 0; script < 3; ++script) {
    alphabets[script] = Alphabet(script);
    for (int w = 0; w < 20000; ++w) {
      std::vector<std::uint32_t> word(rng.Range(2, 9));
      for (std::uint32_t& l : word) l = rng.Below(static_cast<std::uint32_t>(alphabets[script].size()));
      vocabularies[script].push_back(std::move(word));
    }
  }
  std::string line;
  std::uint64_t lines = 0;
  while (!limits.Done(lines, out.Written())) {
    line.clear();
    const int script = static_cast<int>(rng.Below(3));
    const std::vector<Letter>& letters = alphabets[script];
    const std::uint32_t words = rng.Range(5, 14);
    for (std::uint32_t w = 0; w < words; ++w) {
      const auto& word = vocabularies[script][rng.Skewed(static_cast<std::uint32_t>(vocabularies[script].size()))];
      const bool upper = rng.Chance(1, 100);
      if (w != 0) line.push_back(' ');
      for (std::size_t i = 0; i < word.size(); ++i) {
        const Letter& l = letters[word[i]];
        std::uint32_t cp = upper || (w == 0 && i == 0) ? l.capital : l.small;
        if (cp == 0x3C3 && i + 1 == word.size()) cp = 0x3C2;  // final sigma
        PutUtf8(line, cp);
      }
    }
    if (rng.Chance(1, 100000)) {
      line += ' ';
      line += kEuroNeedles[rng.Below(3)][rng.Below(3)];
    }
    line += ".\n";
    out.Put(line);
    ++lines;
  }
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: gen_corpus words|text|sjis|kana|euro (--lines N | --bytes N) [--seed S] OUT\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Usage();
  const std::string kind = argv[1];
  Limits limits;
  std::uint64_t seed = 1;
  const char* path = nullptr;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--lines" || arg == "--bytes" || arg == "--seed") && i + 1 < argc) {
      const std::uint64_t value = std::strtoull(argv[++i], nullptr, 10);
      if (arg == "--lines") limits.lines = value;
      else if (arg == "--bytes") limits.bytes = value;
      else seed = value;
    } else if (path == nullptr && !arg.starts_with("--")) {
      path = argv[i];
    } else {
      Usage();
    }
  }
  if (path == nullptr || (limits.lines == 0 && limits.bytes == 0)) Usage();

  Rng rng(seed * 0x100000001B3ull + kind.size());
  Writer out(path);
  if (kind == "words") GenerateWords(out, rng, limits, false);
  else if (kind == "text") GenerateWords(out, rng, limits, true);
  else if (kind == "sjis") GenerateShiftJis(out, rng, limits, false);
  else if (kind == "kana") GenerateShiftJis(out, rng, limits, true);
  else if (kind == "euro") GenerateEuropean(out, rng, limits);
  else Usage();
  out.Close();
  return 0;
}
