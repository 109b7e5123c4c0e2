// gendata: the program as a function, so that the tests can run it whole.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace gendata {

// Runs gendata with the arguments after the program name; the summary goes
// to `out`, errors to `err`. Returns the exit status: 0 done, 1 the tables
// could not be written (none of them is left behind), 2 a wrong command line.
int run_gendata(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace gendata
