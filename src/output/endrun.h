// The close-down and the end of the run (floor 3, output).
//
// Both close every work area (DBCLOSEALL) and the alternate file, so they
// stand on the table store and on line output; the end of the run also hands
// the console back.
#pragma once

namespace tavix {

// The close-down the main procedure ends with: all tables closed, memory
// variables released, GETLIST emptied, alternate output off and the
// alternate file closed (end-of-file mark first).
void close_down();

// The end of the run, after the main procedure returned, after Quit or a
// cancel key: closes the tables (errors raised there are answered as
// anywhere; a Quit there makes the status 1, and the other tables are still
// closed), releases the memory variables, hands the console back, closes a
// still open alternate file and raw handles, and reports on standard error
// every file the run could not create or write in full (core/failedwrites.h),
// which makes a status of 0 a 1. Memory that runs out while the tables are
// closed ends nothing early: the rest are closed without their keys
// (dbcloseall_plainly). Returns the exit status.
int end_of_run(int status);

// Memory ran out (core/memory.h): the unrecoverable error 9010 "Memory low"
// with the call stack of the moment it did, reported once per run.
void report_memory_low();

}  // namespace tavix
