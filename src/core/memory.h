// Running out of memory (floor 1, core).
//
// An allocation that fails throws std::bad_alloc, which unwinds to the end
// of the run: "Memory low" is reported as an unrecoverable error, every
// table is closed whole, and the run ends with status 1. By the time the
// exception arrives there, the frames it came through are gone, and memory
// is as short as it was. So memory is kept back for that end (the
// reserve): the first allocation that fails lets it go, so that the report
// and the close of the tables find the little they need, and notes the call
// stack of that moment for the report.
#pragma once

#include <string>
#include <vector>

namespace tavix {

// Keeps the reserve (again) and installs the handler that lets it go.
void keep_memory_reserve();
// The call-stack lines ("NAME(line)", innermost first) where it first did.
const std::vector<std::string>& where_memory_ran_out();

}  // namespace tavix
