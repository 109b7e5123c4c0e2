// What the table store works out once and keeps by stamp.
#include "table/derived.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/numtext.h"
#include "core/poll.h"
#include "table/textids.h"

namespace tavix {
namespace {

// The kind is part of an item's key: Whole and Numbers are both looked up with the table's stamp,
// 0 and the one field index, and only the kind keeps them apart. It also tells which type the
// untyped value may be cast back to, so two value types must not share a kind.
enum class Kind { ValueClasses, Positions, InOrder, Whole, Numbers, Matrix, OrderPair };

// An item is found by kind, stamp, other and params together. The table id takes no part in the
// search; keep() uses it to drop what a table's earlier stamps left behind.
struct Item {
  Kind kind;
  std::uint64_t stamp;  // the table's or the order's
  std::uint64_t table;  // the id of the table made from (0: an order)
  std::uint64_t other;  // the classes' stamp, for positions
  // Compared element by element, so the order counts: the classes of fields {1, 2} and of {2, 1}
  // are two items.
  std::vector<int> params;
  // Shared ownership: a caller that still holds the value keeps it alive after the item has left
  // the list.
  std::shared_ptr<const void> value;
  std::uint64_t made_from = 0;  // debug builds: what it was made from (below)
};

// The invariant every item rests on, checked in debug builds: a table (or
// order) with the stamp an item was made under still holds the bytes it
// was made from. What they were made from, as one number: the records of a
// table held whole, or an order's entries, up to kCheckedRecords of them
// (0: not checked).
#ifndef NDEBUG
constexpr std::uint32_t kCheckedRecords = 100'000;

// Folds n bytes into h, one xor and one multiplication each, so the order of the bytes counts.
// Passing the result back in as h chains several pieces into one number.
std::uint64_t mix(std::uint64_t h, const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ULL;
  return h;
}
#endif

std::uint64_t made_from([[maybe_unused]] const Table* t, [[maybe_unused]] const Order* o) {
#ifndef NDEBUG
  std::uint64_t h = 0xCBF29CE484222325ULL;
  if (t != nullptr) {
    // Only records already held in memory are hashed, so the check itself never reads the file.
    if (!t->cached_whole() || t->count() > kCheckedRecords) return 0;
    for (std::uint32_t r = 1; r <= t->count(); ++r)
      h = mix(h, t->held_record(r), t->record_length());
    // The lowest bit is forced on because 0 is taken to mean "not checked"; a real hash must never
    // come out as 0.
    return h | 1;
  }
  if (o != nullptr) {
    if (o->size() > kCheckedRecords) return 0;
    for (std::size_t pos = 0; pos < o->size(); ++pos) {
      // The record number is hashed along with the key, so two entries with equal keys that trade
      // places change the result.
      const std::uint32_t r = o->recno_at(pos);
      h = mix(h, reinterpret_cast<const unsigned char*>(o->key_at(pos)),
              static_cast<std::size_t>(o->shape().length));
      h = mix(h, reinterpret_cast<const unsigned char*>(&r), sizeof r);
    }
    return h | 1;
  }
#endif
  return 0;
}

// The most recently used items last; a few are enough: each set-level form
// asks for two or three.
constexpr std::size_t kItems = 12;

// The one list behind find() and keep(), built at first use and kept until the program ends.
std::vector<Item>& items() {
  static std::vector<Item> list;
  return list;
}

// Returns the value kept under exactly this key, or nullptr. A hit moves to the end of the list,
// which leaves the least recently used item at the front, where keep() evicts. The table or order
// passed in serves only the debug check.
std::shared_ptr<const void> find(Kind kind, std::uint64_t stamp, std::uint64_t other,
                                 const std::vector<int>& params, [[maybe_unused]] const Table* t,
                                 [[maybe_unused]] const Order* o) {
  auto& list = items();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->kind == kind && it->stamp == stamp && it->other == other && it->params == params) {
#ifndef NDEBUG
      const std::uint64_t now = made_from(t, o);
      // A 0 on either side means that one of the two hashes was not taken, for instance because
      // the table is no longer held whole, so there is nothing to compare.
      assert(it->made_from == 0 || now == 0 || it->made_from == now);
#endif
      // The item is moved out before the erase, which would destroy it and invalidate the
      // iterator.
      Item item = std::move(*it);
      list.erase(it);
      list.push_back(std::move(item));
      return list.back().value;
    }
  }
  return nullptr;
}

