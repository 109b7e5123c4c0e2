// The main procedure TAVIX (floor 4, analysis).
#pragma once

namespace tavix {

// The web address of the companion program's page, shown in the banner; the
// build can set another one (TAVIX_WEB_ADDRESS).
extern const char* const kWebAddress;

// TAVIX: the start-up dialogue, the preparation of the working tables and the
// year-window loop, ending with the close-down.
void tavix();

// IPC_RAO: the Rao-Stirling diversity of the current year window at both
// levels, appended to rao.dbf.
void ipc_rao();

}  // namespace tavix
