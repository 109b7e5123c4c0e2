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
// reopened holds the same entries. Last, the order becomes the controlling
// order of a work area on a table made for its key (see area_stage): the
// area's movement and seeks must follow the order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/endian.h"
#include "core/error.h"
#include "scratch.h"
#include "table/indexing.h"
#include "table/keys.h"
#include "table/order.h"
#include "table/order_file.h"
#include "table/tablestore.h"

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

// The error handler while a work area uses the order: every error there is
// a finding (the table and the index file are sound), so it ends the "run".
Value no_errors(Error&) {
  throw RunEnd{1};
}

// The order, accepted, becomes the controlling order of a work area: a table
// is made with one field named by the key text, of the key's type, and as
// many (blank) records as the order was checked against. Walking the area
// must visit the order's records in its key order, with the flags of the
// movement rules, and a seek must land where the order's own seek lands.
// Then a record is appended (its key taken in by the order), and the index
// file written back at the close must reopen with it.
void area_stage(const std::vector<unsigned char>& image, std::uint32_t lastrec,
                const unsigned char* steer, std::size_t n) {
  Order o;
  if (!Order::decode(image.data(), image.size(), lastrec, o).ok()) fail("accepted once only");
  const KeyShape shape = o.shape();
  FieldDefs defs;
  const char* type = "C";
  int len = shape.length;
  int dec = 0;
  switch (shape.type) {
    case KeyType::Numeric:
      if (len > 255) return;  // no numeric field is as wide
      type = "N";
      dec = shape.decimals;
      break;
    case KeyType::Date:
      type = "D";
      break;
    case KeyType::Logical:
      type = "L";
      break;
    default:
      break;
  }
  defs.push_back(
      {Value::chr(o.key_text()), Value::chr(type), Value::integer(len), Value::integer(dec)});
  const std::string dir = fuzzing::scratch_dir();
  const std::string index = dir + "/a.ntx";
  fuzzing::put_file(index, image.data(), image.size());
  set_error_handler(&no_errors);
  try {
    dbselectarea(1);
    check(dbcreate(dir + "/t", defs, true), "the table could not be made");
    for (std::uint32_t r = 0; r < lastrec; ++r) dbappend();
    check(ordlistadd(index), "the work area did not take the order");

    const std::size_t size = o.size();
    const auto last = static_cast<std::int64_t>(lastrec) + 1;
    auto on = [&](std::int64_t rec, bool eof_, bool bof_, const char* what) {
      check(recno() == rec && eof() == eof_ && bof() == bof_, what);
    };
    // Top and forwards to the phantom.
    dbgotop();
    if (size == 0) {
      on(last, true, true, "top of an empty order is not the phantom");
    } else {
      for (std::size_t i = 0; i < size; ++i) {
        on(o.recno_at(i), false, false, "walking forwards left the key order");
        dbskip(1);
      }
      on(last, true, false, "past the last key is not the phantom");
      // Backwards from the phantom to the first key, and one step before it.
      for (std::size_t i = size; i-- > 0;) {
        dbskip(-1);
        on(o.recno_at(i), false, false, "walking backwards left the key order");
      }
      dbskip(-1);
      on(o.recno_at(0), false, true, "before the first key is not the first with BOF");
      dbgobottom();
      on(o.recno_at(size - 1), false, false, "bottom is not the last key");
    }

    // Seeks: the stored keys (and their prefixes) and values made of input
    // bytes, against the order's own seek.
    std::vector<Value> values;
    for (std::size_t i = 0; i < size && i < 32; ++i) {
      std::string key(o.key_at(i), static_cast<std::size_t>(shape.length));
      if (shape.type == KeyType::Character) {
        values.push_back(Value::chr(key));
        values.push_back(Value::chr(key.substr(0, i % key.size())));
      }
    }
    for (std::size_t i = 0; i + 4 <= n && i < 64; i += 4) {
      std::int32_t x = static_cast<std::int32_t>(get_le32(steer + i));
      switch (shape.type) {
        case KeyType::Character:
          values.push_back(Value::chr(std::string(reinterpret_cast<const char*>(steer + i), 4)));
          break;
        case KeyType::Numeric:
          values.push_back(Value::integer(x % 100000));
          values.push_back(Value::real(x / 1000.0, 12, 3));
          break;
        case KeyType::Date:
          values.push_back(Value::date(2451545 + x % 40000));
          break;
        case KeyType::Logical:
          values.push_back(Value::logical((x & 1) != 0));
          break;
      }
    }
    for (const Value& v : values) {
      char search[kMaxKeyLength];
      int compared = make_search_key(v, shape, search);
      check(compared >= 0, "a value of the key type gives no search key");
      Order::SeekResult r = o.seek(search, compared);
      bool got = dbseek(v);
      check(got == r.found && found() == r.found, "seek found otherwise than the order");
      if (r.found)
        on(o.recno_at(r.pos), false, false, "seek is not on the key's record");
      else
        on(last, true, lastrec == 0, "a failed seek is not on the phantom");
    }

    // An appended record's key is taken in and reaches the file at the close.
    dbappend();
    dbgotop();
    dbcloseall();
  } catch (const RunEnd&) {
    fail("an error in a work area on a sound table and index");
  }
  set_error_handler(nullptr);
  Order back;
  check(Order::open(index, lastrec + 1, back).ok(), "the index file written back does not open");
  if (o.unique()) {
    check(back.size() == o.size() || back.size() == o.size() + 1, "the index file lost keys");
  } else {
    check(back.size() == o.size() + 1 && back.position_of(lastrec + 1) != Order::npos,
          "the appended record's key is not in the index file");
  }
  back.close();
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

    area_stage(image, lastrec, data + size - tail, tail);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reopen(data, size);
  return 0;
}
