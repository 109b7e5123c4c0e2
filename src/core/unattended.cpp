// Operations run with no one to ask (core/unattended.h).
#include "core/unattended.h"

namespace tavix {
namespace {

std::optional<Error> g_failure;

Value stop(Error& e) {
  if (!g_failure) g_failure = e;
  throw RunEnd{1};
}

}  // namespace

std::optional<Error> first_failure(const std::function<void()>& body) {
  struct Restore {
    ErrorHandler previous;
    ~Restore() { set_error_handler(previous); }
  } restore{error_handler()};
  g_failure.reset();
  set_error_handler(stop);
  try {
    body();
  } catch (const RunEnd&) {
    // Ended by the first error; an end without one (a body that ends
    // itself) is reported as a failure without its words.
    return g_failure ? g_failure : Error{};
  }
  return std::nullopt;
}

std::string failure_words(const std::string& what, const Error& e) {
  std::string text = what;
  if (e.gencode != 0) text += std::string(": ") + e.description();
  if (!e.filename.empty() && what.find(e.filename) == std::string::npos) text += " " + e.filename;
  if (e.gencode == kOpenError && e.oscode == 32) return text + " (in use by another program)";
  if (e.gencode == kOpenError && e.oscode == 2) return text + " (no such file)";
  if ((e.gencode == kOpenError || e.gencode == kCreateError) && e.oscode == 5)
    return text + " (permission denied)";
  if (e.gencode == kCorruption) return text + " (not a table file, or a damaged one)";
  if (e.gencode == kWriteError && e.oscode == 112) return text + " (the disk is full)";
  return text;
}

}  // namespace tavix
