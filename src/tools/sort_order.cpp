#include "tools/sort_order.h"

#include <string.h>  // memrchr

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/memory.h"
#include "report/reporter.h"
#include "tools/guard.h"
#include "tools/workers.h"

namespace velta::tools {

const unsigned char* compareBase = nullptr;
std::uint32_t compareSize = 0;

int CompareAscending(const void* pa, const void* pb) {
    const auto& a = *static_cast<const LineEntry*>(pa);
    const auto& b = *static_cast<const LineEntry*>(pb);
    const std::uint64_t n = std::max(a.keyLength, b.keyLength);
    if (n == 0) return 0;  // two empty keys
    const unsigned char* const base = compareBase;
    const std::uint64_t size = compareSize;
    const std::uint64_t sa = a.keyStart, sb = b.keyStart;
    for (std::uint64_t p = 0;; ++p) {
        const int ca = sa + p < size ? base[sa + p] : 0;
        const int cb = sb + p < size ? base[sb + p] : 0;
        if (ca != cb || ca == 0 || p + 1 == n) return ca - cb;
    }
}

int CompareDescending(const void* a, const void* b) { return -CompareAscending(a, b); }

// How the ordering works.
//
// For two lines that both end with a line feed the comparison is a
// consistent order: a key holds no line feed, so a key that is shorter than
// the other meets its own line feed before the bytes after it could matter,
// and the first zero byte ends a key. The comparison is then the plain byte
// order of each line's "ordering string": its key followed by its line
// feed, cut after the first zero byte of the key, and shorter strings first
// (a string that ended compares as zero bytes).
//
// Only the input's last line can lack a line feed. Its key runs on into its
// own last byte, so it can compare equal to two lines that differ from each
// other ("abc" without a line feed equals both "ab\n" and "abc\n"): no
// consistent order contains it, and a sort that relies on one may run off
// the ends of the table. That line is therefore left out of the sort and
// placed afterwards by bisection, between an entry that compares below it
// (or equal) and one that compares above it: a bisection over a sign change
// always finds such a place, whatever the comparison does, and then every
// neighbouring pair is in order.
//
// The lines with a line feed are sorted by a most-significant-digit radix
// sort over prefixes of their ordering strings, cached in a 64-bit number
// (big-endian, zero past the end) next to where the key lies. A bucket whose
// prefix bytes are all equal and not yet ended loads the next bytes of its
// members and goes on; small buckets are sorted by insertion on the cached
// prefixes, and their runs of equal prefixes by the next bytes in turn. The
// sort reads the strings only through these prefixes. Its items take the
// room of the table's entries: 16-byte items (8 bytes of prefix) with a
// scratch block as large as the table where it is small against the input
// and the memory is there, else 8-byte items (4 bytes of prefix), whose
// scratch is the other half of the table's room: 16 bytes a line in all.
//
// With workers, the large buckets are split by all of them at once: each
// counts the bytes of its slice of the bucket, and each slice is moved to
// its place in every bucket, the slices in order, so that the pass keeps
// the order of equal strings as the one-thread pass does. The buckets that
// are small enough are then sorted each by one worker, as above. A stable
// sort has one result, so every thread count writes the same table.

namespace {

constexpr unsigned char kLineFeed = 0x0A;
constexpr std::size_t kInsertionLimit = 32;
// How many items ahead the loading of prefixes touches the input.
constexpr std::size_t kPrefetchAhead = 64;
// The ordering sets no counter; it lets the reporter hear from it after about
// this many items of work (an item counted, moved, loaded or compared).
constexpr std::size_t kKeepAliveWork = std::size_t{1} << 16;

// In a long loop of a job, at item `i`: leaves the job once its batch is
// being stopped.
inline void LeaveIfStopping(std::size_t i) {
    if ((i & (kKeepAliveWork - 1)) == 0 && JobsStopping()) throw JobLeftOff{};
}

// Counts work and calls report::KeepAlive after each kKeepAliveWork of it;
// a quiet one (a worker's) only counts, and leaves its job once the job's
// batch is being stopped.
class KeepAliveTicker {
public:
    explicit KeepAliveTicker(bool quiet = false) : quiet_(quiet) {}
    void Add(std::size_t work) {
        done_ += work;
        if (done_ >= kKeepAliveWork) {
            if (quiet_) {
                done_ = 0;
                if (JobsStopping()) throw JobLeftOff{};
                return;
            }
            done_ = 0;
            report::KeepAlive();
        }
    }
    // Runs body(begin, end) over [0, n) in pieces of kKeepAliveWork, adding
    // each piece's work.
    template <typename Body>
    void InPieces(std::size_t n, Body body) {
        for (std::size_t i = 0; i < n;) {
            const std::size_t end = n - i > kKeepAliveWork ? i + kKeepAliveWork : n;
            body(i, end);
            Add(end - i);
            i = end;
        }
    }

private:
    std::size_t done_ = 0;
    bool quiet_;
};

// A line with a line feed, as the radix sort sees it: a prefix of its
// ordering string (big-endian, zero past the end) in the high bytes of
// `key` and where its key lies. Two kinds: the compact item holds 4 bytes of
// prefix above where the key lies, 8 bytes in all, so that the items and the
// radix sort's scratch take the room of the table's entries; its line's end
// is found in the input again afterwards. The wide item holds 8 bytes of
// prefix, where the key lies and its length, 16 bytes, in the entries' room
// with a scratch block of their size beside them; its entry follows from it
// at once. Both compare as `key` and then (the compact item within `key`)
// by where the key lies, the table's order.

inline std::uint32_t LowBytes32(unsigned n) { return n >= 4 ? ~std::uint32_t{0} : (std::uint32_t{1} << (8 * n)) - 1; }
inline std::uint64_t LowBytes64(unsigned n) { return n ? ~std::uint64_t{0} >> (64 - 8 * n) : 0; }

struct CompactItem {
    std::uint64_t key;

