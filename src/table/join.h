// The groups of a parent area's records that its relation finds in the
// child: the set-level form of a walk that tests every record through the
// relation.
//
// Floor 2 (table store). The walk this stands for runs over the parent area
// in its controlling order, from its top:
//
//   while !EOF:  if !(A->F == F): skip, continue     (the test, A the child)
//                V := F; N := 1; k records while F == V: skip, N := N + 1
//                ... the group's records ...
//
// so it takes, in key order, each record whose field F equals F of the
// record the relation positions the child on (the first record in the
// child's order with that key that the child's filter shows, else the
// phantom record), together with the records after it that hold the same
// value: a group. related_groups() finds the same groups from the two
// orders' keys, without moving either area. What the two orders tell of
// each other is worked out once while their keys and records stand (the
// join, kept by their stamps: derived.h): the runs of equal values in the
// parent's order and, for each, the run of equal keys in the child's order
// its seek finds. Each call then asks the child's filter once per distinct
// value of the fields it declares (core/block.h), on a record that holds
// them, and every other record with those bytes gets the same answer; the
// first visible record of each run of the child's keys decides the runs of
// the parent that seek it. The window's patents among the classification
// records are found in time proportional to the window, not to the tables.
//
// The test compares values (==), the seek key texts in the child's key
// shape (numbers rendered to the order's width and decimals, a text cut to
// the key length), so that F of other widths or decimals in the two tables
// is followed exactly: where keys and values tell each other on both sides
// (the same shape, texts as long as the key, whole numbers), runs are runs
// of keys and each finds its own key; otherwise the values are read and
// each run's search key is made as the seek makes it, and the record the
// seek lands on (or the phantom record) is compared by value. Character
// fields of different lengths never pass the test (the two values differ in
// length, the phantom record's too): there are no groups.
//
// It applies when (otherwise nullopt: nothing is worked out, the walk runs
// as statements): the parent stands on the first record of its controlling
// order and has no filter and no record waiting to be written back; its
// only relation goes into the child named by `alias`, unscoped, with the key
// {|| F}, and is the child's only relation; both controlling orders have F
// as their key field and hold the keys of every record as they are now; F
// is character in both tables, or numeric (N) in both; the child's filter,
// if any, declares what it reads, and no write is pending in either table.
// Values read are read in large blocks, whatever the tables' sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/symbol.h"
#include "table/workarea.h"

namespace tavix {

// A group: positions first .. first + count - 1 of the parent's controlling
// order.
struct RelatedGroup {
  std::size_t first;
  std::uint32_t count;
};

// The groups the walk takes, in its order, and the records at their
// positions. They stand while the parent's order does.
class RelatedGroups {
 public:
  const std::vector<RelatedGroup>& groups() const { return groups_; }
  // The record at position `pos` of the parent's controlling order.
  // Requires: pos lies in a group.
  std::uint32_t record_at(std::size_t pos) const;

 private:
  friend std::optional<RelatedGroups> related_groups(WorkArea&, std::string_view, Symbol);
  explicit RelatedGroups(const Order& o) : order_(&o) {}
  const Order* order_;
  std::vector<RelatedGroup> groups_;
};

// The groups the walk would take. A filter raises what it raises when it is
// asked, as the walk's test would.
// Requires: nothing (an area without table does not apply).
std::optional<RelatedGroups> related_groups(WorkArea& parent, std::string_view alias, Symbol field);

}  // namespace tavix
