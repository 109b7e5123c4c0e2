// Reading a table of the results directory, for the picture program.
//
// tavix-view (picture program), on the table store. A table is opened shared
// and read-only, so nothing is ever written back and a table that a running
// tavix holds open is reported as in use instead of being read half-made.
// The table store hands its failures to an error handler; here there is no
// one to ask, so the first failure is kept and becomes a ViewError.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "table/dbf.h"

namespace tavix::view {

// Opens the table at `path` and hands it to `body`. ViewError, naming
// `shown`, when it cannot be opened or read.
void read_table(const std::string& path, const std::string& shown,
                const std::function<void(Table&)>& body);

// The number of the field `name`; ViewError when the table lacks it, or when
// `numeric` and it is not a numeric field.
int table_field(const Table& t, std::string_view name, const std::string& shown, bool numeric);

}  // namespace tavix::view
