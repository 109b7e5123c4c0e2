// Test support: an error handler that records every error handed over, with
// the call-stack lines at that moment, and answers as the test asks
// (default, retry a number of times, substitute, or end the run).
//
// While an ErrorRecorder lives it is the error handler; the one before comes
// back when it goes.
//
// is_error() is the one way the tests hold an error against what they
// expect: the fields an ErrorLike names, and only those, in one check that
// says which differ.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/callstack.h"
#include "core/error.h"

namespace tavix::testing {

// The error a table's open raises (DBFNTX 21/1001) with operating system
// code `oscode`: the tests' common example of a handed-over error.
inline Error open_error(const char* file, int oscode) {
  return Error{.subsystem = "DBFNTX",
               .gencode = kOpenError,
               .subcode = 1001,
               .filename = file,
               .oscode = oscode,
               .can_retry = true,
               .can_default = true};
}

// What a test expects of an error: the fields it names (designated
// initialisers, in the order of Error's fields).
struct ErrorLike {
  std::optional<std::string> subsystem{};
  std::optional<int> gencode{};
  std::optional<int> subcode{};
  std::optional<std::string> operation{};
  std::optional<std::string> filename{};
  std::optional<int> oscode{};
  std::optional<bool> can_retry{};
  std::optional<bool> can_default{};
  std::optional<bool> can_substitute{};
  std::optional<int> tries{};
};

inline ::testing::AssertionResult is_error(const Error& e, const ErrorLike& like) {
  std::ostringstream differ;
  auto field = [&](const char* name, const auto& want, const auto& got) {
    if (want && *want != got) differ << "\n  " << name << " is " << got << ", not " << *want;
  };
  field("subsystem", like.subsystem, e.subsystem);
  field("gencode", like.gencode, e.gencode);
  field("subcode", like.subcode, e.subcode);
  field("operation", like.operation, e.operation);
  field("filename", like.filename, e.filename);
  field("oscode", like.oscode, e.oscode);
  field("can_retry", like.can_retry, e.can_retry);
  field("can_default", like.can_default, e.can_default);
  field("can_substitute", like.can_substitute, e.can_substitute);
  field("tries", like.tries, e.tries);
  const std::string d = differ.str();
  if (d.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the error " << e.subsystem << "/" << e.subcode << " " << e.description() << ":" << d;
}

class ErrorRecorder {
 public:
  enum class Reply { Default, Retry, Quit, Substitute };

  explicit ErrorRecorder(Reply reply = Reply::Default) : reply_(reply) {
    previous_ = error_handler();
    outer_ = active_;
    active_ = this;
    set_error_handler(&ErrorRecorder::handle);
  }
  ~ErrorRecorder() {
    set_error_handler(previous_);
    active_ = outer_;
  }
  ErrorRecorder(const ErrorRecorder&) = delete;
  ErrorRecorder& operator=(const ErrorRecorder&) = delete;

  // The answer to an error that cannot be substituted, after the retries
  // asked for. Default ends the run (RunEnd 1) where an error has no
  // default; Substitute answers with the substitute value everywhere.
  void reply_with(Reply r) { reply_ = r; }
  // Retry this many times where an error allows it, then answer as set.
  void retry_first(int n) { retries_left_ = n; }
  // The answer to every error that can be substituted (numeric 0 unless set).
  void substitute(Value v) { substitute_ = std::move(v); }

  const std::vector<Error>& errors() const { return errors_; }
  // The call-stack lines at each error, in the order of errors().
  const std::vector<std::vector<std::string>>& stacks() const { return stacks_; }
  bool empty() const { return errors_.empty(); }
  const Error& last() const { return errors_.back(); }

  // Records an error a test's own handler was given.
  void note(const Error& e) {
    errors_.push_back(e);
    stacks_.push_back(callstack().lines());
  }
  // Forgets what was recorded.
  void clear() {
    errors_.clear();
    stacks_.clear();
  }
  // As new: nothing recorded, answers by default.
  void reset() {
    clear();
    reply_ = Reply::Default;
    retries_left_ = 0;
    substitute_ = Value::integer(0);
  }

 private:
  static Value handle(Error& e) {
    ErrorRecorder& r = *active_;
    r.note(e);
    if (e.can_substitute) return r.substitute_;
    if (r.retries_left_ > 0 && e.can_retry) {
      --r.retries_left_;
      return Value::logical(true);
    }
    switch (r.reply_) {
      case Reply::Retry:
        return Value::logical(true);
      case Reply::Quit:
        throw RunEnd{1};
      case Reply::Substitute:
        return r.substitute_;
      case Reply::Default:
        break;
    }
    if (!e.can_default) throw RunEnd{1};
    return Value::logical(false);
  }

  static inline ErrorRecorder* active_ = nullptr;
  ErrorRecorder* outer_ = nullptr;
  Reply reply_;
  int retries_left_ = 0;
  Value substitute_ = Value::integer(0);
  ErrorHandler previous_ = nullptr;
  std::vector<Error> errors_;
  std::vector<std::vector<std::string>> stacks_;
};

}  // namespace tavix::testing
