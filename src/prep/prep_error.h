// The one failure of the preparation program: a message for the user.
//
// tavix-prep (floor 4, companion). Readers, checks and writers throw
// PrepError with a complete one-line message that names the file and, where
// there is one, the line ("tls209.csv: line 7: ..."); main prints it on
// standard error and ends with exit status 1. Nothing is half-written when it
// is thrown: tables are written under temporary names and removed again.
#pragma once

#include <stdexcept>
#include <string>

namespace tavix::prep {

struct PrepError : std::runtime_error {
  explicit PrepError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tavix::prep
