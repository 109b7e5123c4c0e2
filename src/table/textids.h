// Numbers for byte strings: each distinct string gets the next number.
//
// Floor 2 (table store). The strings (the codes, years and keys the table
// store classifies records by) are found by their hash in an open-addressed
// table whose slots hold strings of up to sixteen bytes themselves; longer
// ones are kept one after another in one buffer. Asking for a string that
// is known allocates nothing.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavix {

class TextIds {
 public:
  // The id of the text, made (the next number) when it is new; `fresh`
  // tells which.
  // Requires: p holds n bytes (any p when n is 0).
  std::uint32_t id(const unsigned char* p, std::size_t n, bool& fresh) {
    assert(p != nullptr || n == 0);
    fresh = false;
    if ((count() + 1) * 2 > slots_.size()) grow();
    // Up to sixteen bytes are the slot's own two words, compared in place.
    std::uint64_t w[2] = {0, 0};
    const bool inline_bytes = n <= sizeof w;
    std::uint64_t h;
    if (inline_bytes) {
      words_of(p, n, w);
      h = mix(mix(n * kMul ^ w[0]) ^ w[1]);
    } else {
      h = hash(p, n);
      w[0] = h;
    }
    std::size_t s = slot_of(h);
    for (; slots_[s].id != 0; s = (s + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[s];
      if (slot.w[0] != w[0] || slot.w[1] != w[1] || slot.n != n) continue;
      const std::uint32_t id = slot.id - 1;
      if (inline_bytes) return id;
      const std::size_t at = start_[id];
      if (std::memcmp(bytes_.data() + at, p, n) == 0) return id;
    }
    const auto id = static_cast<std::uint32_t>(count());
    slots_[s] = {{w[0], w[1]}, h, id + 1, static_cast<std::uint32_t>(n)};
    if (!inline_bytes) bytes_.insert(bytes_.end(), p, p + n);
    start_.push_back(bytes_.size());
    fresh = true;
    return id;
  }
  std::size_t count() const { return start_.size() - 1; }

 private:
  static constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
  struct Slot {
    std::uint64_t w[2] = {0, 0};  // the bytes (up to sixteen), else the hash
    std::uint64_t hash = 0;
    std::uint32_t id = 0;  // the string's id + 1; 0: free
    std::uint32_t n = 0;
  };
  // Up to sixteen bytes as two words, read whole (overlapping where the
  // length is not a multiple of the word): with the length beside them,
  // they tell the string.
  static void words_of(const unsigned char* p, std::size_t n, std::uint64_t w[2]) {
    if (n >= 8) {
      std::memcpy(&w[0], p, 8);
      if (n > 8) std::memcpy(&w[1], p + n - 8, 8);
    } else if (n >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      w[0] = a | std::uint64_t{b} << 32;
    } else {
      for (std::size_t i = 0; i < n; ++i) w[0] |= std::uint64_t{p[i]} << (8 * i);
    }
  }
  static std::uint64_t mix(std::uint64_t h) {
    h *= kMul;
    return h ^ (h >> 29);
  }
  static std::uint64_t hash(const unsigned char* p, std::size_t n) {
    std::uint64_t h = n * kMul;
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      h = mix(h ^ w);
    }
    if (n > 0) {
      std::uint64_t w = 0;
      std::memcpy(&w, p, n);
      h = mix(h ^ w);
    }
    return mix(h);
  }
  std::size_t slot_of(std::uint64_t h) const {
    return static_cast<std::size_t>(h >> 20) & (slots_.size() - 1);
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
    for (const Slot& o : old) {
      if (o.id == 0) continue;
      std::size_t s = slot_of(o.hash);
      while (slots_[s].id != 0) s = (s + 1) & (slots_.size() - 1);
      slots_[s] = o;
    }
  }
  std::vector<Slot> slots_;
  std::vector<unsigned char> bytes_;   // the longer strings, one after another
  std::vector<std::size_t> start_{0};  // where each begins in bytes_, and one past the last
};

}  // namespace tavix
