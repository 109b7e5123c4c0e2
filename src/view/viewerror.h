// The one failure of the picture program: a message for the user.
//
// tavix-view (picture program). Readers and writers throw ViewError with a
// complete one-line message ("vos31995.txt: line 7: ..."); main prints it on
// standard error and ends with exit status 1. Nothing is half-written when it
// is thrown: files are written whole or removed again (files.h).
#pragma once

#include <stdexcept>
#include <string>

namespace tavix::view {

struct ViewError : std::runtime_error {
  explicit ViewError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tavix::view
