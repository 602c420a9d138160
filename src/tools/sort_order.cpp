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
// sort over 8-byte prefixes of their ordering strings, cached as one 64-bit
// number (big-endian, zero past the end) next to where the key lies. A
// bucket whose 8 bytes are all equal and not yet ended loads the next 8
// bytes of its members and goes on; small buckets are sorted by insertion
// on the cached prefixes, and their runs of equal prefixes by the next 8
// bytes in turn. The sort reads the strings only through these prefixes.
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

// Counts work and calls report::KeepAlive after each kKeepAliveWork of it;
// a quiet one (a worker's) only counts.
class KeepAliveTicker {
public:
    explicit KeepAliveTicker(bool quiet = false) : quiet_(quiet) {}
    void Add(std::size_t work) {
        done_ += work;
        if (done_ >= kKeepAliveWork) {
            if (quiet_) {
                done_ = 0;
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

// A line with a line feed, as the radix sort sees it: 8 bytes of its
// ordering string and where its key lies. The whole entry follows from the
// key and the key column (see EntryOf), so the sort never goes back to the
// table.
struct Item {
    std::uint64_t key;
    std::uint32_t keyStart;
    std::uint32_t keyLength;
};
static_assert(sizeof(Item) == 16);

inline std::uint64_t Load64(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

inline std::uint64_t LowBytes(unsigned n) { return n ? ~std::uint64_t{0} >> (64 - 8 * n) : 0; }

// Bytes [depth, depth + 8) of the ordering string of a line with a line
// feed, as a big-endian number; zero past the string's end.
inline std::uint64_t PrefixAt(std::uint32_t keyStart, std::uint32_t keyLength, std::uint64_t depth) {
    if (depth > keyLength) return 0;
    const std::uint64_t remaining = keyLength - depth;
    const unsigned char* p = compareBase + keyStart + depth;
    std::uint64_t w;
    if (remaining >= 8) {
        w = Load64(p);
    } else {
        const auto r = static_cast<unsigned>(remaining);
        if (keyStart + depth + 8 <= compareSize) {
            w = Load64(p) & LowBytes(r);
        } else {
            w = 0;
            for (unsigned k = 0; k < r; ++k) w |= std::uint64_t{p[k]} << (8 * k);
        }
        w |= std::uint64_t{kLineFeed} << (8 * r);
    }
    // Cut after the first zero byte (in string order the lowest byte here).
    const std::uint64_t zero = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
    if (zero) w &= LowBytes(static_cast<unsigned>(__builtin_ctzll(zero)) >> 3);
    return __builtin_bswap64(w);
}

// The ordering string ended within these 8 bytes (ascending keys).
inline bool Ended(std::uint64_t key) { return (key & 0xFF) == 0; }

// Three-way comparison of two ordering strings from `depth` on.
int CompareFrom(std::uint32_t startA, std::uint32_t lengthA, std::uint32_t startB,
                std::uint32_t lengthB, std::uint64_t depth) {
    for (;; depth += 8) {
        const std::uint64_t ka = PrefixAt(startA, lengthA, depth);
        const std::uint64_t kb = PrefixAt(startB, lengthB, depth);
        if (ka != kb) return ka < kb ? -1 : 1;
        if (Ended(ka)) return 0;
    }
}

// The table entry of a line with a line feed, from its key. A line at least
// `column` bytes long has its key at column - 1 from its start; a shorter one
// (and one exactly `column` long) has an empty key at its line feed, and
// starts after the line feed before it.
inline LineEntry EntryOf(const Item& it, std::uint32_t column) {
    if (it.keyLength != 0)
        return {it.keyStart - (column - 1), it.keyLength + column, it.keyLength, it.keyStart};
    const std::uint32_t back = std::min(column - 1, it.keyStart);
    const std::uint32_t from = it.keyStart - back;
    const void* lf = back ? memrchr(compareBase + from, kLineFeed, back) : nullptr;
    const std::uint32_t offset =
        lf ? static_cast<std::uint32_t>(static_cast<const unsigned char*>(lf) - compareBase) + 1 : from;
    return {offset, it.keyStart - offset + 1, 0, it.keyStart};
}

// The radix sort keeps the order of equal strings (every pass distributes
// in order, the insertion sort moves an item only past greater ones), so the
// sort is stable when the items come in table order. Descending keys are the
// ascending ones with every bit flipped: the order of the strings reverses,
// equal strings stay equal and keep their order, and an ended string's zero
// bytes become 0xFF, the highest byte.
class RadixSorter {
public:
    RadixSorter(KeepAliveTicker& ticker, bool descending)
        : ticker_(ticker), flip_(descending ? ~std::uint64_t{0} : 0), end_(descending ? 0xFF : 0) {}

    // The key of bytes [depth, depth + 8) of a string, in this sort's direction.
    std::uint64_t KeyAt(std::uint32_t keyStart, std::uint32_t keyLength, std::uint64_t depth) const {
        return PrefixAt(keyStart, keyLength, depth) ^ flip_;
    }

    // Sorts src[0..n), whose keys hold bytes [depth, depth + 8) of their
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

    // Moves on to the next byte of the prefix, or loads the next 8 bytes.
    void Advance(Item* a, std::size_t n, unsigned& byte, std::uint64_t& depth) {
        if (byte < 7) {
            ++byte;
            return;
        }
        byte = 0;
        depth += 8;
        const std::uint64_t d = depth;
        ticker_.InPieces(n, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i) {
                if (i + kPrefetchAhead < n) __builtin_prefetch(compareBase + a[i + kPrefetchAhead].keyStart + d);
                a[i].key = KeyAt(a[i].keyStart, a[i].keyLength, d);
            }
        });
    }

private:
    KeepAliveTicker& ticker_;
    const std::uint64_t flip_;
    const unsigned end_;  // the byte of an ended string

    bool Ended(std::uint64_t key) const { return (key & 0xFF) == end_; }

    // Sorts a small a[0..n) in place: by insertion on the cached prefixes,
    // then each run of equal prefixes whose strings go on by the next 8
    // bytes. A run that is the whole array is handled by the loop, so the
    // recursion is at most as deep as n.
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
            if (n < 2 || (a[0].key == a[n - 1].key && Ended(a[0].key))) return;
            if (a[0].key == a[n - 1].key) {
                depth += 8;
                Reload(a, n, depth);
                continue;
            }
            for (std::size_t i = 0; i < n;) {
                std::size_t j = i + 1;
                while (j < n && a[j].key == a[i].key) ++j;
                if (j - i > 1 && !Ended(a[i].key)) {
                    Reload(a + i, j - i, depth + 8);
                    SortSmall(a + i, j - i, depth + 8);
                }
                i = j;
            }
            return;
        }
    }

    // Loads the prefixes at `depth` of a few items: all their input bytes
    // are requested first, so that the loads overlap.
    void Reload(Item* a, std::size_t n, std::uint64_t depth) const {
        for (std::size_t i = 0; i < n; ++i) __builtin_prefetch(compareBase + a[i].keyStart + depth);
        for (std::size_t i = 0; i < n; ++i) a[i].key = KeyAt(a[i].keyStart, a[i].keyLength, depth);
    }
};

// The in-place way, when there is no memory for the prefixes: a heap sort
// of the entries themselves by their ordering strings, one entry at a time
// into the heap and out of it again. Equal strings are ordered by where
// their keys lie, which is the table's order: a heap sort keeps no order of
// its own.
void HeapSort(LineEntry* e, std::size_t n, bool descending, KeepAliveTicker& ticker) {
    auto less = [descending](const LineEntry& a, const LineEntry& b) {
        const int c = CompareFrom(a.keyStart, a.keyLength, b.keyStart, b.keyLength, 0);
        if (c != 0) return descending ? c > 0 : c < 0;
        return a.keyStart < b.keyStart;
    };
    for (std::size_t i = 2; i <= n; ++i) {
        std::push_heap(e, e + i, less);
        ticker.Add(1);
    }
    for (std::size_t i = n; i > 1; --i) {
        std::pop_heap(e, e + i, less);
        ticker.Add(1);
    }
}

// A bucket still to be sorted, or only to be put in place (`done`). Its keys
// hold bytes [depth, depth + 8) of its strings and the bucket agrees on the
// first `byte` of them, unless `advance` says that it agrees on that byte
// too and must move on first.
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
class ParallelSorter {
public:
    ParallelSorter(Workers& workers, bool descending, std::size_t grain)
        : workers_(workers), descending_(descending), grain_(std::max<std::size_t>(grain, 1)) {}

