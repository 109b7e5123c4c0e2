// Runs of equal keys, read off an order.
#include "table/runs.h"

#include <cstring>

#include "table/derived.h"
#include "table/keys.h"

namespace tavix {

std::uint32_t last_of_run(WorkArea& a, Symbol field, const Value& v) {
  if (!a.in_use() || a.controlling == nullptr || a.filter.valid() || a.pending != nullptr) return 0;
  Table& t = *a.table;
  const int f = t.slot(field);
  const AreaOrder& ao = *a.controlling;
  const Order& o = ao.order;
  if (f < 0 || t.hot() || t.at_phantom() || !ao.field_key || ao.field != f ||
      ao.records != t.stamp() || o.size() != t.count())
    return 0;
  const Field& fd = t.fields()[static_cast<std::size_t>(f)];
  const KeyShape& shape = o.shape();
  if (fd.type == 'C') {
    if (shape.type != KeyType::Character || shape.length != fd.length || !v.is_chr() ||
        v.text().size() != static_cast<std::size_t>(fd.length))
      return 0;
  } else if (fd.type == 'N') {
    if (fd.decimals != 0 || shape.type != KeyType::Numeric || !v.is_num() || !whole_numbers(t, f))
      return 0;
  } else {
    return 0;
  }
  char key[kMaxKeyLength];
  if (!make_key(v, shape, key)) return 0;
  std::size_t pos = a.order_pos;
  if (pos >= o.size() || o.recno_at(pos) != t.recno()) pos = o.position_of(t.recno());
  if (pos == Order::npos) return 0;
  const auto n = static_cast<std::size_t>(shape.length);
  // v must be a value the field's keys can tell: one that a record of the
  // run holds gives its own key back.
  if (std::memcmp(o.key_at(pos), key, n) != 0) return 0;
  if (fd.type == 'N' &&
      !(v.is_int() ||
        v.real_value() == static_cast<double>(static_cast<std::int64_t>(v.real_value()))))
    return 0;
  std::size_t last = pos;
  while (last + 1 < o.size() && std::memcmp(o.key_at(last + 1), key, n) == 0) ++last;
  return o.recno_at(last);
}

}  // namespace tavix
