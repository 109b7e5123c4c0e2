// Test support: an error handler that records every error handed over and
// answers as the test asks (default, retry a number of times, substitute, or
// end the run).
#pragma once

#include <vector>

#include "core/error.h"

namespace tavix::testing {

class ErrorRecorder {
 public:
  enum class Reply { Default, Retry, Quit, Substitute };

  explicit ErrorRecorder(Reply reply = Reply::Default) : reply_(reply) {
    previous_ = error_handler();
    active_ = this;
    set_error_handler(&ErrorRecorder::handle);
  }
  ~ErrorRecorder() {
    set_error_handler(previous_);
    active_ = nullptr;
  }
  ErrorRecorder(const ErrorRecorder&) = delete;
  ErrorRecorder& operator=(const ErrorRecorder&) = delete;

  void reply_with(Reply r) { reply_ = r; }
  // Retry this many times, then answer with the reply set.
  void retry_first(int n) { retries_left_ = n; }
  void substitute(Value v) { substitute_ = std::move(v); }

  const std::vector<Error>& errors() const { return errors_; }
  bool empty() const { return errors_.empty(); }
  const Error& last() const { return errors_.back(); }

 private:
  static Value handle(Error& e) {
    ErrorRecorder& r = *active_;
    r.errors_.push_back(e);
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
  Reply reply_;
  int retries_left_ = 0;
  Value substitute_ = Value::integer(0);
  ErrorHandler previous_ = nullptr;
  std::vector<Error> errors_;
};

}  // namespace tavix::testing
