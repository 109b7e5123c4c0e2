// Whether records show through an area's filter, asked out of turn.
//
// Floor 2 (table store). A filter is a block evaluated with its area
// current, on the area's current record. A filter that declares what it
// reads (core/block.h) gives the same answer for every record whose
// declared fields hold the same bytes, while the declared variables keep
// their values: it may then be asked about any record without the area
// walking to it, and its answer stands for all records that agree with that
// one in those fields. The set-level forms (join.h, landings.h) ask so.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/symbol.h"
#include "table/derived.h"
#include "table/workarea.h"

namespace tavix {

// The fields of the area's table that its filter declares it reads, each
// once. False when the filter declares nothing, or declares a name that is
// neither a field of the table nor an existing variable (asking it would
// raise; the statements do that), or a memo field (its bytes name the text,
// they are not it).
bool declared_filter_fields(const WorkArea& a, std::vector<int>& fields);

// Whether `record` of the area's table shows through its filter (true
// without a filter), asked without moving the area: the filter is evaluated
// with the area current and the record under it, and the area's pointer,
// flags and pending repositioning are as they were afterwards. The filter
// must declare what it reads, and the table have no record waiting to be
// written back.
bool shows_out_of_turn(WorkArea& a, std::uint32_t record);

// The records of the area's sequence (record order, or the key order of
// its controlling order) that show through its filter, in that order, each
// asked out of turn. False, with nothing asked, when the filter declares
// nothing or the table has a record waiting to be written back.
bool visible_records(WorkArea& a, std::vector<std::uint32_t>& out);

// ---- What a declared filter answers, by class --------------------------------
//
// The one way the table store remembers a filter's answers. The records of
// a large table are in classes by the bytes of the fields its filter
// declares (derived.h); the filter is asked once per class, on the class's
// first record, and the answer stands for every record of the class.
//
// Invariant, checked before every use (and each answer against the filter
// itself in debug builds): answers[c] is what the filter gives on any
// record of class c while the area has the filter the answers were made
// for (filter_stamp), its table the records the classes were made from (the
// table's stamp), and every variable the filter declares the generation it
// had when the answers were made. Anything found changed drops the answers
// (or the classes); nothing is patched.
struct FilterClasses {
  std::uint64_t filter_stamp = 0;
  std::uint64_t table_stamp = 0;
  std::shared_ptr<const ValueClasses> classes;  // nullptr: no classes for this filter and table
  std::vector<std::pair<Symbol, std::uint64_t>> variables;
  std::vector<std::int8_t> answers;  // by class; -1 not asked yet
  // The positions of the area's sequence by class, for the sequence named
  // (an order's stamp; 0: record order).
  std::shared_ptr<const PositionsByClass> positions;
  std::uint64_t positions_sequence = 0;
};

// Tables smaller than this are asked record by record: classes would be
// worked out afresh at every change of their records.
constexpr std::uint32_t kFilterClassesFrom = 10000;

// Whether record r (1 .. LASTREC()) shows through the area's filter, from
// the answers by class: 1 shown, 0 hidden, -1 not known so (no declared
// filter, a small or changing table, a record waiting to be written back):
// the caller asks the filter.
int visibility_by_class(WorkArea& a, std::uint32_t r);

// The first position at or after `from` in the area's sequence (record
// order, or the key order of its controlling order) whose record shows
// through the filter, from the answers by class: the position, npos (the
// sequence ends first), or nullopt when not known so (as for
// visibility_by_class, or too many classes for it to pay).
std::optional<std::size_t> next_shown_position(WorkArea& a, std::size_t from);
constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

// Tests make small tables take the classes too.
void set_filter_classes_from(std::uint32_t records);

}  // namespace tavix
