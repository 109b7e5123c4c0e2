// The table store as the preparation program uses it: tables opened to be
// read, created to be written, and the store's failures as PrepError.
//
// tavix-prep (floor 4, companion), on the table store. The store hands its
// failures to an error handler; here there is no one to ask, so the first
// failure is kept and becomes a PrepError naming the table. Tables to read
// are opened shared and read-only: nothing is ever written back into them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "table/dbf.h"
#include "table/field.h"

namespace tavix::prep {

// Runs `body` with the store's failures turned into a PrepError whose text
// begins with `what` ("cannot read ti.dbf", "cannot write ti.dbf").
void with_store(const std::string& what, const std::function<void()>& body);

// Opens the table at `path` to read it and hands it to `body`. PrepError,
// naming `shown`, when it cannot be opened or read.
void read_table(const std::string& path, const std::string& shown,
                const std::function<void(Table&)>& body);

// A field to create: name (upper case), type letter, length, decimals.
struct FieldSpec {
  std::string name;
  char type = 'C';
  int length = 1;
  int decimals = 0;
};

// A table written from start to end under a temporary name beside its final
// one (".tavix-prep.<name>"), given its final name only by commit_all(); a
// table not committed is removed when the writer goes. Its records are not
// held in memory: what an import writes takes a block of memory, whatever
// its size.
class TableWriter {
 public:
  TableWriter(std::string dir, std::string name, const std::vector<FieldSpec>& fields);
  ~TableWriter();
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  Table& table() { return *table_; }
  // Closes the table (its header, its end-of-file mark), keeping the
  // temporary name. PrepError when the file cannot be written.
  void close();
  // The temporary files become the final ones, all or none: tables that
  // fit each other are never left beside older ones. A final name that is a
  // directory is refused before anything moves; the tables there are moved
  // aside (".tavix-prep.old.<name>") and put back when a later rename
  // fails, and removed once every new one is in place. Only a crash in the
  // middle of these renames can leave an old table under its aside name.
  // PrepError when they cannot all be replaced.
  static void commit_all(const std::vector<TableWriter*>& writers);
  const std::string& final_path() const { return path_; }

 private:
  std::string name_, path_, temp_, aside_;
  std::unique_ptr<Table> table_;
  bool closed_ = false, committed_ = false;
};

// The key the patent number in field `field` of the current record is
// compared by, as a run compares it: its bytes for a character field, its
// value for a numeric one (equal values are equal whatever the widths).
std::uint64_t number_key(Table& t, int field);

// dir/name, or name when dir is empty or ".".
std::string join_path(const std::string& dir, const std::string& name);

}  // namespace tavix::prep