// Adds an item without looking for one under the same key, so callers must have tried find()
// first. With an order instead of a table nothing is dropped by stamp; such items leave only when
// they reach the front of a full list.
void keep(Kind kind, std::uint64_t stamp, std::uint64_t other, std::vector<int> params,
          std::shared_ptr<const void> value, const Table* t, const Order* o) {
  auto& list = items();
  // A table's stamp only moves on: what was made from the records it held
  // under another stamp is found no more, and goes now (the year classes of
  // a table whose years were just filled in are as large as the table).
  if (t != nullptr)
    list.erase(
        std::remove_if(list.begin(), list.end(),
                       [&](const Item& i) { return i.table == t->id() && i.stamp != stamp; }),
        list.end());
  // Runs after the stale items are gone, so a live item is evicted only when the list is still
  // full without them.
  if (list.size() >= kItems) list.erase(list.begin());
  list.push_back(Item{kind, stamp, t != nullptr ? t->id() : 0, other, std::move(params),
                      std::move(value), made_from(t, o)});
}

}  // namespace

// Joins the bytes of the given fields into one text per record and numbers the distinct texts in
// the order they first appear. With the years 1999, 1999, 2001 in records 1 to 3, of_record is {0,
// 0, 0, 1}, its first entry unused, and first is {1, 3}.
std::optional<std::shared_ptr<const ValueClasses>> value_classes(Table& t,
                                                                 const std::vector<int>& fields) {
  for ([[maybe_unused]] int i : fields) assert(i >= 0 && i < t.field_count());
  if (auto v = find(Kind::ValueClasses, t.stamp(), 0, fields, &t, nullptr))
    return std::static_pointer_cast<const ValueClasses>(v);
  auto classes = std::make_shared<ValueClasses>();
  // The classes get a stamp of their own, which positions_by_class uses as part of its key;
  // sharing the table's stamp would mix up classes made from different fields of one table.
  classes->stamp = next_stamp();
  classes->of_record.assign(std::size_t{t.count()} + 1, 0);
  std::size_t width = 0;
  for (int i : fields)
    width += static_cast<std::size_t>(t.fields()[static_cast<std::size_t>(i)].length);
  std::vector<unsigned char> bytes(width);
  std::vector<unsigned char> last(width);
  TextIds ids;
  // The callback has no way to end the scan, so once this is set the remaining records are passed
  // over. The nullopt that follows is not kept: asking again scans again.
  bool too_many = false;
  std::uint32_t last_class = 0;
  t.scan([&](std::uint32_t r, const unsigned char* rec) {
    poll_tick();
    if (too_many) return;
    unsigned char* out = bytes.data();
    for (int i : fields) {
      const Field& f = t.fields()[static_cast<std::size_t>(i)];
      std::memcpy(out, rec + f.offset, static_cast<std::size_t>(f.length));
      out += f.length;
    }
    // Records in the order they were filed share their dates and years with
    // the one before: its class, without a look-up.
    if (r > 1 && (width == 0 || std::memcmp(bytes.data(), last.data(), width) == 0)) {
      classes->of_record[r] = last_class;
      return;
    }
    // After the swap `last` holds this record's bytes and `bytes` is free to be overwritten by the
    // next, with no copy made.
    std::swap(bytes, last);
    bool fresh = false;
    const std::uint32_t c = ids.id(last.data(), width, fresh);
    last_class = c;
    if (fresh) {
      // Tested after the new text was numbered, so exactly 65536 distinct values still pass and
      // the next one gives up.
      if (ids.count() > kMaxValueClasses) {
        too_many = true;
        return;
      }
      classes->first.push_back(r);
    }
    classes->of_record[r] = c;
  });
  if (too_many) return std::nullopt;
  std::shared_ptr<const ValueClasses> made = std::move(classes);
  keep(Kind::ValueClasses, t.stamp(), 0, fields, made, &t, nullptr);
  return made;
}

