// Test support: an error handler that records every error handed over, with
// the call-stack lines at that moment, and answers as the test asks
// (default, retry a number of times, substitute, or end the run).
//
// While an ErrorRecorder lives it is the error handler; the one before comes
// back when it goes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/callstack.h"
#include "core/error.h"

namespace tavix::testing {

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
