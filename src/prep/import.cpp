// The import: an export into ti.dbf and intclass.dbf.
#include "prep/import.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

#include "core/value.h"
#include "prep/csv.h"
#include "prep/keyruns.h"
#include "prep/prep_error.h"
#include "prep/store.h"

namespace tavix::prep {
namespace {

// Turns one or two delimited exports into the patents table and the codes table. import_tables
// checks the directory and the inputs, makes a Plan from the headers, then sends the same walk
// over the files twice: first into Survey, which counts, measures widths and collects number
// fingerprints, then into Writer, which stores rows with the widths and type that Survey found.
// Both passes must see the same bytes, so file states and counts are compared before the tables
// are committed. Signals reach walk through one flag tested at each record, and summary_text
// renders the filled ImportSummary.
volatile std::sig_atomic_t g_cancel = 0;

// A signal handler may do little more than set a volatile sig_atomic_t, so the stopping itself is
// left to walk, which throws Cancelled from ordinary code and lets destructors run.
void on_cancel(int) {
  g_cancel = 1;
}

// The cells a row is read into.
enum Slot {
  kNr,
  kFiled,
  kTitle,
  kCode,
  // The five parts of a code must stay consecutive and in this order: make_plan fills them as
  // kSection + k from its list of column names.
  kSection,
  kClass,
  kSubclass,
  kMainGroup,
  kSubgroup,
  kSlots
};

constexpr std::size_t kFirstLines = 5;
constexpr int kMaxTitle = 254;

std::string columns_of(const CsvFile& f) {
  std::string out;
  for (std::size_t i = 0; i < f.header().size() && i < 12; ++i)
    out += (i ? ", " : "") + f.header()[i];
  if (f.header().size() > 12) out += ", ...";
  return out;
}

// How one file is read: the columns of its slots.
struct FilePlan {
  std::string path;
  char separator = ',';  // as named, or as found in the header: every pass reads by it
  // Indexed by Slot. A slot left at -1 reads as an empty cell, so walk can index r.cells by any
  // slot without asking whether the file has that column.
  std::vector<int> columns = std::vector<int>(kSlots, -1);
  bool patents = false;  // holds the patents (their number and date)
  bool codes = false;    // holds codes
  bool code_parts = false;
};

struct Plan {
  std::vector<FilePlan> files;
  std::string code_separator;
  bool patstat = false;
  bool grouped_rows = false;  // one file, one code a row: a patent's rows in a run
};

// Looks a column up while the plan is made, so a wrong name stops the import before any record is
// read. The message lists the header's first columns and the option that would name the right one.
int need(const CsvFile& f, const std::string& name, const char* option) {
  const int c = f.column(name);
  if (c < 0)
    throw PrepError(f.path() + ": no column \"" + name + "\" (its columns: " + columns_of(f) +
                    "); name the column with " + option);
  return c;
}

std::string or_default(const std::string& given, const char* fallback) {
  return given.empty() ? fallback : given;
}

Plan make_plan(const ImportOptions& o) {
  Plan plan;
  plan.code_separator = o.code_separator;
  plan.patstat = o.source == Source::Patstat;
  const bool two = o.files.size() == 2;
  const char* title_default = o.source == Source::Lens          ? "Title"
                              : o.source == Source::PatentsView ? "patent_title"
                                                                : "";
  // Set before grouped_rows is worked out below: a separator means one row lists all codes of its
  // patent, so rows are not grouped.
  if (o.source == Source::Lens && plan.code_separator.empty()) plan.code_separator = ";;";
  const char* nr_default = o.source == Source::Patstat       ? "appln_id"
                           : o.source == Source::PatentsView ? "patent_id"
                           : o.source == Source::Lens        ? "Lens ID"
                                                             : "";
  const char* filed_default = o.source == Source::Patstat       ? "appln_filing_date"
                              : o.source == Source::PatentsView ? "filing_date"
                              : o.source == Source::Lens        ? "Application Date"
                                                                : "";
  const char* code_default = o.source == Source::Patstat ? "ipc_class_symbol"
                             : o.source == Source::Lens  ? "IPCR Classifications"
                                                         : "";
  for (std::size_t i = 0; i < o.files.size(); ++i) {
    FilePlan fp;
    fp.path = o.files[i];
    CsvFile f(fp.path, o.separator);
    // A separator found by sniffing is kept here, so both passes split the fields just as this
    // header was split.
    fp.separator = f.separator();
    const bool patents = i == 0;
    fp.patents = patents;
    fp.codes = !two || i == 1;
    // The codes file takes its number column from --codes-nr, then from --nr, then from the
    // source's default; the first file ignores --codes-nr.
    fp.columns[kNr] =
        need(f, or_default(i == 1 && !o.codes_nr.empty() ? o.codes_nr : o.nr, nr_default),
             i == 1 ? "--codes-nr" : "--nr");
    if (patents) {
      fp.columns[kFiled] = need(f, or_default(o.filed, filed_default), "--filed");
      if (o.keep_title) {
        const std::string title = or_default(o.title, title_default);
        if (title.empty()) throw PrepError("--title: name the title's column with --title-column");
        fp.columns[kTitle] = need(f, title, "--title-column");
      }
    }
    if (fp.codes) {
      // This source spreads a code over five columns, which walk joins again. Naming a code column
      // by option switches back to reading one cell.
      if (o.source == Source::PatentsView && o.code.empty()) {
        fp.code_parts = true;
        const char* parts[] = {"section", "ipc_class", "subclass", "main_group", "subgroup"};
        for (int k = 0; k < 5; ++k) fp.columns[kSection + k] = need(f, parts[k], "--code");
      } else {
        fp.columns[kCode] = need(f, or_default(o.code, code_default), "--code");
      }
    }
    plan.files.push_back(fp);
  }
  plan.grouped_rows = !two && plan.code_separator.empty();
  return plan;
}

// What a pass does with what it reads.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void patent(const std::string& nr, const FilingDate& date, std::string_view title) = 0;
  virtual void code(const std::string& nr, const std::string& code) = 0;
  // Does nothing unless overridden. Writer relies on that: the second pass meets the same rejects,
  // which Survey has already counted.
  virtual void left_out(Reason, const std::string&, std::uint64_t) {}
};

// One pass over the files.
void walk(const Plan& plan, Sink& sink, const ImportProgress& progress, int pass) {
  // Patents come before codes when the files are apart, because make_plan keeps the order of the
  // options. Group state is local to each file and starts afresh with it.
  for (const FilePlan& fp : plan.files) {
    CsvFile f(fp.path, fp.separator);
    f.keep(fp.columns);
    const std::string what = "reading " + fp.path + " (pass " + std::to_string(pass) + " of 2)";
    CsvRecord r;
    std::string group_nr, group_filed;
    bool in_group = false;
    std::uint64_t n = 0;
    while (f.next(r)) {
      if (g_cancel) throw Cancelled{};
      // Reports once in 65,536 records, when the low 16 bits of n are zero, so the callback costs
      // little on long files.
      if (progress && (++n & 0xffff) == 0) progress(what, f.progress());
      const auto& c = r.cells;
      Reason why{};
      const std::optional<std::string> nr = read_number(c[kNr], why);
      if (!nr) {
        sink.left_out(why, fp.path, r.line);
        continue;
      }
      if (fp.patents) {
        // In grouped files a patent's number and date repeat on each of its code rows. A row
        // continues the open patent when its number equals that of the last patent passed on;
        // otherwise it starts a new one.
        const bool same_patent = plan.grouped_rows && in_group && *nr == group_nr;
        const std::optional<FilingDate> date = read_filing_date(c[kFiled], plan.patstat, why);
        if (!date) {
          sink.left_out(why, fp.path, r.line);
          // An undated row of another number closes the open group. In rows A, B without a date,
          // A, the last A therefore starts a patent of its own instead of joining the first across
          // the gap.
          if (!same_patent) in_group = false;
          continue;
        }
        // One patent can have one filing date, and the first row's stands. A later row that
        // disagrees is dropped together with its code.
        if (same_patent && date->filed != group_filed) {
          sink.left_out(Reason::DateDiffers, fp.path, r.line);
          continue;
        }
        if (!same_patent) {
          sink.patent(*nr, *date, fp.columns[kTitle] >= 0 ? trimmed(c[kTitle]) : "");
          group_nr = *nr;
          group_filed = date->filed;
          in_group = true;
        }
      }
      if (!fp.codes) continue;
      std::string cell = fp.code_parts ? joined_ipc_symbol(c[kSection], c[kClass], c[kSubclass],
                                                           c[kMainGroup], c[kSubgroup])
                                       : c[kCode];
      // In a file that holds patents, an empty code cell is no loss: the patent has already been
      // passed on and is counted among those without codes. In a file of codes alone, the row has
      // nothing else to give and is reported.
      if (trimmed(cell).empty()) {
        if (!fp.patents) sink.left_out(Reason::NoCode, fp.path, r.line);
        continue;
      }
      std::string_view rest = cell;
      // Splits the cell at each separator and skips blank pieces: with ";;", a cell "x;;;;y" gives
      // x, an empty piece and y. A piece that cannot be read is left out alone, so one row may add
      // several entries under the same line. With no separator, cut is npos and the whole cell is
      // one piece.
      for (;;) {
        const std::size_t cut =
            plan.code_separator.empty() ? std::string_view::npos : rest.find(plan.code_separator);
        const std::string_view one = rest.substr(0, cut);
        if (!trimmed(one).empty()) {
          if (std::optional<std::string> code = read_ipc_symbol(one))
            sink.code(*nr, *code);
          else
            sink.left_out(Reason::NotIpc, fp.path, r.line);
        }
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + plan.code_separator.size());
      }
    }
    if (progress) progress(what, 1.0);
  }
}

