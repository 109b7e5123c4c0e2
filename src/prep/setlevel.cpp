// The set-level forms' conditions, as far as the tables decide them.
#include "prep/setlevel.h"

#include "table/dbf.h"

namespace tavix::prep {
namespace {

std::string shape(const FieldFacts& f) {
  std::string s(1, f.type);
  s += " " + std::to_string(f.length);
  if (f.type != 'C') s += " " + std::to_string(f.decimals);
  return s;
}

}  // namespace

// The run checks these where each form begins (a later change there is to
// be mended here too):
// - the window walk: src/forms/weighting.cpp over related_groups() in
//   src/table/join.cpp and the shared conditions of src/table/orderfacts.cpp
//   (NR character in both tables, or numeric N in both; N of other widths
//   or decimals, or holding numbers that are not whole, is read by value,
//   a block at a time whatever the tables' sizes; character NR of two
//   lengths never passes the window test), the codes in the order's
//   positions in src/table/columns.cpp (INTCLASS character), SeekLandings in
//   src/table/landings.cpp (nothing the tables decide) and FieldSums in
//   src/table/sums.cpp (WEIGHT and COUNT fields of type N, vos.dbf held
//   whole, src/table/held.cpp);
// - the pair loop: src/forms/pairs.cpp (COUNT of type N, vos.dbf held
//   whole, the similarity table open, every column found by its name and of
//   type N);
// - every form: src/table/setlevel.cpp (TAVIX_STATEMENT_FORMS).
// What only the run can tell (a sum that would not fit its field, a VSUM of
// 0 with pairs to divide, a name the loop keeps in a variable that is a
// field of the table) is left to it: that loop then runs as statements.
FormsVerdict set_level_forms_for(const FormFacts& f) {
  const std::string held_whole = std::to_string(Table::kWholeTableBytes >> 20) + " MiB";
  FormsVerdict v;
  v.weighting = true;
  v.diversity = true;
  std::string walk_note;  // what the walk's set-level form makes of NR
  auto no = [&](bool& form, const std::string& why) {
    form = false;
    v.why.push_back(why);
  };
  if (f.statement_forms_set) {
    no(v.weighting, "TAVIX_STATEMENT_FORMS is set: every loop runs as statements");
    v.diversity = false;
    return v;
  }
  auto not_read = [&](bool& form, const char* loop, const char* table) {
    no(form, std::string(loop) + ": not told, " + table + " was not read");
  };
  const FieldFacts& a = f.ti_nr;
  const FieldFacts& b = f.intclass_nr;
  const std::string both = shape(a) + " in ti.dbf and " + shape(b) + " in intclass.dbf";
  if (!f.ti_read || !f.intclass_read) {
    if (!f.ti_read) not_read(v.weighting, "the window walk", "ti.dbf");
    if (!f.intclass_read) not_read(v.weighting, "the window walk", "intclass.dbf");
  } else if (a.type == 0 || b.type == 0) {
    no(v.weighting, "the window walk: NR is missing from a table");
  } else if (a.type != b.type) {
    no(v.weighting, "the window walk runs as statements: NR is " + both +
                        " (the window test compares a text with a number: the run ends with "
                        "\"Argument error\")");
  } else if (a.type == 'C') {
    if (a.length != b.length)
      walk_note = " (NR is " + both +
                  ": texts of two lengths are never equal, so no classification record passes "
                  "the window test)";
  } else if (a.type == 'N') {
    const bool by_keys = a.length == b.length && a.decimals == 0 && b.decimals == 0 &&
                         f.ti_nr_whole && f.intclass_nr_whole;
    if (!by_keys)
      walk_note = " (NR is " + both +
                  ", read by value: the seek of each number in the other "
                  "table's width and decimals, compared with ==)";
  } else {
    no(v.weighting, "the window walk runs as statements: NR is of type " + std::string(1, a.type) +
                        " (character or numeric N needed)");
  }
  if (f.intclass_read && f.intclass_code.type != 'C')
    no(v.weighting, "the window walk runs as statements: INTCLASS is not a character field");
  if (!f.ipc_read) {
    not_read(v.weighting, "the window walk", "ipc.dbf");
    not_read(v.diversity, "the pair loop", "ipc.dbf");
  } else {
    if (f.weight.type != 'N' || f.count.type != 'N')
      no(v.weighting,
         "the window walk runs as statements: WEIGHT and COUNT of ipc.dbf must be of type N");
    if (!f.ipc_held_whole) {
      no(v.weighting, "the window walk runs as statements: ipc.dbf is larger than the " +
                          held_whole + " a table is held whole in");
      v.diversity = false;
    }
    if (f.count.type != 'N')
      no(v.diversity, "the pair loop runs as statements: COUNT of ipc.dbf is not of type N");
  }
  for (int level = 0; level < 2; ++level) {
    const char* name = level == 0 ? "cos_ipc3.dbf" : "cos_ipc4.dbf";
    if (!f.cos_present[0] || !f.cos_present[1]) continue;
    if (!f.cos_read[level])
      not_read(v.diversity, "the pair loop", name);
    else if (!f.cos_columns_numeric[level])
      no(v.diversity, std::string("the pair loop runs as statements: ") + name +
                          " has a column that is not an N field found by its name");
  }
  if (!(f.cos_present[0] && f.cos_present[1])) v.diversity = false;
  if (v.weighting)
    v.why.insert(v.why.begin(), "the window walk takes its set-level form" + walk_note);
  if (v.diversity)
    v.why.insert(v.why.begin() + (v.weighting ? 1 : 0), "the pair loop takes its set-level form");
  return v;
}

}  // namespace tavix::prep
