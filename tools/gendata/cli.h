// gendata: the command line.
#pragma once

#include <string>
#include <vector>

#include "generator.h"

namespace gendata {

struct CommandLine {
  Options options;
  std::string out;    // the directory to write into
  bool help = false;  // --help: print usage() and stop
  bool quiet = false;
  std::string error;  // set when the command line is wrong
};

CommandLine parse_command_line(const std::vector<std::string>& args);
std::string usage();

}  // namespace gendata
