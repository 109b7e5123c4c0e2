// The whole run around the main procedure (floor 4, analysis).
//
// main() starts the console and hands over to these two; the tests start
// the console on the in-memory back end and run the same program in
// process, so that what they see is what a run of the binary does.
#pragma once

namespace tavix {

// What the run needs besides the console, before TAVIX starts: the default
// error handler (ERRORSYS) and entry fields that may be bound to fields of
// the current table.
void program_start();

// TAVIX, then the end of the run, whichever way it ends: TAVIX returns
// (the error level), Quit in the error alert or a cancel key (RunEnd with
// its status), an unrecoverable failure (reported; 1). Returns the exit
// status. The console has been handed back when it returns.
int program_run();

}  // namespace tavix