    static constexpr unsigned kPrefixBytes = 4;
    std::uint32_t KeyStart() const { return static_cast<std::uint32_t>(key); }
    std::uint64_t Prefix() const { return key >> 32; }
    // The item with bytes [depth, depth + 4) of the string, every bit
    // flipped for a descending order.
    CompactItem At(std::uint64_t depth, std::uint64_t flip) const {
        return {std::uint64_t{PrefixAt(KeyStart(), depth) ^ static_cast<std::uint32_t>(flip)} << 32 | KeyStart()};
    }
    static CompactItem Of(const LineEntry& e, std::uint64_t flip) { return CompactItem{e.keyStart}.At(0, flip); }
    LineEntry Entry(std::uint32_t column, std::uint32_t firstLine) const;

    // Bytes [depth, depth + 4) of the ordering string of a line with a line
    // feed whose key lies at `keyStart`. The string runs to the first line
    // feed or zero byte from the key's start (a key holds no line feed). A
    // depth past 0 is asked for only while the string went on through the
    // byte before it, so a line feed there ended it.
    static std::uint32_t PrefixAt(std::uint32_t keyStart, std::uint64_t depth) {
        const std::uint64_t at = keyStart + depth;
        const unsigned char* const p = compareBase + at;
        if (depth != 0 && p[-1] == kLineFeed) return 0;
        std::uint32_t w;
        if (at + kPrefixBytes <= compareSize) {
            std::memcpy(&w, p, kPrefixBytes);
        } else {
            // The line feed lies within the input; past it nothing counts.
            w = 0;
            for (std::uint64_t k = 0; at + k < compareSize && k < kPrefixBytes; ++k)
                w |= std::uint32_t{p[k]} << (8 * k);
        }
        // Cut after the first zero byte or line feed.
        constexpr std::uint32_t kOnes = 0x01010101u, kHigh = 0x80808080u, kLineFeeds = 0x0A0A0A0Au;
        const std::uint32_t lf = w ^ kLineFeeds;
        const std::uint32_t end = ((w - kOnes) & ~w & kHigh) | ((lf - kOnes) & ~lf & kHigh);
        if (end) w &= LowBytes32((static_cast<unsigned>(__builtin_ctz(end)) >> 3) + 1);
        return __builtin_bswap32(w);
    }
};
static_assert(2 * sizeof(CompactItem) == sizeof(LineEntry));

struct WideItem {
    std::uint64_t key;
    std::uint32_t keyStart;
    std::uint32_t keyLength;