// A counting sort of the positions by class: count, sum up, place. For records 1 to 4 of classes
// 0, 1, 0, 1 in record order, start becomes {0, 2, 4} and at {0, 2, 1, 3}.
std::shared_ptr<const PositionsByClass> positions_by_class(const Order* o,
                                                           const ValueClasses& classes) {
  assert(o == nullptr || o->size() + 1 == classes.of_record.size());
  // Record order has no stamp, so 0 stands in. The classes' own stamp still ties the item to the
  // records they were made from.
  const std::uint64_t sequence = o != nullptr ? o->stamp() : 0;
  if (auto v = find(Kind::Positions, sequence, classes.stamp, {}, nullptr, o))
    return std::static_pointer_cast<const PositionsByClass>(v);
  auto p = std::make_shared<PositionsByClass>();
  const std::size_t n = classes.first.size();
  const std::size_t size = o != nullptr ? o->size() : classes.of_record.size() - 1;
  auto record_at = [&](std::size_t pos) {
    return o != nullptr ? o->recno_at(pos) : static_cast<std::uint32_t>(pos + 1);
  };
  p->start.assign(n + 1, 0);
  for (std::size_t pos = 0; pos < size; ++pos) {
    // Each class is counted one place to the right, so that the running sum below turns the counts
    // into starting offsets in place, with the total at the end.
    ++p->start[classes.of_record[record_at(pos)] + 1];
    poll_tick();
  }
  for (std::size_t c = 0; c < n; ++c) p->start[c + 1] += p->start[c];
  p->at.resize(size);
  // The next free place of each class. It is a copy, because start must come out unchanged; its
  // last entry is the end of the whole list and belongs to no class.
  std::vector<std::uint32_t> next(p->start.begin(), p->start.end() - 1);
  // Walking the positions upwards is what makes those within a class ascending.
  for (std::size_t pos = 0; pos < size; ++pos) {
    p->at[next[classes.of_record[record_at(pos)]]++] = static_cast<std::uint32_t>(pos);
    poll_tick();
  }
  std::shared_ptr<const PositionsByClass> made = std::move(p);
  keep(Kind::Positions, sequence, classes.stamp, {}, made, nullptr, o);
  return made;
}

namespace {

// Ids for texts of up to seven bytes, held as one word with their length:
// the class codes a prefix column numbers. A few hundred distinct codes
// over millions of records: the table of slots stays in the first-level
// cache, and a slot is compared as one word.
class ShortTextIds {
 public:
  // Seven, because the eighth byte of the word holds the length.
  static constexpr std::size_t kMaxBytes = 7;
  // Requires: n <= kMaxBytes.
  std::uint32_t id(const unsigned char* p, std::size_t n, bool& fresh) {
    assert(n <= kMaxBytes);
    // "AB" becomes 0x0200000000004241: length 2 on top, the first byte lowest. The length keeps a
    // text apart from the same text followed by zero bytes.
    std::uint64_t w = std::uint64_t{n} << 56;
    for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t{p[i]} << (8 * i);
    fresh = false;
    std::size_t s = slot_of(w);
    // Linear probing. A slot is free by its id, not its word, since the empty text has the word 0
    // too. The search ends because grow() keeps at least half the slots free.
    for (; slots_[s].id != 0; s = (s + 1) & (slots_.size() - 1))
      if (slots_[s].word == w) return slots_[s].id - 1;
    const auto id = count_++;
    slots_[s] = {w, id + 1};
    fresh = true;
    if (std::size_t{count_} * 2 > slots_.size()) grow();
    return id;
  }

 private:
  struct Slot {
    std::uint64_t word = 0;
    std::uint32_t id = 0;  // + 1; 0: free
  };
  std::size_t slot_of(std::uint64_t w) const {
    // The lowest bits of a product depend on the first bytes of the text alone, so the slot is
    // taken from bit 40 upwards. The mask works only while the number of slots is a power of two.
    return static_cast<std::size_t>((w * 0x9E3779B97F4A7C15ULL) >> 40) & (slots_.size() - 1);
  }
  // Doubles the slots and places every entry afresh, since the mask has changed. Ids stay as they
  // were handed out, and no words are compared because the entries are distinct already.
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    for (const Slot& o : old) {
      if (o.id == 0) continue;
      std::size_t s = slot_of(o.word);
      while (slots_[s].id != 0) s = (s + 1) & (slots_.size() - 1);
      slots_[s] = o;
    }
  }
  // Must start as a power of two; grow() only doubles it.
  std::vector<Slot> slots_ = std::vector<Slot>(1024);
  std::uint32_t count_ = 0;
};

