// Test support for the generator: a sink that keeps the tables in memory.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gendata/sink.h"

namespace gendata::testing {

// Keeps generated tables in memory as records of cells, so that a test can look at them after the
// writing is done. The sink's create call resets a table in its map and hands out a writer that
// refers to it. The writer's append starts a record and the put calls fill cells of the newest
// one, so append must come first. The sink must outlive its writers.
struct Cell {
  bool blank = true;
  std::string text;
  double number = 0;
  bool is_number = false;
};

struct MemoryRecord {
  bool deleted = false;
  std::vector<Cell> cells;
};

struct MemoryTable {
  std::vector<FieldSpec> fields;
  std::vector<MemoryRecord> records;
  bool closed = false;

  int field(const std::string& name) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].name == name) return static_cast<int>(i);
    return -1;
  }
  // An unknown name gives -1, which the cast turns into the largest size_t, so cells.at throws
  // std::out_of_range.
  const Cell& at(std::size_t record, const std::string& name) const {
    return records.at(record).cells.at(static_cast<std::size_t>(field(name)));
  }
};

class MemorySink : public TableSink {
 public:
  std::map<std::string, MemoryTable> tables;
  std::vector<std::string> order;  // names in the order created

  std::unique_ptr<TableWriter> create(const std::string& name,
                                      const std::vector<FieldSpec>& fields) override {
    // Map elements stay where they are when others are added, so the writer's reference remains
    // valid. Creating a name again empties its table.
    MemoryTable& t = tables[name];
    t = MemoryTable{fields, {}, false};
    order.push_back(name);
    return std::make_unique<Writer>(t);
  }

 private:
  class Writer : public TableWriter {
   public:
    explicit Writer(MemoryTable& t) : t_(t) {}
    void append() override {
      // One blank cell per field: what the generator never puts stays blank.
      t_.records.push_back(MemoryRecord{false, std::vector<Cell>(t_.fields.size())});
    }
    void put_text(int f, std::string_view text) override {
      Cell& c = cell(f);
      c = Cell{false, std::string(text), 0, false};
    }
    void put_integer(int f, std::int64_t v) override {
      cell(f) = Cell{false, "", static_cast<double>(v), true};
    }
    void put_real(int f, double v) override { cell(f) = Cell{false, "", v, true}; }
    void mark_deleted() override { t_.records.back().deleted = true; }
    void close() override { t_.closed = true; }

   private:
    Cell& cell(int f) { return t_.records.back().cells.at(static_cast<std::size_t>(f)); }
    MemoryTable& t_;
  };
};

}  // namespace gendata::testing
