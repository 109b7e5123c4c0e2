// The import: an export of patent data (CSV/TSV) into ti.dbf and
// intclass.dbf, the tables tavix reads.
//
// tavix-prep (floor 4, companion). The files are read twice, streaming: the
// first pass finds what each table needs (NR's type and one width for both
// tables, INTCLASS's width) and what is left out, and refuses before
// anything is written when it cannot go on; the second writes both tables
// under temporary names, and they take their final names only when both are
// whole. An existing table is replaced only when asked (force). Patents are
// written in the order of their file, and the codes of a patent in the
// order the export lists them (the order decides the last decimal of a
// weight).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "prep/codes.h"

namespace tavix::prep {

enum class Source { Patstat, PatentsView, Lens, Csv };
enum class NrType { Auto, Character, Numeric };

struct ImportOptions {
  Source source = Source::Csv;
  std::vector<std::string> files;  // patents first, then the codes (if apart)
  std::string out = ".";
  bool force = false;   // replace ti.dbf and intclass.dbf where they exist
  bool strict = false;  // write nothing when anything would be left out
  // Column names given by option ("" the source's own).
  std::string nr, filed, code, codes_nr, title;
  bool keep_title = false;
  std::string code_separator;  // several codes in one cell ("" one a cell)
  char separator = 0;          // of the files' fields (0: found from the header)
  NrType nr_type = NrType::Auto;
};

// Where the first few things left out for a reason were.
struct LeftOut {
  std::uint64_t count = 0;
  std::vector<std::pair<std::string, std::uint64_t>> first;  // file, line
};

struct ImportSummary {
  std::uint64_t patents = 0, codes = 0;
  std::map<int, std::uint64_t> patents_by_year;
  std::array<LeftOut, static_cast<std::size_t>(Reason::kCount)> left_out;
  std::uint64_t patents_without_codes = 0, codes_of_unknown_patents = 0, repeated_numbers = 0;
  std::uint64_t titles_cut = 0;
  char nr_type = 'C';
  int nr_width = 1, code_width = 4, title_width = 0;
  std::string nr_why;                // why NR got its type
  std::vector<std::string> written;  // the tables' paths
};

// What an import tells as it goes: the file being read and how far (0-1).
using ImportProgress = std::function<void(const std::string& what, double done)>;

// Runs the import. PrepError, with nothing written, when it cannot.
ImportSummary import_tables(const ImportOptions& o, const ImportProgress& progress = {});

// The summary as the program prints it.
std::string summary_text(const ImportOptions& o, const ImportSummary& s);

// True once a cancel (SIGINT, SIGTERM, SIGHUP) has come: the import stops
// at its next record, removing what it began. main installs the handlers.
void install_cancel_handlers();
bool cancel_requested();
struct Cancelled {};

}  // namespace tavix::prep
