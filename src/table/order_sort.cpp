// Stable MSD radix sort of order entries (see order_sort.h).
//
// Each level counts one key byte over a bucket, skips the level when every
// entry has the same byte there (common prefixes such as "EP" or "19" cost one
// counting pass and no moves), and otherwise scatters the bucket into the
// other array, which keeps equal bytes in their arrival order. Small buckets
// are finished by insertion sort. A finished bucket is copied back into the
// caller's array when it last landed in the scratch array.
#include "table/order_sort.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "console/poll.h"
#include "table/keys.h"

namespace tavix {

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

}  // namespace

void sort_entries(unsigned char* entries, std::size_t count, int key_length) {
  if (count < 2) return;
  std::size_t stride = static_cast<std::size_t>(key_length) + 4;
  if (count <= kSmallBucket) {
    Sorter(entries, nullptr, key_length).sort(true, 0, count, 0);
    return;
  }
  auto scratch = std::make_unique_for_overwrite<unsigned char[]>(count * stride);
  Sorter(entries, scratch.get(), key_length).sort(true, 0, count, 0);
}

}  // namespace tavix
