// tavix-prep: a researcher's own patent data into the tables tavix reads,
// a check of a directory's tables before a run, a base map from the data.
//
// tavix-prep (floor 4, companion), main: the command line. tavix itself
// stays as it is (no options, the same screens and files); what a user
// needs beyond it is here. Exit status: 0 done (check: the run would be
// sound), 1 failed or not sound, 2 a wrong command line, 130 cancelled.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "prep/basemap.h"
#include "prep/check.h"
#include "prep/import.h"
#include "prep/ipc_classes.h"
#include "prep/prep_error.h"

namespace tavix::prep {
namespace {

// Turns the command line into one call of import_tables(), check_directory() or make_base_map(),
// prints the text made from its result on standard output and maps the outcome to an exit status.
// main() hands the words to run(), which takes the command off an Args cursor and passes that same
// cursor on, so the run_ functions start at the word after the command. Options are parsed and
// checked before that work starts. A wrong command line is thrown as UsageError, a type of its own
// so that main() can tell it (status 2) from a failure of the work (status 1).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The exit statuses named here are produced by main() and run_check(); a change there has to be
// repeated in this text.
constexpr const char* kUsage =
    "Usage: tavix-prep COMMAND ...\n"
    "\n"
    "Gets your own patent data into the tables tavix reads, checks a directory\n"
    "before a run, and makes a base map from the data.\n"
    "\n"
    "  tavix-prep import patstat TLS201_FILE TLS209_FILE [OPTIONS]\n"
    "  tavix-prep import patentsview APPLICATION_FILE IPC_FILE [OPTIONS]\n"
    "  tavix-prep import lens EXPORT_FILE [OPTIONS]\n"
    "  tavix-prep import csv FILE [CODES_FILE] --nr COL --filed COL --code COL [OPTIONS]\n"
    "  tavix-prep check [DIR] [--json]\n"
    "  tavix-prep basemap [DIR] [--from DIR] [--out DIR] [--clusters N] [--force]\n"
    "  tavix-prep help COMMAND\n"
    "\n"
    "Exit status: 0 done (check: a run would be sound), 1 failed (check: it\n"
    "would not be sound), 2 a wrong command line, 130 cancelled.\n";

// Written by hand beside the option chain in run_import(), which does not consult it: an option,
// source or default changed there has to be changed here too.
constexpr const char* kImportHelp =
    "Usage: tavix-prep import SOURCE FILE [FILE] [OPTIONS]\n"
    "\n"
    "Writes ti.dbf (NR, FILED and, with --title, TITLE) and intclass.dbf (NR,\n"
    "INTCLASS) from an export. Sources and the columns taken (by name, from the\n"
    "header; any of them can be named otherwise by option):\n"
    "\n"
    "  patstat      tls201_appln (appln_id, appln_filing_date) and\n"
    "               tls209_appln_ipc (appln_id, ipc_class_symbol), CSV\n"
    "  patentsview  g_application (patent_id, filing_date; g_patent has no\n"
    "               filing date, name one with --filed) and g_ipc_at_issue\n"
    "               (patent_id; section, ipc_class, subclass, main_group,\n"
    "               subgroup joined into one code), TSV\n"
    "  lens         one export (Lens ID, Application Date, IPCR Classifications\n"
    "               with the codes separated by ;;), CSV\n"
    "  csv          any CSV/TSV: one file of patents with their codes (one code\n"
    "               a row, a patent's rows one after another, or several codes\n"
    "               in one cell with --code-sep), or a file of patents and a\n"
    "               file of codes; the columns named by --nr, --filed, --code\n"
    "\n"
    "Files may be gzip-compressed. FILED is written as dd.mm.yyyy (or the bare\n"
    "year) from ISO dates, dd.mm.yyyy, yyyymmdd or a bare year; codes upper\n"
    "case, as A61K  31/435. NR gets one type and width in both tables: numeric\n"
    "when every number is a whole number, else character. What cannot be taken\n"
    "is left out and counted by reason, with the first line numbers.\n"
    "\n"
    "  --out DIR          write the tables into DIR (default: the current one)\n"
    "  --force            replace ti.dbf and intclass.dbf where they exist\n"
    "  --strict           write nothing when anything would be left out\n"
    "  --nr COL, --filed COL, --code COL\n"
    "                     the columns of the number, the filing date, the code\n"
    "  --codes-nr COL     the number's column in the file of codes (default: --nr)\n"
    "  --code-sep SEP     several codes in one cell, separated by SEP\n"
    "  --title            keep the title (lens: Title; patentsview: patent_title)\n"
    "  --title-column COL the title's column (implies --title)\n"
    "  --separator SEP    the files' field separator: , tab ; | (default: found\n"
    "                     from the header line)\n"
    "  --nr-type TYPE     auto (default), character or numeric\n"
    "  --quiet            no progress line\n"
    "\n"
    "Exit status: 0 the tables were written (the summary names what was left\n"
    "out), 1 nothing was written (the error says why), 2 a wrong command line,\n"
    "130 cancelled (nothing written).\n";

constexpr const char* kCheckHelp =
    "Usage: tavix-prep check [DIR] [--json]\n"
    "\n"
    "Reads the tables of DIR (default: the current directory; nothing is\n"
    "written) and says what a tavix run there would do with them and what is\n"
    "wrong: every finding names the table, the field, what was expected and\n"
    "what was found. It checks ti.dbf and intclass.dbf (fields, types, widths,\n"
    "FILED ending in the year, NR alike in both, how many codes find a patent),\n"
    "the years and the windows each answer 1 to 9 would give, ipc.dbf (124\n"
    "classes then 630 subclasses), the similarity tables (both or neither,\n"
    "square, named after the map's classes, symmetric, the diagonal), memo\n"
    "files, write access, room on the disk, and whether the run will take its\n"
    "fast set-level forms or run every loop as statements, and why.\n"
    "\n"
    "  --json   the findings as JSON, for scripts\n"
    "\n"
    "Exit status: 0 a run would be sound (warnings may stand), 1 it would not,\n"
    "2 a wrong command line.\n";

// A function where the other help texts are constants, because kIpcEdition is joined in at run
// time; the std::string around the first literal is what makes + join text. The range "1 to 124"
// is spelled out here, while cluster_count() tests against kMostClusters, so the two have to be
// kept in step.
std::string basemap_help() {
  return std::string(
             "Usage: tavix-prep basemap [DIR] [--from DIR] [--out DIR] [--clusters N]\n"
             "                          [--force]\n"
             "\n"
             "Makes a base map from data, for a user without a published one:\n"
             "cos_ipc3.dbf, cos_ipc4.dbf and ipc.dbf (124 classes, then 630 subclasses)\n"
             "in --out (default: DIR, itself by default the current directory).\n"
             "\n"
             "Similarities: the cosine of two classes' co-classification profiles. A\n"
             "class's profile has one entry per patent of ti.dbf (in --from, default\n"
             "DIR): how many of the patent's codes in intclass.dbf fall in the class.\n"
             "Positions: classical scaling of the dissimilarities 1 - cosine, refined\n"
             "by stress majorisation (deterministic: the same tables give the same\n"
             "map). Clusters: the eight IPC sections, A = 1 to H = 8; with --clusters\n"
             "N, N groups of classes that lie near each other on each level's map\n"
             "(k-means from spread-out starts, numbered from the largest group down).\n"
             "Labels: short English wordings bundled with tavix-prep (not the official\n"
             "titles); the codes follow IPC edition ") +
         kIpcEdition +
         ".\n"
         "\n"
         "Such a map is derived from the data it is made of: it shows how these\n"
         "patents combine classes, not a published reference map.\n"
         "\n"
         "  --from DIR      the tables the similarities are taken from\n"
         "  --out DIR       where the three tables go\n"
         "  --clusters N    N clusters by place instead of the sections (1 to 124)\n"
         "  --force         replace them where they exist\n";
}

// A cursor over the words after the program name: `at` is the next unread word and moves forward
// only. The parsers share it by reference, so a word taken by one is gone for the next.
struct Args {
  std::vector<std::string> positional;
  std::vector<std::string> words;
  std::size_t at = 0;
  bool more() const { return at < words.size(); }
  // Has no bounds check, so more() must have returned true first. The reference points into
  // `words`, which must not grow while it is in use.
  const std::string& next() { return words[at++]; }
  // Takes the following word as it stands, even if it is empty or begins with a dash; what follows
  // an option that needs a value is not examined as an option itself.
  std::string value(const std::string& option) {
    if (!more()) throw UsageError(option + " needs a value");
    return next();
  }
};

// Accepts a tab in three spellings: the word tab, a backslash followed by t (two characters, as a
// shell passes it in quotes) and a real tab character. An empty value matches nothing and ends as
// a usage error.
char separator_named(const std::string& s) {
  if (s == "tab" || s == "\\t" || s == "\t") return '\t';
  if (s == "," || s == ";" || s == "|") return s[0];
  throw UsageError("--separator: one of , tab ; |");
}

int run_import(Args& a) {
  ImportOptions o;
  bool quiet = false;
  std::vector<std::string> plain;
  // Options and plain words may come in any mix, and the plain words keep their order. An option
  // given twice keeps its last value.
  while (a.more()) {
    const std::string w = a.next();
    if (w == "--out")
      o.out = a.value(w);
    else if (w == "--force")
      o.force = true;
    else if (w == "--strict")
      o.strict = true;
    else if (w == "--nr")
      o.nr = a.value(w);
    else if (w == "--filed")
      o.filed = a.value(w);
    else if (w == "--code")
      o.code = a.value(w);
    else if (w == "--codes-nr")
      o.codes_nr = a.value(w);
    else if (w == "--code-sep")
      o.code_separator = a.value(w);
    else if (w == "--title")
      o.keep_title = true;
    else if (w == "--title-column")
      o.title = a.value(w), o.keep_title = true;
    else if (w == "--separator")
      o.separator = separator_named(a.value(w));
    else if (w == "--quiet")
      quiet = true;
    else if (w == "--nr-type") {
      const std::string t = a.value(w);
      if (t == "auto")
        o.nr_type = NrType::Auto;
      else if (t == "character")
        o.nr_type = NrType::Character;
      else if (t == "numeric")
        o.nr_type = NrType::Numeric;
      else
        throw UsageError("--nr-type: auto, character or numeric");
    } else if (w.size() > 1 && w[0] == '-') {
      throw UsageError("unknown option " + w);
    } else {
      // A lone "-" is one character long, so it passes the option test above and is kept here as a
      // plain word, as is an empty word.
      plain.push_back(w);
    }
  }
  // Has to come before front(), which is undefined on an empty vector.
  if (plain.empty()) throw UsageError("import: name the source (patstat, patentsview, lens, csv)");
  const std::string source = plain.front();
  o.files.assign(plain.begin() + 1, plain.end());
  // The range of file counts starts at exactly two, which fits patstat and patentsview; lens
  // narrows it to one and csv lowers the minimum to one. With `import lens a b` both limits are 1
  // and the message reads "import lens: 1 file, not 2"; three files for csv give "import csv: 1 or
  // 2 files, not 3".
  std::size_t least = 2, most = 2;
  if (source == "patstat")
    o.source = Source::Patstat;
  else if (source == "patentsview")
    o.source = Source::PatentsView;
  else if (source == "lens")
    o.source = Source::Lens, least = most = 1;
  else if (source == "csv")
    o.source = Source::Csv, least = 1;
  else
    throw UsageError("import: unknown source " + source + " (patstat, patentsview, lens, csv)");
  if (o.files.size() < least || o.files.size() > most)
    throw UsageError("import " + source + ": " +
                     (least == most ? std::to_string(least) : "1 or 2") +
                     (most == 1 ? " file" : " files") + ", not " + std::to_string(o.files.size()));
  // Tested after the loop because the options may stand in any order, even before the source.
  if (o.source == Source::Csv && (o.nr.empty() || o.filed.empty() || o.code.empty()))
    throw UsageError("import csv: name the columns with --nr, --filed and --code");
  // Args::value() lets an empty word through, for instance a quoted shell variable that is not
  // set, so it is stopped here.
  if (o.out.empty()) throw UsageError("--out: the directory name is empty");

  // Comes after the last usage check and before the import. A cancelled run reaches main() as
  // Cancelled and ends with status 130.
  install_cancel_handlers();
  // Progress goes to standard error (descriptor 2) and is shown when that is a terminal, which
  // keeps the control sequences out of a redirected log.
  const bool show = !quiet && ::isatty(2);
  ImportProgress progress;
  if (show)
    progress = [](const std::string& what, double done) {
      // The carriage return and the erase-to-end-of-line sequence redraw the same line, so a
      // shorter text leaves no remains of a longer one. `done` is a fraction: 0.42 is shown as
      // 42%. At 1.0 the line is wiped again, so the next output starts in an empty line.
      std::fprintf(stderr, "\r\033[Ktavix-prep: %s: %3.0f%%", what.c_str(), done * 100);
      if (done >= 1.0) std::fputs("\r\033[K", stderr);
      std::fflush(stderr);
    };
  // A failure leaves by exception, so the summary is printed and 0 returned after a completed
  // import, even when the summary names rows that were left out.
  const ImportSummary s = import_tables(o, progress);
  std::fputs(summary_text(o, s).c_str(), stdout);
  return 0;
}

int run_check(Args& a) {
  // `given` records that a directory was named, since `dir` cannot tell: it already holds the
  // default ".", which a user may also type.
  std::string dir = ".";
  bool json = false, given = false;
  while (a.more()) {
    const std::string w = a.next();
    if (w == "--json")
      json = true;
    else if (w.size() > 1 && w[0] == '-')
      throw UsageError("unknown option " + w);
    else if (given)
      throw UsageError("check: one directory only");
    else
      dir = w, given = true;
  }
  const CheckReport r = check_directory(dir);
  std::fputs((json ? check_json(r) : check_text(r)).c_str(), stdout);
  // The report is printed either way; errors in the tables show in the status, not as an exception
  // from here.
  return r.sound() ? 0 : 1;
}

// --clusters N: a whole number from 1 to the number of classes.
int cluster_count(const std::string& text) {
  // from_chars takes no leading blanks or plus sign. "12x" parses as 12 but stops before the x, so
  // the `end` test rejects it; an empty text or a number too large for int sets `ec`; "0" and "-3"
  // parse and fail the range test.
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > kMostClusters)
    throw UsageError("--clusters: a whole number from 1 to " + std::to_string(kMostClusters));
  return n;
}

int run_basemap(Args& a) {
  BasemapOptions o;
  // Both are emptied so that, after the loop, empty means "not given", whatever the defaults in
  // BasemapOptions are.
  o.from.clear();
  o.out.clear();
  bool given = false;
  std::string dir = ".";
  while (a.more()) {
    const std::string w = a.next();
    if (w == "--from")
      o.from = a.value(w);
    else if (w == "--out")
      o.out = a.value(w);
    else if (w == "--force")
      o.force = true;
    else if (w == "--clusters")
      o.clusters = cluster_count(a.value(w));
    else if (w.size() > 1 && w[0] == '-')
      throw UsageError("unknown option " + w);
    else if (given)
      throw UsageError("basemap: one directory only");
    else
      dir = w, given = true;
  }
  // Done after the loop because the directory may follow the options: `basemap --out maps data`
  // reads from data and writes to maps, while `basemap data` uses data for both.
  if (o.from.empty()) o.from = dir;
  if (o.out.empty()) o.out = dir;
  install_cancel_handlers();
  const BasemapSummary s = make_base_map(o);
  std::fputs(basemap_text(o, s).c_str(), stdout);
  return 0;
}

int run(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) a.words.emplace_back(argv[i]);
  if (!a.more()) throw UsageError("name a command: import, check or basemap");
  const std::string command = a.next();
  // Looks ahead from the cursor without moving it, so the command's own parser still sees all its
  // words. As it runs before that parser, --help works even beside options that would be refused.
  auto wants_help = [&] {
    for (std::size_t i = a.at; i < a.words.size(); ++i)
      if (a.words[i] == "--help" || a.words[i] == "-h") return true;
    return false;
  };
  if (command == "--help" || command == "-h" || command == "help") {
    // No topic, or one that is not a command, falls through to the general usage with status 0
    // rather than an error.
    const std::string topic = a.more() ? a.next() : "";
    if (topic == "import")
      std::fputs(kImportHelp, stdout);
    else if (topic == "check")
      std::fputs(kCheckHelp, stdout);
    else if (topic == "basemap")
      std::fputs(basemap_help().c_str(), stdout);
    else
      std::fputs(kUsage, stdout);
    return 0;
  }
  // The comma expression prints the help and yields 0, which gives both arms of the conditional an
  // int.
  if (command == "import")
    return wants_help() ? (std::fputs(kImportHelp, stdout), 0) : run_import(a);
  if (command == "check") return wants_help() ? (std::fputs(kCheckHelp, stdout), 0) : run_check(a);
  if (command == "basemap")
    return wants_help() ? (std::fputs(basemap_help().c_str(), stdout), 0) : run_basemap(a);
  throw UsageError("unknown command " + command + " (import, check or basemap)");
}

}  // namespace
}  // namespace tavix::prep

int main(int argc, char** argv) {
  using namespace tavix::prep;
  // Handlers are tried in order, so the one for std::exception has to stay last: UsageError
  // derives from it and would otherwise end with status 1 instead of 2.
  try {
    return run(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "tavix-prep: %s (see tavix-prep --help)\n", e.what());
    return 2;
  } catch (const Cancelled&) {
    // The leading newline steps off a progress line that may still be standing on the terminal
    // without a line end.
    std::fputs("\ntavix-prep: cancelled; nothing written\n", stderr);
    return 130;
  } catch (const PrepError& e) {
    std::fprintf(stderr, "tavix-prep: %s\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavix-prep: %s\n", e.what());
  }
  // Reached from the last two handlers, which print their message and fall out of the try block;
  // the other paths have already returned.
  return 1;
}
