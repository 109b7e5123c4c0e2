// Test support: readable names for the cases of a parameterised test.
//
// Left to itself, GoogleTest numbers the cases and shows a case it cannot
// print as the bytes of the object, pointers and all, so the names the test
// run lists change from run to run and say nothing. A suite names its cases
// with CaseName (from the case's own `name`) or with a lambda over
// case_name(), and gives its case type a PrintTo that prints the same text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tavix::testing {

// `text` as a test name: letters and digits kept, every run of other
// characters one '_'; "" gives "case".
inline std::string case_name(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += '_';
    gap = false;
    out += c;
  }
  return out.empty() ? "case" : out;
}

// The name generator of a suite whose cases carry a `name`.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return case_name(info.param.name);
  }
};

}  // namespace tavix::testing
