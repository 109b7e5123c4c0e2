// IPC_RAO, the second procedure (floor 4, analysis): the Rao-Stirling
// diversity of one year window at both levels, appended to rao.dbf.
//
// For the classes i < j of a level with counts n_i, n_j other than 0 and S
// the sum of the level's counts: D = sum of (n_i / S)(n_j / S)(1 - s_ij),
// added term by term for i ascending and, within i, j ascending, in double
// precision; the stored diversity is 2 D. The similarity s_ij is field j of
// record i of the level's similarity table, addressed by position.
#include "analysis/forms.h"
#include "analysis/language.h"
#include "analysis/names.h"
#include "analysis/tavix.h"
#include "core/poll.h"
#include "table/derived.h"
#include "table/visibility.h"

namespace tavix {

using namespace names;
using namespace literals;

namespace {

// clang-format off

// One level of the diversity. The four-character level runs the statements
// of the three-character level 36 lines further on, on the other similarity
// table, whose rows and columns count from the level's first record in
// vos.dbf.
struct RaoLevel {
  int lines;               // 0 or 36: lines 434-467 or 470-503
  int length;              // 3 or 4 characters of IPC
  const char* filter_text;
  const char* area;        // "5" or "6": the similarity table's work area
  int area_number;         // the same as a number
  int before;              // 0 or 124: the records of vos.dbf before the level's first
  Symbol result;           // D3 or D4
};

const RaoLevel kRao3 = {0, 3, "len(trim(ipc)) = 3", "5", 5, 0, D3};
const RaoLevel kRao4 = {36, 4, "len(trim(ipc)) = 4", "6", 6, 124, D4};

// clang-format on

// The field &FIELDNAME(n) reads in a table: the field of that name (the
// first, should two share it), as the macro trims and interns it; -1 when
// FIELDNAME gives no name or the name is no field of the table.
int field_named_at(const Table& t, std::int64_t n) {
  if (n < 1 || n > t.field_count()) return -1;
  std::string_view name = t.fields()[static_cast<std::size_t>(n - 1)].name;
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t' || name.front() == '\n' ||
                           name.front() == '\r'))
    name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name.empty() ? -1 : t.slot(intern(name));
}

// The walk of lines 440-465 carried out at once (forms.h): the classes of
// the level that the filter shows, in record order, whose COUNT is not 0
// (table/visibility.h); then for every pair i < j, in the walk's order, the
// term ((VCOUNT / VSUM) * (VCOUNT2 / VSUM)) * (1 - VCOS) added to D, with
// the operations in double precision that the statements make, VCOS being
// 0 + the field &FIELDNAME(j) of row i of the level's similarity table
// (its numbers read once, table/derived.h). Where the walk would raise (a
// VSUM of 0 with pairs to divide, a column that names no numeric field, a
// similarity table not in use) or a precondition does not hold, nothing has
// changed and false lets the statements run. Afterwards the work areas and
// the variables stand as the walk leaves them, but for the display decimals
// of D, which are those of the last pair's term (nothing reads them: D is
// doubled and stored into a field of four decimals).
bool pairs_at_once(Procedure& p, const RaoLevel& level) {
  const int o = level.lines;
  const int before = level.before;
  WorkArea& vos = current_area();
  WorkArea& similarity = work_area(level.area_number);
  p.at(440 + o);
  std::vector<std::uint32_t> shown;
  if (!visible_records(vos, shown)) return false;
  Table& classes = *vos.table;
  const int count_field = classes.slot(COUNT);
  if (count_field < 0 || classes.fields()[static_cast<std::size_t>(count_field)].type != 'N')
    return false;
  classes.take_in();
  if (!classes.cached_whole() && classes.count() > 0) return false;
  const Field& count_of = classes.fields()[static_cast<std::size_t>(count_field)];
  struct Counted {
    std::uint32_t recno;
    Value count;
  };
  std::vector<Counted> counted;
  for (const std::uint32_t r : shown) {
    Value c = decode_field(count_of, classes.held_record(r));
    if (!equal(c, 0_n)) counted.push_back({r, std::move(c)});
  }

  double d = 0;
  if (counted.size() >= 2) {
    const Value& vsum = get(VSUM);
    if (!vsum.is_num() || vsum.number() == 0 || !similarity.in_use()) return false;
    Table& rows = *similarity.table;
    if (rows.hot() || rows.writes_pending()) return false;
    std::vector<int> column(counted.size(), -1);
    for (std::size_t b = 1; b < counted.size(); ++b) {
      column[b] = field_named_at(rows, std::int64_t{counted[b].recno} - before);
      if (column[b] < 0 || rows.fields()[static_cast<std::size_t>(column[b])].type != 'N')
        return false;
    }
    const auto matrix = numeric_matrix(rows);
    const double sum = vsum.number();
    p.at(461 + o);
    for (std::size_t a = 0; a + 1 < counted.size(); ++a) {
      const std::int64_t row = std::int64_t{counted[a].recno} - before;
      const bool on_record = row >= 1 && row <= rows.count();  // else the phantom: 0
      const double ca = counted[a].count.number();
      for (std::size_t b = a + 1; b < counted.size(); ++b) {
        const double s = on_record ? matrix->at(static_cast<std::uint32_t>(row),
                                                static_cast<std::size_t>(column[b]))
                                   : 0.0;
        d = d + ((ca / sum) * (counted[b].count.number() / sum)) * (1.0 - (0.0 + s));
      }
      poll_tick();
    }
  }

  // clang-format off
  // What the walk leaves: the variables of its last pair and its last
  // class, the similarity table on the last pair's row, vos.dbf past the
  // level's classes.
  if (counted.size() >= 2) {
    const Counted& i = counted[counted.size() - 2];
    const Counted& j = counted.back();
    p.at(453 + o); assign(VRECNO2, std::int64_t{j.recno});
    p.at(454 + o); assign(VCOUNT2, j.count);
    p.at(455 + o); dbselectarea(level.area);
    p.at(456 + o); dbgoto(std::int64_t{i.recno} - before);
    p.at(457 + o); assign(VCOS, 0);
    p.at(458 + o); assign(H, fieldname(Value::integer(j.recno) - before));
    p.at(459 + o); assign(VCOS, get(VCOS) + macro_value(get(H)));
    p.at(460 + o); dbselectarea("2");
    const Value term = ((i.count / get(VSUM)) * (j.count / get(VSUM))) * (1 - get(VCOS));
    p.at(461 + o); assign(D, Value::real_default(d, term.decimals()));
  }
  if (!counted.empty()) {
    p.at(445 + o); assign(VRECNO, std::int64_t{counted.back().recno});
    p.at(446 + o); assign(VCOUNT, counted.back().count);
  }
  if (!shown.empty()) {
    p.at(465 + o); dbgoto(std::int64_t{shown.back()}); dbskip(1);
  }
  // clang-format on
  return true;
}

