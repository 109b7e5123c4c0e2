// Moving records between tables: append from and copy to.
#include "table/transfer.h"

#include <utility>
#include <vector>

#include "core/callstack.h"
#include "table/dbferror.h"
#include "table/tableops.h"
#include "table/workarea.h"

namespace tavix {
namespace {

bool same_field(const Field& a, const Field& b) {
  return a.name == b.name && a.type == b.type && a.length == b.length && a.decimals == b.decimals;
}

// Two tables whose records can be copied byte for byte.
bool same_layout(const Table& a, const Table& b) {
  if (!a.all_fields_visible() || !b.all_fields_visible() || a.has_memo() || b.has_memo())
    return false;
  if (a.field_count() != b.field_count() || a.record_length() != b.record_length()) return false;
  for (int i = 0; i < a.field_count(); ++i)
    if (!same_field(a.fields()[static_cast<size_t>(i)], b.fields()[static_cast<size_t>(i)]))
      return false;
  return true;
}

// Fills the current (appended) record of `dest` from the current record of
// `src`, field pair by field pair. A value that cannot be stored marks the
// record deleted before its error is handed over; Default goes on.
void copy_values(Table& src, Table& dest, const std::vector<std::pair<int, int>>& pairs) {
  for (auto [si, di] : pairs) {
    Value v = src.get(si);
    StoreResult r = dest.put(di, v);
    if (r == StoreResult::Ok) continue;
    dest.set_deleted(true);
    const std::string& name = dest.fields()[static_cast<size_t>(di)].name;
    Error e = r == StoreResult::TypeError
                  ? dbfntx_op_error(kDataTypeError, kSubDataType, name, false, true)
                  : dbfntx_op_error(kDataWidthError, kSubDataWidth, name, false, true);
    raise(e);
  }
  if (src.deleted()) dest.set_deleted(true);
}

}  // namespace

bool dbapp(std::string_view name) {
  Builtin frame("__DBAPP");
  WorkArea& dest = current_area();
  if (!dest.in_use()) raise_not_in_use("APPEND FROM");
  int before = dest.number;
  WorkArea& src = work_area(lowest_free_area());
  std::unique_ptr<Table> t = Table::open(table_file_name(name), true, true);
  if (!t || !install_table(src, std::move(t), "", false)) {
    select_area(before);
    return false;
  }
  Table& s = *src.table;
  Table& d = *dest.table;
  std::vector<std::pair<int, int>> pairs;
  std::vector<bool> filled(static_cast<size_t>(d.field_count()), false);
  for (int i = 0; i < s.field_count(); ++i) {
    int j = d.slot(s.fields()[static_cast<size_t>(i)].symbol);
    if (j < 0 || filled[static_cast<size_t>(j)]) continue;
    filled[static_cast<size_t>(j)] = true;
    pairs.emplace_back(i, j);
  }
  bool any = !pairs.empty();
  if (any) {
    bool bytes = same_layout(s, d);
    walk_area(src, [&] {
      if (bytes) {
        append_copy(dest, s.record());
      } else {
        append_blank(dest);
        copy_values(s, d, pairs);
      }
    });
  }
  close_area(src);
  select_area(before);
  return any;
}

bool dbcopy(std::string_view name) {
  Builtin frame("__DBCOPY");
  WorkArea& src = current_area();
  if (!src.in_use()) raise_not_in_use("COPY TO");
  int before = src.number;
  Table& s = *src.table;
  WorkArea& dest = work_area(lowest_free_area());
  std::string file = table_file_name(name);
  std::unique_ptr<Table> t = Table::create(file, std::string(name), s.fields());
  if (!t || !install_table(dest, std::move(t), "", true)) {
    select_area(before);
    return false;
  }
  Table& d = *dest.table;
  bool bytes = same_layout(s, d);
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < s.field_count(); ++i) pairs.emplace_back(i, i);
  walk_area(src, [&] {
    if (bytes) {
      append_copy(dest, s.record());
    } else {
      append_blank(dest);
      copy_values(s, d, pairs);
    }
  });
  close_area(dest);
  select_area(before);
  return true;
}

}  // namespace tavix
