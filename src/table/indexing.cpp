// The orders of a work area: create, reopen, close, rebuild; the orders kept
// from earlier builds.
#include "table/indexing.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "core/callstack.h"
#include "core/symbol.h"
#include "table/dbferror.h"
#include "table/movement.h"
#include "table/orderkeys.h"
#include "table/record.h"

namespace tavix {
namespace {

// The base name of the file without directory and extension, upper case, at
// most 10 characters.
std::string order_name_of(const std::string& file) {
  std::string_view s = file;
  std::size_t slash = s.rfind('/');
  if (slash != std::string_view::npos) s.remove_prefix(slash + 1);
  std::size_t dot = s.rfind('.');
  if (dot != std::string_view::npos) s = s.substr(0, dot);
  return upper_name(s.substr(0, 10));
}

Lock lock_of(const Table& t) {
  return t.shared() ? Lock::Shared : Lock::Exclusive;
}

[[noreturn]] void key_type_error() {
  raise_fatal(dbfntx_op_error(kDataTypeError, kSubIndexKey, "", false, false));
}

[[noreturn]] void corrupt(const std::string& file) {
  raise_fatal(dbfntx_error(kCorruption, kSubIndexCorrupt, file, 0, false, false));
}

// ---- Orders kept from earlier builds ---------------------------------------
//
// Every window makes nr.ntx on ti2.dbf and ipcnr.ntx on intclass.dbf again,
// over records that have not changed. An order built in this run is kept
// when its area closes it, with the stamp of the records it was made from
// (Table::stamp); an index made again with the same key on records with
// that stamp (the same table unchanged since, or the same file opened again
// and proved unchanged: kept.h) gets the kept keys instead of a build. The
// index file is left as it is only when it is still the file written then;
// otherwise it is written afresh, as a build writes it. Reopening
// (ORDLISTADD) a file that is still the one written takes the kept keys
// too. Only orders whose key is a field of the table are kept.

struct KeptOrder {
  std::string file;          // the index file's name as completed
  Order order;               // while no area has it (no file open)
  std::uint64_t in_use = 0;  // the id of the area's order that has it now, 0: none
  std::uint64_t puts_at_lend = 0;
  NotedIdentity index_file;   // the index file as written (or last kept)
  std::uint64_t records = 0;  // the Table::stamp() of the records the keys were made from
  std::string field;          // the key field's name, type, length and decimals
  char type = 0;
  int length = 0;
  int decimals = 0;
  KeyShape shape;
  std::string key_text;
  bool unique = false;
};

std::vector<std::unique_ptr<KeptOrder>>& kept_orders() {
  static std::vector<std::unique_ptr<KeptOrder>> kept;
  return kept;
}

void forget_kept(const KeptOrder* k) {
  auto& v = kept_orders();
  v.erase(std::remove_if(v.begin(), v.end(), [k](const auto& p) { return p.get() == k; }), v.end());
}

KeptOrder* kept_for_file(const std::string& file) {
  for (auto& k : kept_orders())
    if (k->file == file) return k.get();
  return nullptr;
}

// The kept order an area's order came from, if any.
KeptOrder* kept_in_use(const AreaOrder& o) {
  for (auto& k : kept_orders())
    if (k->in_use == o.id) return k.get();
  return nullptr;
}

// The kept keys stand for the area's table now: they were made from
// records with the stamp the table's records have.
bool same_records(const KeptOrder& k, const Table& t) {
  return k.records == t.stamp();
}

bool same_key(const KeptOrder& k, const Field& f, const KeyShape& shape,
              const std::string& key_text, bool unique) {
  return k.field == f.name && k.type == f.type && k.length == f.length &&
         k.decimals == f.decimals && k.shape.type == shape.type && k.shape.length == shape.length &&
         k.shape.decimals == shape.decimals && k.key_text == key_text && k.unique == unique;
}

// Notes an order just built on a field of the area's table for later use.
void keep_built(const AreaOrder& o, const Table& t, const KeyShape& shape,
                const std::string& key_text, bool unique) {
  if (KeptOrder* old = kept_for_file(o.file)) forget_kept(old);
  auto k = std::make_unique<KeptOrder>();
  const Field& f = t.fields()[static_cast<std::size_t>(o.field)];
  k->file = o.file;
  k->in_use = o.id;
  k->puts_at_lend = o.puts;
  k->index_file = o.order.noted_file_identity();
  k->records = t.stamp();
  k->field = f.name;
  k->type = f.type;
  k->length = f.length;
  k->decimals = f.decimals;
  k->shape = shape;
  k->key_text = key_text;
  k->unique = unique;
  kept_orders().push_back(std::move(k));
}

// Hands the kept order to the area's order `o` (its file taken again).
void lend_kept(KeptOrder& k, AreaOrder& o, bool rewritten) {
  o.order = std::move(k.order);
  k.in_use = o.id;
  k.puts_at_lend = o.puts;
  if (rewritten) k.index_file = o.order.noted_file_identity();
  ++table_stats().orders_kept;
}

void close_one(AreaOrder& o) {
  KeptOrder* k = kept_in_use(o);
  // An order whose keys did not change since it was lent or built goes
  // back to be kept; one that changed is forgotten.
  bool keep = k != nullptr && o.puts == k->puts_at_lend && !o.order.changed();
  NotedIdentity written = keep ? o.order.noted_file_identity() : NotedIdentity{};
  OrderStatus st = o.order.close();
  if (k != nullptr) {
    if (keep && st.ok()) {
      k->order = std::move(o.order);
      k->in_use = 0;
      k->index_file = written;
    } else {
      forget_kept(k);
    }
  }
  if (!st.ok()) order_write_failed(o.file, st);
}

// Closes the index file `file` if the area has it open.
void close_file(WorkArea& a, const std::string& file) {
  for (std::size_t i = 0; i < a.orders.size(); ++i) {
    if (a.orders[i]->file != file) continue;
    std::unique_ptr<AreaOrder> o = std::move(a.orders[i]);
    a.orders.erase(a.orders.begin() + static_cast<std::ptrdiff_t>(i));
    if (a.controlling == o.get()) a.controlling = nullptr;
    close_one(*o);
    return;
  }
}

// A field whose values have the key type of an order.
bool key_fits_field(const Table& t, int field, const KeyShape& shape) {
  const Field& f = t.fields()[static_cast<std::size_t>(field)];
  if (is_memo_type(f)) return false;
  std::vector<unsigned char> rec(t.record_length(), ' ');
  blank_field(f, rec.data());
  KeyShape s;
  return key_shape_of(decode_field(f, rec.data()), s) == KeyShapeError::None &&
         s.type == shape.type;
}

// Creates the file of a builder, raising "Create error" until it can be
// created or the answer is Default (false).
bool create_index_file(OrderBuilder& b, const std::string& file, const Table& t) {
  for (;;) {
    OrderStatus st = b.create_file(file, lock_of(t));
    if (st.ok()) return true;
    Error e = dbfntx_error(kCreateError, kSubIndexCreate, file, st.os_error, true, true);
    if (retry_after(e)) continue;
    return false;
  }
}

// The keys of every record, in record order, read in large blocks.
void add_all_keys(WorkArea& a, const AreaOrder& o, const KeyShape& shape, OrderBuilder& b) {
  Table& t = *a.table;
  char key[kMaxKeyLength];
  if (o.field_key && t.plain_character(o.field) && shape.type == KeyType::Character) {
    // A character field's value is its bytes: the key is them, cut or
    // padded to the key's length, without a value made of them.
    const Field& f = t.fields()[static_cast<std::size_t>(o.field)];
    const auto length = static_cast<std::size_t>(shape.length);
    const std::size_t n = std::min(length, static_cast<std::size_t>(f.length));
    t.scan([&](std::uint32_t, const unsigned char* rec) {
      const char* bytes = reinterpret_cast<const char*>(rec) + f.offset;
      if (n == length) {
        b.add(bytes);
        return;
      }
      std::memcpy(key, bytes, n);
      std::memset(key + n, ' ', length - n);
      b.add(key);
    });
    return;
  }
  if (o.field_key && shape.type == KeyType::Numeric && shape.decimals == 0) {
    const Field& f = t.fields()[static_cast<std::size_t>(o.field)];
    if (f.type == 'N' && f.decimals == 0 && f.length == shape.length &&
        f.length <= kDigitKeyLength) {
      // Years and patent numbers: right-aligned digits are their own key
      // (keys.h); only other shapes of bytes make a value.
      t.scan([&](std::uint32_t, const unsigned char* rec) {
        if (!numeric_key_from_digits(rec + f.offset, f.length, key) &&
            !make_key(decode_field(f, rec), shape, key))
          key_type_error();
        b.add(key);
      });
      return;
    }
  }
  if (o.field_key) {
    t.scan_current([&](std::uint32_t) {
      if (!make_key(t.get(o.field), shape, key)) key_type_error();
      b.add(key);
    });
    return;
  }
  AreaSwitch with(a);
  t.scan_current([&](std::uint32_t) {
    if (!make_key(o.key.eval(), shape, key)) key_type_error();
    b.add(key);
  });
}

}  // namespace

std::string index_file_name(std::string_view name) {
  return with_default_extension(name, ".ntx");
}

bool dbcreateindex(std::string_view name, const std::string& key_text, const Block& key,
                   const Value& unique) {
  Builtin frame("ORDCREATE");
  WorkArea& a = used_area("ORDCREATE");
  flush_record(a);
  discard_pending(a);  // the area goes to its top at the end
  Table& t = *a.table;

  auto o = std::make_unique<AreaOrder>();
  o->field = t.find_field(key_text);
  o->field_key = !key.valid() && o->field >= 0;
  // {|| NAME} of a field of the table is that field's value.
  if (key.names_value() && t.slot(key.name()) >= 0) {
    o->field = t.slot(key.name());
    o->field_key = true;
  }
  o->key = key;

  // The key's type and length, from its value on the blank record.
  Value blank;
  {
    std::uint32_t saved = t.recno();
    t.go(t.count() + 1);
    if (o->field_key || key.valid()) blank = order_key_value(a, *o);
    t.go(saved);
  }
  KeyShape shape;
  switch (key_shape_of(blank, shape)) {
    case KeyShapeError::Type:
      key_type_error();
    case KeyShapeError::Width:
      raise_fatal(dbfntx_op_error(kDataWidthError, kSubIndexKey, "", false, false));
    case KeyShapeError::None:
      break;
  }

  o->file = index_file_name(name);
  o->name = order_name_of(o->file);
  close_file(a, o->file);
  OrderBuilder b;
  // The builder's memory is asked for only when the keys are built: an
  // index made again from kept keys needs none.
  OrderStatus st = b.begin(shape, key_text, unique.is_log() && unique.log_value());
  if (st.code == OrderStatus::KeyText) {
    // Reopening takes the key text as a field name, so a file can keep no
    // other; building an order that could not be reopened is refused.
    Error e = dbfntx_error(kCreateError, kSubIndexCreate, o->file, 0, false, true);
    raise(e);
    return false;
  }
  if (st.code == OrderStatus::KeyType) key_type_error();
  if (!st.ok()) raise_fatal(dbfntx_op_error(kDataWidthError, kSubIndexKey, "", false, false));
  const bool is_unique = unique.is_log() && unique.log_value();
  KeptOrder* k = o->field_key ? kept_for_file(o->file) : nullptr;
  const bool reuse =
      k != nullptr && k->in_use == 0 &&
      same_key(*k, t.fields()[static_cast<std::size_t>(o->field)], shape, key_text, is_unique) &&
      same_records(*k, t);
  if (reuse) {
    // The file is created as for a build, but keeps its bytes when it still
    // is the file written then.
    for (;;) {
      bool rewritten = false;
      OrderStatus rs = k->order.reattach(o->file, k->index_file, Access::ReadWrite, lock_of(t),
                                         /*recreate=*/true, rewritten);
      if (rs.code == OrderStatus::Create) {
        Error e = dbfntx_error(kCreateError, kSubIndexCreate, o->file, rs.os_error, true, true);
        if (retry_after(e)) continue;
        return false;  // Default: no new order; the keys stay kept
      }
      lend_kept(*k, *o, rewritten);
      if (!rs.ok()) {
        forget_kept(k);  // the file is not what the keys say
        order_write_failed(o->file, rs);
      }
      break;
    }
    b = OrderBuilder();
  } else {
    if (k != nullptr && k->in_use == 0) forget_kept(k);
    if (!create_index_file(b, o->file, t)) return false;
    b.reserve(t.count());
    add_all_keys(a, *o, shape, b);
    st = b.finish(o->order);
    if (!st.ok()) order_write_failed(o->file, st);
    if (o->field_key && st.ok()) keep_built(*o, t, shape, key_text, is_unique);
  }

  o->records = t.stamp();
  close_orders(a);
  a.orders.push_back(std::move(o));
  a.controlling = a.orders.back().get();
  a.order_pos = 0;
  go_top(a);
  return true;
}

void ordlistclear() {
  Builtin frame("ORDLISTCLEAR");
  WorkArea& a = used_area("ORDLISTCLEAR");
  flush_record(a);
  close_orders(a);
}

bool ordlistadd(std::string_view name) {
  Builtin frame("ORDLISTADD");
  WorkArea& a = used_area("ORDLISTADD");
  flush_record(a);
  Table& t = *a.table;
  std::string file = index_file_name(name);
  for (const auto& o : a.orders)
    if (o->file == file) return true;

  auto o = std::make_unique<AreaOrder>();
  o->file = file;
  const Access access = t.read_only() ? Access::ReadOnly : Access::ReadWrite;
  KeptOrder* k = kept_for_file(file);
  bool kept = false;
  if (k != nullptr && k->in_use == 0 && same_records(*k, t)) {
    for (;;) {
      bool rewritten = false;
      OrderStatus rs = k->order.reattach(file, k->index_file, access, lock_of(t),
                                         /*recreate=*/false, rewritten);
      if (rs.ok()) {
        lend_kept(*k, *o, false);
        o->records = t.stamp();  // the kept keys are those of these records
        kept = true;
        break;
      }
      if (rs.code == OrderStatus::NotValid) {  // not the file written: read and checked below
        forget_kept(k);
        break;
      }
      if (rs.code == OrderStatus::Truncated) {
        forget_kept(k);
        corrupt(file);
      }
      Error e = rs.code == OrderStatus::Open
                    ? dbfntx_error(kOpenError, kSubIndexOpen, file, rs.os_error, true, true)
                    : dbfntx_error(kReadError, kSubRead, file, rs.os_error, true, true);
      if (retry_after(e)) continue;
      return false;  // Default: nothing added
    }
  }
  for (; !kept;) {
    OrderStatus st = Order::open(file, t.count(), o->order,
                                 t.read_only() ? Access::ReadOnly : Access::ReadWrite, lock_of(t));
    if (st.ok()) break;
    if (st.code == OrderStatus::NotValid) corrupt(file);
    Error e = st.code == OrderStatus::Open
                  ? dbfntx_error(kOpenError, kSubIndexOpen, file, st.os_error, true, true)
                  : dbfntx_error(kReadError, kSubRead, file, st.os_error, true, true);
    if (retry_after(e)) continue;
    return false;  // Default: nothing added
  }
  // The stored key text is a field name, never an expression.
  int field = t.find_field(o->order.key_text());
  if (field < 0 || !key_fits_field(t, field, o->order.shape())) {
    if (KeptOrder* lent = kept_in_use(*o)) forget_kept(lent);
    o->order.close();
    corrupt(file);
  }
  Symbol s = t.fields()[static_cast<std::size_t>(field)].symbol;
  o->file = file;
  o->name = order_name_of(file);
  o->field = field;
  o->field_key = true;
  o->key = Block("ORDLISTADD", 0, [s] { return field_get(s); });
  a.orders.push_back(std::move(o));
  if (a.controlling == nullptr) {
    a.controlling = a.orders.back().get();
    a.order_pos = 0;
    go_top(a);
  }
  return true;
}

void rebuild_orders(WorkArea& a) {
  assert(a.in_use());
  Table& t = *a.table;
  for (std::size_t i = 0; i < a.orders.size();) {
    AreaOrder& o = *a.orders[i];
    KeyShape shape = o.order.shape();
    std::string text = o.order.key_text();
    bool unique = o.order.unique();
    o.order = Order();  // lets the old file go; it is written afresh
    OrderBuilder b;
    bool made = b.begin(shape, text, unique, t.count()).ok() && create_index_file(b, o.file, t);
    if (!made) {
      // Without its file the order would point at records that are gone.
      if (a.controlling == &o) a.controlling = nullptr;
      a.orders.erase(a.orders.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    add_all_keys(a, o, shape, b);
    ++o.puts;
    OrderStatus st = b.finish(o.order);
    if (!st.ok()) order_write_failed(o.file, st);
    o.records = t.stamp();
    ++i;
  }
  a.order_pos = 0;
}

void forget_kept_orders() {
  kept_orders().clear();
}

void close_orders(WorkArea& a) {
  std::vector<std::unique_ptr<AreaOrder>> orders = std::move(a.orders);
  a.orders.clear();
  a.controlling = nullptr;
  for (auto& o : orders) close_one(*o);
}

}  // namespace tavix
