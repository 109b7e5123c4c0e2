// Whether records show through an area's filter.
//
// Floor 2 (table store). A filter is a block evaluated with its area
// current, on the area's current record. The table store keeps what a
// filter answered only for a filter that declares what it reads
// (core/block.h): by the bytes of the fields it declares, which is all its
// answer can depend on besides the variables it declares, and by record. A
// filter that declares nothing is asked every time.
//
// Invariant, checked before every use (and each answer against the filter
// itself in debug builds): the answer kept for bytes b is what the filter
// gives on any record whose declared fields hold b, while the area has the
// filter the answers were made for (its filter_stamp) and every variable
// the filter declares has the generation it had when the answers were
// made; the answer kept for record k stands besides while the table's
// stamps of the declared fields (dbf.h, field_stamp) are the ones it was
// kept under. Anything found changed drops the answers; nothing is patched.
//
// The records of a large table that does not change are, besides, in
// classes by those bytes (derived.h), found by the table's stamp: a skip
// then goes straight to the next record of a class the filter shows, and
// the set-level forms (join.h, landings.h) ask once per class. The classes
// shown are kept while the answers of their epoch stand for the classes of
// that stamp (checked against the filter at every skip in debug builds).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/symbol.h"
#include "table/derived.h"
#include "table/textids.h"
#include "table/workarea.h"

namespace tavix {

// What an area's declared filter answered (see above).
struct FilterAnswers {
  std::uint64_t filter_stamp = 0;
  bool declared = false;    // the filter declares what it reads, and every name resolves
  std::vector<int> fields;  // the declared fields of the area's table
  std::vector<std::pair<Symbol, std::uint64_t>> variables;  // with the generations kept
  std::uint64_t looked_at = 0;       // the last generation of any variable when they were looked at
  TextIds bytes;                     // the declared fields' bytes, numbered
  std::vector<std::int8_t> answers;  // by that number; -1 not asked yet
  std::vector<unsigned char> key;    // room for the bytes of several fields
  // By record number: 2 * (the epoch's last seven bits) + answer, for the
  // answers of the epoch current; a new epoch begins when the answers by
  // bytes go or a declared field's stamp moves (fields_stamp: the largest of
  // them).
  std::uint64_t table_id = 0;
  std::uint64_t fields_stamp = 0;
  static constexpr std::uint32_t kEpochTag = 127;
  std::uint32_t epoch = 1;
  std::vector<std::uint8_t> by_record;
  // A large unchanging table's records by class, and their positions in the
  // area's sequence (an order's stamp; 0: record order).
  std::uint64_t table_stamp = 0;
  std::shared_ptr<const ValueClasses> classes;
  std::uint64_t positions_sequence = 0;
  std::shared_ptr<const PositionsByClass> positions;
  // The classes the filter shows, while the answers of `shown_epoch` stand
  // for the classes of stamp `shown_for`.
  std::uint64_t shown_for = 0;
  std::uint32_t shown_epoch = 0;
  std::vector<std::uint32_t> shown;
};

// The fields of the area's table that its filter declares it reads, each
// once. False when the filter declares nothing, or declares a name that is
// neither a field of the table nor an existing variable (asking it would
// raise; the statements do that), or a memo field (its bytes name the text,
// they are not it).
// Requires: the area holds a table.
bool declared_filter_fields(const WorkArea& a, std::vector<int>& fields);

// Whether the area's current record shows through its filter (true without
// a filter): the answer kept for its bytes, else the filter asked.
// Requires: the area holds a table.
bool shows(WorkArea& a);

// Whether `record` of the area's table shows through its filter (true
// without a filter), without moving the area: the answer kept for the
// record's bytes, else the filter evaluated with the area current and the
// record under it, the area's pointer, flags and pending repositioning as
// they were afterwards.
// Requires: the area holds a table; 1 <= record <= LASTREC() + 1.
bool shows_out_of_turn(WorkArea& a, std::uint32_t record);

// The first position at or after `from` in the area's sequence (record
// order, or the key order of its controlling order) whose record shows,
// from the classes: the position, kNoPosition (the sequence ends first), or
// nullopt when not known so (no declared filter, a table below
// kFilterClassesFrom records or with a write pending, more than
// kSkipShownClasses classes shown).
// Requires: the area holds a table; `from` is a position of its sequence.
constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);
// Each class shown costs a search at every skip: beyond this many, a walk
// record by record is the cheaper way.
constexpr std::size_t kSkipShownClasses = 64;
std::optional<std::size_t> next_shown_position(WorkArea& a, std::size_t from);

// Tables smaller than this are not put in classes: their classes would be
// made afresh at every change of their records, and asking record by record
// costs little.
constexpr std::uint32_t kFilterClassesFrom = 10000;
// Tests make small tables take the classes too.
void set_filter_classes_from(std::uint32_t records);

// The records of the area's sequence that show through its filter, in that
// order, each asked out of turn. nullopt, with nothing asked, when the
// filter declares nothing or the table has a record waiting to be written
// back.
// Requires: nothing (an area without table does not apply).
std::optional<std::vector<std::uint32_t>> visible_records(WorkArea& a);

}  // namespace tavix
