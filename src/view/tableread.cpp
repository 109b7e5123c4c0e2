// Reading a table of the results directory, for the picture program.
#include "view/tableread.h"

#include <memory>
#include <optional>

#include "core/error.h"
#include "core/unattended.h"
#include "view/viewerror.h"

namespace tavix::view {

// Opens a table for a caller's function and turns the failures of the table store into one
// ViewError. The opening and the body run under the same guard, so a failure while records are
// read is reported like one at opening. The body may have handled some records by then, so callers
// use what it gathered only after the call returns.
void read_table(const std::string& path, const std::string& shown,
                const std::function<void(Table&)>& body) {
  std::optional<Error> failure;
  try {
    failure = first_failure([&] {
      std::unique_ptr<Table> t = Table::open(path, /*shared=*/true, /*read_only=*/true);
      if (!t) throw RunEnd{1};
      body(*t);
    });
  } catch (const Unrecoverable& u) {
    throw ViewError("cannot read " + shown + ": " + u.text);
  }
  if (failure) throw ViewError(failure_words("cannot read " + shown, *failure));
}

int table_field(const Table& t, std::string_view name, const std::string& shown, bool numeric) {
  int i = t.find_field(name);
  if (i < 0) throw ViewError(shown + ": the table has no field " + std::string(name));
  char type = t.fields()[static_cast<size_t>(i)].type;
  if (numeric && type != 'N' && type != 'F')
    throw ViewError(shown + ": the field " + std::string(name) + " is not numeric");
  // The result is a valid index into fields().
  return i;
}

}  // namespace tavix::view
