// What DBSEEK would find for many values, without moving the area.
#include "table/landings.h"

#include "table/movement.h"
#include "table/visibility.h"

namespace tavix {

SeekLandings::SeekLandings(WorkArea& a) : area_(a) {
  if (!a.in_use() || a.controlling == nullptr) return;
  const Table& t = *a.table;
  const AreaOrder& o = *a.controlling;
  if (t.hot() || o.records != t.stamp() || o.order.size() != t.count()) return;
  std::vector<int> fields;
  if (a.filter.valid() && !declared_filter_fields(a, fields)) return;
  valid_ = true;
}

std::uint32_t SeekLandings::landing(std::uint32_t id, std::string_view text) {
  if (id >= landings_.size()) landings_.resize(std::size_t{id} + 1, -1);
  std::int64_t& known = landings_[id];
  if (known < 0) {
    const Order& o = area_.controlling->order;
    char built[kMaxKeyLength];
    int compared;
    const Value v = Value::chr(text);
    const char* search = search_key(o, v, built, compared);
    known = seek_landing(o, search, compared,
                         [this](std::uint32_t r) { return shows_out_of_turn(area_, r); });
  }
  return static_cast<std::uint32_t>(known);
}

}  // namespace tavix
