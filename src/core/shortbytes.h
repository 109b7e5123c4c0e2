// Short byte strings (field values, keys, names) copied, compared and
// hashed without a library call: up to 16 bytes are two overlapping words
// (floor 1, core).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavix {

// n at most 16.
[[gnu::always_inline]] inline void copy_up_to_16(char* d, const char* s, std::size_t n) {
  if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + n - 4, &b, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
  }
}
[[gnu::always_inline]] inline void copy_short(char* d, const char* s, std::size_t n) {
  if (n <= 16)
    copy_up_to_16(d, s, n);
  else
    std::memcpy(d, s, n);
}
[[gnu::always_inline]] inline bool same_short(const char* a, const char* b, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t x0, y0, x1, y1;
    std::memcpy(&x0, a, 8);
    std::memcpy(&y0, b, 8);
    std::memcpy(&x1, a + n - 8, 8);
    std::memcpy(&y1, b + n - 8, 8);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  if (n >= 4 && n < 8) {
    std::uint32_t x0, y0, x1, y1;
    std::memcpy(&x0, a, 4);
    std::memcpy(&y0, b, 4);
    std::memcpy(&x1, a + n - 4, 4);
    std::memcpy(&y1, b + n - 4, 4);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  if (n < 4) {
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  return std::memcmp(a, b, n) == 0;
}

// A word loaded from key bytes, as the number whose order is the bytes'
// order (the first byte the most significant).
template <class Word>
[[gnu::always_inline]] inline Word in_byte_order(Word w) {
  if constexpr (std::endian::native == std::endian::big) {
    return w;
  } else if constexpr (sizeof(Word) == 8) {
    return __builtin_bswap64(w);
  } else {
    return __builtin_bswap32(w);
  }
}

// Compares n bytes as unsigned values, as memcmp does: for the keys of an
// order (a patent number is ten bytes, a class code four).
[[gnu::always_inline]] inline int compare_short(const char* a, const char* b, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x == y) {
      std::memcpy(&x, a + n - 8, 8);
      std::memcpy(&y, b + n - 8, 8);
      if (x == y) return 0;
    }
    x = in_byte_order(x);
    y = in_byte_order(y);
    return x < y ? -1 : 1;
  }
  if (n >= 4 && n < 8) {
    std::uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    if (x == y) {
      std::memcpy(&x, a + n - 4, 4);
      std::memcpy(&y, b + n - 4, 4);
      if (x == y) return 0;
    }
    x = in_byte_order(x);
    y = in_byte_order(y);
    return x < y ? -1 : 1;
  }
  if (n < 4) {  // a class of three characters sought in an order of codes
    for (std::size_t i = 0; i < n; ++i) {
      const auto x = static_cast<unsigned char>(a[i]);
      const auto y = static_cast<unsigned char>(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }
  return std::memcmp(a, b, n);
}

}  // namespace tavix
