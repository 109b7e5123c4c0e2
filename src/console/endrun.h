// The close-down and the end of the run (floor 3, console).
//
// The table store closes every work area at the close-down (DBCLOSEALL) and
// again at the end of the run; it lives on a floor that this file must not
// depend on, so it registers what to call: on_close_all_tables(fn) adds fn
// to a list that close_all_tables() runs in the order of registration. The
// table layer registers its DBCLOSEALL once, at start (e.g. from main or from
// its own first use).
#pragma once

#include <optional>

namespace tavix {

// ERRORLEVEL(n): the error level, 0 at the start of the run, the exit status
// of a run that ends through the error handling. Returns the current value
// and sets n when given; only the error handling sets it (to 1, on Quit).
int errorlevel(std::optional<int> n = {});

using CloseAllHook = void (*)();
// Registers a hook that closes all tables (the same hook is kept once).
void on_close_all_tables(CloseAllHook hook);
// Runs the registered hooks (DBCLOSEALL).
void close_all_tables();

// The close-down the main procedure ends with: all tables closed, memory
// variables released, GETLIST emptied, alternate output off and the
// alternate file closed (end-of-file mark first).
void close_down();

// The end of the run, after the main procedure returned, after Quit or a
// cancel key: closes the tables (errors raised there are answered as
// anywhere; a Quit there makes the status 1, and the other tables are still
// closed), releases the memory variables,
// hands the console back and closes a still open alternate file. Returns the
// exit status.
int end_of_run(int status);

}  // namespace tavix
