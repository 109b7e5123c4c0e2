// Table and file operations run with no one to ask (floor 1, core).
//
// The companion programs use the runtime's operations without a console:
// there is no alert to show an error in and no user to answer it. Here the
// first error raised is kept and ends the operations at once (the handler
// ends them as Quit would); the program then reports it in words, naming
// what it was doing.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/error.h"

namespace tavix {

// Runs `body` with a handler that keeps the first error raised and ends
// `body` there. Returns that error, or nothing when `body` ran through.
// Any other exception (Unrecoverable among them) passes through; the
// previous handler is back in place whichever way `body` ends.
std::optional<Error> first_failure(const std::function<void()>& body);

// `what` ("cannot read ti.dbf"), then the error's description (none for an
// error without a generic code), its file when `what` does not name it, and in brackets what a common cause of it
// means ("in use by another program", "no such file", ...).
std::string failure_words(const std::string& what, const Error& e);

}  // namespace tavix
