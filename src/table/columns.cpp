// Columns of a table gathered for the set-level forms.
#include "table/columns.h"

#include <cassert>

#include "table/field.h"
#include "table/held.h"
#include "table/orderfacts.h"
#include "table/record.h"

namespace tavix {

std::optional<CodesInOrder> prefix_codes_in_order(WorkArea& a, Symbol field, int n) {
  assert(n >= 1);
  if (!a.in_use() || a.controlling == nullptr) return std::nullopt;
  Table& t = *a.table;
  const int i = t.slot(field);
  // The slot is tested before it indexes the fields: a name that is no field gives a negative one.
  if (i < 0 || t.fields()[static_cast<std::size_t>(i)].type != 'C' || t.writes_pending())
    return std::nullopt;
  const Order& o = a.controlling->order;
  if (!holds_current_keys(a)) return std::nullopt;
  return CodesInOrder(prefix_in_order(t, o, i, n));
}

std::optional<std::vector<Value>> numeric_values_at(WorkArea& a, Symbol field,
                                                    const std::vector<std::uint32_t>& records) {
  if (!a.in_use()) return std::nullopt;
  Table& t = *a.table;
  const int i = t.slot(field);
  if (i < 0 || t.fields()[static_cast<std::size_t>(i)].type != 'N') return std::nullopt;
  // Asked only after the field has passed, so an unusable field never causes a table to be taken
  // into memory.
  const std::optional<HeldRecords> held = hold_whole(t);
  if (!held) return std::nullopt;
  const Field& f = t.fields()[static_cast<std::size_t>(i)];
  std::vector<Value> values;
  values.reserve(records.size());
  // Decoded straight from the held bytes, so the current record stays put. A record listed twice
  // gives its value twice, and an empty list gives an empty vector, not nullopt. Record numbers
  // are not checked here.
  for (const std::uint32_t r : records) values.push_back(decode_field(f, held->record(r)));
  return values;
}

Value NumericRows::blank_value(int field) const {
  assert(field >= 0 && matrix_->numeric(static_cast<std::size_t>(field)));
  // Decoding the blank record as a field keeps the field's decimals, which the plain doubles of
  // row() cannot carry.
  return decode_field(table_->fields()[static_cast<std::size_t>(field)], table_->blank_record());
}

std::optional<int> NumericRows::numeric_field_named_at(std::int64_t n) const {
  const Table& t = *table_;
  if (n < 1 || n > t.field_count()) return std::nullopt;
  const std::string_view name = macro_name(t.fields()[static_cast<std::size_t>(n - 1)].name);
  if (name.empty()) return std::nullopt;
  // n counts from 1, the result from 0. The name is looked up again, and the slot map keeps the
  // first field of a name: if fields 1 and 3 share one, n = 3 gives index 0.
  const int i = t.slot(intern(name));
  if (i < 0 || t.fields()[static_cast<std::size_t>(i)].type != 'N') return std::nullopt;
  return i;
}

std::optional<NumericRows> numeric_rows(WorkArea& a) {
  if (!a.in_use() || a.table->writes_pending()) return std::nullopt;
  // The rows keep a plain pointer to the table and its record count as of now, so the table must
  // outlive them, and a record appended later reads as the phantom.
  return NumericRows(numeric_matrix(*a.table), *a.table);
}

}  // namespace tavix
