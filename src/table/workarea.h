// Work areas: the numbered slots that hold open tables, and the current one.
//
// Floor 2 (table store). A work area owns its open table, alias and record
// pointer flags; the movement rules that set the flags are in movement.h, the
// operations on the current record in record.h. Areas 1 to 65534 exist on
// demand: selecting a number that never held a table costs nothing. Exactly
// one area is current, area 1 at the start.
//
// Orders, the filter and relations are per-area state too: the open orders
// and the controlling one (indexing.h), the filter (movement.h), the
// relations this area is parent of and the one pending repositioning that a
// parent's movement left for it (relation.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/block.h"
#include "table/dbf.h"
#include "table/order.h"

namespace tavix {

constexpr int kMaxArea = 65534;

// Work the table store did or saved, for tests and benchmarks to read.
struct TableStats {
  std::uint64_t positionings = 0;  // pending repositionings carried out
  std::uint64_t seeks = 0;         // seeks in an order (DBSEEK and positionings)
  std::uint64_t filter_asked = 0;  // filter answers worked out (not found kept)
  std::uint64_t orders_kept = 0;   // indexes made or reopened from the keys of an earlier build
};
inline TableStats g_table_stats;
inline TableStats& table_stats() {
  return g_table_stats;
}

// One open order of a work area: the order itself (its keys and its file)
// with what the area needs to keep it: its name, the key expression and, for
// a key that is a field of the table, that field (so keys can be made from
// the field's value without evaluating a block).
struct AreaOrder {
  Order order;
  std::string file;        // the index file's name as opened or created
  std::string name;        // the order name: the base name, upper case, at most 10
  Block key;               // evaluated with the area current, on its current record
  int field = -1;          // the table field the key text names, or -1
  bool field_key = false;  // the key is that field's value (a reopened order)
  // The Table::stamp() of the records whose keys the order holds: set when
  // it is built from them, moved on with every write-back that keeps the
  // keys up to date; 0 when not known (a file reopened from disk).
  std::uint64_t records = 0;

  std::uint64_t id = next_id();  // never the same for two orders of a run
  std::uint64_t puts = 0;        // keys put since the order was made
  static std::uint64_t next_id() {
    static std::uint64_t n = 0;
    return ++n;
  }
};

struct WorkArea;
struct FilterAnswers;

// A relation from a parent area into a child area (relation.h).
struct Relation {
  WorkArea* parent = nullptr;  // areas live as long as the run
  WorkArea* child = nullptr;
  Block key;  // evaluated with the parent current
  std::string text;
  bool scoped = false;
};

struct WorkArea {
  int number = 0;
  std::unique_ptr<Table> table;  // nullptr: the area holds no table
  std::string alias;             // upper case; empty: none

  // The record pointer's flags (movement.h keeps them).
  bool eof = true;
  bool bof = true;
  bool found = false;
  bool moved_top = false;     // the last movement was a top ...
  bool moved_bottom = false;  // ... or a bottom (used by the filter rule)

  // The filter: a block evaluated with this area current, and its text; what
  // it answered, while that stands.
  Block filter;
  std::string filter_text;
  std::uint64_t filter_stamp = 0;  // renewed whenever the filter is set or cleared
  // What a declared filter answered, by the bytes of its fields (visibility.h).
  std::shared_ptr<FilterAnswers> filter_answers;

  // The open orders, in the order they were opened or created, and the
  // controlling one (nullptr: record order).
  std::vector<std::unique_ptr<AreaOrder>> orders;
  AreaOrder* controlling = nullptr;
  // Where in the controlling order the current record was last seen; checked
  // against the record number before use, so a stale value costs a lookup.
  std::size_t order_pos = 0;

  // The relations this area is parent of, in the order they were set.
  std::vector<std::unique_ptr<Relation>> relations;
  // How many relations have this area as child (they close it last).
  int parent_count = 0;
  // The relation that must position this area before its next use.
  const Relation* pending = nullptr;
  // Marks the areas one movement has passed on to (guards relation cycles).
  unsigned pass_mark = 0;

  bool in_use() const { return table != nullptr; }
};

// The functions below require nothing but where they say.

// The work area of a number (1 .. kMaxArea), made when first asked for.
WorkArea& work_area(int number);
// The areas made so far are numbered 1 .. areas_made(); area_if_made(n) is
// nullptr for a number never asked for.
int areas_made();
WorkArea* area_if_made(int number);
// The current work area and its number. The pointer is read on every field
// access, so it is kept where an inline function can reach it.
extern WorkArea* g_current_area;
WorkArea& first_current_area();
inline WorkArea& current_area() {
  return g_current_area != nullptr ? *g_current_area : first_current_area();
}
inline int current_area_number() {
  return current_area().number;
}
// Makes `number` current (1 .. kMaxArea; anything else: the lowest free area).
void select_area(int number);
inline void select_area(WorkArea& a) {
  g_current_area = &a;
}

// Makes an area current for the length of a scope, and the area that was
// current before it current again at its end, also when an error ends the
// run from inside.
class AreaSwitch {
 public:
  explicit AreaSwitch(WorkArea& a) : before_(&current_area()) { g_current_area = &a; }
  ~AreaSwitch() { g_current_area = before_; }
  AreaSwitch(const AreaSwitch&) = delete;
  AreaSwitch& operator=(const AreaSwitch&) = delete;

 private:
  WorkArea* before_;
};
// The current area, which must hold a table (else "Workarea not in use" for
// `operation`).
WorkArea& used_area(const char* operation);
// The lowest-numbered area that holds no table.
int lowest_free_area();
// The area whose table carries `alias` (compared without regard to case), or nullptr.
WorkArea* find_alias(std::string_view alias);

// The letter aliases: a single letter A-K (either case) names work areas
// 1-11, the single letter M no area at all (0); nullopt for any other text.
std::optional<int> letter_area(std::string_view alias);

// The name rules of aliases: an alias is compared and kept upper-cased
// (upper_name, core/symbol.h); one is refused when it holds characters other
// than letters, digits and '_' (or starts with a digit), and when it is in
// use: an area letter (A-K, M) or the alias of an open table.
// Requires: the alias is upper-cased.
enum class AliasRefusal { None, Illegal, InUse };
AliasRefusal alias_refusal(const std::string& upper_alias);

// The default alias of a file name: the base name without directory and
// extension, upper-cased and trimmed, at most 63 characters.
std::string default_alias(std::string_view file);

// DBSELECTAREA: a number, or a text resolved by the name rules.
void dbselectarea(int area);
void dbselectarea(std::string_view name);
// Resolves an area name given as text (digits, a letter A-K, M, an alias):
// the area number, or 0 for "no area". Raises "Alias does not exist" (Retry
// looks again) for a name found nowhere.
int resolve_area_name(std::string_view name);

}  // namespace tavix
