// Names in expressions: reading and assigning the fields of the current
// record, with memory variables behind them.
//
// Floor 2 (table store). A name is a field of the current area's table when
// that table has one (found through the table's slot map: an array index),
// otherwise a memory variable. Reads on the phantom record give the blank
// values; assignments to it are ignored.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/symbol.h"
#include "core/value.h"
#include "table/workarea.h"

namespace tavix {

// The reads and assignments by name require nothing: what they do not find
// they raise as run-time errors.

// The value of a name: the current table's field, else the memory variable;
// "Variable does not exist" (Retry looks again) when it is neither. The
// reference stands until the field's area moves or changes its record, or
// the variable is assigned: read it, compare it or copy it, but do not keep it.
const Value& get(Symbol name);
// The value of a field of the current table only (a name declared as a field).
const Value& field_get(Symbol name);
// The stored bytes of a field of the current record, without building a
// value; false when the current table has no such field.
bool field_bytes(Symbol name, std::string_view& out);

// A REPLACE: stores into the field of the current record ("Variable does not
// exist" when the current table has no such field, Retry looks again).
void replace(Symbol name, const Value& v);
// An assignment F := v: the field when the current table has one, else the
// memory variable (made on first assignment).
void assign(Symbol name, const Value& v);

// The value field `field` reads on record `record` of the area's table,
// without moving the area (the blank value on the phantom record).
// Requires: the area holds a table with that field and no record waiting to
// be written back.
Value field_value_at(WorkArea& a, std::uint32_t record, Symbol field);

// None of the names is a field of the area's table (or it holds none): a
// statement run with the area current reads and assigns them as memory
// variables.
// Requires: nothing.
bool names_are_variables(const WorkArea& a, std::initializer_list<Symbol> names);

// The name a macro (&text) reads: the text between leading blanks, tabs
// and line ends and trailing blanks, as LTRIM and TRIM cut them.
std::string_view macro_name(std::string_view text);

// FIELDNAME(n): the name of field n, "" for any other n or without a table.
// The text stands while the current area keeps its table.
inline std::string_view fieldname_text(std::int64_t n) {
  const WorkArea& a = current_area();
  if (!a.in_use() || n < 1 || n > a.table->field_count()) return {};
  return a.table->fields()[static_cast<std::size_t>(n - 1)].name;
}
inline std::string fieldname(std::int64_t n) {
  return std::string(fieldname_text(n));
}

}  // namespace tavix
