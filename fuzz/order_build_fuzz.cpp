// libFuzzer target: building index orders (table store, floor 2) from keys
// the input chooses, checked against a plain model.
//
// Input: byte 0 gives the key length (1 to 8), byte 1 the number of keys
// (4096 + its value: past the size from which seeks use their fence; odd
// makes the order unique), byte 2 how many letters the keys are made of (1
// to 16: few letters, many equal keys); the rest is cut into the keys, the
// seeks and the changes.
//
// Checked: the built order is the stable sort of the keys (equal keys in
// record-number order; a unique order keeps the first record of each key);
// every record stands where position_of() says; seeks, in the input's order
// (far jumps, the fence) and ascending (the hint and its gallop), whole and
// as prefixes, land on the first key not below the search key and find
// exactly when it begins with it; changes (put after the equal keys, remove)
// land where the model puts them; the encoded order decodes to the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scratch.h"
#include "table/order.h"

using namespace tavix;

namespace {

[[noreturn]] void fail(const char* what) {
  fuzzing::fail("order_build_fuzz", what);
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// The builder's model: keys of at most 8 bytes as big-endian integers, so
// that the model's sorting and searching stay cheap beside the order's.
using Key64 = std::uint64_t;
using FastModel = std::vector<std::pair<Key64, std::uint32_t>>;

Key64 key64(const char* p, int len, int compared) {
  Key64 k = 0;
  for (int j = 0; j < 8; ++j)
    k = (k << 8) | (j < len && j < compared ? static_cast<unsigned char>(p[j]) : 0u);
  return k;
}

void check_fast(const Order& o, const FastModel& m) {
  const int len = o.key_length();
  check(o.size() == m.size(), "built order and model differ in size");
  for (std::size_t i = 0; i < m.size(); ++i) {
    check(key64(o.key_at(i), len, len) == m[i].first && o.recno_at(i) == m[i].second,
          "built order and model differ");
    check(o.position_of(m[i].second) == i, "position_of() is not where the record stands");
  }
}

void check_fast_seek(const Order& o, const FastModel& m, const char* search, int compared) {
  const int len = o.key_length();
  const int c = std::clamp(compared, 0, len);
  const Key64 s = key64(search, len, c);
  const Key64 mask = c == 0 ? 0 : ~Key64{0} << (8 * (8 - c));
  auto it = std::partition_point(m.begin(), m.end(), [&](const std::pair<Key64, std::uint32_t>& e) {
    return (e.first & mask) < s;
  });
  const auto want = static_cast<std::size_t>(it - m.begin());
  Order::SeekResult r = o.seek(search, compared);
  check(r.pos == want, "seek in a built order did not land on the first key not below");
  check(r.found == (want < m.size() && (m[want].first & mask) == s), "seek's found flag wrong");
}

void build(const unsigned char* data, std::size_t size) {
  if (size < 4) return;
  const int len = 1 + data[0] % 8;
  const auto ulen = static_cast<std::size_t>(len);
  const std::size_t count = 4096 + data[1];
  const unsigned char* material = data + 3;
  const std::size_t n = size - 3;
  // Keys cut from the input, the alphabet narrowed to make equal keys common.
  const unsigned char narrow = static_cast<unsigned char>(1 + data[2] % 16);
  std::vector<char> keys(count * ulen);
  for (std::size_t i = 0; i < keys.size(); ++i)
    keys[i] = static_cast<char>('A' + material[(i + i / (n * ulen + 1)) % n] % narrow);

  OrderBuilder b;
  KeyShape shape;
  shape.type = KeyType::Character;
  shape.length = len;
  const bool unique = (data[1] & 1) != 0;
  check(b.begin(shape, "KEY", unique, static_cast<std::uint32_t>(count)).ok(), "begin failed");
  for (std::size_t r = 0; r < count; ++r) b.add(keys.data() + r * ulen);
  Order o;
  check(b.finish(o).ok(), "finish failed");

  FastModel m;
  for (std::size_t r = 0; r < count; ++r)
    m.push_back({key64(keys.data() + r * ulen, len, len), static_cast<std::uint32_t>(r + 1)});
  std::stable_sort(m.begin(), m.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  if (unique)
    m.erase(std::unique(m.begin(), m.end(),
                        [](const auto& x, const auto& y) { return x.first == y.first; }),
            m.end());
  check_fast(o, m);

  // Seeks in the input's order (far jumps: the fence), then ascending ones
  // (the hint and its gallop), whole and as prefixes.
  std::string search(ulen, ' ');
  for (std::size_t i = 0; i + ulen <= n && i < 512 * ulen; i += ulen) {
    for (std::size_t j = 0; j < ulen; ++j)
      search[j] = static_cast<char>('A' + material[i + j] % (narrow + 1));
    check_fast_seek(o, m, search.data(), len);
    check_fast_seek(o, m, search.data(), static_cast<int>(material[i] % (ulen + 1)));
  }
  for (std::size_t i = 0; i < m.size(); i += 1 + m.size() / 97)
    check_fast_seek(o, m, o.key_at(i), len);

  // Changes of keys, the same on the order and the model.
  for (std::size_t i = 0; i + ulen + 1 <= n && i < 64 * (ulen + 1); i += ulen + 1) {
    const auto recno = static_cast<std::uint32_t>(1 + (material[i] * 131u) % (count + 2));
    for (std::size_t j = 0; j < ulen; ++j)
      search[j] = static_cast<char>('A' + material[i + 1 + j] % narrow);
    const Key64 k = key64(search.data(), len, len);
    auto old = std::find_if(m.begin(), m.end(), [&](const auto& e) { return e.second == recno; });
    if (material[i] & 0x80) {
      check(o.remove(recno).ok(), "remove failed");
      if (old != m.end()) m.erase(old);
      continue;
    }
    check(o.put(recno, search.data()).ok(), "put failed");
    if (old != m.end()) {
      if (old->first == k) continue;
      m.erase(old);
    }
    auto at = std::partition_point(m.begin(), m.end(), [&](const auto& e) { return e.first <= k; });
    if (unique && at != m.begin() && (at - 1)->first == k) continue;
    m.insert(at, {k, recno});
  }
  check_fast(o, m);
  for (std::size_t i = 0; i < m.size(); i += 1 + m.size() / 31)
    check_fast_seek(o, m, o.key_at(i), static_cast<int>(i % (ulen + 1)));

  std::vector<unsigned char> image = o.encode();
  Order back;
  check(Order::decode(image.data(), image.size(), static_cast<std::uint32_t>(count) + 2, back).ok(),
        "an encoded order does not decode");
  check_fast(back, m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  build(data, size);
  return 0;
}