    void Sort(Item* items, Item* scratch, std::size_t n) {
        // A bucket above this share of the items is split by all workers.
        const std::size_t big = std::max(grain_, n / (std::size_t{workers_.Count()} * 4));
        std::vector<Bucket> large{{items, scratch, true, false, false, 0, 0, n}};
        std::vector<Bucket> small;
        while (!large.empty()) {
            const Bucket b = large.back();
            large.pop_back();
            Split(b, big, large, small);
        }
        // Larger buckets first, so that the last jobs are short ones; each
        // job takes buckets up to about its share of the items.
        std::stable_sort(small.begin(), small.end(),
                         [](const Bucket& a, const Bucket& b) { return a.n > b.n; });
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
                RadixSorter sorter(quiet, descending_);
                for (std::size_t i = starts[j]; i < starts[j + 1]; ++i) {
                    Bucket& b = small[i];
                    if (b.done) {
                        RadixSorter::Done(b.src, b.alt, b.home, b.n);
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
    void Split(Bucket b, std::size_t big, std::vector<Bucket>& large, std::vector<Bucket>& small) {
        KeepAliveTicker quiet(true);
        const RadixSorter sorter(quiet, descending_);
        const unsigned end = sorter.EndByte();
        const std::size_t pieces = std::max<std::size_t>(PieceCount(b.n, grain_, workers_.Count()), 1);
        auto piece = [&](std::size_t p) { return b.n * p / pieces; };
        std::vector<std::array<std::size_t, 256>> counts(pieces);
        for (;;) {
            if (b.advance) {
                if (b.byte < 7) {
                    ++b.byte;
                } else {
                    b.byte = 0;
                    b.depth += 8;
                    Run(pieces, [&](std::size_t p) {
                        Guarded([&] {
                            KeepAliveTicker t(true);
                            RadixSorter s(t, descending_);
                            unsigned byte = 7;
                            std::uint64_t depth = b.depth - 8;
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
                for (std::size_t i = piece(p); i < piece(p + 1); ++i) ++c[(b.src[i].key >> shift) & 0xFF];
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
                    const Item& it = b.src[i];
                    b.alt[next[(it.key >> shift) & 0xFF]++] = it;
                }
            });
            for (unsigned v = 0; v < 256; ++v) {
                if (total[v] == 0) continue;
                Bucket child{b.alt + start[v], b.src + start[v], !b.home, false, true, b.byte, b.depth, total[v]};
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

void OrderLines(LineEntry* entries, std::uint32_t count, std::uint32_t keyColumn,
                CompareFunction compare, OrderObserver& observer, Workers* workers) {
    const bool descending = compare == CompareDescending;
    // The items take the table's own block, entry by entry; the radix sort
    // needs one more block of the same size; without it the entries are
    // sorted in place, more slowly.
    platform::ZeroBlock scratchBlock;
    if (count > 1) scratchBlock.Allocate(std::size_t{count} * sizeof(Item));
    // The keys are read from the mapped input, which another program may
    // shorten meanwhile: a read past its new end comes back here and leaves
    // as MappedFileChanged. The buffer above is freed on the way out.
    FaultGuard guard;
    guard.Protect(compareBase, compareSize);
    if (!VELTA_GUARD_ARM(guard)) throw MappedFileChanged{};

    // The last line without a line feed, if there is one, is placed last.
    std::uint32_t sorted = count;
    if (count != 0) {
        const LineEntry& last = entries[count - 1];
        if (compareBase[last.offset + last.length - 1] != kLineFeed) --sorted;
    }
    const LineEntry last = count != 0 ? entries[count - 1] : LineEntry{};
    auto* const scratch = static_cast<Item*>(scratchBlock.Data());
    KeepAliveTicker ticker;
    RadixSorter sorter(ticker, descending);
    const std::size_t grain = Grain().lines;
    const std::size_t pieces = workers ? PieceCount(sorted, grain, workers->Count()) : 1;
    static_assert(sizeof(Item) == sizeof(LineEntry));
    auto* const it = reinterpret_cast<Item*>(entries);
    if (sorted > 1 && scratch && pieces > 1) {
        // The workers read the input under guards of their own.
        guard.Disarm();
        ParallelSorter parallel(*workers, descending, grain);
        auto slice = [&](std::size_t p) { return static_cast<std::uint32_t>(std::uint64_t{sorted} * p / pieces); };
        parallel.Run(pieces, [&](std::size_t p) {
            Guarded([&] {
                for (std::uint32_t i = slice(p); i < slice(p + 1); ++i) {
                    LineEntry e;
                    std::memcpy(&e, &entries[i], sizeof e);
                    const Item item{sorter.KeyAt(e.keyStart, e.keyLength, 0), e.keyStart, e.keyLength};
                    std::memcpy(&it[i], &item, sizeof item);
                }
            });
        });
        observer.ChunksDone();
        parallel.Sort(it, scratch, sorted);
        parallel.Run(pieces, [&](std::size_t p) {
            Guarded([&] {
                for (std::uint32_t i = slice(p); i < slice(p + 1); ++i) {
                    Item item;
                    std::memcpy(&item, &it[i], sizeof item);
                    const LineEntry e = EntryOf(item, keyColumn);
                    std::memcpy(&entries[i], &e, sizeof e);
                }
            });
        });
        if (sorted == count) return;
        if (!VELTA_GUARD_ARM(guard)) throw MappedFileChanged{};
    } else if (sorted > 1 && scratch) {
        // First phase, chunk by chunk in table order: each entry becomes an
        // item with the first 8 bytes of its ordering string, in its place.
        for (std::uint32_t begin = 0; begin < sorted; begin += kSortChunk) {
            const std::uint32_t end = std::min(sorted, begin + kSortChunk);
            for (std::uint32_t i = begin; i < end; ++i) {
                LineEntry e;
                std::memcpy(&e, &entries[i], sizeof e);
                const Item item{sorter.KeyAt(e.keyStart, e.keyLength, 0), e.keyStart, e.keyLength};
                std::memcpy(&it[i], &item, sizeof item);
            }
            ticker.Add(end - begin);
        }
        observer.ChunksDone();
        sorter.Sort(it, scratch, true, sorted, 0, 0);
        // Each item becomes its entry again, in its sorted place.
        for (std::uint32_t i = 0; i < sorted; ++i) {
            Item item;
            std::memcpy(&item, &it[i], sizeof item);
            const LineEntry e = EntryOf(item, keyColumn);
            std::memcpy(&entries[i], &e, sizeof e);
            if ((i & (kKeepAliveWork - 1)) == kKeepAliveWork - 1) report::KeepAlive();
        }
    } else {
        observer.ChunksDone();
        HeapSort(entries, sorted, descending, ticker);
    }
    if (sorted == count) return;
    // Bisection for the line without a line feed: lo comes before it or
    // compares equal (or is the table's start), hi comes after it (or is the
    // end); as the input's last line it follows the lines equal to it. It
    // reads keys that the radix sort may never have touched, so it stays
    // guarded.
    std::int64_t lo = -1, hi = sorted;
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (compare(&last, &entries[mid]) >= 0)
            lo = mid;
        else
            hi = mid;
    }
    // The entries from hi on move up by one, the highest piece first.
    for (std::size_t top = sorted; top > static_cast<std::size_t>(hi);) {
        const std::size_t k = std::min(kKeepAliveWork, top - static_cast<std::size_t>(hi));
        std::memmove(entries + top - k + 1, entries + top - k, k * sizeof(LineEntry));
        top -= k;
        ticker.Add(k);
    }
    entries[hi] = last;
    guard.Disarm();
}

}  // namespace velta::tools