    static constexpr unsigned kPrefixBytes = 8;
    std::uint32_t KeyStart() const { return keyStart; }
    std::uint64_t Prefix() const { return key; }
    WideItem At(std::uint64_t depth, std::uint64_t flip) const {
        return {PrefixAt(keyStart, keyLength, depth) ^ flip, keyStart, keyLength};
    }
    static WideItem Of(const LineEntry& e, std::uint64_t flip) {
        return WideItem{0, e.keyStart, e.keyLength}.At(0, flip);
    }
    LineEntry Entry(std::uint32_t column, std::uint32_t firstLine) const;

    // Bytes [depth, depth + 8) of the ordering string of a line with a line
    // feed: its key of `keyLength` bytes and its line feed.
    static std::uint64_t PrefixAt(std::uint32_t keyStart, std::uint32_t keyLength, std::uint64_t depth) {
        if (depth > keyLength) return 0;
        const std::uint64_t remaining = keyLength - depth;
        const unsigned char* p = compareBase + keyStart + depth;
        std::uint64_t w;
        if (remaining >= 8) {
            std::memcpy(&w, p, 8);
        } else {
            const auto r = static_cast<unsigned>(remaining);
            if (keyStart + depth + 8 <= compareSize) {
                std::memcpy(&w, p, 8);
                w &= LowBytes64(r);
            } else {
                w = 0;
                for (unsigned k = 0; k < r; ++k) w |= std::uint64_t{p[k]} << (8 * k);
            }
            w |= std::uint64_t{kLineFeed} << (8 * r);
        }
        // Cut after the first zero byte (in string order the lowest byte here).
        const std::uint64_t zero = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
        if (zero) w &= LowBytes64(static_cast<unsigned>(__builtin_ctzll(zero)) >> 3);
        return __builtin_bswap64(w);
    }
};
static_assert(sizeof(WideItem) == sizeof(LineEntry));

// The first line feed from `p` on, which lies before `end`. Keys are short
// as a rule: a word at a time, without the set-up of a library search.
inline const unsigned char* LineFeedFrom(const unsigned char* p, const unsigned char* end) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    for (; end - p >= 8; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        w ^= kOnes * kLineFeed;
        if (const std::uint64_t m = (w - kOnes) & ~w & kHigh) return p + (__builtin_ctzll(m) >> 3);
    }
    while (*p != kLineFeed) ++p;
    return p;
}

// The table entry of a line with a line feed whose key lies at `keyStart`:
// where `keyLength` is known, at once; else a key that is not empty begins
// at column - 1 from the line's start and runs to the line feed. An empty key
// lies at the line feed itself, and the line starts after the line feed
// before it (at most column - 1 bytes back), or at `firstLine`, where the
// first line starts (after a byte order mark).
inline LineEntry EntryOf(std::uint32_t keyStart, const std::uint32_t* keyLength, std::uint32_t column,
                         std::uint32_t firstLine) {
    const unsigned char* const key = compareBase + keyStart;
    if (keyLength ? *keyLength != 0 : *key != kLineFeed) {
        const auto length = keyLength ? *keyLength
                                      : static_cast<std::uint32_t>(LineFeedFrom(key, compareBase + compareSize) - key);
        return {keyStart - (column - 1), length + column, length, keyStart};
    }
    const std::uint32_t back = std::min(column - 1, keyStart - std::min(keyStart, firstLine));
    const std::uint32_t from = keyStart - back;
    const void* lf = back ? memrchr(compareBase + from, kLineFeed, back) : nullptr;
    const std::uint32_t offset =
        lf ? static_cast<std::uint32_t>(static_cast<const unsigned char*>(lf) - compareBase) + 1 : from;
    return {offset, keyStart - offset + 1, 0, keyStart};
}

LineEntry CompactItem::Entry(std::uint32_t column, std::uint32_t firstLine) const {
    return EntryOf(KeyStart(), nullptr, column, firstLine);
}
LineEntry WideItem::Entry(std::uint32_t column, std::uint32_t firstLine) const {
    return EntryOf(keyStart, &keyLength, column, firstLine);
}

// The radix sort keeps the order of equal strings (every pass distributes
// in order, the insertion sort orders equal prefixes by where their keys
// lie, which is the table's order), so the sort is stable when the items
// come in table order. Descending prefixes are the ascending ones with every
// bit flipped: the order of the strings reverses, equal strings stay equal
// and keep their order, and an ended string's zero bytes become 0xFF, the
// highest byte.
template <typename Item>
class RadixSorter {
public:
    RadixSorter(KeepAliveTicker& ticker, bool descending)
        : ticker_(ticker), flip_(descending ? ~std::uint64_t{0} : 0), end_(descending ? 0xFF : 0) {}