// The prefix texts of every record, numbered: record r holds
// texts[of_record[r]] (of_record[0] unused).
void prefix_column(Table& t, const Field& f, std::size_t length, IdColumn& of_record,
                   std::vector<std::string>& texts) {
  of_record.resize(std::size_t{t.count()} + 1);
  // One body for both numbering classes, chosen by the length below. It relies on fresh ids coming
  // as 0, 1, 2 and so on, because each new text is simply appended and must land at texts[id].
  auto number = [&](auto& ids) {
    t.scan([&](std::uint32_t r, const unsigned char* rec) {
      poll_tick();
      bool fresh = false;
      const unsigned char* p = rec + f.offset;
      const std::uint32_t id = ids.id(p, length, fresh);
      if (fresh) texts.emplace_back(reinterpret_cast<const char*>(p), length);
      of_record.set(r, id);
    });
  };
  if (length <= ShortTextIds::kMaxBytes) {
    ShortTextIds ids;
    number(ids);
  } else {
    TextIds ids;
    number(ids);
  }
}

}  // namespace

std::shared_ptr<const PrefixInOrder> prefix_in_order(Table& t, const Order& o, int field, int n) {
  assert(field >= 0 && field < t.field_count() && n >= 1 && o.size() == t.count());
  // The n asked for goes into the key, not the length it is cut to: on a field of 5 bytes, n = 8
  // and n = 9 give two items with equal contents.
  const std::vector<int> params{field, n};
  if (auto v = find(Kind::InOrder, o.stamp(), t.stamp(), params, nullptr, &o))
    return std::static_pointer_cast<const PrefixInOrder>(v);
  const Field& f = t.fields()[static_cast<std::size_t>(field)];
  const std::size_t length =
      std::min(static_cast<std::size_t>(n), static_cast<std::size_t>(f.length));
  constexpr std::size_t kBase = 4;
  auto in_order = std::make_shared<PrefixInOrder>();
  if (length < kBase && static_cast<std::size_t>(f.length) >= kBase) {
    // The first bytes of the codes of four: each of their ids stands for
    // one of these.
    in_order->base = prefix_in_order(t, o, field, static_cast<int>(kBase));
    const std::vector<std::string>& longer = in_order->base->texts;
    in_order->of_base.resize(longer.size());
    ShortTextIds ids;
    // Only the distinct longer codes are visited, not the records. Cutting {"A01B", "A01C",
    // "B60K"} to 3 bytes gives the texts {"A01", "B60"} and of_base {0, 0, 1}. The ids column
    // stays empty; id_at goes through the base.
    for (std::size_t b = 0; b < longer.size(); ++b) {
      bool fresh = false;
      const auto* p = reinterpret_cast<const unsigned char*>(longer[b].data());
      in_order->of_base[b] = ids.id(p, length, fresh);
      if (fresh) in_order->texts.emplace_back(longer[b].substr(0, length));
    }
  } else {
    IdColumn of_record;
    prefix_column(t, f, length, of_record, in_order->texts);
    in_order->ids.resize(o.size());
    // The ids were numbered in record order; this lays them out in the order's sequence.
    for (std::size_t pos = 0; pos < o.size(); ++pos) {
      in_order->ids.set(pos, of_record[o.recno_at(pos)]);
      poll_tick();
    }
  }
  std::shared_ptr<const PrefixInOrder> made = std::move(in_order);
  keep(Kind::InOrder, o.stamp(), t.stamp(), params, made, nullptr, &o);
  return made;
}

// The answer is kept whether it is true or false. A table without records gives true.
bool whole_numbers(Table& t, int field) {
  assert(field >= 0 && field < t.field_count() &&
         t.fields()[static_cast<std::size_t>(field)].type == 'N');
  const std::vector<int> params{field};
  if (auto v = find(Kind::Whole, t.stamp(), 0, params, &t, nullptr))
    return *static_cast<const bool*>(v.get());
  const Field& f = t.fields()[static_cast<std::size_t>(field)];
  bool whole = true;
  Value v;
  t.scan([&](std::uint32_t, const unsigned char* rec) {
    poll_tick();
    // One value that fails settles the answer; the rest of the scan only runs out.
    if (!whole) return;
    numeric_field_value_into(reinterpret_cast<const char*>(rec + f.offset), f.length, f.decimals,
                             v);
    if (v.is_int()) {
      whole = v.int_value() > -1'000'000'000'000'000 && v.int_value() < 1'000'000'000'000'000;
    } else {
      const double d = v.real_value();
      // NaN fails the first test and infinity the second. Negative zero passes both, since it
      // compares equal to 0, so its sign is tested separately.
      whole = std::floor(d) == d && std::fabs(d) < 1e15 && !(d == 0 && std::signbit(d));
    }
  });
  keep(Kind::Whole, t.stamp(), 0, params, std::make_shared<const bool>(whole), &t, nullptr);
  return whole;
}