// The first pass: what the tables need, what is left out.
class Survey : public Sink {
 public:
  // The two tags keep the temporary files of the two key sets apart in the output directory.
  Survey(const std::string& dir, ImportSummary& s)
      : s_(s), patents_(dir, "patents"), codes_(dir, "codes") {}
  void patent(const std::string& nr, const FilingDate& date, std::string_view title) override {
    ++s_.patents;
    ++s_.patents_by_year[date.year];
    number(nr);
    patents_.add(nr);
    // The width stops at kMaxTitle, the length at which Writer cuts, so a title of 300 takes a
    // width of 254 and counts as cut.
    if (static_cast<int>(title.size()) > s_.title_width)
      s_.title_width = static_cast<int>(std::min<std::size_t>(title.size(), kMaxTitle));
    if (title.size() > kMaxTitle) ++s_.titles_cut;
  }
  void code(const std::string& nr, const std::string& code) override {
    ++s_.codes;
    number(nr);
    codes_.add(nr);
    // Starts from the summary's default of 4, so the column has a usable width even when no code
    // is found.
    s_.code_width = std::max(s_.code_width, static_cast<int>(code.size()));
  }
  void left_out(Reason why, const std::string& file, std::uint64_t line) override {
    LeftOut& l = s_.left_out[static_cast<std::size_t>(why)];
    ++l.count;
    // Keeps the first five places per reason while count goes on, which bounds the memory however
    // many rows are rejected.
    if (l.first.size() < kFirstLines) l.first.emplace_back(file, line);
  }
  // Called for patents and codes alike, since NR must have one type and one width in both tables
  // for their numbers to match.
  void number(const std::string& nr) {
    nr_width = std::max(nr_width, static_cast<int>(nr.size()));
    if (!not_whole && !canonical_whole_number(nr)) not_whole = nr;
  }
  JoinCounts join() { return join_counts(patents_, codes_); }

