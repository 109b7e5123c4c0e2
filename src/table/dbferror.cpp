// Run-time errors of the table store: filling and handing them over.
#include "table/dbferror.h"

#include "core/fileio.h"

namespace tavix {

Error dbfntx_error(int gencode, int subcode, const std::string& filename, int err, bool can_retry,
                   bool can_default) {
  return Error{.subsystem = "DBFNTX",
               .gencode = gencode,
               .subcode = subcode,
               .filename = filename,
               .oscode = os_code(err),
               .can_retry = can_retry,
               .can_default = can_default};
}

Error dbfntx_op_error(int gencode, int subcode, const std::string& operation, bool can_retry,
                      bool can_default) {
  return Error{.subsystem = "DBFNTX",
               .gencode = gencode,
               .subcode = subcode,
               .operation = operation,
               .can_retry = can_retry,
               .can_default = can_default};
}

Error dbcmd_error(int gencode, int subcode, const std::string& operation, bool can_default) {
  return Error{.subsystem = "DBCMD",
               .gencode = gencode,
               .subcode = subcode,
               .operation = operation,
               .can_default = can_default};
}

Error base_error(int gencode, int subcode, const std::string& operation, bool can_retry) {
  return Error{.subsystem = "BASE",
               .gencode = gencode,
               .subcode = subcode,
               .operation = operation,
               .can_retry = can_retry};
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