    // The item of the entry `e`, with the first bytes of its string in this
    // sort's direction.
    Item ItemOf(const LineEntry& e) const { return Item::Of(e, flip_); }

    // Sorts src[0..n), whose prefixes hold bytes [depth, depth + k) of their
    // strings and agree on their first `byte` bytes. `alt` is a region of the
    // same size in the other buffer; the result ends up in src when `home`
    // is set, else in alt.
    void Sort(Item* src, Item* alt, bool home, std::size_t n, unsigned byte, std::uint64_t depth) {
        std::size_t count[256];
        for (;;) {
            if (n < kInsertionLimit) {
                SortSmall(src, n, depth);
                Done(src, alt, home, n);
                return;
            }
            const unsigned shift = 56 - 8 * byte;
            std::memset(count, 0, sizeof count);
            ticker_.InPieces(n, [&](std::size_t b, std::size_t e) {
                for (std::size_t i = b; i < e; ++i) ++count[(src[i].key >> shift) & 0xFF];
            });
            const unsigned first = (src[0].key >> shift) & 0xFF;
            if (count[first] == n) {
                // One byte value throughout: nothing to move.
                if (first == end_) {
                    // Every string ended: all equal.
                    Done(src, alt, home, n);
                    return;
                }
                Advance(src, n, byte, depth);
                continue;
            }
            std::size_t start[256];
            std::size_t sum = 0;
            unsigned largest = 0;
            for (unsigned b = 0; b < 256; ++b) {
                start[b] = sum;
                sum += count[b];
                if (count[b] > count[largest]) largest = b;
            }
            {
                std::size_t next[256];
                std::memcpy(next, start, sizeof next);
                ticker_.InPieces(n, [&](std::size_t b, std::size_t e) {
                    for (std::size_t i = b; i < e; ++i) alt[next[(src[i].key >> shift) & 0xFF]++] = src[i];
                });
            }
            // The buckets now lie in alt. Bucket 0 holds strings that ended
            // (equal), a bucket of one is in place; the largest bucket is
            // handled by this loop, the others by recursion, so that the
            // recursion stays shallow.
            for (unsigned b = 0; b < 256; ++b) {
                if (count[b] == 0 || b == largest) continue;
                Item* child = alt + start[b];
                Item* childAlt = src + start[b];
                if (b == end_ || count[b] == 1) {
                    Done(child, childAlt, !home, count[b]);
                    continue;
                }
                unsigned childByte = byte;
                std::uint64_t childDepth = depth;
                Advance(child, count[b], childByte, childDepth);
                Sort(child, childAlt, !home, count[b], childByte, childDepth);
            }
            Item* const next = alt + start[largest];
            alt = src + start[largest];
            src = next;
            home = !home;
            n = count[largest];
            if (largest == end_ || n == 1) {
                Done(src, alt, home, n);
                return;
            }
            Advance(src, n, byte, depth);
        }
    }

