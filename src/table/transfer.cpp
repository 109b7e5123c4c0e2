// Moving records between tables: append from and copy to.
#include "table/transfer.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/callstack.h"
#include "core/poll.h"
#include "table/dbferror.h"
#include "table/opening.h"
#include "table/setlevel.h"
#include "table/tableops.h"
#include "table/workarea.h"

namespace tavix {
namespace {

// Copies records between the current table and a second one, opened in the lowest free area and
// closed again at the end. Both directions walk the source with walk_area() and append to the
// destination. same_layout() decides once, before the walk, whether whole records are copied as
// bytes or copy_values() goes through pairs of source and destination field indexes.
bool same_field(const Field& a, const Field& b) {
  return a.name == b.name && a.type == b.type && a.length == b.length && a.decimals == b.decimals;
}

// Two tables whose records can be copied byte for byte.
bool same_layout(const Table& a, const Table& b) {
  // A memo field's stored bytes refer to a place in the table's own memo file, so they would mean
  // nothing in another table; such tables are copied value by value.
  if (!a.all_fields_visible() || !b.all_fields_visible() || a.has_memo() || b.has_memo())
    return false;
  if (a.field_count() != b.field_count() || a.record_length() != b.record_length()) return false;
  for (int i = 0; i < a.field_count(); ++i)
    if (!same_field(a.fields()[static_cast<size_t>(i)], b.fields()[static_cast<size_t>(i)]))
      return false;
  return true;
}

// How a field of the source reaches its field of the destination: as its
// bytes, when both are character fields of one length (a store of the value
// writes just those bytes), else as its value, stored.
struct FieldPair {
  int from;
  int to;
  bool bytes;
};

std::vector<FieldPair> field_pairs(const Table& s, const Table& d,
                                   const std::vector<std::pair<int, int>>& pairs) {
  std::vector<FieldPair> out;
  for (auto [si, di] : pairs) {
    const Field& a = s.fields()[static_cast<size_t>(si)];
    const Field& b = d.fields()[static_cast<size_t>(di)];
    out.push_back({si, di, a.type == 'C' && b.type == 'C' && a.length == b.length});
  }
  return out;
}

// Fills the current (appended) record of `dest` from the current record of
// `src`, field pair by field pair. A value that cannot be stored marks the
// record deleted before its error is handed over; Default goes on.
void copy_fields(Table& src, Table& dest, const std::vector<FieldPair>& pairs) {
  for (const FieldPair& p : pairs) {
    if (p.bytes) {
      dest.put_field_bytes(p.to, src.record() + src.fields()[static_cast<size_t>(p.from)].offset);
      continue;
    }
    Value v = src.get(p.from);
    StoreResult r = dest.put(p.to, v);
    if (r == StoreResult::Ok) continue;
    dest.set_deleted(true);
    const std::string& name = dest.fields()[static_cast<size_t>(p.to)].name;
    Error e = r == StoreResult::TypeError
                  ? dbfntx_op_error(kDataTypeError, kSubDataType, name, false, true)
                  : dbfntx_op_error(kDataWidthError, kSubDataWidth, name, false, true);
    raise(e);
  }
  if (src.deleted()) dest.set_deleted(true);
}

// The records of the source taken from the file as they come, each made
// into a record of the destination at once, without the source's area
// walking to each: where every field goes as its bytes and the source's
// sequence is its record order. Nothing of that can fail but reading and
// writing. With no order to keep up and no relation to tell, the table
// takes them one after another and the area hears of the last one only.
// False when this does not apply (nothing has been done).
bool append_as_they_come(WorkArea& src, WorkArea& dest, const std::vector<FieldPair>& fields,
                         bool bytes) {
  Table& s = *src.table;
  Table& d = *dest.table;
  const bool all_bytes = bytes || std::all_of(fields.begin(), fields.end(),
                                              [](const FieldPair& p) { return p.bytes; });
  if (!all_bytes || src.controlling != nullptr || src.filter.valid()) return false;
  const bool quiet = dest.orders.empty() && dest.relations.empty() && dest.pending == nullptr;
  const std::uint32_t last = s.count();
  // The destination's records, made a block at a time: with no order to
  // keep up and nobody to tell, the table takes a block of them at once.
  const std::size_t rl = d.record_length();
  const std::size_t per_block = std::max<std::size_t>(1, (std::size_t{64} << 10) / rl);
  std::vector<unsigned char> made(per_block * rl);
  std::size_t in_block = 0;
  s.scan([&](std::uint32_t r, const unsigned char* rec) {
    poll_tick();
    unsigned char* record = made.data() + in_block * rl;
    if (bytes) {
      std::memcpy(record, rec, rl);
    } else {
      std::memcpy(record, d.blank_record(), rl);
      for (const FieldPair& p : fields) {
        const Field& from = s.fields()[static_cast<size_t>(p.from)];
        const Field& to = d.fields()[static_cast<size_t>(p.to)];
        std::memcpy(record + to.offset, rec + from.offset, static_cast<size_t>(to.length));
      }
      record[0] = rec[0] == '*' ? '*' : ' ';
    }
    if (!quiet) {
      append_copy(dest, record);
      return;
    }
    if (r == last) {
      if (in_block > 0) d.append_copies(made.data(), static_cast<std::uint32_t>(in_block));
      append_copy(dest, record);  // the area hears of the last one
      return;
    }
    if (++in_block == per_block) {
      d.append_copies(made.data(), static_cast<std::uint32_t>(in_block));
      in_block = 0;
    }
  });
  // The source stands where the walk leaves it: past its last record.
  go_top(src);
  if (!src.eof) {
    go_record(src, s.count());
    skip(src, 1);
  }
  return true;
}

// Appends every record of the source area's sequence to the destination
// (the walk of APPEND FROM and COPY TO): byte for byte when the layouts are
// the same, else field pair by field pair.
void append_all(WorkArea& src, WorkArea& dest, const std::vector<std::pair<int, int>>& pairs) {
  Table& s = *src.table;
  Table& d = *dest.table;
  d.expect_appends(s.count());
  const bool bytes = same_layout(s, d);
  const std::vector<FieldPair> fields = field_pairs(s, d, pairs);
  if (run_set_level(SetLevelPath::BulkAppend,
                    [&] { return append_as_they_come(src, dest, fields, bytes); }))
    return;
  walk_area(src, [&] {
    if (bytes) {
      append_copy(dest, s.record());
    } else {
      append_blank(dest);
      copy_fields(s, d, fields);
    }
  });
}

}  // namespace

bool dbapp(std::string_view name) {
  Builtin frame("__DBAPP");
  WorkArea& dest = used_area("APPEND FROM");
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
  if (any) append_all(src, dest, pairs);
  close_area(src);
  select_area(before);
  return any;
}

bool dbcopy(std::string_view name) {
  Builtin frame("__DBCOPY");
  WorkArea& src = used_area("COPY TO");
  int before = src.number;
  Table& s = *src.table;
  WorkArea& dest = work_area(lowest_free_area());
  std::string file = table_file_name(name);
  std::unique_ptr<Table> t = Table::create(file, std::string(name), s.fields());
  if (!t || !install_table(dest, std::move(t), "", true)) {
    select_area(before);
    return false;
  }
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < s.field_count(); ++i) pairs.emplace_back(i, i);
  append_all(src, dest, pairs);
  close_area(dest);
  select_area(before);
  return true;
}

}  // namespace tavix
