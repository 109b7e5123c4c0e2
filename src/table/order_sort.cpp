// Sorting order entries (see order_sort.h). Two ways, the first that fits:
//
// Packed: the bytes that occur at each key position are ranked (a position
// holding only digits needs 4 bits, one holding a constant byte none). When
// the ranks of all positions and the record number fit in 64 bits, every entry
// becomes one integer whose order is the entries' (key, record number) order;
// those are sorted by a least-significant-digit radix sort (a few passes over
// 8-byte items) and unpacked again. This covers the keys that occur: patent
// numbers with an office prefix and digits, years, class codes. The integers
// are sorted by splitting on their top bits.
//
// Radix: otherwise a stable most-significant-byte radix sort on the entries
// themselves. Each level counts one key byte over a bucket, skips the level
// when every entry has the same byte there, and otherwise scatters the bucket
// into the other array, which keeps equal bytes in their arrival order. Small
// buckets are finished by insertion sort. A finished bucket is copied back
// into the caller's array when it last landed in the scratch array.
#include "table/order_sort.h"

#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/endian.h"
#include "core/poll.h"
#include "table/keys.h"

namespace tavix {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// The largest blocks freed are kept for the next request of about their
// size: a table taken in whole once per window (intclass.dbf of a large
// data set is 90 MB) then finds its pages in place instead of having the
// system clear fresh ones every time.
constexpr std::size_t kKeepFrom = std::size_t{8} << 20;
struct KeptBlock {
  void* p = nullptr;
  std::size_t bytes = 0;  // as allocated (rounded)
};
KeptBlock g_kept[2];

std::size_t rounded_size(std::size_t bytes) {
  return bytes >= 2 * kHugePage ? (bytes + kHugePage - 1) / kHugePage * kHugePage : bytes;
}

// Huge pages are asked for while they come cheap. Where the system clears a
// fresh huge page, its first touch costs a few hundredths of a millisecond,
// far less than the same memory in small pages. On some virtual machines
// memory that the system has handed back to the host comes back dear: a
// few idle seconds after it was freed, every fresh huge page costs about
// 4 ms (2 ms a megabyte, against 0.4 in small pages and 0.03 for huge pages
// taken again at once). A pool of a few tens of megabytes stays cheap, and
// it goes to whichever pages are touched first: pages probed here and there
// would use it up and prove nothing of the pages between them. So the huge
// pages of each large block are touched in turn, each timed, until one
// comes dear: that one stays, the pages of the block not yet touched and
// every later block are left to small pages. Until then the block has been
// touched whole, which it is meant to be (the blocks are asked for at the
// size they are filled to). Which pages a block gets changes no byte.
bool g_dear_huge_pages = false;
constexpr std::int64_t kDearHugePageNs = 1'000'000;

std::int64_t monotonic_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// The first touch of the huge page at p, in nanoseconds.
std::int64_t first_touch_ns(void* p) {
  const std::int64_t before = monotonic_ns();
  *static_cast<volatile unsigned char*>(p) = 0;
  return monotonic_ns() - before;
}

void choose_pages(void* p, std::size_t rounded) {
#ifdef MADV_HUGEPAGE
  if (g_dear_huge_pages) return;
  madvise(p, rounded, MADV_HUGEPAGE);
  auto* bytes = static_cast<unsigned char*>(p);
  const std::size_t pages = rounded / kHugePage;
  for (std::size_t i = 0; i < pages; ++i) {
    if (first_touch_ns(bytes + i * kHugePage) <= kDearHugePageNs) continue;
    // Pages touched stay as they are; the others come small.
    g_dear_huge_pages = true;
    madvise(bytes, rounded, MADV_NOHUGEPAGE);
    return;
  }
#else
  (void)p;
  (void)rounded;
#endif
}

}  // namespace

