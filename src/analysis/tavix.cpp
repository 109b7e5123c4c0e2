// TAVIX, the main procedure: the start-up dialogue asks how many years one
// moving interval spans and keeps the answer as a number in NRYEARS.
//
// One statement per line, each after p.at(line) with the line number the
// call-stack reports give for it.
#include "analysis/tavix.h"

#include "analysis/language.h"
#include "analysis/names.h"
#include "console/callstack.h"
#include "console/endrun.h"
#include "console/getfield.h"
#include "console/screen.h"
#include "text/lineout.h"

#ifndef TAVIX_WEB_ADDRESS
#define TAVIX_WEB_ADDRESS "https://example.org/solvek"
#endif

namespace tavix {

const char* const kWebAddress = TAVIX_WEB_ADDRESS;

using namespace names;

// The procedure keeps each statement beside its line number.
// clang-format off
void tavix() {
  Procedure p("TAVIX");
  p.at(4);  scroll();
  p.at(4);  setpos(0, 0);
  p.at(6);  qout("");
  p.at(7);  qout("This routine builds on the routine solvek.exe at ");
  p.at(8);  qout(std::string(kWebAddress) + ". Input files for VOSViewer ");
  p.at(9);  qout("are generated for consecutive years. Rao-Stirling diversity is ");
  p.at(10); qout("stored in rao.dbf.");
  p.at(11); qout("");
  p.at(12); qout("One can stabilize the animation by using more than an single year");
  p.at(13); qout("in the moving interval. The default is single years.");
  p.at(14); qout("");
  p.at(15); qqout();
  p.at(17); assign(NRYEARS, "1");
  p.at(18); devpos(15, 1);
  p.at(18); devout("How many years included in the moving interval?");
  p.at(18); setpos(row(), col() + 1);
  p.at(18); getlist().push_back(entry_field("nryears"));
  p.at(18); getlist().back().display();
  p.at(19); readmodal(getlist());
  p.at(19); getlist().clear();
  p.at(20); assign(NRYEARS, val(get(NRYEARS)));


  // The preparation of the working tables.
  p.at(23); dbselectarea("4");
  p.at(24); dbusearea("ti");
  p.at(25); ferase("temp.dbf");
  p.at(26); dbcopyxstruct("temp");
  p.at(27); dbusearea("temp");
  p.at(28); dbappend();
  p.at(29); assign(FIELD_NAME, "fyear");
  p.at(30); assign(FIELD_LEN, 4);
  p.at(31); assign(FIELD_TYPE, "n");
  p.at(32); ferase("ti2.dbf");
  p.at(33); dbcreate_from("ti2", "temp");
  p.at(35); dbselectarea("7");
  p.at(36); dbusearea("temp");
  p.at(37); dbeval(tavix_block(37, [] { dbdelete(); return Value(); }));
  p.at(38); dbpack();
  p.at(39); dbappend();
  p.at(40); assign(FIELD_NAME, "year");
  p.at(41); assign(FIELD_LEN, 4);
  p.at(42); assign(FIELD_TYPE, "n");
  p.at(43); dbappend();
  p.at(44); assign(FIELD_NAME, "ipc3");
  p.at(45); assign(FIELD_LEN, 8);
  p.at(46); assign(FIELD_DEC, 4);
  p.at(47); assign(FIELD_TYPE, "n");
  p.at(48); dbappend();
  p.at(49); assign(FIELD_NAME, "ipc4");
  p.at(50); assign(FIELD_LEN, 8);
  p.at(51); assign(FIELD_DEC, 4);
  p.at(52); assign(FIELD_TYPE, "n");
  p.at(53); dbcreate_from("rao", "temp");
  p.at(55); dbselectarea("4");
  p.at(56); dbapp("ti");
  p.at(57); dbeval(tavix_block(57, [] {
              assign(FYEAR, val(substr(get(FILED), len(trim(get(FILED))) - 3, 4)));
              return Value(); }));

  p.at(420); close_down();
}
// clang-format on

}  // namespace tavix