// The set-level form when it runs and can, counted (forms.h).
bool paired_at_once(Procedure& p, const RaoLevel& level) {
  const bool done = set_level_forms() && pairs_at_once(p, level);
  ++(done ? form_counts().set_level : form_counts().statements);
  return done;
}

// clang-format off

void diversity(Procedure& p, const RaoLevel& level) {
  const int o = level.lines;
  const int before = level.before;
  const Symbol result = level.result;
  const char* area = level.area;
  p.at(434 + o); dbsetfilter(ipc_rao_block(434 + o, [length = Value::integer(level.length)] {
                   return equal(len(trim(get(IPC))), length); }).reads({IPC}), level.filter_text);
  p.at(435 + o); dbgotop();
  p.at(436 + o); assign(VSUM, 0);
  p.at(436 + o); dbeval(ipc_rao_block(436 + o, [] { assign(VSUM, get(VSUM) + get(COUNT)); }));
  p.at(437 + o); dbgotop();
  p.at(438 + o); assign(D, 0);
  p.at(439 + o); assign(result, 0);
  if (!paired_at_once(p, level))  // the set-level form (forms.h), where it can run
  while (p.at(440 + o), !eof()) {
    p.at(441 + o);
    if (equal(get(COUNT), 0_n)) {
      p.at(442 + o); dbskip(1);
      continue;
    }
    p.at(445 + o); assign(VRECNO, recno());
    p.at(446 + o); assign(VCOUNT, get(COUNT));
    p.at(447 + o); dbskip(1);
    while (p.at(448 + o), !eof()) {
      p.at(449 + o);
      if (equal(get(COUNT), 0_n)) {
        p.at(450 + o); dbskip(1);
        continue;
      }
      p.at(453 + o); assign(VRECNO2, recno());
      p.at(454 + o); assign(VCOUNT2, get(COUNT));
      p.at(455 + o); dbselectarea(area);
      p.at(456 + o); dbgoto(get(VRECNO) - before);
      p.at(457 + o); assign(VCOS, 0);
      p.at(458 + o); assign(H, fieldname(get(VRECNO2) - before));
      p.at(459 + o); assign(VCOS, get(VCOS) + macro_value(get(H)));
      p.at(460 + o); dbselectarea("2");
      p.at(461 + o); assign(D, get(D) + ((get(VCOUNT) / get(VSUM)) * (get(VCOUNT2) / get(VSUM))) * (1 - get(VCOS)));
      p.at(462 + o); dbskip(1);
    }
    p.at(464 + o); dbgoto(get(VRECNO));
    p.at(465 + o); dbskip(1);
  }
  p.at(467 + o); assign(result, 2 * get(D));
}

}  // namespace

void ipc_rao() {
  Procedure p("IPC_RAO");
  p.at(426); dbselectarea("5");
  p.at(427); dbusearea("cos_ipc3.dbf");
  p.at(429); dbselectarea("6");
  p.at(430); dbusearea("cos_ipc4.dbf");
  p.at(432); dbselectarea("2");
  p.at(433); dbusearea("vos");
  diversity(p, kRao3);
  p.at(469); dbselectarea("2");
  diversity(p, kRao4);
  p.at(505); dbselectarea("7");
  p.at(506); dbappend();
  p.at(507); assign(YEAR, get(NYEAR));
  p.at(508); assign(IPC3, get(D3));
  p.at(509); assign(IPC4, get(D4));
  p.at(511); dbselectarea("2");
  p.at(512); dbclearfilter();
  p.at(513); dbgotop();
  p.at(515);
}
// clang-format on

}  // namespace tavix
