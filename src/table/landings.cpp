// What DBSEEK would find for many values, without moving the area.
#include "table/landings.h"

#include <cassert>
#include <string>

#include "table/movement.h"
#include "table/orderfacts.h"
#include "table/visibility.h"

namespace tavix {

std::optional<SeekLandings> SeekLandings::of(WorkArea& a) {
  // The order of the tests matters: in_use() has to pass before a.table is dereferenced.
  if (!a.in_use() || a.table->hot() || !holds_current_keys(a)) return std::nullopt;
  std::vector<int> fields;
  // Only the yes or no counts here; the collected field list is dropped.
  if (a.filter.valid() && !declared_filter_fields(a, fields)) return std::nullopt;
  return SeekLandings(a);
}

std::uint32_t SeekLandings::work_out(std::uint32_t id, std::string_view text) {
  // Ids may come in any order: a first id of 5 makes six slots, and 0 to 4 stay -1, distinct from
  // 0, a failed seek.
  if (id >= landings_.size()) landings_.resize(std::size_t{id} + 1, -1);
#ifndef NDEBUG
  if (id >= texts_.size()) texts_.resize(std::size_t{id} + 1);
  texts_[id] = std::string(text);
#endif
  const Order& o = area_->controlling->order;
  char built[kMaxKeyLength];
  int compared;
  const Value v = Value::chr(text);
  // For a character order `search` points into v's text, not `built`, so v must outlive the seek
  // below.
  const char* search = search_key(o, v, built, compared);
  landings_[id] = seek_landing(o, search, compared,
                               [this](std::uint32_t r) { return shows_out_of_turn(*area_, r); });
  return static_cast<std::uint32_t>(landings_[id]);
}

}  // namespace tavix
