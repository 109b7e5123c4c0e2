// gendata: writes a realistic, reproducible patent data set (the five input
// tables of the analysis) into a directory. See `gendata --help`.
#include <cstdio>
#include <string>
#include <vector>

#include "app.h"

int main(int argc, char** argv) {
  return gendata::run_gendata(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
