// The table store as the preparation program uses it.
#include "prep/store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/error.h"
#include "core/fileio.h"
#include "core/unattended.h"
#include "prep/keyruns.h"
#include "prep/prep_error.h"

namespace tavix::prep {

// Integers are hashed as decimal text, other numbers as %.17g, enough digits to tell two different
// doubles apart. A double 12.0 prints as "12", the same text as the integer 12, so both get one
// key.
std::uint64_t number_key(Table& t, int field) {
  if (t.fields()[static_cast<std::size_t>(field)].type == 'C') return fingerprint(t.raw(field));
  const Value& v = t.get(field);
  if (v.is_int()) return fingerprint(std::to_string(v.int_value()));
  char text[40];
  // Negative zero equals 0 but would print as "-0" and get a key of its own, so every zero is
  // printed from 0.0.
  std::snprintf(text, sizeof text, "%.17g", v.number() == 0 ? 0.0 : v.number());
  return fingerprint(text);
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  // "data" and "data/" both give "data/ti.dbf".
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

void with_store(const std::string& what, const std::function<void()>& body) {
  std::optional<Error> failure;
  try {
    // A failure kept by first_failure comes back as a value and is thrown below, outside the try;
    // an Unrecoverable leaves by exception and is turned at once.
    failure = first_failure(body);
  } catch (const Unrecoverable& u) {
    throw PrepError(what + ": " + u.text);
  }
  if (failure) throw PrepError(failure_words(what, *failure));
}

void read_table(const std::string& path, const std::string& shown,
                const std::function<void(Table&)>& body) {
  std::unique_ptr<Table> t;
  with_store("cannot read " + shown, [&] {
    t = Table::open(path, /*shared=*/true, /*read_only=*/true);
    if (!t) throw RunEnd{1};
  });
  // The body's own failures are its own; a failure of the store while it
  // reads (a record that cannot be read) names the table.
  with_store("cannot read " + shown, [&] { body(*t); });
  // Closed here and not left to the destructor, which swallows what a close throws.
  with_store("cannot read " + shown, [&] {
    t->close();
    t.reset();
  });
}

// name_ is declared first, so it is set before the paths are built from it; `name` has been moved
// from by then. All three paths share one directory, so commit_all() renames within it.
TableWriter::TableWriter(std::string dir, std::string name, const std::vector<FieldSpec>& fields)
    : name_(std::move(name)),
      path_(join_path(dir, name_)),
      temp_(join_path(dir, ".tavix-prep." + name_)),
      aside_(join_path(dir, ".tavix-prep.old." + name_)) {
  std::vector<Field> defs;
  for (const FieldSpec& s : fields) {
    Field f;
    // Checked for every field before the file is created, so a refused field leaves nothing on
    // disk.
    if (!make_create_field(s.type, s.length, s.decimals, f))
      throw PrepError("cannot write " + name_ + ": the field " + s.name + " cannot be made");
    f.name = s.name;
    defs.push_back(f);
  }
  with_store("cannot write " + path_, [&] {
    table_ = Table::create(temp_, temp_, std::move(defs));
    if (!table_) throw RunEnd{1};
    // A created table starts out holding its records whole. Letting go of that now means appended
    // records are written out in blocks and then forgotten.
    table_->release_records();
  });
}

TableWriter::~TableWriter() {
  if (committed_) return;
  if (table_ && !closed_) {
    // Already failing: the file goes in any case, whatever its close says.
    try {
      with_store("", [&] { table_->close(); });
    } catch (const PrepError&) {
    }
  }
  // The table lets go of its file before the file is removed.
  table_.reset();
  remove_file(temp_);
}

void TableWriter::close() {
  if (closed_) return;
  // Set before the close is tried, so that the destructor does not try a failed close again.
  closed_ = true;
  with_store("cannot write " + path_, [&] { table_->close(); });
}

void TableWriter::commit_all(const std::vector<TableWriter*>& writers) {
  // Closing does the last writes, which can fail, so every table is closed before any final name
  // is touched.
  for (TableWriter* w : writers) w->close();
  std::vector<bool> had_old(writers.size(), false);
  for (std::size_t i = 0; i < writers.size(); ++i) {
    // lstat looks at a link itself, as rename does: a link under the final name is moved aside,
    // not its target.
    struct stat st {};
    if (::lstat(writers[i]->path_.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      throw PrepError(writers[i]->path_ +
                      " is a directory: it cannot be replaced; nothing written");
    had_old[i] = true;
  }
  auto failed = [](const std::string& from, const std::string& to) {
    return PrepError("cannot rename " + from + " to " + to + ": " + std::strerror(errno) +
                     "; nothing replaced");
  };
  // Puts back the old tables of the first `moved` writers, over the new
  // ones of the first `placed` (which go where there was none).
  auto undo = [&](std::size_t moved, std::size_t placed) {
    for (std::size_t i = 0; i < moved; ++i) {
      const TableWriter& w = *writers[i];
      if (had_old[i])
        std::rename(w.aside_.c_str(), w.path_.c_str());
      else if (i < placed)
        remove_file(w.path_);
    }
  };
  for (std::size_t i = 0; i < writers.size(); ++i) {
    const TableWriter& w = *writers[i];
    if (had_old[i] && std::rename(w.path_.c_str(), w.aside_.c_str()) != 0) {
      // The error is built before undo(), whose own renames can change errno.
      const PrepError e = failed(w.path_, w.aside_);
      // Writer i's old table never moved, so only those before it go back. Nothing new is placed
      // yet, hence 0.
      undo(i, 0);
      throw e;
    }
  }
  for (std::size_t i = 0; i < writers.size(); ++i) {
    const TableWriter& w = *writers[i];
    if (std::rename(w.temp_.c_str(), w.path_.c_str()) != 0) {
      const PrepError e = failed(w.temp_, w.path_);
      // Every old table is aside by now, so all go back. With three writers and a failure at i =
      // 1, only writer 0 can have a new file to remove.
      undo(writers.size(), i);
      throw e;
    }
  }
  for (std::size_t i = 0; i < writers.size(); ++i) {
    if (had_old[i]) remove_file(writers[i]->aside_);
    // Set only once all are in place; until then each destructor still removes its temporary file.
    writers[i]->committed_ = true;
  }
}

}  // namespace tavix::prep
