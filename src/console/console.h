// Taking over the console and handing it back (floor 2, console).
//
// At start the console chooses its back end: the real terminal when standard
// input and output are both terminals, the plain back end otherwise. It takes
// over the screen size and the cursor, empties the type-ahead buffer and
// installs the keyboard poll. At the end of the run it hands the console
// back: the screen keeps its last content.
#pragma once

#include <memory>

namespace tavix {

class Backend;

// Starts the console on the terminal or, without one, on the plain back end.
void console_start();
// Starts the console on the given back end (tests: the in-memory one).
void console_start(std::unique_ptr<Backend> backend);
// Hands the console back; does nothing when it is not started.
void console_hand_back();
// The running back end, nullptr when the console is not started.
Backend* console_backend();

}  // namespace tavix
