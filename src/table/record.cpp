// Names in expressions: fields of the current record, then memory variables.
#include "table/record.h"

#include <cassert>

#include "core/memvar.h"
#include "table/dbferror.h"
#include "table/movement.h"

namespace tavix {
namespace {

// Field i of the area is about to be used: the area settles first.
[[gnu::always_inline]] inline void use_field(WorkArea& a, int /*i*/) {
  settle(a);
}

// The current table's field index of `name`, or -1 (after settling the area).
int field_slot(Symbol name, Table*& t) {
  WorkArea& a = current_area();
  t = a.table.get();
  if (t == nullptr) return -1;
  // The name is looked up before the area settles, so a name that turns out to be a memory
  // variable leaves a pending repositioning undone.
  int i = t->slot(name);
  if (i >= 0) use_field(a, i);
  return i;
}

const Value* memvar_read(Symbol name) {
  return static_cast<const MemVars&>(memvars()).find(name);
}

void no_variable(Symbol name) {
  Error e = base_error(kVariableDoesNotExist, kSubNoVariable, symbol_name(name), true);
  raise(e);  // only Retry comes back
}

}  // namespace

const Value& get(Symbol name) {
  check_declared_read(name);
  // Each Retry starts from the lookup again, since the current area, its table or the variables
  // may have changed while the error was handled.
  for (;;) {
    Table* t;
    int i = field_slot(name, t);
    if (i >= 0) return t->get(i);
    if (const Value* v = memvar_read(name)) return *v;
    no_variable(name);
  }
}

const Value& field_get(Symbol name) {
  for (;;) {
    Table* t;
    int i = field_slot(name, t);
    if (i >= 0) return t->get(i);
    no_variable(name);
  }
}

bool field_bytes(Symbol name, std::string_view& out) {
  Table* t;
  int i = field_slot(name, t);
  // `out` keeps what it held when there is no such field.
  if (i < 0) return false;
  out = t->raw(i);
  return true;
}

void replace(Symbol name, const Value& v) {
  for (;;) {
    Table* t;
    int i = field_slot(name, t);
    if (i >= 0) {
      // Tested after field_slot has settled the area, because settling may change which record is
      // current.
      if (!t->at_phantom()) t->store(i, v);
      return;
    }
    no_variable(name);
  }
}

void assign(Symbol name, const Value& v) {
  WorkArea& a = current_area();
  Table* t = a.table.get();
  // Only the slot is needed to tell a field from a variable, so the declaration check runs before
  // the area settles.
  const int i = t != nullptr ? t->slot(name) : -1;
  check_declared_write(name, i >= 0);
  if (i < 0) {
    memvars().assign(name, v);
    return;
  }
  settle(a);
  if (!t->at_phantom()) t->store(i, v);
}

Value field_value_at(WorkArea& a, std::uint32_t record, Symbol field) {
  assert(a.in_use() && a.table->slot(field) >= 0 && !a.table->hot());
  Table& t = *a.table;
  const std::uint32_t was = t.recno();
  t.go(record);
  // A copy, not a reference: going back to `was` changes the record that get's result depends on.
  Value v = t.get(t.slot(field));
  t.go(was);
  return v;
}

bool names_are_variables(const WorkArea& a, std::initializer_list<Symbol> names) {
  if (!a.in_use()) return true;
  for (Symbol s : names)
    if (a.table->slot(s) >= 0) return false;
  return true;
}

std::string_view macro_name(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
    ++i;
  // The two ends differ: a tab, "ab" and two blanks give "ab" (i = 1, then two cut), but a tab
  // after "ab" stays. Text of blanks alone comes out empty.
  text.remove_prefix(i);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace tavix