void* allocate_large(std::size_t bytes) {
  const std::size_t rounded = rounded_size(bytes);
  if (rounded >= kKeepFrom) {
    for (KeptBlock& k : g_kept) {
      if (k.p != nullptr && k.bytes >= rounded && k.bytes - rounded <= rounded / 4) {
        void* p = k.p;
        k = KeptBlock{};
        return p;
      }
    }
  }
  // A failure goes as operator new's does (the new-handler is asked, and
  // the program's lets its reserve go: core/memory.h), once the blocks kept
  // here have been given back.
  for (bool kept_given_back = false;;) {
    void* p = nullptr;
    if (bytes >= 2 * kHugePage) {
      p = std::aligned_alloc(kHugePage, rounded);
      if (p != nullptr) choose_pages(p, rounded);
    } else {
      p = std::malloc(bytes == 0 ? 1 : bytes);
    }
    if (p != nullptr) return p;
    if (!kept_given_back) {
      kept_given_back = true;
      for (KeptBlock& k : g_kept) {
        std::free(k.p);
        k = KeptBlock{};
      }
      continue;
    }
    std::new_handler h = std::get_new_handler();
    if (h == nullptr) throw std::bad_alloc();
    h();
  }
}

void free_large(void* p, std::size_t bytes) noexcept {
  const std::size_t rounded = rounded_size(bytes);
  if (p != nullptr && rounded >= kKeepFrom) {
    // Keep it in place of an empty slot or of a smaller block.
    KeptBlock* slot = &g_kept[0];
    for (KeptBlock& k : g_kept)
      if (k.p == nullptr || k.bytes < slot->bytes) slot = &k;
    if (slot->p == nullptr || slot->bytes < rounded) {
      std::free(slot->p);
      *slot = {p, rounded};
      return;
    }
  }
  std::free(p);
}

void poll_work(int units) {
  g_poll_countdown -= units;
  if (g_poll_countdown <= 0) poll_due();
}

namespace {

// Buckets this small are cheaper to finish by insertion sort than by another
// counting pass over 256 byte values.
constexpr std::size_t kSmallBucket = 16;
// Entries handled between two looks at the keyboard poll.
constexpr std::size_t kPollBlock = 2048;

using ScatterFn = void (*)(const unsigned char* src, unsigned char* dst, std::size_t n,
                           std::size_t stride, int depth, std::size_t* next);

// With the stride a constant the entry copy is a few register moves instead of
// a call; strides of the keys that occur (C 4, N 4, C 10, D 8, ...) are small.
template <std::size_t S>
void scatter_fixed(const unsigned char* src, unsigned char* dst, std::size_t n, std::size_t,
                   int depth, std::size_t* next) {
  for (std::size_t i = 0; i < n; ++i, src += S) std::memcpy(dst + next[src[depth]]++ * S, src, S);
}

void scatter_any(const unsigned char* src, unsigned char* dst, std::size_t n, std::size_t stride,
                 int depth, std::size_t* next) {
  for (std::size_t i = 0; i < n; ++i, src += stride) {
    std::memcpy(dst + next[src[depth]]++ * stride, src, stride);
  }
}

template <std::size_t... I>
constexpr std::array<ScatterFn, sizeof...(I)> make_scatter_table(std::index_sequence<I...>) {
  return {&scatter_fixed<I>...};
}
constexpr auto kScatterFixed = make_scatter_table(std::make_index_sequence<41>());

class Sorter {
 public:
  Sorter(unsigned char* a, unsigned char* b, int key_length)
      : a_(a),
        b_(b),
        key_length_(key_length),
        stride_(static_cast<std::size_t>(key_length) + 4),
        scatter_(stride_ < kScatterFixed.size() ? kScatterFixed[stride_] : &scatter_any) {}

  // Sorts entries [first, first + n) of a_ (in_a) or b_ on the key bytes from
  // `depth` on; the result always ends in a_.
  void sort(bool in_a, std::size_t first, std::size_t n, int depth) {
    unsigned char* src = (in_a ? a_ : b_) + first * stride_;
    unsigned char* dst = (in_a ? b_ : a_) + first * stride_;
    for (;;) {
      if (n <= kSmallBucket || depth >= key_length_) {
        if (depth < key_length_ && n > 1) insertion_sort(src, n, depth);
        if (!in_a) std::memcpy(dst, src, n * stride_);
        poll_work(static_cast<int>(n));
        return;
      }
      std::uint32_t count[256] = {};
      const unsigned char* p = src + depth;
      for (std::size_t done = 0; done < n;) {
        std::size_t block = std::min(kPollBlock, n - done);
        for (std::size_t i = 0; i < block; ++i, p += stride_) ++count[*p];
        done += block;
        poll_work(static_cast<int>(block));
      }
      if (count[src[depth]] == n) {  // one byte value only: nothing to move
        ++depth;
        continue;
      }
      std::size_t sum = 0;
      for (int c = 0; c < 256; ++c) {
        next_[c] = sum;
        sum += count[c];
      }
      for (std::size_t done = 0; done < n;) {
        std::size_t block = std::min(kPollBlock, n - done);
        scatter_(src + done * stride_, dst, block, stride_, depth, next_);
        done += block;
        poll_work(static_cast<int>(block));
      }
      std::size_t start = first;
      for (int c = 0; c < 256; ++c) {
        if (count[c] == 0) continue;
        sort(!in_a, start, count[c], depth + 1);
        start += count[c];
      }
      return;
    }
  }

