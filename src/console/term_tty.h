// The real-terminal back end (floor 2, console).
//
// Raw keyboard mode with the signals kept (Ctrl+C is the break key, Ctrl+Z
// suspends), ANSI output of the screen model in the 16 colours of the
// attribute byte, code page 437 shown as UTF-8, the two cursor shapes, and
// the terminal's key sequences decoded to key codes (keydecode.h). Mouse
// reports are asked for only while the error alert is shown.
//
// Output: after every operation only the cells that differ from what the
// terminal shows are sent, gathered in one buffer and written with one
// write; a whole-screen scroll is done by the terminal itself (line feeds on
// the bottom row), so line output costs the bytes of its lines. The terminal
// shows something unknown at start: those cells are left alone until the
// program writes them, and the cursor position is asked for with a cursor
// position report.
//
// The terminal is restored on every way out: the end of the run hands it
// back; a suspend restores it and takes it over again on resume (redrawing
// everything); an atexit handler and the fatal signals restore it as a last
// resort. No alternate screen: the screen keeps its content at the end.
//
// A terminal that goes away (a read gives end of file or an error such as
// EIO) is a hang-up, whether or not a SIGHUP reaches the program: it sets
// the break flag as the signal would.
#pragma once

#include <memory>

#include "console/backend.h"

namespace tavix {

// The back end on standard input and output, or nullptr when the terminal
// cannot be put into raw mode.
std::unique_ptr<Backend> make_tty_backend();

}  // namespace tavix
