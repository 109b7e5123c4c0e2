// Reading a table of the results directory, for the picture program.
#include "view/tableread.h"

#include <memory>
#include <optional>

#include "core/error.h"
#include "view/viewerror.h"

namespace tavix::view {
namespace {

std::optional<Error> g_failure;

Value stop_reading(Error& e) {
  if (!g_failure) g_failure = e;
  throw RunEnd{1};
}

class HandlerScope {
 public:
  HandlerScope() : previous_(error_handler()) {
    g_failure.reset();
    set_error_handler(stop_reading);
  }
  ~HandlerScope() { set_error_handler(previous_); }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  ErrorHandler previous_;
};

std::string failure_text(const std::string& shown) {
  if (!g_failure) return "cannot read " + shown;
  const Error& e = *g_failure;
  std::string text = "cannot read " + shown + ": " + e.description();
  if (e.gencode == kOpenError && e.oscode == 32) return text + " (in use by another program)";
  if (e.gencode == kOpenError && e.oscode == 2) return text + " (no such file)";
  if (e.gencode == kOpenError && e.oscode == 5) return text + " (permission denied)";
  if (e.gencode == kCorruption) return text + " (not a table file)";
  return text;
}

}  // namespace

void read_table(const std::string& path, const std::string& shown,
                const std::function<void(Table&)>& body) {
  HandlerScope scope;
  try {
    std::unique_ptr<Table> t = Table::open(path, /*shared=*/true, /*read_only=*/true);
    if (!t) throw ViewError(failure_text(shown));
    body(*t);
  } catch (const RunEnd&) {
    throw ViewError(failure_text(shown));
  } catch (const Unrecoverable&) {
    throw ViewError(failure_text(shown));
  }
}

int table_field(const Table& t, std::string_view name, const std::string& shown, bool numeric) {
  int i = t.find_field(name);
  if (i < 0) throw ViewError(shown + ": the table has no field " + std::string(name));
  char type = t.fields()[static_cast<size_t>(i)].type;
  if (numeric && type != 'N' && type != 'F')
    throw ViewError(shown + ": the field " + std::string(name) + " is not numeric");
  return i;
}

}  // namespace tavix::view