 private:
  // Stable: an entry moves left only past entries with greater keys.
  void insertion_sort(unsigned char* base, std::size_t n, int depth) {
    std::size_t cmp_len = static_cast<std::size_t>(key_length_ - depth);
    for (std::size_t i = 1; i < n; ++i) {
      unsigned char* cur = base + i * stride_;
      if (std::memcmp(cur - stride_ + depth, cur + depth, cmp_len) <= 0) continue;
      std::memcpy(tmp_, cur, stride_);
      std::size_t j = i;
      while (j > 0 && std::memcmp(base + (j - 1) * stride_ + depth, tmp_ + depth, cmp_len) > 0) {
        --j;
      }
      std::memmove(base + (j + 1) * stride_, base + j * stride_, (i - j) * stride_);
      std::memcpy(base + j * stride_, tmp_, stride_);
    }
  }

  unsigned char* a_;
  unsigned char* b_;
  int key_length_;
  std::size_t stride_;
  ScatterFn scatter_;
  std::size_t next_[256] = {};
  unsigned char tmp_[kMaxKeyLength + 4] = {};
};

// ---- Packed ---------------------------------------------------------------

// Items are split on their top bits, 11 at a time in large buckets and fewer
// in smaller ones (the counters must not cost more than the items), down to
// buckets small enough for insertion sort. A comparison sort all the way
// down would mispredict about every other comparison of random keys.
constexpr int kSplitBits = 11;
constexpr int kMediumSplitBits = 8;
constexpr int kSmallSplitBits = 5;
constexpr std::size_t kLargeItems = std::size_t{1} << 16;
constexpr std::size_t kMediumItems = 1024;
constexpr std::size_t kSmallItems = 16;

void insertion_sort_items(std::uint64_t* a, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    std::uint64_t v = a[i];
    std::size_t j = i;
    for (; j > 0 && a[j - 1] > v; --j) a[j] = a[j - 1];
    a[j] = v;
  }
}

std::uint64_t load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Sorts the n items at x on their low `bits` bits (the bits above are equal),
// y being scratch of the same size; the result ends in x when in_x, else in
// y. `top` may hold the counts of the top digit, gathered while packing. Only
// the first split moves items out of the cache; the buckets below are small.
void sort_items(std::uint64_t* x, std::uint64_t* y, std::size_t n, int bits, bool in_x,
                const std::size_t* top) {
  std::size_t count[std::size_t{1} << kSplitBits];
  for (;;) {
    if (n <= kSmallItems || bits == 0) {
      insertion_sort_items(x, n);
      if (!in_x) std::memcpy(y, x, n * sizeof *x);
      poll_work(static_cast<int>(n));
      return;
    }
    const int width = std::min(n > kLargeItems    ? kSplitBits
                               : n > kMediumItems ? kMediumSplitBits
                                                  : kSmallSplitBits,
                               bits);
    const int shift = bits - width;
    const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
    const std::size_t buckets = std::size_t{1} << width;
    if (top != nullptr && width == kSplitBits) {
      std::copy(top, top + buckets, count);
    } else {
      std::fill(count, count + buckets, 0);
      for (std::size_t i = 0; i < n; ++i) ++count[(x[i] >> shift) & mask];
    }
    top = nullptr;
    if (count[(x[0] >> shift) & mask] == n) {
      bits = shift;
      continue;
    }
    std::size_t sum = 0;
    for (std::size_t b = 0; b < buckets; ++b) sum += std::exchange(count[b], sum);
    // count[b] is now where bucket b starts; scattering moves it to the end.
    for (std::size_t done = 0; done < n;) {
      std::size_t block = std::min(kPollBlock, n - done);
      for (std::size_t i = done; i < done + block; ++i) y[count[(x[i] >> shift) & mask]++] = x[i];
      done += block;
      poll_work(static_cast<int>(block));
    }
    std::size_t start = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
      std::size_t end = count[b];
      if (end > start) sort_items(y + start, x + start, end - start, shift, !in_x, nullptr);
      start = end;
    }
    return;
  }
}