NumberColumn read_field_numbers(Table& t, int field) {
  assert(field >= 0 && field < t.field_count() &&
         t.fields()[static_cast<std::size_t>(field)].type == 'N');
  const Field& f = t.fields()[static_cast<std::size_t>(field)];
  NumberColumn numbers;
  numbers.resize(t.count());
  Value v;
  t.scan([&](std::uint32_t r, const unsigned char* rec) {
    poll_tick();
    numeric_field_value_into(reinterpret_cast<const char*>(rec + f.offset), f.length, f.decimals,
                             v);
    numbers.set(r - 1,
                v.is_int() ? Number{v.int_value(), 0, true} : Number{0, v.real_value(), false});
  });
  return numbers;
}

std::shared_ptr<const NumberColumn> field_numbers(Table& t, int field) {
  const std::vector<int> params{field};
  if (auto v = find(Kind::Numbers, t.stamp(), 0, params, &t, nullptr))
    return std::static_pointer_cast<const NumberColumn>(v);
  // Made through read_field_numbers, so the kept and the fresh column hold the same numbers.
  auto made = std::make_shared<const NumberColumn>(read_field_numbers(t, field));
  keep(Kind::Numbers, t.stamp(), 0, params, made, &t, nullptr);
  return made;
}

std::shared_ptr<const NumericMatrix> numeric_matrix(Table& t) {
  if (auto v = find(Kind::Matrix, t.stamp(), 0, {}, &t, nullptr))
    return std::static_pointer_cast<const NumericMatrix>(v);
  auto m = std::make_shared<NumericMatrix>();
  const std::vector<Field>& fields = t.fields();
  m->fields = fields.size();
  m->numeric_field.resize(fields.size());
  for (std::size_t f = 0; f < fields.size(); ++f)
    m->numeric_field[f] = fields[f].type == 'N' || fields[f].type == 'F';
  // Filled with zeros first, so the non-numeric fields skipped below already hold their 0.
  m->values.assign(std::size_t{t.count()} * fields.size(), 0.0);
  Value v;
  t.scan([&](std::uint32_t r, const unsigned char* rec) {
    poll_tick();
    double* row = m->values.data() + std::size_t{r - 1} * fields.size();
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (!m->numeric_field[f]) continue;
      numeric_field_value_into(reinterpret_cast<const char*>(rec + fields[f].offset),
                               fields[f].length, fields[f].decimals, v);
      row[f] = v.number();
    }
  });
  std::shared_ptr<const NumericMatrix> made = std::move(m);
  keep(Kind::Matrix, t.stamp(), 0, {}, made, &t, nullptr);
  return made;
}

std::shared_ptr<const void> made_from_orders(
    const Order& first, const Table& first_table, const Order& second, const Table& second_table,
    std::vector<int> params, const std::function<std::shared_ptr<const void>()>& make) {
  // The tables' stamps go with the parameters, as four halves.
  for (const std::uint64_t s : {first_table.stamp(), second_table.stamp()}) {
    params.push_back(static_cast<int>(static_cast<std::uint32_t>(s)));
    params.push_back(static_cast<int>(static_cast<std::uint32_t>(s >> 32)));
  }
  if (auto v = find(Kind::OrderPair, first.stamp(), second.stamp(), params, nullptr, &first))
    return v;
  // Runs before keep(), so it may itself use the list. A null result is handed on but not kept,
  // and the next call makes it again.
  std::shared_ptr<const void> made = make();
  if (made != nullptr)
    keep(Kind::OrderPair, first.stamp(), second.stamp(), std::move(params), made, nullptr, &first);
  return made;
}

// Drops the list's references only; values that callers still hold stay valid.
void forget_derived() {
  items().clear();
}

}  // namespace tavix
