// IPC_RAO, the second procedure (floor 4, analysis): the Rao-Stirling
// diversity of one year window at both levels, appended to rao.dbf.
//
// For the classes i < j of a level with counts n_i, n_j other than 0 and S
// the sum of the level's counts: D = sum of (n_i / S)(n_j / S)(1 - s_ij),
// added term by term for i ascending and, within i, j ascending, in double
// precision; the stored diversity is 2 D. The similarity s_ij is field j of
// record i of the level's similarity table, addressed by position.
#include "analysis/language.h"
#include "analysis/tavix.h"
#include "forms/forms.h"
#include "forms/names.h"

namespace tavix {

using namespace names;
using namespace literals;

namespace {

// clang-format off

// One level of the diversity. The four-character level runs the statements
// of the three-character level 36 lines further on, on the other similarity
// table, whose rows and columns count from the level's first record in
// vos.dbf. The pair loop's part (forms.h): lines, 0 or 36 (lines 434-467 or
// 470-503); area_number, 5 or 6, the similarity table's work area; before,
// 0 or 124, the records of vos.dbf before the level's first.
struct RaoLevel : forms::PairLevel {
  int length;               // 3 or 4 characters of IPC
  const char* filter_text;
  const char* area;         // "5" or "6": the similarity table's work area
  Symbol result;            // D3 or D4
};

const RaoLevel kRao3 = {{0, 5, 0}, 3, "len(trim(ipc)) = 3", "5", D3};
const RaoLevel kRao4 = {{36, 6, 124}, 4, "len(trim(ipc)) = 4", "6", D4};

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
  if (!forms::pairs(p, level))  // the set-level form, where it can run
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