  int nr_width = 1;
  std::optional<std::string> not_whole;  // the first number that is not a whole one

 private:
  ImportSummary& s_;
  KeyRuns patents_, codes_;
};

// The second pass: the records.
class Writer : public Sink {
 public:
  Writer(TableWriter& ti, TableWriter& ic, bool numeric, bool title)
      : ti_(ti.table()), ic_(ic.table()), numeric_(numeric), title_(title) {}
  void patent(const std::string& nr, const FilingDate& date, std::string_view title) override {
    // The store positions below follow the field lists given to TableWriter in import_tables: NR,
    // FILED, then TITLE if kept. Changing one means changing the other.
    ti_.append_blank();
    ti_.store(0, nr_value(nr));
    ti_.store(1, Value::chr(date.filed));
    if (title_) ti_.store(2, Value::chr(title.substr(0, kMaxTitle)));
    ++patents;
  }
  void code(const std::string& nr, const std::string& code) override {
    ic_.append_blank();
    ic_.store(0, nr_value(nr));
    ic_.store(1, Value::chr(code));
    ++codes;
  }
  std::uint64_t patents = 0, codes = 0;

 private:
  Value nr_value(const std::string& nr) const {
    // numeric_ is set only when Survey met no number that canonical_whole_number refused, so stoll
    // gets plain digits that fit a 64-bit integer.
    return numeric_ ? Value::integer(std::stoll(nr)) : Value::chr(nr);
  }
  Table& ti_;
  Table& ic_;
  bool numeric_, title_;
};

struct FileState {
  std::int64_t size = -1;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileState&) const = default;
};

// A file that cannot be examined gives size -1, which no readable file has, so one that vanishes
// during the import compares as changed.
FileState state_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_size, std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