    unsigned EndByte() const { return end_; }

    static void Done(Item* src, Item* alt, bool home, std::size_t n) {
        if (!home) std::memcpy(alt, src, n * sizeof(Item));
    }

    // Moves on to the next byte of the prefix, or loads the next bytes.
    void Advance(Item* a, std::size_t n, unsigned& byte, std::uint64_t& depth) {
        if (byte < Item::kPrefixBytes - 1) {
            ++byte;
            return;
        }
        byte = 0;
        depth += Item::kPrefixBytes;
        const std::uint64_t d = depth;
        ticker_.InPieces(n, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i) {
                if (i + kPrefetchAhead < n) __builtin_prefetch(compareBase + a[i + kPrefetchAhead].KeyStart() + d);
                a[i] = a[i].At(d, flip_);
            }
        });
    }

private:
    KeepAliveTicker& ticker_;
    const std::uint64_t flip_;
    const unsigned end_;  // the byte of an ended string

    bool Ended(std::uint64_t prefix) const { return (prefix & 0xFF) == end_; }

    // Sorts a small a[0..n) in place: by insertion on the cached prefixes
    // (equal ones by where the keys lie), then each run of equal prefixes
    // whose strings go on by the next bytes. A run that is the whole array
    // is handled by the loop, so the recursion is at most as deep as n.
    void SortSmall(Item* a, std::size_t n, std::uint64_t depth) {
        for (;;) {
            ticker_.Add(n);
            for (std::size_t i = 1; i < n; ++i) {
                const Item v = a[i];
                std::size_t j = i;
                while (j > 0 && v.key < a[j - 1].key) {
                    a[j] = a[j - 1];
                    --j;
                }
                a[j] = v;
            }
            if (n < 2) return;
            const std::uint64_t p0 = a[0].Prefix();
            if (p0 == a[n - 1].Prefix()) {
                if (Ended(p0)) return;
                depth += Item::kPrefixBytes;
                Reload(a, n, depth);
                continue;
            }
            for (std::size_t i = 0; i < n;) {
                std::size_t j = i + 1;
                const std::uint64_t p = a[i].Prefix();
                while (j < n && a[j].Prefix() == p) ++j;
                if (j - i > 1 && !Ended(p)) {
                    Reload(a + i, j - i, depth + Item::kPrefixBytes);
                    SortSmall(a + i, j - i, depth + Item::kPrefixBytes);
                }
                i = j;
            }
            return;
        }
    }

    // Loads the prefixes at `depth` of a few items: all their input bytes
    // are requested first, so that the loads overlap.
    void Reload(Item* a, std::size_t n, std::uint64_t depth) const {
        for (std::size_t i = 0; i < n; ++i) __builtin_prefetch(compareBase + a[i].KeyStart() + depth);
        for (std::size_t i = 0; i < n; ++i) a[i] = a[i].At(depth, flip_);
    }
};

// A bucket still to be sorted, or only to be put in place (`done`). Its keys
// hold bytes [depth, depth + 8) of its strings and the bucket agrees on the
// first `byte` of them, unless `advance` says that it agrees on that byte
// too and must move on first.
template <typename Item>
struct Bucket {
    Item* src;
    Item* alt;
    bool home;
    bool done;
    bool advance;
    unsigned byte;
    std::uint64_t depth;
    std::size_t n;
};

// Reads of the mapped input by a worker: a fault (the input was shortened)
// leaves the job as MappedFileChanged.
template <typename Body>
void Guarded(Body&& body) {
    RunGuarded(compareBase, compareSize, body);
}

// The radix sort of `n` items with workers (see "With workers" above).
template <typename Item>
class ParallelSorter {
public:
    ParallelSorter(Workers& workers, bool descending, std::size_t grain)
        : workers_(workers), descending_(descending), grain_(std::max<std::size_t>(grain, 1)) {}

