// Test helper: an error handler that records every hand-over.
//
// While a RaisedErrors object lives, it is the error handler. It keeps each
// Error it was given together with the call-stack lines at that moment, and
// answers with `answer` (numeric 0 unless a test sets another).
#pragma once

#include <string>
#include <vector>

#include "core/callstack.h"
#include "core/error.h"

namespace tavix::test_errors {

struct RaisedError {
  Error error;
  std::vector<std::string> stack;
};

class RaisedErrors {
 public:
  RaisedErrors() : previous_(error_handler()) {
    current() = this;
    set_error_handler(&handle);
  }
  ~RaisedErrors() {
    set_error_handler(previous_);
    current() = nullptr;
  }
  RaisedErrors(const RaisedErrors&) = delete;
  RaisedErrors& operator=(const RaisedErrors&) = delete;

  std::vector<RaisedError> seen;
  Value answer = Value::integer(0);

 private:
  static RaisedErrors*& current() {
    static RaisedErrors* p = nullptr;
    return p;
  }
  static Value handle(Error& e) {
    RaisedErrors* self = current();
    self->seen.push_back({e, callstack().lines()});
    return self->answer;
  }
  ErrorHandler previous_;
};

}  // namespace tavix::test_errors
