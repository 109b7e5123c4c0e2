// Names in expressions: reading and assigning the fields of the current
// record, with memory variables behind them.
//
// Floor 2 (table store). A name is a field of the current area's table when
// that table has one (found through the table's slot map: an array index),
// otherwise a memory variable. Reads on the phantom record give the blank
// values; assignments to it are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/memvar.h"
#include "core/symbol.h"
#include "core/value.h"
#include "table/workarea.h"

namespace tavix {

// The value of a name: the current table's field, else the memory variable;
// "Variable does not exist" (Retry looks again) when it is neither. The
// reference stands until the field's area moves or changes its record, or
// the variable is assigned: read it, compare it or copy it, but do not keep it.
const Value& read_name(Symbol name);
// The common cases inline: a field of a settled area, or a variable.
// Everything else goes the general way.
[[gnu::always_inline]] inline const Value& get(Symbol name) {
  check_declared_read(name);
  if (WorkArea* a = g_current_area; a != nullptr) {
    if (Table* t = a->table.get()) {
      int i = t->slot(name);
      if (i >= 0) return a->pending == nullptr ? t->get(i) : read_name(name);
    }
    if (const Value* v = static_cast<const MemVars&>(memvars()).find(name)) return *v;
  }
  return read_name(name);
}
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
void assign_by_the_rules(Symbol name, const Value& v);
// The variable that an assignment to `name` sets in place, or nullptr when
// the rules must decide: a field of the current table, a name beyond the
// variables' array (it grows first). The variable takes its new generation
// here, and is made if it did not exist.
[[gnu::always_inline]] inline Value* variable_assigned_in_place(Symbol name) {
  WorkArea* const a = g_current_area;
  if (a == nullptr) return nullptr;
  if (const Table* t = a->table.get(); t != nullptr && t->slot(name) >= 0) return nullptr;
  check_declared_write(name, false);
  return memvars().assigned_in_place(name);
}
// Procedures assign variables in their innermost loops: the variable's
// value is set where it stands.
[[gnu::always_inline]] inline void assign(Symbol name, const Value& v) {
  if (Value* var = variable_assigned_in_place(name)) {
    var->copy_from(v);
    return;
  }
  assign_by_the_rules(name, v);
}
// The same for a whole number of the default width (a literal, a record
// number) and for a text (a field's name), without building the value first.
[[gnu::always_inline]] inline void assign_integer(Symbol name, std::int64_t n) {
  if (Value* var = variable_assigned_in_place(name)) {
    var->set_integer(n, default_int_width(n));
    return;
  }
  assign_by_the_rules(name, Value::integer(n));
}
[[gnu::always_inline]] inline void assign_text(Symbol name, std::string_view text) {
  if (Value* var = variable_assigned_in_place(name)) {
    var->set_chr(text.data(), text.size());
    return;
  }
  assign_by_the_rules(name, Value::chr(text));
}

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