    void Sort(Item* items, Item* scratch, std::size_t n) {
        // A bucket above this share of the items is split by all workers.
        const std::size_t big = std::max(grain_, n / (std::size_t{workers_.Count()} * 4));
        std::vector<Bucket<Item>> large{{items, scratch, true, false, false, 0, 0, n}};
        std::vector<Bucket<Item>> small;
        while (!large.empty()) {
            const Bucket<Item> b = large.back();
            large.pop_back();
            Split(b, big, large, small);
        }
        // Larger buckets first, so that the last jobs are short ones; each
        // job takes buckets up to about its share of the items.
        std::stable_sort(small.begin(), small.end(),
                         [](const Bucket<Item>& a, const Bucket<Item>& b) { return a.n > b.n; });
        const std::size_t share = std::max<std::size_t>(n / (std::size_t{workers_.Count()} * 16), 1);
        std::vector<std::size_t> starts;
        for (std::size_t i = 0, load = share; i < small.size(); ++i) {
            if (load >= share) {
                starts.push_back(i);
                load = 0;
            }
            load += small[i].n;
        }
        starts.push_back(small.size());
        Run(starts.size() - 1, [&](std::size_t j) {
            Guarded([&] {
                KeepAliveTicker quiet(true);
                RadixSorter<Item> sorter(quiet, descending_);
                for (std::size_t i = starts[j]; i < starts[j + 1]; ++i) {
                    Bucket<Item>& b = small[i];
                    if (b.done) {
                        RadixSorter<Item>::Done(b.src, b.alt, b.home, b.n);
                        continue;
                    }
                    if (b.advance) sorter.Advance(b.src, b.n, b.byte, b.depth);
                    sorter.Sort(b.src, b.alt, b.home, b.n, b.byte, b.depth);
                }
            });
        });
    }

    // Runs job(0 .. jobs - 1) on the workers; the calling thread keeps the
    // reporter alive meanwhile.
    void Run(std::size_t jobs, const std::function<void(std::size_t)>& job) {
        workers_.Run(jobs, job, [] { report::KeepAlive(); });
    }

private:
    // Distributes the bucket `b` by its byte, in parallel; its buckets go to
    // `large` or `small`.
    void Split(Bucket<Item> b, std::size_t big, std::vector<Bucket<Item>>& large, std::vector<Bucket<Item>>& small) {
        KeepAliveTicker quiet(true);
        const RadixSorter<Item> sorter(quiet, descending_);
        const unsigned end = sorter.EndByte();
        const std::size_t pieces = std::max<std::size_t>(PieceCount(b.n, grain_, workers_.Count()), 1);
        auto piece = [&](std::size_t p) { return b.n * p / pieces; };
        std::vector<std::array<std::size_t, 256>> counts(pieces);
        for (;;) {
            if (b.advance) {
                if (b.byte < Item::kPrefixBytes - 1) {
                    ++b.byte;
                } else {
                    b.byte = 0;
                    b.depth += Item::kPrefixBytes;
                    Run(pieces, [&](std::size_t p) {
                        Guarded([&] {
                            KeepAliveTicker t(true);
                            RadixSorter<Item> s(t, descending_);
                            unsigned byte = Item::kPrefixBytes - 1;
                            std::uint64_t depth = b.depth - Item::kPrefixBytes;
                            s.Advance(b.src + piece(p), piece(p + 1) - piece(p), byte, depth);
                        });
                    });
                }
                b.advance = false;
            }
            const unsigned shift = 56 - 8 * b.byte;
            Run(pieces, [&](std::size_t p) {
                std::array<std::size_t, 256>& c = counts[p];
                c.fill(0);
                for (std::size_t i = piece(p); i < piece(p + 1); ++i) {
                    LeaveIfStopping(i);
                    ++c[(b.src[i].key >> shift) & 0xFF];
                }
            });
            std::array<std::size_t, 256> total{};
            for (const auto& c : counts)
                for (unsigned v = 0; v < 256; ++v) total[v] += c[v];
            const unsigned first = (b.src[0].key >> shift) & 0xFF;
            if (total[first] == b.n) {
                // One byte value throughout: nothing to move.
                if (first == end) {
                    b.done = true;
                    small.push_back(b);
                    return;
                }
                b.advance = true;
                continue;
            }
            // Where each slice's items of each byte value go: the buckets in
            // byte order, within a bucket the slices in order.
            std::array<std::size_t, 256> start{};
            std::size_t sum = 0;
            for (unsigned v = 0; v < 256; ++v) {
                start[v] = sum;
                sum += total[v];
            }
            std::vector<std::array<std::size_t, 256>> at(pieces);
            for (unsigned v = 0; v < 256; ++v) {
                std::size_t pos = start[v];
                for (std::size_t p = 0; p < pieces; ++p) {
                    at[p][v] = pos;
                    pos += counts[p][v];
                }
            }
            Run(pieces, [&](std::size_t p) {
                std::array<std::size_t, 256>& next = at[p];
                for (std::size_t i = piece(p); i < piece(p + 1); ++i) {
                    LeaveIfStopping(i);
                    const Item& it = b.src[i];
                    b.alt[next[(it.key >> shift) & 0xFF]++] = it;
                }
            });
            for (unsigned v = 0; v < 256; ++v) {
                if (total[v] == 0) continue;
                Bucket<Item> child{b.alt + start[v], b.src + start[v], !b.home, false, true, b.byte, b.depth, total[v]};
                if (v == end || total[v] == 1) {
                    child.done = true;
                    small.push_back(child);
                } else if (total[v] > big) {
                    large.push_back(child);
                } else {
                    small.push_back(child);
                }
            }
            return;
        }
    }

