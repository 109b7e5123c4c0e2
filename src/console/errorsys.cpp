// The default error handler, the error message and the reports.
#include "console/errorsys.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <new>

#include "console/alert.h"
#include "console/cancel.h"
#include "console/console.h"
#include "core/callstack.h"
#include "core/fileio.h"
#include "core/strfuncs.h"

namespace tavix {
namespace {

// Decides what happens to a raised error and writes the reports. The handler first records the
// call levels, then answers a few errors silently, and for the rest asks the user through an
// alert. Retry and Default go back to raise as logical values, while Quit writes the report and
// throws RunEnd. Unrecoverable failures take a separate path that hands back the console, reports
// on standard error and adds an entry to a log file.
bool g_neterr = false;

// The name of the alert's frame when the handler shows it: the reports know
// the handler's own level by this address.
const char kHandlerAlert[] = "ALERT";

}  // namespace

std::vector<std::string> report_levels() {
  const CallStack& s = callstack();
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(s.depth()));
  for (int n = 0; n < s.depth(); ++n) {
    const Frame& f = s.level(n);
    // Compares the address and not the text, so an alert that the program itself shows keeps its
    // line in the report.
    if (f.name == kHandlerAlert) continue;
    out.push_back(frame_name(f) + "(" + std::to_string(f.line) + ")");
  }
  return out;
}

void outerr(std::string_view bytes) {
  write_stderr(std::string(bytes));
}

void outerr(const std::vector<Value>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += text_form(values[i]);
  }
  write_stderr(out);
}

bool neterr() {
  return g_neterr;
}
void set_neterr(bool v) {
  g_neterr = v;
}

void errorsys() {
  set_error_handler(&default_error_handler);
}

std::string error_message(const Error& e) {
  std::string m = e.severity > 1 ? "Error " : "Warning ";
  m.append(e.subsystem);
  m.push_back('/');
  m.append(std::to_string(e.subcode));
  m.append("  ");
  m.append(e.description());
  // A filename hides the operation: with both set, only the filename follows the description.
  if (!e.filename.empty()) {
    m.append(": ").append(e.filename);
  } else if (!e.operation.empty()) {
    m.append(": ").append(e.operation);
  }
  return m;
}

std::string system_error_text(const Error& e) {
  if (e.oscode == 0) return "";
  return "(DOS Error " + std::to_string(e.oscode) + ")";
}

std::string error_report(const Error& e, const std::vector<std::string>& stack) {
  std::string out = "\r\n" + error_message(e);
  std::string sys = system_error_text(e);
  if (!sys.empty()) out += " " + sys;
  for (const std::string& level : stack) out += "\r\nCalled from " + level + "  ";
  return out;
}

Value default_error_handler(Error& e) {
  // The call levels as the raising operation left them, before the alert
  // adds its own.
  const std::vector<std::string> stack = report_levels();

  // Each silent answer also needs the matching flag, since raise would reject the reply otherwise;
  // without the flag the error goes on to the alert.
  if (e.gencode == kZeroDivisor && e.can_substitute) return Value::integer(0);
  if (e.gencode == kLockFailure && e.can_retry) return Value::logical(true);
  if (e.gencode == kOpenError && e.oscode == 32 && e.can_default) {
    // Nothing in this handler sets it back to false, so a caller that tests one operation clears
    // it with set_neterr beforehand.
    g_neterr = true;
    return Value::logical(false);
  }
  if (e.gencode == kAppendLockFailed && e.can_default) {
    g_neterr = true;
    return Value::logical(false);
  }

  const std::string message = error_message(e);
  const std::string system = system_error_text(e);
  // Quit is always choice 1, but the place of Default shifts: 2 without Retry, 3 with it. That is
  // why the answer is compared by its label below.
  std::vector<std::string> choices{"Quit"};
  if (e.can_retry) choices.emplace_back("Retry");
  if (e.can_default) choices.emplace_back("Default");
  // The semicolon makes the alert start a new line.
  const std::string text = system.empty() ? message : message + ";" + system;

  int chosen = 0;
  while (chosen == 0) chosen = alert(text, choices, kHandlerAlert);
  // The alert counts choices from 1 and gives 0 for Esc, which the loop has already ruled out, so
  // the index is in range.
  const std::string& choice = choices[static_cast<std::size_t>(chosen - 1)];
  if (choice == "Retry") return Value::logical(true);
  if (choice == "Default") return Value::logical(false);

  outerr(error_report(e, stack));
  errorlevel(1);
  // errorlevel(1) returned the previous level; this second call reads back the 1 just set, which
  // becomes the exit status.
  throw RunEnd{errorlevel()};
}

std::string unrecoverable_report(const Unrecoverable& u) {
  std::string out = "\r\nUnrecoverable error " + std::to_string(u.code) + ": " + u.text + "\r\n";
  for (const std::string& level : u.stack) out += "Called from " + level + "\n";
  return out;
}

void log_unrecoverable(const Unrecoverable& u, const std::string& program_path) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y.%m.%d %H:%M:%S", &tm);
  std::string entry = "Application Internal Error - " + program_path + "\n";
  entry += std::string("Terminated at: ") + when + "\n";
  entry += "Unrecoverable error " + std::to_string(u.code) + ": " + u.text + "\n";
  for (const std::string& level : u.stack) entry += "Called from " + level + "\n";
  entry += std::string(72, '-') + "\n";

  // Opened as a create that keeps what the file holds: a name that leads to
  // an input or a table in use (a symbolic or a hard link) is refused, as
  // for every other file the run writes.
  OsFile log;
  int err = log.create("rt_out.log", Lock::None, /*keep=*/true);
  if (err != 0) return;  // nowhere to log: standard error has the report
  std::int64_t size = log.size(err);
  if (size < 0) return;
  log.set_position(static_cast<std::uint64_t>(size));
  log.write(entry.data(), entry.size(), err);
  log.close();
}

void report_unrecoverable(const Unrecoverable& u) {
  console_hand_back();
  // Memory may have run out already: then the report's first line, made
  // without allocating, and no log entry.
  try {
    write_stderr(unrecoverable_report(u));
  } catch (const std::bad_alloc&) {
    char line[160];
    const int n = std::snprintf(line, sizeof line, "\r\nUnrecoverable error %d: %s\r\n", u.code,
                                u.text.c_str());
    write_stderr(line, static_cast<std::size_t>(std::clamp(n, 0, int{sizeof line} - 1)));
    return;
  }
  try {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    log_unrecoverable(u, n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "tavix");
  } catch (const std::bad_alloc&) {
    // Nowhere to log: standard error has the report.
  }
}

}  // namespace tavix
