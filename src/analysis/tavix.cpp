// TAVIX, the main procedure: the start-up dialogue asks how many years one
// moving interval spans and keeps the answer as a number in NRYEARS.
//
// One statement per line, each after p.at(line) with the line number the
// call-stack reports give for it.
#include "analysis/tavix.h"

#include "console/callstack.h"
#include "console/endrun.h"
#include "console/getfield.h"
#include "console/screen.h"
#include "text/lineout.h"
#include "text/memvar.h"
#include "text/strfuncs.h"
#include "text/symbol.h"
#include "text/value.h"

#ifndef TAVIX_WEB_ADDRESS
#define TAVIX_WEB_ADDRESS "https://example.org/solvek"
#endif

namespace tavix {

const char* const kWebAddress = TAVIX_WEB_ADDRESS;

namespace {

Value memvar(const char* name) {
  const Value* v = memvars().find(intern(name));
  return v != nullptr ? *v : Value();
}

void assign(const char* name, Value v) {
  memvars().assign(intern(name), std::move(v));
}

}  // namespace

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
  p.at(17); assign("NRYEARS", Value::chr("1"));
  p.at(18); devpos(15, 1);
  p.at(18); devout("How many years included in the moving interval?");
  p.at(18); setpos(row(), col() + 1);
  p.at(18); getlist().push_back(entry_field("nryears"));
  p.at(18); getlist().back().display();
  p.at(19); readmodal(getlist());
  p.at(19); getlist().clear();
  p.at(20); assign("NRYEARS", val(memvar("NRYEARS")));

  // ---- the preparation of the working tables (line 23 on) follows here ----

  p.at(420); close_down();
}
// clang-format on

}  // namespace tavix
