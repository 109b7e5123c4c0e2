// Run-time errors of the table store: filling and handing them over.
#include "table/dbferror.h"

#include "core/fileio.h"

namespace tavix {

Error dbfntx_error(int gencode, int subcode, const std::string& filename, int err, bool can_retry,
                   bool can_default) {
  Error e;
  e.subsystem = "DBFNTX";
  e.gencode = gencode;
  e.subcode = subcode;
  e.filename = filename;
  e.oscode = os_code(err);
  e.can_retry = can_retry;
  e.can_default = can_default;
  return e;
}

Error dbfntx_op_error(int gencode, int subcode, const std::string& operation, bool can_retry,
                      bool can_default) {
  Error e;
  e.subsystem = "DBFNTX";
  e.gencode = gencode;
  e.subcode = subcode;
  e.operation = operation;
  e.can_retry = can_retry;
  e.can_default = can_default;
  return e;
}

Error dbcmd_error(int gencode, int subcode, const std::string& operation, bool can_default) {
  Error e;
  e.subsystem = "DBCMD";
  e.gencode = gencode;
  e.subcode = subcode;
  e.operation = operation;
  e.can_default = can_default;
  return e;
}

Error base_error(int gencode, int subcode, const std::string& operation, bool can_retry) {
  Error e;
  e.subsystem = "BASE";
  e.gencode = gencode;
  e.subcode = subcode;
  e.operation = operation;
  e.can_retry = can_retry;
  return e;
}

void raise_fatal(Error e) {
  e.can_retry = false;
  e.can_default = false;
  raise(e);
  // raise() answers nothing for an error without choices; should a handler
  // return all the same, the hand-over rules make that unrecoverable.
  unrecoverable(9001, "Error recovery failure");
}

void raise_not_in_use(const char* operation) {
  raise_fatal(dbcmd_error(kWorkareaNotInUse, kSubNotInUse, operation));
}

}  // namespace tavix
