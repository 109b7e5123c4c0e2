// libFuzzer target: index orders (table store, floor 2) reopened from
// arbitrary file bytes (order_build_fuzz.cpp fuzzes building them).
//
// The input is an index file image. It is tried twice: as it is
// (the checksums reject almost every damaged file early) and with its
// checksums recomputed, so that the checks behind them (shape, key text,
// count against size, record numbers, key order) see arbitrary bytes too.
// The record count of the table is what the image's count says (within
// reason), moved by a byte of the input, so that valid images are reached
// and "more keys than records" is too. Each image is decoded in memory and
// opened from a file through the file layer: both must agree. What they
// accept is then used and checked against a plain model (a vector of the
// entries): every stored key is sought whole and as a prefix, and the seek
// must land on the first key not below it; stepping forwards and backwards
// through the positions meets every record once, in key order; a change of
// keys (put, remove) lands where the model says; the order written back and
// reopened holds the same entries.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "scratch.h"
#include "table/order.h"
#include "table/order_file.h"
#include "text/endian.h"

using namespace tavix;

namespace {

[[noreturn]] void fail(const char* what) {
  fuzzing::fail("order_fuzz", what);
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

struct Entry {
  std::string key;
  std::uint32_t recno;
};
using Model = std::vector<Entry>;

Model model_of(const Order& o) {
  Model m;
  const auto len = static_cast<std::size_t>(o.key_length());
  for (std::size_t i = 0; i < o.size(); ++i)
    m.push_back({std::string(o.key_at(i), len), o.recno_at(i)});
  return m;
}

bool below(const std::string& key, const std::string& search, std::size_t compared) {
  return std::memcmp(key.data(), search.data(), compared) < 0;
}

// A seek against the model: the first key not below the search key over the
// compared length, and whether it begins with it.
void check_seek(const Order& o, const Model& m, const std::string& search, int compared) {
  const auto c = static_cast<std::size_t>(std::clamp(compared, 0, o.key_length()));
  Order::SeekResult r = o.seek(search.data(), compared);
  auto it = std::partition_point(m.begin(), m.end(),
                                 [&](const Entry& e) { return below(e.key, search, c); });
  const auto want = static_cast<std::size_t>(it - m.begin());
  check(r.pos == want, "seek did not land on the first key not below the search key");
  bool found = want < m.size() && std::memcmp(m[want].key.data(), search.data(), c) == 0;
  check(r.found == found, "seek's found flag wrong");
  check(o.matches(r.pos, search.data(), compared) == found, "matches() disagrees with seek");
}

// Stepping through the positions: every record once, keys in order, and the
// position of each record is where it stands.
void check_walk(const Order& o, const Model& m) {
  check(o.size() == m.size(), "order and model differ in size");
  for (std::size_t i = 0; i < m.size(); ++i) {
    check(std::memcmp(o.key_at(i), m[i].key.data(), m[i].key.size()) == 0 &&
              o.recno_at(i) == m[i].recno,
          "order and model differ");
    check(o.position_of(m[i].recno) == i, "position_of() is not where the record stands");
    if (i > 0)
      check(std::memcmp(o.key_at(i - 1), o.key_at(i), m[i].key.size()) <= 0, "keys out of order");
  }
  for (std::size_t i = m.size(); i-- > 0;)
    check(o.position_of(o.recno_at(i)) == i, "walking backwards meets another record");
}

// The model's put: the old key out, the new one after the keys equal to it
// (a unique order takes it only when no equal key is held).
void model_put(Model& m, std::uint32_t recno, const std::string& key, bool unique) {
  auto old = std::find_if(m.begin(), m.end(), [&](const Entry& e) { return e.recno == recno; });
  if (old != m.end()) {
    if (old->key == key) return;
    m.erase(old);
  }
  auto at = std::partition_point(m.begin(), m.end(), [&](const Entry& e) { return e.key <= key; });
  if (unique && at != m.begin() && (at - 1)->key == key) return;
  m.insert(at, {key, recno});
}

void model_remove(Model& m, std::uint32_t recno) {
  auto old = std::find_if(m.begin(), m.end(), [&](const Entry& e) { return e.recno == recno; });
  if (old != m.end()) m.erase(old);
}

// Seeks for stored keys and for keys made of input bytes, whole and as
// prefixes, in the order given.
void seek_all(const Order& o, const Model& m, const unsigned char* steer, std::size_t n,
              std::size_t limit) {
  const auto len = static_cast<std::size_t>(o.key_length());
  for (std::size_t i = 0; i < m.size() && i < limit; ++i) {
    const Entry& e = m[(i * 7919) % m.size()];
    check_seek(o, m, e.key, static_cast<int>(len));
    check_seek(o, m, e.key, static_cast<int>(i % (len + 1)));
  }
  for (std::size_t i = 0; i + len <= n && i < limit; i += len) {
    std::string key(reinterpret_cast<const char*>(steer + i), len);
    check_seek(o, m, key, static_cast<int>(len));
    check_seek(o, m, key, static_cast<int>(steer[i] % (len + 1)));
  }
}

// Changes of keys, the same on the order and the model.
void change(Order& o, Model& m, std::uint32_t lastrec, const unsigned char* steer, std::size_t n) {
  const auto len = static_cast<std::size_t>(o.key_length());
  for (std::size_t i = 0; i + len + 1 <= n && i < 64 * (len + 1); i += len + 1) {
    std::uint32_t recno = 1 + steer[i] % (lastrec + 2);
    std::string key(reinterpret_cast<const char*>(steer + i + 1), len);
    if (steer[i] & 0x80) {
      check(o.remove(recno).ok(), "remove failed");
      model_remove(m, recno);
    } else {
      check(o.put(recno, key.data()).ok(), "put failed");
      model_put(m, recno, key, o.unique());
    }
  }
  check_walk(o, m);
}

void reopen(const unsigned char* data, std::size_t size) {
  const std::string path = fuzzing::scratch_dir() + "/o.ntx";
  for (bool reseal : {false, true}) {
    std::vector<unsigned char> image(data, data + size);
    if (reseal) reseal_order_image(image.data(), image.size());
    std::uint32_t lastrec = 16;
    if (image.size() >= 36) {
      lastrec = std::min<std::uint32_t>(get_le32(image.data() + 32), 1u << 16);
      if (image.size() > 64) lastrec += image[64] % 3;
    }
    Order mem;
    OrderStatus a = Order::decode(image.data(), image.size(), lastrec, mem);
    fuzzing::put_file(path, image.data(), image.size());
    Order file;
    OrderStatus b = Order::open(path, lastrec, file);
    check(a.code == b.code && a.message == b.message, "decode and open disagree");
    if (!a.ok()) continue;
    check(file.path() == path && mem.path().empty(), "order without or with a file");
    check(file.key_text() == mem.key_text() && file.key_length() == mem.key_length() &&
              file.key_type() == mem.key_type() && file.decimals() == mem.decimals() &&
              file.unique() == mem.unique(),
          "decode and open give other shapes");

    Model m = model_of(mem);
    check_walk(file, m);
    std::size_t tail = std::min<std::size_t>(size, 256);
    seek_all(file, m, data + size - tail, tail, 256);
    change(file, m, lastrec, data + size - tail, tail);
    check(file.close().ok(), "writing the order back failed");

    Order again;
    OrderStatus c = Order::open(path, lastrec + 2, again);
    check(c.ok(), "an order written back does not open again");
    check_walk(again, m);
    check(again.close().ok(), "closing the reopened order failed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reopen(data, size);
  return 0;
}