    Workers& workers_;
    bool descending_;
    std::size_t grain_;
};

}  // namespace

namespace {

// Orders entries[0..sorted), all lines with a line feed, as `Item`s: in the
// entries' room, the scratch at `scratch` (see the items above).
template <typename Item>
void OrderItems(LineEntry* entries, std::size_t sorted, Item* scratch, std::uint32_t keyColumn,
                std::uint32_t firstLine, bool descending, OrderObserver& observer, Workers* workers,
                KeepAliveTicker& ticker) {
    const RadixSorter<Item> sorter(ticker, descending);
    const std::size_t grain = Grain().lines;
    const std::size_t pieces = workers ? PieceCount(sorted, grain, workers->Count()) : 1;
    // Runs body(begin, end) over [begin, end): by the workers in pieces when
    // there are workers and the range is large, else (and `here`) on this
    // thread.
    auto across = [&](std::size_t begin, std::size_t end, auto body, bool here = false) {
        const std::size_t n = end - begin;
        const std::size_t parts = pieces > 1 && !here ? PieceCount(n, grain, workers->Count()) : 1;
        if (parts <= 1) {
            Guarded([&] { body(begin, end); });
            ticker.Add(n);
            return;
        }
        workers->Run(
            parts,
            [&](std::size_t p) { Guarded([&] { body(begin + n * p / parts, begin + n * (p + 1) / parts); }); },
            [] { report::KeepAlive(); });
    };
    auto* const items = reinterpret_cast<Item*>(entries);
    auto toItems = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            LeaveIfStopping(i);
            const LineEntry e = entries[i];
            items[i] = sorter.ItemOf(e);
        }
    };
    auto toEntries = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = end; i-- > begin;) {
            LeaveIfStopping(i);
            if (i >= begin + kPrefetchAhead) __builtin_prefetch(compareBase + items[i - kPrefetchAhead].KeyStart());
            const LineEntry e = items[i].Entry(keyColumn, firstLine);
            entries[i] = e;
        }
    };
    if constexpr (sizeof(Item) == sizeof(LineEntry)) {
        across(0, sorted, toItems);
    } else {
        // Item i lies where half of entry i / 2 lay, and entry i comes back
        // over items 2i and 2i + 1: turned into items in rounds [k, 2k)
        // upwards and back into entries in rounds [(k + 1) / 2, k) downwards,
        // a round writes only where every read is done, so the jobs of a
        // round may run at once. The first (the last) round, [0, k), goes in
        // order on one thread.
        static_assert(2 * sizeof(Item) == sizeof(LineEntry));
        const std::size_t firstRound = std::min<std::size_t>(sorted, std::max<std::size_t>(grain, kSortChunk));
        across(0, firstRound, toItems, true);
        for (std::size_t k = firstRound; k < sorted; k *= 2) across(k, std::min<std::size_t>(2 * k, sorted), toItems);
    }
    observer.ChunksDone();
    if (pieces > 1) {
        ParallelSorter<Item>(*workers, descending, grain).Sort(items, scratch, sorted);
    } else {
        Guarded([&] {
            RadixSorter<Item> one(ticker, descending);
            one.Sort(items, scratch, true, sorted, 0, 0);
        });
    }
    if constexpr (sizeof(Item) == sizeof(LineEntry)) {
        across(0, sorted, toEntries);
    } else {
        const std::size_t firstRound = std::min<std::size_t>(sorted, std::max<std::size_t>(grain, kSortChunk));
        std::size_t k = sorted;
        for (; k > firstRound; k = (k + 1) / 2) across((k + 1) / 2, k, toEntries);
        across(0, k, toEntries, true);
    }
}

}  // namespace

