// gendata: the generator of realistic patent data sets.
//
// One call writes the five input tables of the analysis: the patents
// (ti.dbf), their classification records (intclass.dbf), the base map of
// classes (ipc.dbf) and the two cosine-similarity tables (cos_ipc3.dbf,
// cos_ipc4.dbf). Patents and their codes are streamed straight to their
// tables; only the class co-occurrence counts are kept, so memory stays small
// however many patents are asked for. The same options give the same records.
//
// Patents get filing years that grow over the period, a technology field
// whose share changes over time, a first code from that field (popular
// subclasses far more often than rare ones) and further codes mostly from the
// same subclass, class and field, now and then from a related field, so that
// co-classification gives meaningful similarities. The awkward cases of real
// data are off unless asked for; each takes an exact number of records, or a
// rate of the records it could apply to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sink.h"

namespace gendata {

// How many records an awkward case applies to: a count, or a rate of the
// population it is drawn from (rounded to the nearest record).
struct Amount {
  bool is_rate = false;
  double rate = 0;
  std::uint64_t count = 0;

  static Amount of_count(std::uint64_t n) { return Amount{false, 0, n}; }
  static Amount of_rate(double r) { return Amount{true, r, 0}; }
  std::uint64_t resolve(std::uint64_t population) const;
};

// The type, width and decimals of a table's NR field.
struct NrField {
  char type = 'C';  // 'C' or 'N'
  int length = 10;
  int decimals = 0;
};

struct Options {
  std::uint64_t patents = 4000;
  std::optional<std::uint64_t> codes;  // default: three per patent that has codes
  int years = 15;
  int first_year = 1990;
  double growth = 0.05;  // yearly growth of the number of filings
  int empty_years = 0;   // years inside the span without any filing
  std::uint64_t seed = 1;
  bool numeric_nr = false;  // NR as N 8 0 instead of C 10
  // NR of each table as given (real tables from different sources differ);
  // unset: as numeric_nr says.
  std::optional<NrField> nr_ti, nr_intclass;
  std::uint64_t shuffle_block = 0;  // intclass shuffled within blocks of this many records
  bool cover = true;                // every subclass gets at least one patent
  int clusters = 0;                 // base-map clusters by place (0: the IPC sections)

  // Awkward cases. Populations: the classification records (all of
  // intclass.dbf, orphans included) for the code and intclass cases, the
  // patents for the ti cases, the 754 records for deleted_ipc; orphan codes
  // are added on top of `codes`, duplicates on top of `patents`.
  Amount unknown_codes;      // a code that is in no table of classes (Y section)
  Amount lower_codes;        // the code in lower case
  Amount three_char_codes;   // only the class: 'A01' and blanks
  Amount blank_lead_codes;   // the code shifted right by a leading blank
  Amount blank_nr_intclass;  // classification record with a blank NR
  Amount blank_nr_ti;        // patent with a blank NR (its codes keep the number)
  Amount blank_dates;        // patent with a blank FILED
  Amount no_code_patents;    // patent without classification records
  Amount orphan_codes;       // classification record of a patent not in ti.dbf
  Amount duplicate_nr;       // a second ti record repeating the patent before it
  Amount deleted_ti;
  Amount deleted_intclass;
  Amount deleted_ipc;
  // Numeric NR only: patents whose number is negative (their codes keep
  // it), and classification records whose NR is their patent's number
  // + 0.5 (an intclass NR with decimals), which then find no patent.
  Amount negative_nr;
  Amount fractional_nr;
};

// What generate() wrote.
struct Summary {
  std::uint64_t ti_records = 0;
  std::uint64_t intclass_records = 0;
  std::uint64_t patents = 0;
  std::uint64_t codes = 0;                      // codes of the patents, orphans not counted
  std::vector<std::uint64_t> patents_per_year;  // index 0: first_year
  // The awkward cases as applied (records).
  std::uint64_t unknown_codes = 0, lower_codes = 0, three_char_codes = 0, blank_lead_codes = 0,
                blank_nr_intclass = 0, blank_nr_ti = 0, blank_dates = 0, no_code_patents = 0,
                orphan_codes = 0, duplicate_nr = 0, deleted_ti = 0, deleted_intclass = 0,
                deleted_ipc = 0, negative_nr = 0, fractional_nr = 0;
};

// Limits of the options.
inline constexpr std::uint64_t kMaxPatents = 40000000;
inline constexpr std::uint64_t kMaxCodes = 200000000;
inline constexpr std::uint64_t kMaxOrphans = 10000000;
inline constexpr int kMaxYears = 200;
inline constexpr std::uint64_t kMaxShuffleBlock = 1000000;  // records held at once

// Checks the options; returns "" when they are fine, else what is wrong.
std::string validate(const Options& o);

// The table layouts.
std::vector<FieldSpec> ti_fields(const Options& o);
std::vector<FieldSpec> intclass_fields(const Options& o);
// The NR field of ti.dbf and of intclass.dbf.
NrField nr_field_ti(const Options& o);
NrField nr_field_intclass(const Options& o);
std::vector<FieldSpec> ipc_fields();
std::vector<FieldSpec> cos_fields(int level);  // level 3 or 4

// The names of the tables, in the order generate() creates them.
const std::vector<std::string>& table_names();

// Writes the five tables through `sink`. Options must be valid. Throws what
// the sink throws.
Summary generate(const Options& o, TableSink& sink);

}  // namespace gendata
