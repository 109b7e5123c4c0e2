// Runs of equal keys, read off an order.
#include "table/runs.h"

#include <cmath>
#include <cstring>

#include "table/keys.h"
#include "table/orderfacts.h"

namespace tavix {

std::optional<std::size_t> last_of_run(WorkArea& a, Symbol field, const Value& v) {
  if (!a.in_use() || a.controlling == nullptr || a.filter.valid() || a.pending != nullptr)
    return std::nullopt;
  Table& t = *a.table;
  const int f = t.slot(field);
  if (f < 0 || t.hot() || t.at_phantom() || !keys_of_field(a, f)) return std::nullopt;
  const Order& o = a.controlling->order;
  const KeyShape& shape = o.shape();
  if (!keys_tell_values(t, f, shape)) return std::nullopt;
  // v must be a value the field's keys tell: of the field's type (a text of
  // its length), and whole when it is a number.
  const Field& fd = t.fields()[static_cast<std::size_t>(f)];
  if (fd.type == 'C' ? !v.is_chr() || v.text().size() != static_cast<std::size_t>(fd.length)
                     : !v.is_num() || !(v.is_int() || std::floor(v.real_value()) == v.real_value()))
    return std::nullopt;
  char key[kMaxKeyLength];
  if (!make_key(v, shape, key)) return std::nullopt;
  std::size_t pos = a.order_pos;
  if (pos >= o.size() || o.recno_at(pos) != t.recno()) pos = o.position_of(t.recno());
  if (pos == Order::npos) return std::nullopt;
  const auto n = static_cast<std::size_t>(shape.length);
  // A record of the run holds v: its key is v's.
  if (std::memcmp(o.key_at(pos), key, n) != 0) return std::nullopt;
  std::size_t last = pos;
  while (last + 1 < o.size() && std::memcmp(o.key_at(last + 1), key, n) == 0) ++last;
  return last;
}

}  // namespace tavix
