// The default error handler and the error reports (floor 2, console).
//
// errorsys() installs the handler at start; it is the only handler of the
// run. It answers a few errors without a word (a division by zero gives 0; a
// lock failure is retried; an open refused because another process holds the
// file, and a failed append lock, take the default and set NETERR). Every
// other error is shown in the error alert (alert.h) with the error message
// and, when the operating system gave a code, "(DOS Error n)" on a line of its
// own; the choices are Quit, then Retry and Default where the error allows
// them. Esc shows the alert again: only a choice ends it. Retry and Default
// become the handler's answers. Quit writes the error report to standard
// error, sets ERRORLEVEL to 1 and ends the run (RunEnd{1}); main then runs
// the end of the run.
//
// The report lists the call levels as the raising operation left them. The
// handler's own levels are not among them, also not for an error raised while
// an alert is shown (that error nests: it gets a hand-over and an alert of its
// own, drawn over the first).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tavix {

void errorsys();
Value default_error_handler(Error& e);

// NETERR: set when an open error was answered silently.
bool neterr();
void set_neterr(bool v);

// The call levels a report shows, innermost first, as "NAME(line)": the
// call stack without the levels of the error handler.
std::vector<std::string> report_levels();

// OUTERR(values): their texts (as line output writes them), separated by
// single blanks, to standard error as they are, without a line end.
void outerr(const std::vector<Value>& values);
void outerr(std::string_view bytes);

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
