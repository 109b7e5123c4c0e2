// The groups a relation finds, worked out from the two orders' keys.
#include "table/join.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/poll.h"
#include "table/derived.h"
#include "table/field.h"
#include "table/keys.h"
#include "table/movement.h"
#include "table/orderfacts.h"
#include "table/visibility.h"

namespace tavix {
namespace {

// The area an alias before a field names, when it names one without an
// error: a letter A-K, or the alias of an open table.
WorkArea* named_area(std::string_view alias) {
  if (const std::optional<int> n = letter_area(alias)) return *n == 0 ? nullptr : &work_area(*n);
  return find_alias(alias);
}

bool same_shape(const KeyShape& a, const KeyShape& b) {
  return a.type == b.type && a.length == b.length && a.decimals == b.decimals;
}

// The positions of the child's order that its filter shows, ascending.
std::optional<std::vector<std::uint32_t>> visible_positions(WorkArea& child) {
  const Order& o = child.controlling->order;
  std::vector<std::uint32_t> out;
  if (!child.filter.valid()) {
    out.resize(o.size());
    for (std::size_t i = 0; i < o.size(); ++i) out[i] = static_cast<std::uint32_t>(i);
    return out;
  }
  std::vector<int> fields;
  if (!declared_filter_fields(child, fields)) return std::nullopt;
  const auto classes = value_classes(*child.table, fields);
  if (!classes) return std::nullopt;
  const auto by_class = positions_by_class(&o, **classes);
  for (std::size_t c = 0; c < (*classes)->first.size(); ++c) {
    if (!shows_out_of_turn(child, (*classes)->first[c])) continue;
    const auto from = by_class->at.begin() + by_class->start[c];
    const auto to = by_class->at.begin() + by_class->start[c + 1];
    const auto middle = static_cast<std::ptrdiff_t>(out.size());
    out.insert(out.end(), from, to);
    std::inplace_merge(out.begin(), out.begin() + middle, out.end());
    poll_tick();
  }
  return out;
}

}  // namespace

std::uint32_t RelatedGroups::record_at(std::size_t pos) const {
  assert(pos < order_->size());
  return order_->recno_at(pos);
}

std::optional<RelatedGroups> related_groups(WorkArea& parent, std::string_view alias,
                                            Symbol field) {
  if (!parent.in_use() || parent.filter.valid() || parent.controlling == nullptr ||
      parent.pending != nullptr)
    return std::nullopt;
  WorkArea* named = named_area(alias);
  if (named == nullptr || !named->in_use()) return std::nullopt;
  WorkArea& child = *named;
  Table& pt = *parent.table;
  Table& ct = *child.table;
  if (pt.writes_pending() || ct.writes_pending() || child.controlling == nullptr)
    return std::nullopt;

  // One relation, {|| F}, from the parent into the child, and no other into it.
  if (parent.relations.size() != 1) return std::nullopt;
  const Relation& rel = *parent.relations.front();
  if (rel.child != &child || rel.scoped || child.parent_count != 1 || !rel.key.names_value() ||
      rel.key.name() != field)
    return std::nullopt;

  const int pf = pt.slot(field);
  const int cf = ct.slot(field);
  if (pf < 0 || cf < 0 || !keys_of_field(parent, pf) || !keys_of_field(child, cf))
    return std::nullopt;
  const Field& pfd = pt.fields()[static_cast<std::size_t>(pf)];
  const Field& cfd = ct.fields()[static_cast<std::size_t>(cf)];
  const KeyShape& shape = parent.controlling->order.shape();
  if (pfd.type != cfd.type || pfd.length != cfd.length || pfd.decimals != cfd.decimals ||
      !same_shape(shape, child.controlling->order.shape()) || !keys_tell_values(pt, pf, shape) ||
      !keys_tell_values(ct, cf, shape))
    return std::nullopt;
  // The walk starts at the parent's top.
  const Order& p = parent.controlling->order;
  if (p.empty() ? !pt.at_phantom() : pt.recno() != p.recno_at(0)) return std::nullopt;

  const std::optional<std::vector<std::uint32_t>> visible = visible_positions(child);
  if (!visible) return std::nullopt;
  RelatedGroups result(p);
  std::vector<RelatedGroup>& out = result.groups_;

  const Order& c = child.controlling->order;
  const auto n = static_cast<std::size_t>(shape.length);
  // The child's phantom record: what the test reads where no visible record
  // has the key. A parent record that holds that value passes all the same.
  std::vector<unsigned char> blank(ct.record_length(), ' ');
  blank_field(cfd, blank.data());
  char phantom[kMaxKeyLength];
  if (!make_key(decode_field(cfd, blank.data()), shape, phantom)) return std::nullopt;

  // The parent's records with this key, as one group.
  auto group_of = [&](const char* key) {
    const Order::SeekResult r = p.seek(key, static_cast<int>(n));
    if (!r.found) return;
    std::size_t end = r.pos + 1;
    while (end < p.size() && std::memcmp(p.key_at(end), key, n) == 0) ++end;
    out.push_back({r.pos, static_cast<std::uint32_t>(end - r.pos)});
  };
  bool phantom_taken = false;
  const char* last = nullptr;
  for (const std::uint32_t pos : *visible) {
    const char* key = c.key_at(pos);
    if (last != nullptr && std::memcmp(last, key, n) == 0) continue;  // its first record decides
    last = key;
    if (!phantom_taken) {
      const int order = std::memcmp(phantom, key, n);
      if (order <= 0) {
        if (order < 0) group_of(phantom);
        phantom_taken = true;
      }
    }
    group_of(key);
    poll_tick();
  }
  if (!phantom_taken) group_of(phantom);
  return result;
}

}  // namespace tavix
