#include "tools/sort_order.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tools/guard.h"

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
// placed afterwards by bisection: every entry before it compares below it
// (or equal) and every entry after it above it (or equal), which a
// bisection over a sign change always finds, whatever the comparison does.
//
// The lines with a line feed are sorted by a most-significant-digit radix
// sort over 8-byte prefixes of their ordering strings, cached next to the
// entry's index as one 64-bit number (big-endian, zero past the end). A
// bucket whose 8 bytes are all equal and not yet ended loads the next 8
// bytes of its members and goes on; small buckets are sorted by insertion
// on the cached prefix, with the strings themselves for ties.

namespace {

constexpr unsigned char kLineFeed = 0x0A;
constexpr std::size_t kInsertionLimit = 32;

struct Item {
    std::uint64_t key;
    std::uint32_t index;
    std::uint32_t spare;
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
inline std::uint64_t PrefixAt(const LineEntry& e, std::uint64_t depth) {
    if (depth > e.keyLength) return 0;
    const std::uint64_t remaining = e.keyLength - depth;
    const unsigned char* p = compareBase + e.keyStart + depth;
    std::uint64_t w;
    if (remaining >= 8) {
        w = Load64(p);
    } else {
        const auto r = static_cast<unsigned>(remaining);
        if (e.keyStart + depth + 8 <= compareSize) {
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

// The ordering string ended within these 8 bytes.
inline bool Ended(std::uint64_t key) { return (key & 0xFF) == 0; }

// Three-way comparison of two ordering strings from `depth` on.
int CompareFrom(const LineEntry& a, const LineEntry& b, std::uint64_t depth) {
    for (;; depth += 8) {
        const std::uint64_t ka = PrefixAt(a, depth), kb = PrefixAt(b, depth);
        if (ka != kb) return ka < kb ? -1 : 1;
        if (Ended(ka)) return 0;
    }
}

class RadixSorter {
public:
    RadixSorter(const LineEntry* entries, Item* scratch) : entries_(entries), scratch_(scratch) {}

    // Sorts a[0..n), whose keys hold bytes [depth, depth + 8) and agree on
    // their first `byte` bytes.
    void Sort(Item* a, std::size_t n, unsigned byte, std::uint64_t depth) {
        std::size_t count[256];
        for (;;) {
            if (n < kInsertionLimit) {
                Insertion(a, n, depth);
                return;
            }
            const unsigned shift = 56 - 8 * byte;
            std::memset(count, 0, sizeof count);
            for (std::size_t i = 0; i < n; ++i) ++count[(a[i].key >> shift) & 0xFF];
            const unsigned first = (a[0].key >> shift) & 0xFF;
            if (count[first] == n) {
                // One byte value throughout: nothing to move.
                if (first == 0) return;  // every string ended: all equal
                Advance(a, n, byte, depth);
                continue;
            }
            std::size_t start[256];
            std::size_t sum = 0, largest = 0;
            for (unsigned b = 0; b < 256; ++b) {
                start[b] = sum;
                sum += count[b];
                if (count[b] > count[largest]) largest = b;
            }
            std::size_t next[256];
            std::memcpy(next, start, sizeof next);
            for (std::size_t i = 0; i < n; ++i) scratch_[next[(a[i].key >> shift) & 0xFF]++] = a[i];
            std::memcpy(a, scratch_, n * sizeof(Item));
            // Bucket 0 holds strings that ended: equal, done. The largest
            // bucket is handled by this loop, the others by recursion, so the
            // recursion stays shallow.
            for (unsigned b = 1; b < 256; ++b) {
                if (b == largest || count[b] < 2) continue;
                Item* child = a + start[b];
                unsigned childByte = byte;
                std::uint64_t childDepth = depth;
                Advance(child, count[b], childByte, childDepth);
                Sort(child, count[b], childByte, childDepth);
            }
            if (largest == 0 || count[largest] < 2) return;
            a += start[largest];
            n = count[largest];
            Advance(a, n, byte, depth);
        }
    }

private:
    // Moves on to the next byte of the prefix, or loads the next 8 bytes.
    void Advance(Item* a, std::size_t n, unsigned& byte, std::uint64_t& depth) {
        if (byte < 7) {
            ++byte;
            return;
        }
        byte = 0;
        depth += 8;
        for (std::size_t i = 0; i < n; ++i) a[i].key = PrefixAt(entries_[a[i].index], depth);
    }

    bool Less(const Item& x, const Item& y, std::uint64_t depth) const {
        if (x.key != y.key) return x.key < y.key;
        if (Ended(x.key)) return false;
        return CompareFrom(entries_[x.index], entries_[y.index], depth + 8) < 0;
    }

    void Insertion(Item* a, std::size_t n, std::uint64_t depth) const {
        for (std::size_t i = 1; i < n; ++i) {
            const Item v = a[i];
            std::size_t j = i;
            while (j > 0 && Less(v, a[j - 1], depth)) {
                a[j] = a[j - 1];
                --j;
            }
            a[j] = v;
        }
    }

    const LineEntry* entries_;
    Item* scratch_;
};

// The in-place way, when there is no memory for the prefixes: a heap sort
// of the entries themselves by their ordering strings.
void HeapSort(LineEntry* e, std::size_t n) {
    auto less = [](const LineEntry& a, const LineEntry& b) { return CompareFrom(a, b, 0) < 0; };
    std::make_heap(e, e + n, less);
    std::sort_heap(e, e + n, less);
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

void OrderLines(LineEntry* entries, std::uint32_t count, CompareFunction compare,
                OrderObserver& observer) {
    const bool descending = compare == CompareDescending;
    std::unique_ptr<Item, FreeDeleter> items, scratch;
    if (count > 1) {
        items.reset(static_cast<Item*>(std::malloc(std::size_t{count} * sizeof(Item))));
        scratch.reset(static_cast<Item*>(std::malloc(std::size_t{count} * sizeof(Item))));
    }
    // The keys are read from the mapped input, which another program may
    // shorten meanwhile: a read past its new end comes back here and leaves
    // as MappedFileChanged. The buffers above are freed on the way out.
    FaultGuard guard;
    guard.Protect(compareBase, compareSize);
    if (!VELTA_GUARD_ARM(guard)) throw MappedFileChanged{};

    // The last line without a line feed, if there is one, is placed last.
    std::uint32_t sorted = count;
    if (count != 0) {
        const LineEntry& last = entries[count - 1];
        if (compareBase[last.offset + last.length - 1] != kLineFeed) --sorted;
    }
    if (sorted > 1 && items && scratch) {
        // First phase, chunk by chunk in table order: the first 8 bytes of
        // every ordering string.
        Item* it = items.get();
        for (std::uint32_t begin = 0; begin < sorted; begin += kSortChunk) {
            const std::uint32_t end = std::min(sorted, begin + kSortChunk);
            for (std::uint32_t i = begin; i < end; ++i) it[i] = {PrefixAt(entries[i], 0), i, 0};
        }
        observer.ChunksDone();
        RadixSorter(entries, scratch.get()).Sort(it, sorted, 0, 0);
        // Gather the entries in the new order, then put them back.
        auto* ordered = reinterpret_cast<LineEntry*>(scratch.get());
        for (std::uint32_t i = 0; i < sorted; ++i)
            ordered[i] = entries[it[descending ? sorted - 1 - i : i].index];
        std::memcpy(entries, ordered, std::size_t{sorted} * sizeof(LineEntry));
    } else {
        items.reset();
        scratch.reset();
        observer.ChunksDone();
        HeapSort(entries, sorted);
        if (descending) std::reverse(entries, entries + sorted);
    }

    if (sorted == count) return;
    // Bisection for the line without a line feed: lo compares below it (or
    // is the table's start), hi above it or equal (or is the end).
    const LineEntry last = entries[count - 1];
    std::int64_t lo = -1, hi = sorted;
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (compare(&last, &entries[mid]) > 0)
            lo = mid;
        else
            hi = mid;
    }
    std::memmove(entries + hi + 1, entries + hi, (sorted - hi) * sizeof(LineEntry));
    entries[hi] = last;
}

}  // namespace velta::tools