// Compares device and inode rather than names, so a link or another spelling of the same path is
// recognised. If either file does not exist, the answer is false.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void check_out_dir(const ImportOptions& o) {
  struct stat st {};
  if (::stat(o.out.c_str(), &st) != 0) throw PrepError(o.out + ": no such directory");
  if (!S_ISDIR(st.st_mode)) throw PrepError(o.out + " is not a directory");
  // Creating or renaming an entry in a directory takes both write and search permission.
  if (::access(o.out.c_str(), W_OK | X_OK) != 0)
    throw PrepError("cannot write into " + o.out + ": " + std::strerror(errno));
  for (const char* name : {"ti.dbf", "intclass.dbf"}) {
    const std::string path = join_path(o.out, name);
    // Tested before, and regardless of, --force: replacing a table that is also an input would
    // destroy the data being imported.
    for (const std::string& in : o.files)
      if (same_file(in, path)) throw PrepError(path + " is an input: it cannot be written");
    if (::access(path.c_str(), F_OK) == 0 && !o.force)
      throw PrepError(path + " exists; give --force to replace it");
  }
}

// Each file is read more than once (its header, then two passes): a pipe
// or a device would give its bytes to the first reading only.
void check_inputs(const ImportOptions& o) {
  for (const std::string& in : o.files) {
    struct stat st {};
    // Missing paths and directories pass through here and are left to the opening in make_plan.
    // This check has to run first, because opening a pipe there would already consume its bytes.
    if (::stat(in.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      throw PrepError(in +
                      ": not a file but a pipe or a device, which cannot be read twice: save it "
                      "to a file first");
  }
}

}  // namespace

void install_cancel_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_cancel;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
}

bool cancel_requested() {
  return g_cancel != 0;
}

ImportSummary import_tables(const ImportOptions& o, const ImportProgress& progress) {
  check_out_dir(o);
  check_inputs(o);
  const Plan plan = make_plan(o);
  // Recorded before the first pass, so a change at any moment of either pass shows in the
  // comparison after the second.
  std::vector<FileState> before;
  for (const std::string& f : o.files) before.push_back(state_of(f));

  ImportSummary s;
  Survey survey(o.out, s);
  walk(plan, survey, progress, 1);
  if (s.patents == 0)
    throw PrepError(o.files.front() + ": no patent could be taken; nothing written");
  std::uint64_t left = 0;
  for (const LeftOut& l : s.left_out) left += l.count;
  // All refusals based on the data come before the TableWriters are created further down, so they
  // leave the existing tables alone.
  if (o.strict && left > 0)
    throw PrepError(std::to_string(left) +
                    " rows or codes would be left out (--strict); nothing written");
  const JoinCounts join = survey.join();
  s.patents_without_codes = join.patents_without_codes;
  s.codes_of_unknown_patents = join.codes_of_unknown_patents;
  s.repeated_numbers = join.repeated_numbers;

  bool numeric = false;
  if (o.nr_type == NrType::Numeric) {
    // When numeric is demanded, a single other number refuses the import. Under Auto the same
    // finding merely selects character, and the number is quoted as the reason.
    if (survey.not_whole)
      throw PrepError("--nr-type numeric: the number \"" + *survey.not_whole +
                      "\" is no whole number from 1 to 999999999999999");
    numeric = true;
    s.nr_why = "numeric, as asked";
  } else if (o.nr_type == NrType::Character) {
    s.nr_why = "character, as asked";
  } else if (!survey.not_whole) {
    numeric = true;
    s.nr_why = "numeric: every number is a whole number";
  } else {
    s.nr_why = "character: \"" + *survey.not_whole + "\" is no whole number";
  }
  s.nr_type = numeric ? 'N' : 'C';
  s.nr_width = survey.nr_width;

  std::vector<FieldSpec> ti_fields = {{"NR", s.nr_type, s.nr_width, 0}, {"FILED", 'C', 10, 0}};
  // When every title is empty the measured width is 0, so the field is given one character.
  if (o.keep_title) ti_fields.push_back({"TITLE", 'C', std::max(1, s.title_width), 0});
  TableWriter ti(o.out, "ti.dbf", ti_fields);
  TableWriter ic(o.out, "intclass.dbf",
                 {{"NR", s.nr_type, s.nr_width, 0}, {"INTCLASS", 'C', s.code_width, 0}});
  Writer writer(ti, ic, numeric, o.keep_title);
  with_store("cannot write the tables in " + o.out, [&] { walk(plan, writer, progress, 2); });
  // Besides size and modification time, the record counts of the two passes must agree: widths and
  // type came from the first, and data that differs might not fit them.
  for (std::size_t i = 0; i < o.files.size(); ++i)
    if (!(state_of(o.files[i]) == before[i]) || writer.patents != s.patents ||
        writer.codes != s.codes)
      throw PrepError(o.files[i] + " changed while it was read; nothing written");
  // Reached only after both tables are filled and the inputs proved unchanged. They are committed
  // together because their numbers refer to each other.
  TableWriter::commit_all({&ti, &ic});
  s.written = {ti.final_path(), ic.final_path()};
  return s;
}

}  // namespace tavix::prep

