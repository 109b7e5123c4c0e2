// Whether a run will take its fast set-level forms or run its loops as
// statements, told from the tables before the run.
//
// tavix-prep (floor 4, companion). The run decides this itself, loop by
// loop, from the same facts (the README's "Speed"); a user learns it here,
// since the run says nothing of it. Every condition the check applies is in
// set_level_forms_for(), beside the place of the run that checks it, so
// that a change there is mended in one place here.
#pragma once

#include <string>
#include <vector>

namespace tavix::prep {

// A field as the check found it; type 0 when the table lacks it.
struct FieldFacts {
  char type = 0;
  int length = 0;
  int decimals = 0;
};

struct FormFacts {
  // Which tables were read: of a table not read (missing, or it cannot be
  // opened) nothing is told but that.
  bool ti_read = true, intclass_read = true, ipc_read = true;
  bool cos_read[2] = {true, true};
  FieldFacts ti_nr, intclass_nr, intclass_code;
  bool ti_nr_whole = true;        // every NR of ti.dbf a whole number below 10^15 in size
  bool intclass_nr_whole = true;  // the same in intclass.dbf
  FieldFacts weight, count;       // of ipc.dbf
  bool ipc_held_whole = true;     // ipc.dbf's records fit the bytes a table is held whole in
  // Per similarity table: present, and every column a pair can read a
  // numeric field of type N found by its name.
  bool cos_present[2] = {false, false};
  bool cos_columns_numeric[2] = {false, false};
  bool statement_forms_set = false;  // TAVIX_STATEMENT_FORMS asks for statements
};

struct FormsVerdict {
  bool weighting = false;        // the window walk of class weighting (both levels)
  bool diversity = false;        // the diversity's pair loop (both levels)
  std::vector<std::string> why;  // one line per condition that fails, or what holds
};

FormsVerdict set_level_forms_for(const FormFacts& f);

}  // namespace tavix::prep
