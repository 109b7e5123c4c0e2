// TAVIX, the main procedure: the start-up dialogue asks how many years one
// moving interval spans and keeps the answer as a number in NRYEARS.
//
// One statement per line, each after p.at(line) with the line number the
// call-stack reports give for it.
#include "analysis/tavix.h"

#include "analysis/language.h"
#include "analysis/sections.h"
#include "console/getfield.h"
#include "console/screen.h"
#include "core/callstack.h"
#include "core/error.h"
#include "forms/forms.h"
#include "forms/names.h"
#include "output/endrun.h"
#include "output/lineout.h"
#include "output/waitkey.h"

#ifndef TAVIX_WEB_ADDRESS
#define TAVIX_WEB_ADDRESS "https://example.org/solvek"
#endif

namespace tavix {

// The header's extern declaration gives this constant external linkage; a namespace-level const
// would otherwise be private to its own source file.
const char* const kWebAddress = TAVIX_WEB_ADDRESS;

using namespace names;
using namespace literals;

// The inner braces fill the WalkLevel base (line offset, code length, code variable), the rest the
// output members. Their order must follow the struct, as nothing is named here.
const Level kThreeCharacterLevel = {{0, 3, VIPC3},   0,          "vos3",
                                    "*Vertices 124", "ipc3.vec", "ipc3.cls"};
const Level kFourCharacterLevel = {{149, 4, VIPC4}, 145,        "vos4",
                                   "*Vertices 630", "ipc4.vec", "ipc4.cls"};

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
  // The default is text because the entry field edits characters; val() turns it into a number
  // after the dialogue, before the window arithmetic uses it.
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
  // Each record of temp describes one field, so this appended record adds a numeric fyear of width
  // 4 to the structure copied from ti, and ti2 is created from the result.
  p.at(28); dbappend();
  p.at(29); assign(FIELD_NAME, "fyear");
  p.at(30); assign(FIELD_LEN, 4);
  p.at(31); assign(FIELD_TYPE, "n");
  p.at(32); ferase("ti2.dbf");
  p.at(33); dbcreate_from("ti2", "temp");
  p.at(35); dbselectarea("7");
  p.at(36); dbusearea("temp");
  // Clears the field descriptions taken from ti, so that rao gets just the three fields described
  // next.
  p.at(37); dbeval(tavix_block(37, [] { dbdelete(); }));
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
  // Takes the last four characters of the trimmed FILED: a text of 10 characters is cut from
  // position 10 - 3 = 7, so "12/05/2001" gives 2001.
  p.at(57); dbeval(tavix_block(57, [] {
              assign(FYEAR, val(substr(get(FILED), len(trim(get(FILED))) - 3, 4))); })
              .reads({FILED}).writes({FYEAR}));
  // In fyear order the last record holds the highest year, which is how ENDYEAR is found.
  p.at(58); dbcreateindex("fyear", "fyear", tavix_block(58, FYEAR));
  p.at(59); dbgobottom();
  p.at(60); assign(ENDYEAR, get(FYEAR));
  p.at(61); dbgotop();

