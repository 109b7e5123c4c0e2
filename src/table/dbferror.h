// Run-time errors of the table store: how they are filled and handed over.
//
// Floor 2 (table store). Every raising operation of the table layers builds
// its error here, so the subsystem names, generic codes and subcodes stay in
// one place, and the operations read as the small try / raise / retry-or-
// default loops they are.
#pragma once

#include <string>

#include "core/error.h"

namespace tavix {

// Subcodes of the table store's errors.
enum TableSubcode : int {
  kSubOpen = 1001,          // table file cannot be opened
  kSubCreate = 1004,        // table file cannot be created
  kSubRead = 1010,          // header, descriptors or a record cannot be read
  kSubWrite = 1011,         // a record or the header cannot be written
  kSubCorrupt = 1012,       // the file does not hold together
  kSubDataType = 1020,      // a value of the wrong type for a field
  kSubDataWidth = 1021,     // a number that does not fit its field
  kSubTooLarge = 1021,      // too many fields or a record too long at create
  kSubExclusive = 1023,     // packing a shared table
  kSubReadOnly = 1025,      // writing a table opened read-only
  kSubNotInUse = 2001,      // an operation on an area without table
  kSubDbcreateArgs = 1014,  // a bad field definition list
  kSubDbevalArgs = 2019,    // DBEVAL without a block
  kSubIllegalAlias = 1010,
  kSubAliasInUse = 1011,
  kSubNoVariable = 1003,
  kSubNoAlias = 1002,
  // Index orders.
  kSubIndexCreate = 1006,   // an index file cannot be created
  kSubIndexOpen = 1003,     // an index file cannot be opened
  kSubIndexCorrupt = 1012,  // an index file that is not valid
  kSubIndexKey = 1026,      // a key of unusable type or length 0
  kSubNotIndexed = 1201,    // a seek without controlling order
  kSubSeekArgs = 1001,      // DBSEEK without a value
  kSubGotoArgs = 1003,      // DBGOTO without an argument
  kSubRelationArgs = 1006,  // DBSETRELATION with bad arguments
};

// The builders and the hand-overs require nothing.

// An error of subsystem "DBFNTX" about a file; `err` is the errno (0: none).
Error dbfntx_error(int gencode, int subcode, const std::string& filename, int err, bool can_retry,
                   bool can_default);
// An error of subsystem "DBFNTX" about an operation or field.
Error dbfntx_op_error(int gencode, int subcode, const std::string& operation, bool can_retry,
                      bool can_default);
// An error of subsystem "DBCMD" about an operation.
Error dbcmd_error(int gencode, int subcode, const std::string& operation, bool can_default = false);
// An error of subsystem "BASE" about a name.
Error base_error(int gencode, int subcode, const std::string& operation, bool can_retry);

// Hands over an error that allows neither Retry nor Default: it can only end
// the run, so this never returns.
[[noreturn]] void raise_fatal(Error e);

// True when the handler asked to try again (for an error with can_retry).
inline bool retry_after(Error& e) {
  return raise(e).kind == Answer::Retry;
}

// "Workarea not in use" for `operation`.
[[noreturn]] void raise_not_in_use(const char* operation);

}  // namespace tavix
