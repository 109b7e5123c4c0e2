// The records of a table held in memory whole, for the set-level operations
// that read them out of turn.
//
// Floor 2 (table store). A table takes in all its records when asked and
// when they fit (dbf.h); what reads them by record number without moving
// the table goes through here, so that the rule "hold the table whole or
// give up" is written once.
#pragma once

#include <cstdint>
#include <optional>

#include "table/dbf.h"

namespace tavix {

class HeldRecords {
 public:
  std::uint32_t count() const { return count_; }
  // Record k's bytes as the file holds them (record_length() of them).
  // Requires: 1 <= k <= count().
  const unsigned char* record(std::uint32_t k) const;

 private:
  friend std::optional<HeldRecords> hold_whole(Table& t);
  explicit HeldRecords(const Table& t) : table_(&t), count_(t.count()) {}
  const Table* table_;
  std::uint32_t count_;
};

// Holds the table's records in memory from now on and gives them; nullopt
// when they do not fit, or a record is waiting to be written back (what is
// held would not be what a read gives). The records stand until the table
// changes or closes.
std::optional<HeldRecords> hold_whole(Table& t);

}  // namespace tavix
