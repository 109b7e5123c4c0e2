// Columns of a table gathered for the set-level forms: a character field's
// leading bytes in the positions of an order, a numeric field's values at
// chosen records, and the numeric fields of every record as rows.
//
// Floor 2 (table store), over what is worked out once per table and kept
// by its stamp (derived.h). Each gives what the statements' reads would
// give, without moving the area; each is nullopt where it cannot (a field
// of another type, a write pending, a table that does not fit in memory),
// and the statements run.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/symbol.h"
#include "core/value.h"
#include "table/derived.h"
#include "table/workarea.h"

namespace tavix {

// SUBSTR(field, 1, n) of every record, as ids of the distinct texts, in the
// positions of the area's controlling order (gathered once while the order
// and the records stand: derived.h). It stands while the order and the
// records do.
class CodesInOrder {
 public:
  // The id of the text at position `pos` of the order. Inlined, as the
  // walk asks it for every classification record.
  // Requires: pos < the order's size.
  std::uint32_t id_at(std::size_t pos) const { return codes_->id_at(pos); }
  // The number of distinct texts (every id is below it).
  std::size_t texts() const { return codes_->texts.size(); }
  // The text of an id.
  // Requires: the id was given by id_at().
  std::string_view text(std::uint32_t id) const {
    assert(id < codes_->texts.size());
    return codes_->texts[id];
  }

 private:
  friend std::optional<CodesInOrder> prefix_codes_in_order(WorkArea&, Symbol, int);
  explicit CodesInOrder(std::shared_ptr<const PrefixInOrder> codes) : codes_(std::move(codes)) {}
  std::shared_ptr<const PrefixInOrder> codes_;
};

// The codes of a character (C) field of the area's table in its controlling
// order's positions; nullopt without such a field and order, or with a
// write pending.
// Requires: n >= 1.
std::optional<CodesInOrder> prefix_codes_in_order(WorkArea& a, Symbol field, int n);

// The values a read of numeric (N) field `field` gives at each of
// `records`, in their order; nullopt without such a field, or when the
// table cannot be held whole (held.h).
// Requires: every record lies in 1 .. LASTREC().
std::optional<std::vector<Value>> numeric_values_at(WorkArea& a, Symbol field,
                                                    const std::vector<std::uint32_t>& records);

// The numeric fields of every record of a table, as doubles: what a read
// of the field gives on record `row`, and on the phantom record (any row
// that is no record) the blank number 0. They stand while the records do.
class NumericRows {
 public:
  // The fields of record `row` as doubles, by field index: row(r)[f]. Any
  // row that is no record gives the phantom's, all 0.
  // Requires: f names a numeric field (numeric_field_named_at).
  const double* row(std::int64_t row) const {
    return row >= 1 && row <= count_ ? &matrix_->values[std::size_t(row - 1) * matrix_->fields]
                                     : zeros_.data();
  }
  // What a read of the field gives on the phantom record, with the
  // decimals of every value the field holds.
  // Requires: as row().
  Value blank_value(int field) const;
  // The field that &FIELDNAME(n) reads, as the macro trims and resolves
  // the name, when it is a numeric (N) field of the table; nullopt when the
  // name is empty (the macro raises), or names a variable or a field of
  // another type.
  std::optional<int> numeric_field_named_at(std::int64_t n) const;

 private:
  friend std::optional<NumericRows> numeric_rows(WorkArea& a);
  NumericRows(std::shared_ptr<const NumericMatrix> matrix, const Table& t)
      : matrix_(std::move(matrix)), table_(&t), count_(t.count()), zeros_(matrix_->fields) {}
  std::shared_ptr<const NumericMatrix> matrix_;
  const Table* table_;
  std::uint32_t count_;
  std::vector<double> zeros_;
};

// The rows of the area's table; nullopt without a table, or with a write
// pending.
// Requires: nothing.
std::optional<NumericRows> numeric_rows(WorkArea& a);

}  // namespace tavix
