// The rao reader: the diversity records of rao.dbf, one per year window.
#include "view/raofile.h"

#include <cmath>
#include <memory>
#include <string_view>

#include "core/error.h"
#include "table/dbf.h"
#include "view/files.h"
#include "view/viewerror.h"

namespace tavix::view {
namespace {

// The table store hands its failures to an error handler. Here there is no
// one to ask: the first error is kept and the read stops.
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

int numeric_field(const Table& t, std::string_view name, const std::string& shown) {
  int i = t.find_field(name);
  if (i < 0) throw ViewError(shown + ": the table has no field " + std::string(name));
  char type = t.fields()[static_cast<size_t>(i)].type;
  if (type != 'N' && type != 'F')
    throw ViewError(shown + ": the field " + std::string(name) + " is not numeric");
  return i;
}

std::optional<double> stored_number(Table& t, int i) {
  std::string_view raw = t.raw(i);
  if (raw.find('*') != std::string_view::npos) return std::nullopt;
  double v = t.get(i).number();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::vector<RaoRecord> read_rao(const std::string& path, const std::string& shown) {
  HandlerScope scope;
  std::vector<RaoRecord> records;
  try {
    std::unique_ptr<Table> t = Table::open(path, /*shared=*/true, /*read_only=*/true);
    if (!t) throw ViewError(failure_text(shown));
    int year = numeric_field(*t, "YEAR", shown);
    int ipc3 = numeric_field(*t, "IPC3", shown);
    int ipc4 = numeric_field(*t, "IPC4", shown);
    for (std::uint32_t k = 1; k <= t->count(); ++k) {
      t->go(k);
      if (t->deleted()) continue;
      RaoRecord r;
      r.year = static_cast<std::int64_t>(std::llround(t->get(year).number()));
      r.ipc3 = stored_number(*t, ipc3);
      r.ipc4 = stored_number(*t, ipc4);
      records.push_back(r);
    }
  } catch (const RunEnd&) {
    throw ViewError(failure_text(shown));
  } catch (const Unrecoverable&) {
    throw ViewError(failure_text(shown));
  }
  return records;
}

}  // namespace tavix::view
