// Benchmark builds only (TAVIX_LINE_PROFILE): where a run spends its time,
// by procedure line.
//
// Every statement start (Procedure::at) charges the time since the previous
// one to the line that was running then, so a built-in operation's time goes
// to the statement that called it. At exit the table goes to the file named
// by TAVIX_LINE_PROFILE_OUT, one line per procedure line that ran:
//   <procedure> <line> <calls> <nanoseconds>
// followed by the process's I/O counters. The product build has none of this.
#ifdef TAVIX_LINE_PROFILE

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/callstack.h"

namespace tavix {
namespace {

constexpr int kLines = 1024;
constexpr int kProcedures = 4;

struct Profile {
  const char* names[kProcedures] = {};
  unsigned long long ns[kProcedures][kLines] = {};
  unsigned long long calls[kProcedures][kLines] = {};
  int last_proc = -1;
  int last_line = 0;
  unsigned long long last_ns = 0;
  bool registered = false;
};

Profile g;

unsigned long long now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<unsigned long long>(t.tv_sec) * 1000000000ULL +
         static_cast<unsigned long long>(t.tv_nsec);
}

int proc_index(const char* name) {
  for (int i = 0; i < kProcedures; ++i) {
    if (g.names[i] == name || (g.names[i] != nullptr && std::strcmp(g.names[i], name) == 0))
      return i;
    if (g.names[i] == nullptr) {
      g.names[i] = name;
      return i;
    }
  }
  return kProcedures - 1;
}

void write_profile() {
  const char* out = std::getenv("TAVIX_LINE_PROFILE_OUT");
  if (out == nullptr) return;
  line_profile_at("(end)", 0);
  FILE* f = std::fopen(out, "w");
  if (f == nullptr) return;
  for (int p = 0; p < kProcedures; ++p)
    for (int l = 0; l < kLines; ++l)
      if (g.calls[p][l] != 0)
        std::fprintf(f, "%s %d %llu %llu\n", g.names[p], l, g.calls[p][l], g.ns[p][l]);
  if (FILE* io = std::fopen("/proc/self/io", "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, io)) std::fprintf(f, "io %s", line);
    std::fclose(io);
  }
  std::fclose(f);
}

}  // namespace

void line_profile_at(const char* procedure, int line) {
  unsigned long long t = now_ns();
  if (!g.registered) {
    g.registered = true;
    std::atexit(write_profile);
  }
  if (g.last_proc >= 0) {
    g.ns[g.last_proc][g.last_line] += t - g.last_ns;
    ++g.calls[g.last_proc][g.last_line];
  }
  g.last_proc = proc_index(procedure);
  g.last_line = line >= 0 && line < kLines ? line : 0;
  g.last_ns = t;
}

}  // namespace tavix

#endif  // TAVIX_LINE_PROFILE
