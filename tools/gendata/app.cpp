// gendata: the program: command line, output directory, error handling,
// summary.
#include "app.h"

#include <chrono>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "cli.h"
#include "core/error.h"
#include "core/fileio.h"
#include "dbf_sink.h"
#include "generator.h"

namespace gendata {
namespace {

// Takes one generation run from its command line to an exit status: the arguments are parsed, the
// output directory is made, generate() fills a DbfSink, and the sink is committed. Errors of the
// table store come in through end_on_error, which leaves its text in g_failure and throws RunEnd;
// the other caught exceptions store their text there too. One block at the end of run_gendata then
// discards the sink and prints that text. g_failure belongs to the whole process, so two runs must
// not overlap.
std::string g_failure;

// Any run-time error of the table store ends the run: a data set with one
// table missing or cut short is worse than the one it would replace.
tavix::Value end_on_error(tavix::Error& e) {
  // Empty or zero parts are skipped, so the text ranges from the bare description to "description
  // (file) in operation, OS code 28".
  g_failure = e.description();
  if (!e.filename.empty()) g_failure += " (" + e.filename + ")";
  if (!e.operation.empty()) g_failure += " in " + e.operation;
  if (e.oscode != 0) g_failure += ", OS code " + std::to_string(e.oscode);
  // Leaves by exception and never returns a Value. The empty RunEnd catch in run_gendata relies on
  // the text having been stored first.
  throw tavix::RunEnd{1};
}

void print_summary(std::FILE* out, const std::string& dir, const Options& o, const Summary& s,
                   double seconds) {
  std::fprintf(out, "gendata: wrote %s in %.2f s (seed %llu)\n", dir.c_str(), seconds,
               static_cast<unsigned long long>(o.seed));
  // The last year is inclusive: 1990 with 15 years prints 1990-2004.
  std::fprintf(out, "  ti.dbf        %llu records: %llu patents filed %d-%d\n",
               static_cast<unsigned long long>(s.ti_records),
               static_cast<unsigned long long>(s.patents), o.first_year,
               o.first_year + o.years - 1);
  std::fprintf(out, "  intclass.dbf  %llu records: %llu codes of patents, %llu orphan codes\n",
               static_cast<unsigned long long>(s.intclass_records),
               static_cast<unsigned long long>(s.codes),
               static_cast<unsigned long long>(s.orphan_codes));
  // These sizes are literals (754 = 124 + 630) and must be changed together with the catalogue's
  // counts.
  std::fprintf(out,
               "  ipc.dbf       754 records; cos_ipc3.dbf 124 x 124; cos_ipc4.dbf 630 x 630\n");
  struct Line {
    const char* name;
    std::uint64_t n;
  };
  const Line lines[] = {{"unknown codes", s.unknown_codes},
                        {"lower-case codes", s.lower_codes},
                        {"three-character codes", s.three_char_codes},
                        {"codes after a blank", s.blank_lead_codes},
                        {"intclass records without NR", s.blank_nr_intclass},
                        {"patents without NR", s.blank_nr_ti},
                        {"patents without FILED", s.blank_dates},
                        {"patents without codes", s.no_code_patents},
                        {"repeated patents", s.duplicate_nr},
                        {"deleted ti records", s.deleted_ti},
                        {"deleted intclass records", s.deleted_intclass},
                        {"deleted ipc records", s.deleted_ipc},
                        {"patents with a negative NR", s.negative_nr},
                        {"intclass records with NR + 0.5", s.fractional_nr}};
  for (const Line& l : lines)
    if (l.n > 0) std::fprintf(out, "  %-29s %llu\n", l.name, static_cast<unsigned long long>(l.n));
}

}  // namespace

int run_gendata(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  const CommandLine cl = parse_command_line(args);
  if (cl.help) {
    std::fputs(usage().c_str(), out);
    return 0;
  }
  if (!cl.error.empty()) {
    std::fprintf(err, "gendata: %s\n(gendata --help lists the options)\n", cl.error.c_str());
    return 2;
  }
  // The error_code overloads do not throw on a file system error. A failed creation is not tested
  // itself; the directory check after it decides, so a directory that already exists is fine.
  std::error_code ec;
  std::filesystem::create_directories(cl.out, ec);
  if (!std::filesystem::is_directory(cl.out, ec)) {
    std::fprintf(err, "gendata: %s is not a directory that can be made\n", cl.out.c_str());
    return 1;
  }

  // The member initialiser saves the old handler before the constructor body replaces it. The
  // destructor puts it back on each way out, so a caller such as a test keeps its own handler.
  struct HandlerGuard {
    tavix::ErrorHandler previous = tavix::error_handler();
    HandlerGuard() { tavix::set_error_handler(&end_on_error); }
    ~HandlerGuard() { tavix::set_error_handler(previous); }
  } guard;
  DbfSink sink(cl.out);
  const auto start = std::chrono::steady_clock::now();
  bool committing = false;
  try {
    const Summary s = generate(cl.options, sink);
    // Set before commit() is called, because a failure inside it can come after some tables were
    // renamed, and the message must then say so.
    committing = true;
    sink.commit();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!cl.quiet) print_summary(out, cl.out, cl.options, s, seconds);
    return 0;
  } catch (const tavix::RunEnd&) {
  } catch (const SinkError& e) {
    g_failure = e.what();
  } catch (const std::bad_alloc&) {
    g_failure = "out of memory";
  }
  // Reached only through one of the catches above, since success returns inside the try.
  sink.discard();
  if (committing)
    std::fprintf(err, "gendata: %s; the tables renamed before it are the new ones\n",
                 g_failure.c_str());
  else
    std::fprintf(err, "gendata: %s; the tables in %s were left as they were\n", g_failure.c_str(),
                 cl.out.c_str());
  return 1;
}

}  // namespace gendata
