// Keeping the keys of an area's open orders as its records are written
// back. Below the movements, which write back a hot record before they move.
#include "table/orderkeys.h"

#include <cassert>

#include "table/dbferror.h"

namespace tavix {

Value order_key_value(WorkArea& a, const AreaOrder& o) {
  assert(a.in_use() && (!o.field_key || (o.field >= 0 && o.field < a.table->field_count())));
  if (o.field_key) return a.table->get(o.field);
  AreaSwitch with(a);
  return o.key.eval();
}

void order_write_failed(const std::string& file, const OrderStatus& st) {
  Error e = dbfntx_error(kWriteError, kSubWrite, file, st.os_error, false, true);
  raise(e);
}

namespace {

// The order holds record r under the bytes of its key field as they stand,
// a character field at least as long as the key: what a put would make of
// the record's key is there already (the common write-back, which changed
// another field). Where the area last saw the record in its controlling
// order is tried first: a seek has just stood there.
bool key_stands(WorkArea& a, Table& t, const AreaOrder& o, std::uint32_t r) {
  if (!o.field_key || o.field < 0 || !t.plain_character(o.field)) return false;
  const KeyShape& shape = o.order.shape();
  const Field& f = t.fields()[static_cast<std::size_t>(o.field)];
  if (shape.type != KeyType::Character || f.length < shape.length) return false;
  std::size_t pos = a.order_pos;
  if (&o != a.controlling || pos >= o.order.size() || o.order.recno_at(pos) != r) {
    pos = o.order.position_of(r);
    if (pos == Order::npos) return false;
  }
  return same_short(o.order.key_at(pos), reinterpret_cast<const char*>(t.record()) + f.offset,
                    static_cast<std::size_t>(shape.length));
}

}  // namespace

void take_keys(WorkArea& a) {
  assert(a.in_use());
  Table& t = *a.table;
  if (t.at_phantom()) return;
  const std::uint32_t r = t.recno();
  std::size_t first = 0;  // the first order whose key may have to be put
  while (first < a.orders.size() && key_stands(a, t, *a.orders[first], r)) ++first;
  if (first == a.orders.size()) return;
  // Reading the key must not reposition the area under the record.
  struct Keep {
    WorkArea& a;
    const Relation* p;
    ~Keep() { a.pending = p; }
  } keep{a, a.pending};
  a.pending = nullptr;
  char key[kMaxKeyLength];
  for (std::size_t k = first; k < a.orders.size(); ++k) {
    AreaOrder& o = *a.orders[k];
    if (k != first && key_stands(a, t, o, r)) continue;
    if (!make_key(order_key_value(a, o), o.order.shape(), key)) continue;
    // An unchanged key leaves the order as it is, and what was sought in it.
    if (o.order.holds(r, key)) continue;
    ++o.puts;
    OrderStatus st = o.order.put(r, key);
    if (!st.ok()) order_write_failed(o.file, st);
  }
}

}  // namespace tavix
