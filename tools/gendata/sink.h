// gendata: where the generated tables go.
//
// The generator describes each table (its fields) and then hands it records
// one at a time; a sink turns that into a table file, or, in the tests, into
// records kept in memory. Numbers are handed over as numbers: rendering them
// into a field is the table layer's business, not the generator's.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gendata {

struct FieldSpec {
  std::string name;
  char type = 'C';  // 'C' or 'N'
  int length = 0;
  int decimals = 0;
};

// A table being written. Fields not put stay blank in their record.
class TableWriter {
 public:
  virtual ~TableWriter() = default;
  // Starts a new, blank record; the puts below go into it.
  virtual void append() = 0;
  virtual void put_text(int field, std::string_view text) = 0;
  virtual void put_integer(int field, std::int64_t value) = 0;
  virtual void put_real(int field, double value) = 0;
  virtual void mark_deleted() = 0;
  // Writes out what is pending and closes the table.
  virtual void close() = 0;
};

class TableSink {
 public:
  virtual ~TableSink() = default;
  // Creates (or replaces) the table `name` (for example "ti.dbf").
  virtual std::unique_ptr<TableWriter> create(const std::string& name,
                                              const std::vector<FieldSpec>& fields) = 0;
};

// What a sink throws when a table cannot be written.
class SinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace gendata
