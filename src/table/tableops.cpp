// Operations on the current table: append, delete, pack, count, evaluate.
#include "table/tableops.h"

#include <cassert>
#include <cstring>
#include <vector>

#include "core/callstack.h"
#include "table/dbferror.h"
#include "table/derived.h"
#include "table/indexing.h"
#include "table/setlevel.h"

namespace tavix {
namespace {

void appended(WorkArea& a) {
  // A repositioning still pending would move the pointer off the new record at the area's next
  // use.
  discard_pending(a);
  a.eof = a.bof = a.found = false;
  a.moved_top = a.moved_bottom = false;
  moved(a);
}

}  // namespace

void append_blank(WorkArea& a) {
  assert(a.in_use());
  flush_record(a);
  a.table->append_blank();
  appended(a);
}

void append_copy(WorkArea& a, const unsigned char* bytes) {
  assert(a.in_use() && bytes != nullptr);
  flush_record(a);
  a.table->append_copy(bytes);
  appended(a);
}

bool dbappend() {
  Builtin frame("DBAPPEND");
  append_blank(used_area("DBAPPEND"));
  return true;
}

void dbdelete() {
  Builtin frame("DBDELETE");
  WorkArea& a = used_area("DBDELETE");
  settle(a);
  a.table->set_deleted(true);
}

void dbpack() {
  Builtin frame("__DBPACK");
  WorkArea& a = used_area("__DBPACK");
  settle(a);
  flush_record(a);
  a.table->pack();
  // Removing records changes record numbers, so the orders are rebuilt before go_top() relies on
  // them.
  rebuild_orders(a);
  go_top(a);
}

std::int64_t lastrec() {
  WorkArea& a = current_area();
  return a.in_use() ? a.table->count() : 0;
}

namespace {

// A block's declaration holds for a table when every field it declares it
// assigns is a field of the table (a memo's bytes name its text, they are
// not it): otherwise the block assigns a memory variable of that name.
bool declaration_holds(const Table& t, const Block& block) {
  if (block.declared_writes() == nullptr) return true;
  for (Symbol s : *block.declared_writes()) {
    const int i = t.slot(s);
    if (i < 0 || is_memo_type(t.fields()[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

// DBEVAL at once, where its block declares what it reads and what it
// assigns (core/block.h), the declaration holds for the table, and the
// area's sequence is its record order with no filter, no order to keep up
// and no relation: the block runs on the first record of each class of the
// bytes of the fields it reads (derived.h), in record order as the walk
// runs it, and each record after that in the class gets the bytes the block
// left there in the fields it assigned; those are the bytes running it would
// leave (debug builds hold them to the block run on each class's second
// record). A class whose first run handed an error over runs the block on
// every record, as the walk does. The area ends where the walk leaves it.
// False when this does not apply (nothing has been done).
bool dbeval_by_class(WorkArea& a, const Block& block) {
  if (a.controlling != nullptr || !a.orders.empty() || a.filter.valid() || !a.relations.empty())
    return false;
  Table& t = *a.table;
  std::vector<int> fields;
  for (Symbol s : *block.declared_reads()) {
    const int i = t.slot(s);
    if (i >= 0) {
      if (is_memo_type(t.fields()[static_cast<std::size_t>(i)])) return false;
      fields.push_back(i);
    }
  }
  flush_record(a);
  const auto made = value_classes(t, fields);
  if (!made) return false;
  const ValueClasses* classes = made->get();
  constexpr int kUnknown = -1;
  constexpr int kEveryRecord = -2;
  std::vector<int> learned(classes->first.size(), kUnknown);  // else an index into `left`
  struct Left {
    int field;
    std::vector<unsigned char> bytes;
  };
  std::vector<std::vector<Left>> left;
  std::vector<int> stored;
  const int number = a.number;
#ifndef NDEBUG
  // The learned bytes held to the statements' route: the second record of
  // each class runs the block as the walk does, and must be left with the
  // bytes the learned store gives the others.
  std::vector<bool> checked(classes->first.size(), false);
#endif
  for (std::uint32_t r = 1; r <= t.count(); ++r) {
    poll_tick();
    const std::uint32_t c = classes->of_record[r];
    if (learned[c] >= 0) {
      const std::vector<Left>& bytes = left[static_cast<std::size_t>(learned[c])];
#ifndef NDEBUG
      if (!checked[c]) {
        checked[c] = true;
        go_record(a, r);
        select_area(number);
        block.eval();
        for (const Left& l : bytes)
          assert(a.in_use() && t.recno() == r &&
                 std::memcmp(t.record() + t.fields()[static_cast<std::size_t>(l.field)].offset,
                             l.bytes.data(), l.bytes.size()) == 0);
        continue;
      }
#endif
      for (const Left& l : bytes) t.put_field_bytes_at(r, l.field, l.bytes.data());
      continue;
    }
    go_record(a, r);
    const std::uint64_t errors = errors_raised();
    stored.clear();
    t.note_stores(learned[c] == kUnknown ? &stored : nullptr);
    struct Unnote {
      Table& t;
      ~Unnote() { t.note_stores(nullptr); }
    } unnote{t};
    select_area(number);  // the block runs with this area current
    block.eval();
    if (learned[c] != kUnknown) continue;
    if (errors_raised() != errors || t.recno() != r || !a.in_use()) {
      learned[c] = kEveryRecord;
      continue;
    }
    std::vector<Left> bytes;
    for (int i : stored) {
      const Field& f = t.fields()[static_cast<std::size_t>(i)];
      const unsigned char* p = t.record() + f.offset;
      std::erase_if(bytes, [i](const Left& l) { return l.field == i; });
      bytes.push_back({i, std::vector<unsigned char>(p, p + f.length)});
    }
    learned[c] = static_cast<int>(left.size());
    left.push_back(std::move(bytes));
  }
  // Where the walk leaves the area: past the last record.
  if (t.count() == 0) {
    go_top(a);
  } else {
    go_record(a, t.count());
    skip(a, 1);
  }
  return true;
}

}  // namespace

void dbeval(const Block& block) {
  Builtin frame("DBEVAL");
  WorkArea& a = used_area("DBEVAL");
  if (!block.valid()) raise_fatal(dbcmd_error(kArgumentError, kSubDbevalArgs, "DBEVAL"));
  const int number = a.number;
  // A declaration that does not hold here is not taken at its word: the
  // block runs as one that declares nothing, record by record.
  const Block run = declaration_holds(*a.table, block) ? block : block.undeclared();
  if (run.declared_reads() != nullptr && run.declared_writes() != nullptr &&
      run_set_level(SetLevelPath::DbevalByClass, [&] { return dbeval_by_class(a, run); })) {
    select_area(number);
    return;
  }
  walk_area(a, [&] {
    select_area(number);  // the block runs with this area current
    run.eval();
  });
  select_area(number);
}

}  // namespace tavix
