// The pair loop of the diversity at once (floor 3, forms): IPC_RAO lines
// 440-465, or 476-501 at the four-character level.
//
// The plan: the classes of the level that the filter shows, in record
// order (visible records), with their COUNT (its values at those records),
// those whose COUNT is not 0 taken; then for every pair i < j, in the
// walk's order, the term ((VCOUNT / VSUM) * (VCOUNT2 / VSUM)) * (1 - VCOS)
// added to D, with the operations in double precision that the statements
// make, VCOS being 0 + the field &FIELDNAME(j) of row i of the level's
// similarity table (its numeric rows). Where the walk would raise (a VSUM of
// 0 with pairs to divide, a column that names no numeric field, a
// similarity table not in use) or a condition does not hold, nothing has
// changed and the statements run.
//
// What the walk leaves, as its statements leave it:
//   - VRECNO and VCOUNT of the level's last counted class;
//   - of its last pair: VRECNO2 and VCOUNT2, the similarity table on the
//     pair's row, VCOS and H as read there, and D, the sum, with the
//     decimals of its widest term;
//   - vos.dbf past the level's last class, current;
// where it took no step (no class shown), nothing at all.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/poll.h"
#include "core/valueops.h"
#include "forms/forms.h"
#include "forms/names.h"
#include "table/columns.h"
#include "table/setlevel.h"
#include "table/tablestore.h"
#include "table/visibility.h"

namespace tavix::forms {

using namespace names;
using namespace literals;

namespace {

struct Counted {
  std::uint32_t recno;
  Value count;
};

// What the walk leaves (see above).
struct PairEnd {
  bool stepped = false;           // a class was shown
  std::optional<Counted> last;    // the last counted class
  std::optional<Counted> second;  // the second class of the last pair
  std::int64_t row = 0;           // the last pair's row of the similarity table
  std::int64_t column = 0;        // ... and the FIELDNAME position of its column
  double d = 0;                   // the sum
  int decimals = 0;               // D's decimals
};

void leave(WorkArea& vos, WorkArea& similarity, const PairEnd& end) {
  select_area(vos);
  if (end.last) {
    assign(VRECNO, Value::integer(end.last->recno));
    assign(VCOUNT, end.last->count);
  }
  if (end.second) {
    assign(VRECNO2, Value::integer(end.second->recno));
    assign(VCOUNT2, end.second->count);
    go_record(similarity, end.row);
    select_area(similarity);
    const Value name = Value::chr(fieldname_text(end.column));
    assign(VCOS, 0_n + get(intern(macro_name(name.text()))));
    assign(H, name);
    select_area(vos);
    assign(D, Value::real_default(end.d, end.decimals));
  }
  if (end.stepped) go_past_end(vos);
}

// D + the terms of one row, added in turn: the class of the row with share
// qa, and n classes after it. A function of its own, so that the sum stays
// in a register through the row (in the loop around it, each addition
// waited for the one before to be stored and read back).
[[gnu::noinline]] double add_row(double d, double qa, const double* share, const int* column,
                                 const double* row, std::size_t n) {
  for (std::size_t b = 0; b < n; ++b) d = d + (qa * share[b]) * (1.0 - (0.0 + row[column[b]]));
  return d;
}

bool pair_up(Procedure& p, const PairLevel& level) {
  const int o = level.lines;
  const int before = level.before;
  WorkArea& vos = current_area();
  WorkArea& similarity = work_area(level.area_number);
  // The names the walk assigns and reads besides the fields are variables
  // in the areas it reads them in.
  if (!names_are_variables(vos, {VRECNO, VCOUNT, VRECNO2, VCOUNT2, VSUM, VCOS, D}) ||
      !names_are_variables(similarity, {VRECNO, VRECNO2, VCOS, H}))
    return false;
  p.at(440 + o);
  const std::optional<std::vector<std::uint32_t>> shown = visible_records(vos);
  if (!shown) return false;
  const std::optional<std::vector<Value>> counts = numeric_values_at(vos, COUNT, *shown);
  if (!counts) return false;
  std::vector<Counted> counted;
  for (std::size_t k = 0; k < shown->size(); ++k)
    if (!equal((*counts)[k], 0_n)) counted.push_back({(*shown)[k], (*counts)[k]});

  PairEnd end;
  end.stepped = !shown->empty();
  if (!counted.empty()) end.last = counted.back();
  if (counted.size() >= 2) {
    const Value& vsum = get(VSUM);
    if (!vsum.is_num() || vsum.number() == 0) return false;
    const std::optional<NumericRows> rows = numeric_rows(similarity);
    if (!rows) return false;
    std::vector<int> column(counted.size(), -1);
    int decimals = get(D).decimals();
    // Each term's decimals are those its operations give (the counts', the
    // sum's and the column's decimals); D takes the widest. The sum is one,
    // so a term is worked out once for each pair of a count's and a
    // column's decimals.
    struct TermDecimals {
      int count, column, term;
    };
    std::vector<TermDecimals> term_decimals;
    for (std::size_t b = 1; b < counted.size(); ++b) {
      const std::optional<int> c =
          rows->numeric_field_named_at(std::int64_t{counted[b].recno} - before);
      if (!c) return false;
      column[b] = *c;
      const Value blank = rows->blank_value(*c);
      const int count_decimals = counted[b].count.decimals();
      auto known = std::find_if(term_decimals.begin(), term_decimals.end(), [&](const auto& t) {
        return t.count == count_decimals && t.column == blank.decimals();
      });
      if (known == term_decimals.end()) {
        const Value term =
            ((counted[0].count / vsum) * (counted[b].count / vsum)) * (1_n - (0_n + blank));
        term_decimals.push_back({count_decimals, blank.decimals(), term.decimals()});
        known = term_decimals.end() - 1;
      }
      decimals = std::max(decimals, known->term);
    }
    const double sum = vsum.number();
    // Each class's share, divided once: the quotient is the same double
    // every time the statements divide it again.
    std::vector<double> share(counted.size());
    for (std::size_t b = 0; b < counted.size(); ++b) share[b] = counted[b].count.number() / sum;
    double d = 0;
    p.at(461 + o);
    for (std::size_t a = 0; a + 1 < counted.size(); ++a) {
      const double* row = rows->row(std::int64_t{counted[a].recno} - before);
      d = add_row(d, share[a], share.data() + a + 1, column.data() + a + 1, row,
                  counted.size() - a - 1);
      poll_tick();
    }
    end.second = counted.back();
    end.row = std::int64_t{counted[counted.size() - 2].recno} - before;
    end.column = std::int64_t{counted.back().recno} - before;
    end.d = d;
    end.decimals = decimals;
  }
  leave(vos, similarity, end);
  return true;
}

}  // namespace

bool pairs(Procedure& p, const PairLevel& level) {
  detail::seam("pairs");
  return run_set_level(SetLevelPath::PairLoop, [&] { return pair_up(p, level); });
}

}  // namespace tavix::forms