bool sort_packed(unsigned char* entries, std::size_t n, int key_length) {
  const std::size_t stride = static_cast<std::size_t>(key_length) + 4;
  const std::size_t k = static_cast<std::size_t>(key_length);

  std::vector<unsigned char> seen(k * 256, 0);
  std::uint32_t max_recno = 0;
  for (std::size_t done = 0; done < n;) {
    std::size_t block = std::min(kPollBlock, n - done);
    const unsigned char* e = entries + done * stride;
    for (std::size_t i = 0; i < block; ++i, e += stride) {
      for (std::size_t p = 0; p < k; ++p) seen[p * 256 + e[p]] = 1;
      max_recno = std::max(max_recno, get_le32(e + k));
    }
    done += block;
    poll_work(static_cast<int>(block));
  }

  // Ranks of the bytes at each position, and the bits they need.
  std::vector<unsigned char> rank(k * 256, 0);
  std::vector<unsigned char> byte_of(k * 256, 0);
  std::vector<int> bits(k, 0);
  std::vector<std::size_t> varying;  // positions with more than one byte value
  const int recno_bits = std::bit_width(max_recno);
  int total = recno_bits;
  for (std::size_t p = 0; p < k; ++p) {
    unsigned card = 0;
    for (unsigned b = 0; b < 256; ++b) {
      if (!seen[p * 256 + b]) continue;
      rank[p * 256 + b] = static_cast<unsigned char>(card);
      byte_of[p * 256 + card] = static_cast<unsigned char>(b);
      ++card;
    }
    if (card > 1) {
      bits[p] = std::bit_width(card - 1);
      varying.push_back(p);
      total += bits[p];
      if (total > 64) return false;
    }
  }

  // Where each varying position's rank lies in an item.
  struct Field {
    std::size_t pos;
    int shift;
    std::uint64_t mask;
  };
  std::vector<Field> fields;
  for (int shift = total; std::size_t p : varying) {
    shift -= bits[p];
    fields.push_back({p, shift, (std::uint64_t{1} << bits[p]) - 1});
  }

  // Items are packed over the entries themselves when an entry is at least
  // as long as an item (item i never reaches entry i + 1 before it is read);
  // only the scratch array is new memory.
  const bool in_place = stride >= 8;
  LargeArray<std::uint64_t> own(in_place ? 0 : n);
  LargeArray<std::uint64_t> scratch(n);
  unsigned char* items = in_place ? entries : reinterpret_cast<unsigned char*>(own.data());

  const int top_width = std::min(kSplitBits, total);
  const int top_shift = total - top_width;
  const std::uint64_t top_mask = (std::uint64_t{1} << top_width) - 1;
  std::vector<std::size_t> top(std::size_t{1} << top_width, 0);
  for (std::size_t done = 0; done < n;) {
    std::size_t block = std::min(kPollBlock, n - done);
    const unsigned char* e = entries + done * stride;
    for (std::size_t i = done; i < done + block; ++i, e += stride) {
      std::uint64_t item = get_le32(e + k);
      for (const Field& f : fields) item |= std::uint64_t{rank[f.pos * 256 + e[f.pos]]} << f.shift;
      std::memcpy(items + i * 8, &item, 8);
      ++top[(item >> top_shift) & top_mask];
    }
    done += block;
    poll_work(static_cast<int>(block));
  }

  // Aliasing: the items are reached only through memcpy-built uint64 values
  // from here on, in storage that holds nothing else meanwhile.
  auto* x = reinterpret_cast<std::uint64_t*>(items);
  sort_items(x, scratch.data(), n, total, true, top.data());

  // Unpack, backwards when in place (entry i never reaches item i - 1).
  std::vector<unsigned char> constant(k, 0);
  for (std::size_t p = 0; p < k; ++p) constant[p] = byte_of[p * 256];
  const std::uint64_t recno_mask = (std::uint64_t{1} << recno_bits) - 1;
  for (std::size_t left = n; left > 0;) {
    std::size_t block = std::min(kPollBlock, left);
    for (std::size_t i = left; i-- > left - block;) {
      std::uint64_t item = load64(items + i * 8);
      unsigned char* e = entries + i * stride;
      std::memcpy(e, constant.data(), k);
      put_le32(e + k, static_cast<std::uint32_t>(item & recno_mask));
      for (const Field& f : fields) e[f.pos] = byte_of[f.pos * 256 + ((item >> f.shift) & f.mask)];
    }
    left -= block;
    poll_work(static_cast<int>(block));
  }
  return true;
}

}  // namespace

