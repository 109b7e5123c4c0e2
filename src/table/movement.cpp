// Movement: the sequence of an area, the filter skip, and the flag rules.
#include "table/movement.h"

#include "console/callstack.h"
#include "table/dbferror.h"

namespace tavix {
namespace {

// ---- The sequence the area walks ------------------------------------------
// Record order. With a controlling order these follow its key order instead;
// 0 means "none".
std::uint32_t seq_first(WorkArea& a) {
  return a.table->count() >= 1 ? 1 : 0;
}
std::uint32_t seq_last(WorkArea& a) {
  return a.table->count();
}
std::uint32_t seq_next(WorkArea& a, std::uint32_t r) {
  return r < a.table->count() ? r + 1 : 0;
}
std::uint32_t seq_prev(WorkArea&, std::uint32_t r) {
  return r > 1 ? r - 1 : 0;
}

void show(WorkArea& a, std::uint32_t r) {
  a.table->go(r);
  a.eof = a.bof = false;
}

void show_phantom(WorkArea& a) {
  a.table->go(a.table->count() + 1);
  a.eof = a.bof = true;
}

// One raw step: forward past the last record gives the phantom (BOF and EOF
// set); backward before the first stays on the first and sets BOF; backward
// from the phantom goes to the last record.
void step(WorkArea& a, bool forward) {
  Table& t = *a.table;
  std::uint32_t r;
  if (t.at_phantom()) {
    if (forward) {
      a.eof = true;
      return;
    }
    r = seq_last(a);
    if (r != 0)
      show(a, r);
    else
      show_phantom(a);
    return;
  }
  r = forward ? seq_next(a, t.recno()) : seq_prev(a, t.recno());
  if (r != 0)
    show(a, r);
  else if (forward)
    show_phantom(a);
  else
    a.bof = true;
}

// After the pointer was placed by top, bottom, skip or seek: move on in the
// direction of travel while the current record is hidden by the filter.
void filter_skip(WorkArea& a, bool forward) {
  while (!a.bof && !a.eof && !visible(a)) step(a, forward);
  if (!forward && a.bof) {
    if (a.moved_bottom) {
      show_phantom(a);
    } else {
      go_top(a);
      a.bof = true;
    }
  }
}

WorkArea& used_area(const char* operation) {
  WorkArea& a = current_area();
  if (!a.in_use()) raise_not_in_use(operation);
  return a;
}

}  // namespace

void flush_record(WorkArea& a) {
  // The open orders take the record's new keys here.
  if (a.table && a.table->hot()) a.table->write_back();
}

bool visible(WorkArea& a) {
  if (!a.filter.valid()) return true;
  WorkArea& before = current_area();
  select_area(a.number);
  struct Restore {
    int n;
    ~Restore() { select_area(n); }
  } restore{before.number};
  Value v = a.filter.eval();
  return !(v.is_log() && !v.log_value());
}

void go_record(WorkArea& a, std::int64_t n) {
  flush_record(a);
  a.found = false;
  a.moved_top = a.moved_bottom = false;
  if (n >= 1 && n <= static_cast<std::int64_t>(a.table->count()))
    show(a, static_cast<std::uint32_t>(n));
  else
    show_phantom(a);
  moved(a);
}

void go_top(WorkArea& a) {
  flush_record(a);
  a.found = false;
  a.moved_top = true;
  a.moved_bottom = false;
  std::uint32_t r = seq_first(a);
  if (r != 0)
    show(a, r);
  else
    show_phantom(a);
  filter_skip(a, true);
  moved(a);
}

void go_bottom(WorkArea& a) {
  flush_record(a);
  a.found = false;
  a.moved_top = false;
  a.moved_bottom = true;
  std::uint32_t r = seq_last(a);
  if (r != 0)
    show(a, r);
  else
    show_phantom(a);
  filter_skip(a, false);
  moved(a);
}

void skip(WorkArea& a, std::int64_t n) {
  settle(a);
  flush_record(a);
  if (n == 0) {
    a.table->go(a.table->recno());  // read the record afresh, flags kept
    moved(a);
    return;
  }
  a.found = false;
  a.moved_top = a.moved_bottom = false;
  bool forward = n > 0;
  for (std::int64_t i = forward ? n : -n; i > 0; --i) {
    step(a, forward);
    filter_skip(a, forward);
    if (a.bof || a.eof) break;
  }
  if (forward)
    a.bof = false;
  else if (!a.table->at_phantom())
    a.eof = false;
  moved(a);
}

void dbgoto(std::int64_t n) {
  Builtin frame("DBGOTO");
  go_record(used_area("DBGOTO"), n);
}

void dbgoto(const Value& n) {
  Builtin frame("DBGOTO");
  WorkArea& a = used_area("DBGOTO");
  if (n.is_nil()) raise_fatal(dbcmd_error(kArgumentError, 1003, "DBGOTO"));
  if (!n.is_num())
    raise_fatal(dbfntx_op_error(kDataTypeError, kSubDataType, "DBGOTO", false, false));
  double d = n.number();
  go_record(a, d >= 1 && d < 4294967296.0 ? static_cast<std::int64_t>(d) : 0);
}

void dbgotop() {
  Builtin frame("DBGOTOP");
  go_top(used_area("DBGOTOP"));
}

void dbgobottom() {
  Builtin frame("DBGOBOTTOM");
  go_bottom(used_area("DBGOBOTTOM"));
}

void dbskip(std::int64_t n) {
  Builtin frame("DBSKIP");
  skip(used_area("DBSKIP"), n);
}

bool eof() {
  WorkArea& a = current_area();
  if (!a.in_use()) return true;
  settle(a);
  return a.eof;
}

bool bof() {
  WorkArea& a = current_area();
  if (!a.in_use()) return true;
  settle(a);
  return a.bof;
}

bool found() {
  WorkArea& a = current_area();
  if (!a.in_use()) return false;
  settle(a);
  return a.found;
}

std::int64_t recno() {
  WorkArea& a = current_area();
  if (!a.in_use()) return 0;
  settle(a);
  return a.table->recno();
}

void dbsetfilter(const Block& condition, std::string text) {
  Builtin frame("DBSETFILTER");
  WorkArea& a = used_area("DBSETFILTER");
  settle(a);
  a.filter = condition;
  a.filter_text = condition.valid() ? std::move(text) : std::string();
}

void dbclearfilter() {
  Builtin frame("DBCLEARFILTER");
  WorkArea& a = used_area("DBCLEARFILTER");
  settle(a);
  a.filter = Block();
  a.filter_text.clear();
}

}  // namespace tavix