namespace tavix::prep {
namespace {

// Inserts from the right, so positions further left stay valid: 1234567 becomes 1234,567 and then
// 1,234,567. With three digits or fewer the loop does not run.
std::string thousands(std::uint64_t n) {
  std::string s = std::to_string(n);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3)
    s.insert(static_cast<std::size_t>(i), ",");
  return s;
}

const char* source_name(Source s) {
  switch (s) {
    case Source::Patstat:
      return "patstat";
    case Source::PatentsView:
      return "patentsview";
    case Source::Lens:
      return "lens";
    case Source::Csv:
      break;
  }
  return "csv";
}

}  // namespace

std::string summary_text(const ImportOptions& o, const ImportSummary& s) {
  std::string out = "tavix-prep import " + std::string(source_name(o.source)) + ": " +
                    thousands(s.patents) + (s.patents == 1 ? " patent and " : " patents and ") +
                    thousands(s.codes) + (s.codes == 1 ? " code\n" : " codes\n");
  out += "  wrote " + s.written.at(0) + " (NR " + s.nr_type + " " + std::to_string(s.nr_width) +
         ", FILED C 10" +
         (o.keep_title ? ", TITLE C " + std::to_string(std::max(1, s.title_width)) : "") +
         ") and " + s.written.at(1) + " (NR " + s.nr_type + " " + std::to_string(s.nr_width) +
         ", INTCLASS C " + std::to_string(s.code_width) + ")\n";
  out += "  NR " + s.nr_why + "\n";
  if (!s.patents_by_year.empty()) {
    out += "  filing years: " + std::to_string(s.patents_by_year.begin()->first) + "-" +
           std::to_string(s.patents_by_year.rbegin()->first) + ", " +
           std::to_string(s.patents_by_year.size()) + " with patents:";
    int on_line = 0;
    for (const auto& [year, n] : s.patents_by_year) {
      // Starts a new line before the 1st, 7th, 13th year and so on, which puts six on a line.
      if (on_line++ % 6 == 0) out += "\n   ";
      out += " " + std::to_string(year) + " (" + thousands(n) + ")";
    }
    out += "\n";
  }
  std::uint64_t left = 0;
  for (const LeftOut& l : s.left_out) left += l.count;
  out += left == 0 ? "  left out: nothing\n" : "  left out:\n";
  // The array is indexed by the value of Reason, so the position converts straight back to its
  // text.
  for (std::size_t r = 0; r < s.left_out.size(); ++r) {
    const LeftOut& l = s.left_out[r];
    if (l.count == 0) continue;
    out += "    " + thousands(l.count) + " " + reason_text(static_cast<Reason>(r), l.count) + " (";
    std::string file;
    for (std::size_t i = 0; i < l.first.size(); ++i) {
      if (l.first[i].first != file) {
        file = l.first[i].first;
        out += (i ? "; " : "") + file + " line ";
      } else {
        out += ", ";
      }
      out += std::to_string(l.first[i].second);
    }
    out += l.count > l.first.size() ? ", ...)\n" : ")\n";
  }
  out += "  patents without codes: " + thousands(s.patents_without_codes) + "\n";
  out += "  codes of unknown patents: " + thousands(s.codes_of_unknown_patents) +
         (s.codes_of_unknown_patents > 0 ? " (written as they are; a run never counts them)" : "") +
         "\n";
  if (s.repeated_numbers > 0)
    out += "  numbers given to more than one patent: " + thousands(s.repeated_numbers) + "\n";
  if (s.titles_cut > 0) out += "  titles cut to 254 characters: " + thousands(s.titles_cut) + "\n";
  out += "  next: tavix-prep check " + (o.out.empty() ? std::string(".") : o.out) + "\n";
  return out;
}

}  // namespace tavix::prep
