// The default error handler and the error reports (floor 3, console).
//
// errorsys() installs the handler at start. It answers a few errors silently
// (a division by zero gives 0; a lock failure is retried; an open refused
// because another process holds the file, and a failed append lock, take
// the default and set NETERR). Every other error ends the run for now: the
// error report goes to standard error and the run ends with status 1. The
// error alert, with its Quit/Retry/Default choice, takes its place in
// default_error_handler() between the silent answers and the report; nothing
// that raises needs to change for it.
#pragma once

#include <string>
#include <vector>

#include "console/error.h"

namespace tavix {

void errorsys();
Value default_error_handler(Error& e);

// NETERR: set when an open error was answered silently.
bool neterr();
void set_neterr(bool v);

// "Error DBFNTX/1001  Open error: ti.dbf"
std::string error_message(const Error& e);
// "(DOS Error 2)", or "" when the error carries no operating system code.
std::string system_error_text(const Error& e);
// The report after Quit: CR LF, the message (with the system-error text),
// then per call level CR LF "Called from NAME(line)  "; no final line end.
std::string error_report(const Error& e, const std::vector<std::string>& stack);

// The report of an unrecoverable failure, on standard error (lines ended by
// LF), and its entry appended to rt_out.log in the current directory.
std::string unrecoverable_report(const Unrecoverable& u);
void log_unrecoverable(const Unrecoverable& u, const std::string& program_path);
// Both, after handing the console back (the report's lines end with LF
// alone, which a terminal in raw mode would not return to column 0 on).
void report_unrecoverable(const Unrecoverable& u);

}  // namespace tavix
