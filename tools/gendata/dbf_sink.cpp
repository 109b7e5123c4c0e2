// gendata: generated records into table files (floor-2 table store).
//
// Errors of the table store are run-time errors handed to the error handler;
// the program installs one that ends the run (app.cpp), so a failing create
// or write never comes back here as a half-done table.
#include "dbf_sink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/fileio.h"
#include "core/value.h"
#include "table/dbf.h"
#include "table/field.h"

namespace gendata {
namespace {

// Carries generated records into the table store. DbfSink::create turns field specifications into
// a table under a temporary name and hands back a DbfWriter, which owns that table and forwards
// appends, stores and the deleted mark to it. Both sides work on the names in names_: commit()
// renames those tables to their final names, discard() removes them. Tables are to be closed
// before commit() runs.
class DbfWriter : public TableWriter {
 public:
  explicit DbfWriter(std::unique_ptr<tavix::Table> t) : t_(std::move(t)) {}

  void append() override { t_->append_blank(); }
  void put_text(int field, std::string_view text) override {
    t_->store(field, tavix::Value::chr(text));
  }
  void put_integer(int field, std::int64_t value) override {
    t_->store(field, tavix::Value::integer(value));
  }
  void put_real(int field, double value) override {
    // The store wants a real together with its width and decimals, so they are taken from the
    // table's own definition of that column.
    const tavix::Field& f = t_->fields()[static_cast<std::size_t>(field)];
    t_->store(field, tavix::Value::real(value, f.length, f.decimals));
  }
  void mark_deleted() override { t_->set_deleted(true); }
  void close() override { t_->close(); }

 private:
  std::unique_ptr<tavix::Table> t_;
};

}  // namespace

// After a successful commit() names_ is empty and nothing is removed; on any earlier exit the
// temporary files go.
DbfSink::~DbfSink() {
  discard();
}

std::string DbfSink::temporary_name(const std::string& dir, const std::string& name) {
  return (dir.empty() ? "" : dir + "/") + ".gendata." + name;
}

std::string DbfSink::path(const std::string& name) const {
  return dir_.empty() ? name : dir_ + "/" + name;
}

std::unique_ptr<TableWriter> DbfSink::create(const std::string& name,
                                             const std::vector<FieldSpec>& fields) {
  std::vector<tavix::Field> defs;
  for (const FieldSpec& s : fields) {
    tavix::Field f;
    if (!tavix::make_create_field(s.type, s.length, s.decimals, f))
      throw SinkError("field " + s.name + " of " + name + " cannot be created");
    f.name = s.name;
    defs.push_back(f);
  }
  const std::string temp = temporary_name(dir_, name);
  // Recorded before the table is created, so discard() also covers a file that a failing create
  // leaves behind.
  names_.push_back(name);
  std::unique_ptr<tavix::Table> t = tavix::Table::create(temp, path(name), std::move(defs));
  if (t == nullptr) throw SinkError("cannot create " + temp);
  return std::make_unique<DbfWriter>(std::move(t));
}

void DbfSink::commit() {
  // A name leaves the list only once its rename has succeeded, so names_ holds just the tables
  // still under temporary names. A failure therefore discards those and keeps the ones already
  // renamed.
  while (!names_.empty()) {
    const std::string name = names_.front();
    if (std::rename(temporary_name(dir_, name).c_str(), path(name).c_str()) != 0) {
      // The text is fetched first because removing files in discard() may change errno.
      const std::string why = std::strerror(errno);
      discard();
      throw SinkError("cannot rename " + temporary_name(dir_, name) + " to " + path(name) + ": " +
                      why);
    }
    names_.erase(names_.begin());
  }
}

void DbfSink::discard() {
  for (const std::string& name : names_) tavix::remove_file(temporary_name(dir_, name));
  names_.clear();
}

}  // namespace gendata
