// Run-time errors: descriptions of the generic codes and the hand-over.
#include "core/error.h"

#include <utility>

#include "core/callstack.h"
#include "core/declared.h"

namespace tavix {
namespace {

// Hands a filled error to the installed handler and turns the raw reply into an answer the failing
// operation can act on. The handler, the nesting depth, the count of hand-overs and the error
// level are globals of the run, without locking. A handler must be installed before the first
// hand-over, and a reply that the error's flags do not permit ends in an Unrecoverable exception.
ErrorHandler g_handler = nullptr;
int g_depth = 0;
std::uint64_t g_raised = 0;
int g_errorlevel = 0;

struct DepthGuard {
  // Tied to scope so that the depth also drops when the handler leaves by an exception such as
  // RunEnd.
  DepthGuard() { ++g_depth; }
  ~DepthGuard() { --g_depth; }
};

}  // namespace

const char* generic_description(int gencode) {
  switch (gencode) {
    case 0:
      return "Unknown error";
    case 1:
      return "Argument error";
    case 2:
      return "Bound error";
    case 3:
      return "String overflow";
    case 4:
      return "Numeric overflow";
    case 5:
      return "Zero divisor";
    case 6:
      return "Numeric error";
    case 7:
      return "Syntax error";
    case 8:
      return "Operation too complex";
    case 11:
      return "Memory low";
    case 12:
      return "Undefined function";
    case 13:
      return "No exported method";
    case 14:
      return "Variable does not exist";
    case 15:
      return "Alias does not exist";
    case 16:
      return "No exported variable";
    case 17:
      return "Illegal characters in alias";
    case 18:
      return "Alias already in use";
    case 20:
      return "Create error";
    case 21:
      return "Open error";
    case 22:
      return "Close error";
    case 23:
      return "Read error";
    case 24:
      return "Write error";
    case 25:
      return "Print error";
    case 30:
      return "Operation not supported";
    case 31:
      return "Limit exceeded";
    case 32:
      return "Corruption detected";
    case 33:
      return "Data type error";
    case 34:
      return "Data width error";
    case 35:
      return "Workarea not in use";
    case 36:
      return "Workarea not indexed";
    case 37:
      return "Exclusive required";
    case 38:
      return "Lock required";
    case 39:
      return "Write not allowed";
    case 40:
      return "Append lock failed";
    case 41:
      return "Lock failure";
    case 45:
      return "Object destructor failure";
    case 46:
      return "array access";
    case 47:
      return "array assign";
    case 48:
      return "array dimension";
    case 49:
      return "not an array";
    case 50:
      return "conditional";
    default:
      // Codes in the gaps of the numbering, such as 9 or 19, end here, so callers get an empty
      // string and never a null pointer.
      return "";
  }
}

const char* Error::description() const {
  return generic_description(gencode);
}

void set_error_handler(ErrorHandler h) {
  g_handler = h;
}
ErrorHandler error_handler() {
  return g_handler;
}
int handler_depth() {
  return g_depth;
}

std::uint64_t errors_raised() {
  return g_raised;
}

int errorlevel(std::optional<int> n) {
  int old = g_errorlevel;
  if (n) g_errorlevel = *n;
  return old;
}

Answer raise(Error& e) {
  // The depth counts hand-overs still in progress: the eighth nested one sees 7 and passes, the
  // ninth sees 8 and stops here, before the handler is entered again.
  if (g_depth >= 8) unrecoverable(9003, "Too many recursive error handler calls");
  if (g_handler == nullptr) unrecoverable(9002, "No ERRORBLOCK() for error");
  // Raised before the call, so the handler already sees 1 at the first hand-over. The count grows
  // over retries only if the caller passes the same Error object again.
  if (e.can_retry) ++e.tries;
  ++g_raised;
  Value reply;
  {
    DepthGuard guard;
#ifndef NDEBUG
    DeclaredReads handling(nullptr, nullptr);  // the handler is no part of a declared block
#endif
    reply = g_handler(e);
  }
  // Tested before the logical replies: where a substitute is allowed, even a logical false is the
  // operation's result and not a request for the default.
  if (e.can_substitute) return Answer{Answer::Substitute, std::move(reply)};
  if (reply.is_log()) {
    // A true reply without can_retry matches neither test and falls through to 9001, as does a
    // reply that is not logical.
    if (reply.log_value() && e.can_retry) return Answer{Answer::Retry, {}};
    if (!reply.log_value() && e.can_default) return Answer{Answer::Default, {}};
  }
  unrecoverable(9001, "Error recovery failure");
}

void unrecoverable(int code, std::string text) {
  // The stack's lines are copied while the exception is built, before unwinding pops the frames
  // they describe.
  throw Unrecoverable{code, std::move(text), callstack().lines()};
}

}  // namespace tavix
