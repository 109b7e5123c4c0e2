// The plain back end (floor 2, console): no terminal to drive.
//
// Used when standard input or output is not a terminal. The screen model runs
// as always (25 x 80); keys are the bytes of standard input, decoded like a
// terminal's (CR, LF and CR LF are Enter); when the input ends, no key can
// come any more. Standard output receives a transcript a reader can follow:
//
//   - the text of line output, with its line ends as newlines (bell and
//     backspace bytes are left out);
//   - positioned texts (DEVOUT, the answer a read took, later an alert's
//     lines): on the current transcript line when they continue it on the
//     same screen row (blanks fill the gap), else on a line of their own;
//   - code page 437 bytes as UTF-8, like the terminal shows them.
//
// Cursor moves, colours and the insert indicator leave no trace; a
// transcript not ending in a newline gets one when the console is handed back.
#pragma once

#include <memory>

#include "console/backend.h"

namespace tavix {

std::unique_ptr<Backend> make_plain_backend(int in_fd = 0, int out_fd = 1);

}  // namespace tavix
