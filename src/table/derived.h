// What the table store works out once from a table's records or an order's
// keys, and keeps while the stamps it was worked out under stand.
//
// Floor 2 (table store). The set-level forms (join.h) ask every window for
// the same few things about tables that do not change: the years the
// patents carry, the class code of every classification record. Each item
// is found by the stamps it was made from (Table::stamp, Order::stamp) and
// its parameters. An item whose table or order has changed since carries a
// stamp nothing has any more: it is never found again, and it goes when the
// list is full. Nothing here is patched up as things change. Debug builds
// check the stamps' promise at every item found again: the table (held
// whole) or the order still holds the bytes the item was made from.
//
// Making an item reads the table's records in large blocks (a read error is
// raised as any read of the table raises it); the table must have no write
// pending, so that what is read is what the file holds.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "table/dbf.h"
#include "table/order.h"
#include "table/workarea.h"

namespace tavix {

// The distinct bytes that some fields hold over the records of a table:
// record r (1 .. count) is of class of_record[r]; first[c] is the first
// record of class c. `stamp` names this item (for items made from it).
struct ValueClasses {
  std::uint64_t stamp = 0;
  std::vector<std::uint32_t> of_record;  // [0] unused
  std::vector<std::uint32_t> first;
};
// More distinct values than this, and the classes are not made.
constexpr std::size_t kMaxValueClasses = 65536;
// nullopt when the fields hold more distinct values than kMaxValueClasses.
// Requires: every field index lies in 0 .. t.field_count() - 1.
std::optional<std::shared_ptr<const ValueClasses>> value_classes(Table& t,
                                                                 const std::vector<int>& fields);

// The positions of a sequence by the classes of their records: those of
// class c are at[start[c] .. start[c + 1]), ascending. The sequence is an
// order, which must hold the keys of exactly the records the classes were
// made from, or (nullptr) record order, position p holding record p + 1.
struct PositionsByClass {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> at;
};
// Requires: o is null or holds exactly the records the classes were made from.
std::shared_ptr<const PositionsByClass> positions_by_class(const Order* o,
                                                           const ValueClasses& classes);

// SUBSTR(field, 1, n) of every record (the first n bytes of a character
// field, all of it when it is shorter), as ids of the distinct texts, in the
// positions of an order: the record at position p holds texts[ids[p]]. A
// walk through the order's positions reads them in sequence. Codes of up to
// four bytes come from the column of four (made first when missing): the
// classes and subclasses of a walk come from one pass over the records.
// Ids in two bytes each while they fit (the codes of a base map are a
// few hundred), in four from the first that does not.
class IdColumn {
 public:
  void resize(std::size_t n) { narrow_.resize(n); }
  std::uint32_t operator[](std::size_t i) const { return wide_.empty() ? narrow_[i] : wide_[i]; }
  void set(std::size_t i, std::uint32_t id) {
    if (wide_.empty() && id <= 0xFFFF) {
      narrow_[i] = static_cast<std::uint16_t>(id);
      return;
    }
    if (wide_.empty()) {
      wide_.assign(narrow_.begin(), narrow_.end());
      narrow_ = {};
    }
    wide_[i] = id;
  }

 private:
  std::vector<std::uint16_t> narrow_;
  std::vector<std::uint32_t> wide_;
};

struct PrefixInOrder {
  std::vector<std::string> texts;
  // The ids by position; or, for codes cut from the codes of four (`base`),
  // the id of each of those.
  IdColumn ids;
  std::shared_ptr<const PrefixInOrder> base;
  std::vector<std::uint32_t> of_base;
  std::uint32_t id_at(std::size_t pos) const {
    return base != nullptr ? of_base[base->ids[pos]] : ids[pos];
  }
};
// Requires: `field` is a character field of the table, n >= 1, and the
// order holds the keys of exactly the table's records (o.size() == t.count()).
std::shared_ptr<const PrefixInOrder> prefix_in_order(Table& t, const Order& o, int field, int n);

// Every value of the numeric field is a whole number below 10^15 in
// magnitude (and no negative zero): equal values have equal key texts then,
// and different ones different key texts.
// Requires: `field` is a numeric field of the table.
bool whole_numbers(Table& t, int field);

// A number as a read of a numeric field gives it, as == compares it and a
// search key is made of it: an integer, or a double (core/value.h).
struct Number {
  std::int64_t i = 0;
  double d = 0;
  bool is_int = false;
};

// Numbers held eight bytes and a bit each: the integer or the double's bits
// as they are, and which of the two. Exact: what is put in comes out.
class NumberColumn {
 public:
  std::size_t size() const { return bits_.size(); }
  void resize(std::size_t n) {
    bits_.resize(n);
    ints_.resize((n + 63) / 64);
  }
  void set(std::size_t k, const Number& n) {
    bits_[k] = n.is_int ? static_cast<std::uint64_t>(n.i) : std::bit_cast<std::uint64_t>(n.d);
    const std::uint64_t bit = std::uint64_t{1} << (k % 64);
    ints_[k / 64] = n.is_int ? ints_[k / 64] | bit : ints_[k / 64] & ~bit;
  }
  Number operator[](std::size_t k) const {
    const std::uint64_t b = bits_[k];
    if ((ints_[k / 64] >> (k % 64)) & 1) return {static_cast<std::int64_t>(b), 0, true};
    return {0, std::bit_cast<double>(b), false};
  }

 private:
  std::vector<std::uint64_t> bits_;
  std::vector<std::uint64_t> ints_;  // bit k % 64 of word k / 64: number k is an integer
};

// What a read of numeric (N) field `field` gives on every record: record r
// (1 .. count) at r - 1, read in large blocks. Its width and decimals are
// the field's, for every record. The first is kept by the table's stamp,
// for what asks for the numbers again and again; the second is made afresh,
// for what asks once and keeps what it makes of them.
// Requires: `field` is a numeric (N) field of the table.
std::shared_ptr<const NumberColumn> field_numbers(Table& t, int field);
NumberColumn read_field_numbers(Table& t, int field);

// The values of the numeric (N, F) fields of every record as doubles:
// field f (0-based) of record r (1 .. count) is at(r, f); fields of other
// types hold 0 and are not numeric(f).
struct NumericMatrix {
  std::size_t fields = 0;
  std::vector<double> values;  // (r - 1) * fields + f
  std::vector<bool> numeric_field;
  double at(std::uint32_t r, std::size_t f) const { return values[(r - 1) * fields + f]; }
  bool numeric(std::size_t f) const { return numeric_field[f]; }
};
// Requires: nothing.
std::shared_ptr<const NumericMatrix> numeric_matrix(Table& t);

// What an operation works out from two orders' keys and their tables'
// records (the relation's join, join.cpp): found again while the four
// stamps stand, with the same `params`; `make` makes it otherwise, and it
// is kept. Debug builds check, at every item found again, that the first
// order still holds the entries it was made from.
// Requires: each order holds the keys of its table's records.
std::shared_ptr<const void> made_from_orders(
    const Order& first, const Table& first_table, const Order& second, const Table& second_table,
    std::vector<int> params, const std::function<std::shared_ptr<const void>()>& make);

// Forgets every item (at the end of the run).
// Requires: nothing.
void forget_derived();

}  // namespace tavix