  // The year-window loop.
  for (;;) {
    p.at(62);
    if (eof()) break;
    // The year is kept twice: VYEAR as text for the map file name (vos32001.txt for 2001), NYEAR
    // as a number for comparisons.
    p.at(63); assign(VYEAR, ltrim(str(get(FYEAR))));
    p.at(64); assign(NYEAR, get(FYEAR));
    p.at(65);
    // Stops at the first window that would run past the data: with ENDYEAR 2010 and 3 years, 2008
    // still runs (2008 + 2 = 2010) but 2009 does not.
    if (greater(get(NYEAR) + (get(NRYEARS) - 1), get(ENDYEAR))) break;
    p.at(68); dbsetfilter(tavix_block(68, [] {
                return greater_equal(get(FYEAR), get(NYEAR)) &&
                       less_equal(get(FYEAR), get(NYEAR) + (get(NRYEARS) - 1)); })
                .reads({FYEAR, NYEAR, NRYEARS}),
              "fyear >= nyear .AND. fyear <= nyear + (nryears-1)");
    p.at(69); dbgotop();
    p.at(70); dbcreateindex("nr", "nr", tavix_block(70, NR));
    p.at(75); dbselectarea("1");
    p.at(76); dbusearea("intclass");
    p.at(77); dbcreateindex("ipcnr", "nr", tavix_block(77, NR));
    p.at(78); dbclearrelation();
    // Links the classification records to area 4 by NR; the weighting compares both numbers to
    // skip records without a partner there.
    p.at(78); dbsetrelation("d", tavix_block(78, NR), "nr", false);
    p.at(81); dbselectarea("1");
    p.at(95); dbgotop();
    p.at(98); dbselectarea("2");
    p.at(99);
    if (!file("ipc.dbf")) {
      p.at(100); scroll();
      p.at(100); setpos(0, 0);
      p.at(101); devpos(12, 3);
      p.at(101); devout("The file ipc.dbf is missing.");
      p.at(102); scroll(22, 3, 22);
      p.at(102); setpos(22, 3);
      p.at(103); wait_key();
      // This return bypasses the close-down at the end of the procedure, so it is done here. The
      // error level set next becomes the run's status.
      p.at(104); close_down();
      // Mended: the run could not do its job, so it does not end as a success.
      p.at(105); errorlevel(1);
      return;
    }
    p.at(107); dbusearea("ipc");
    // Weighting adds to WEIGHT in place, so every window starts from a new copy of ipc with its
    // weights set to 0.
    p.at(108); ferase("vos.dbf");
    p.at(109); dbcopy("vos");
    p.at(110); dbusearea("vos");
    p.at(111); dbeval(tavix_block(111, [] { assign(WEIGHT, 0); }).reads({}).writes({WEIGHT}));

    p.at(112); dbsetfilter(tavix_block(112, [] { return equal(len(trim(get(IPC))), 3_n); })
                           .reads({IPC}), "len(trim(ipc)) = 3");
    p.at(113); dbgotop();
    p.at(114); dbcreateindex("ipc", "ipc", tavix_block(114, IPC));
    class_weighting(p, kThreeCharacterLevel);
    window_outputs(p, kThreeCharacterLevel);

    p.at(261); dbsetfilter(tavix_block(261, [] { return equal(len(trim(get(IPC))), 4_n); })
                           .reads({IPC}), "len(trim(ipc)) = 4");
    p.at(262); dbgotop();
    // The weighting's dbseek needs this order, and the three-character pass cleared its own before
    // normalising.
    p.at(263); dbcreateindex("ipc", "ipc", tavix_block(263, IPC));
    class_weighting(p, kFourCharacterLevel);
    window_outputs(p, kFourCharacterLevel);

    p.at(406);
    // Without both cosine tables the diversity step is skipped and the window loop carries on.
    if (file("cos_ipc3.dbf") && file("cos_ipc4.dbf")) {
      p.at(407); ipc_rao();
    }
    p.at(410); dbselectarea("4");
    p.at(411); dbclearfilter();
    p.at(412); dbgotop();
    p.at(413); ordlistclear();
    // The window replaced the fyear order with nr; the seek below needs fyear back, and the filter
    // gone so that later years are visible.
    p.at(413); ordlistadd("fyear");
    p.at(414); dbseek(get(NYEAR));
    // Moves to the next year present, whatever the window's length: after 2001 to 2003 comes 2002
    // to 2004, or 2003 to 2005 if 2002 has no records. The loop runs when year_skip returns false.
    if (!forms::year_skip(p))  // the set-level form, where it can run
      while (p.at(415), get(FYEAR) == get(NYEAR) && !eof()) {
        p.at(416); dbskip(1);
      }
  }
  p.at(420); close_down();
  p.at(421);
}
// clang-format on

}  // namespace tavix