void OrderLines(LineEntry* entries, std::uint32_t count, std::uint32_t keyColumn, std::uint32_t firstLine,
                CompareFunction compare, OrderObserver& observer, Workers* workers) {
    const bool descending = compare == CompareDescending;
    // The last line without a line feed, if there is one, is placed last.
    // The keys are read from the mapped input, which another program may
    // shorten meanwhile: a read past its new end leaves as MappedFileChanged.
    std::uint32_t sorted = count;
    Guarded([&] {
        if (count != 0 && compareBase[entries[count - 1].offset + entries[count - 1].length - 1] != kLineFeed)
            --sorted;
    });
    const LineEntry last = count != 0 ? entries[count - 1] : LineEntry{};
    KeepAliveTicker ticker;
    if (sorted > 1) {
        // The wide items are the faster way: no second look at the lines
        // afterwards and twice the prefix. Their scratch block, as large as
        // the table, is taken when it is at most half the input's size and
        // the memory is there; else the ordering works in the table's room.
        platform::ZeroBlock scratch;
        const std::uint64_t wideBytes = std::uint64_t{sorted} * sizeof(WideItem);
        if (wideBytes <= compareSize / 2 && 2 * wideBytes <= platform::AvailableMemory() &&
            scratch.Allocate(static_cast<std::size_t>(wideBytes))) {
            OrderItems(entries, sorted, static_cast<WideItem*>(scratch.Data()), keyColumn, firstLine, descending,
                       observer, workers, ticker);
        } else {
            scratch.Free();
            OrderItems(entries, sorted, reinterpret_cast<CompactItem*>(entries) + sorted, keyColumn, firstLine,
                       descending, observer, workers, ticker);
        }
    } else {
        observer.ChunksDone();
    }
    if (sorted == count) return;
    // Bisection for the line without a line feed: lo comes before it or
    // compares equal (or is the table's start), hi comes after it (or is the
    // end); as the input's last line it follows the lines equal to it. It
    // reads keys that the radix sort may never have touched.
    std::int64_t lo = -1, hi = sorted;
    Guarded([&] {
        while (hi - lo > 1) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            if (compare(&last, &entries[mid]) >= 0)
                lo = mid;
            else
                hi = mid;
        }
    });
    // The entries from hi on move up by one, the highest piece first.
    for (std::size_t top = sorted; top > static_cast<std::size_t>(hi);) {
        const std::size_t k = std::min(kKeepAliveWork, top - static_cast<std::size_t>(hi));
        std::memmove(entries + top - k + 1, entries + top - k, k * sizeof(LineEntry));
        top -= k;
        ticker.Add(k);
    }
    entries[hi] = last;
}

}  // namespace velta::tools
