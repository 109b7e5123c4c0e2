// The cancel keys' way out (floor 2, console).
//
// Alt+C and the break key (Ctrl+C raises SIGINT; SIGTERM, SIGHUP and SIGQUIT
// count as the break key too, and so does a terminal that is gone) end the
// run at once: the "Cancelled at: " report on standard error, then the end
// of the run with status 130. A cancelled run has not done its job, so it
// must not report success.
#pragma once

#include <string>

namespace tavix {

constexpr int kCancelStatus = 130;

// The report: CR LF "Cancelled at: ", then per call level, innermost first,
// name, a blank, the line in parentheses, CR LF.
std::string cancel_report();

// Writes the report and throws RunEnd{kCancelStatus}.
[[noreturn]] void cancel_run();

// Installs the handlers that turn SIGINT, SIGTERM, SIGHUP and SIGQUIT into
// the break flag (poll.h).
void install_break_signals();

// Writes bytes to standard error; a failure there is ignored.
void write_stderr(const std::string& bytes);
void write_stderr(const char* bytes, std::size_t size);  // allocates nothing

}  // namespace tavix