namespace {

// The bytes p[0 .. sizeof W) as one unsigned integer whose order is theirs.
template <class W>
W big_endian(const unsigned char* p) {
  W w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof w == 8)
      w = __builtin_bswap64(w);
    else
      w = __builtin_bswap32(w);
  }
  return w;
}

// Whether the key at a sorts after the key at b, as memcmp(a, b, n) > 0:
// keys of 4 to 16 bytes as two overlapping words (equal first words leave
// the order to the last ones), others by memcmp.
template <std::size_t N>
bool falls(const unsigned char* a, const unsigned char* b) {
  if constexpr (N >= 8 && N <= 16) {
    const auto x = big_endian<std::uint64_t>(a), y = big_endian<std::uint64_t>(b);
    if (x != y) return x > y;
    return big_endian<std::uint64_t>(a + N - 8) > big_endian<std::uint64_t>(b + N - 8);
  } else if constexpr (N >= 4 && N < 8) {
    const auto x = big_endian<std::uint32_t>(a), y = big_endian<std::uint32_t>(b);
    if (x != y) return x > y;
    return big_endian<std::uint32_t>(a + N - 4) > big_endian<std::uint32_t>(b + N - 4);
  } else {
    return std::memcmp(a, b, N) > 0;
  }
}

template <std::size_t N>
bool never_falls(const unsigned char* entries, std::size_t count, std::size_t n) {
  const std::size_t stride = n + 4;
  for (std::size_t done = 1; done < count;) {
    const std::size_t block = std::min(kPollBlock, count - done);
    const unsigned char* e = entries + done * stride;
    for (std::size_t i = 0; i < block; ++i, e += stride) {
      if (N == 0 ? std::memcmp(e - stride, e, n) > 0 : falls<N>(e - stride, e)) return false;
    }
    done += block;
    poll_work(static_cast<int>(block));
  }
  return true;
}

// Entries given in record order whose keys never fall are in key order
// already (equal keys in record order): tables are often kept in the order
// of the key they are indexed by, patents by their number. Random keys fall
// within a few entries, so the look costs nothing where it does not pay.
// The key lengths of the keys that occur (N 4, C 4, D 8, C 10, N 12, ...)
// are compared in registers.
bool in_key_order(const unsigned char* entries, std::size_t count, int key_length) {
  const auto n = static_cast<std::size_t>(key_length);
  switch (n) {
    case 4:
      return never_falls<4>(entries, count, n);
    case 8:
      return never_falls<8>(entries, count, n);
    case 9:
      return never_falls<9>(entries, count, n);
    case 10:
      return never_falls<10>(entries, count, n);
    case 11:
      return never_falls<11>(entries, count, n);
    case 12:
      return never_falls<12>(entries, count, n);
    case 15:
      return never_falls<15>(entries, count, n);
    default:
      return never_falls<0>(entries, count, n);
  }
}

}  // namespace

void sort_entries(unsigned char* entries, std::size_t count, int key_length) {
  if (count < 2 || in_key_order(entries, count, key_length)) return;
  std::size_t stride = static_cast<std::size_t>(key_length) + 4;
  if (count <= kSmallBucket) {
    Sorter(entries, nullptr, key_length).sort(true, 0, count, 0);
    return;
  }
  if (sort_packed(entries, count, key_length)) return;
  LargeArray<unsigned char> scratch(count * stride);
  Sorter(entries, scratch.data(), key_length).sort(true, 0, count, 0);
}

}  // namespace tavix
