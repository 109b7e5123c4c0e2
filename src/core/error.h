// Run-time errors and their hand-over to the error handler.
//
// A failing operation fills an Error and hands it over with raise(); the
// answer tells it to retry, to take its default outcome, or (for errors that
// allow it) gives a value that replaces the operation's result. When the user
// quits, raise() does not return: the handler throws RunEnd, which unwinds to
// main, where the end of the run closes every table and hands the terminal
// back. RunEnd and Unrecoverable are the only exceptions that cross layers.
//
// This file is floor 1: every layer may raise. The handler that shows the
// alert is installed from above at start (set_error_handler), so nothing here
// knows the console.
//
// A raising operation is a small loop:
//
//   for (;;) {
//     if (try_it()) break;
//     Error e = ...;
//     if (raise(e).kind == Answer::Retry) continue;
//     return default_outcome();
//   }
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/unrecoverable.h"
#include "core/value.h"

namespace tavix {

// Built with designated initialisers, naming only what differs from these:
//   Error{.subsystem = "DBFNTX", .gencode = kOpenError, .subcode = 1001, ...}
struct Error {
  int severity = 2;         // 2: error; 1 or less would be a warning
  std::string subsystem{};  // "BASE", "DBFNTX", "DBCMD", "TERM", "DELIM"
  int gencode = 0;          // generic code; selects the description
  int subcode = 0;
  std::string operation{};
  std::string filename{};
  int oscode = 0;
  bool can_retry = false;
  bool can_default = false;
  bool can_substitute = false;
  int tries = 0;  // hand-overs made with can_retry set

  const char* description() const;
};

// The fixed description of a generic code ("" for codes without one).
const char* generic_description(int gencode);

// Generic codes used by the system.
enum GenCode : int {
  kArgumentError = 1,
  kZeroDivisor = 5,
  kSyntaxError = 7,
  kVariableDoesNotExist = 14,
  kAliasDoesNotExist = 15,
  kIllegalAlias = 17,
  kAliasInUse = 18,
  kCreateError = 20,
  kOpenError = 21,
  kCloseError = 22,
  kReadError = 23,
  kWriteError = 24,
  kCorruption = 32,
  kDataTypeError = 33,
  kDataWidthError = 34,
  kWorkareaNotInUse = 35,
  kWorkareaNotIndexed = 36,
  kExclusiveRequired = 37,
  kWriteNotAllowed = 39,
  kAppendLockFailed = 40,
  kLockFailure = 41,
};

struct Answer {
  enum Kind { Retry, Default, Substitute };
  Kind kind = Default;
  Value value;  // the substitute result, for Kind Substitute
};

// The error handler: returns its raw answer (logical true asks for a retry,
// logical false for the default; for an error with can_substitute any value
// is the substitute), or throws RunEnd to end the run.
using ErrorHandler = Value (*)(Error&);

// Installs the handler (ERRORSYS does this at start); nullptr removes it.
void set_error_handler(ErrorHandler h);
ErrorHandler error_handler();

// Hands an error over and interprets the handler's answer. Does not return
// when the run ends. An answer the error does not allow ends the run with the
// unrecoverable error 9001; no handler, with 9002; the ninth nested hand-over,
// with 9003.
Answer raise(Error& e);

// How many hand-overs are in progress right now.
int handler_depth();
// How many errors were handed over in the run so far.
std::uint64_t errors_raised();

// ERRORLEVEL(n): the error level, 0 at the start of the run, the exit status
// of a run that ends through the error handling. Returns the current value
// and sets n when given; only the error handling sets it (to 1, on Quit).
int errorlevel(std::optional<int> n = {});

// Thrown to end the run: by Quit in the error alert, by a cancel key.
// Caught in main, which runs the end of the run and exits with `status`.
struct RunEnd {
  int status;
};

// Throws Unrecoverable with the current call stack.
[[noreturn]] void unrecoverable(int code, std::string text);

}  // namespace tavix
