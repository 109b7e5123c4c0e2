// What the exports' cells are taken as: filing dates, IPC symbols, patent
// numbers; and why a cell is left out when it cannot be taken.
//
// tavix-prep (floor 4, companion). Nothing here guesses: a cell is taken in
// one of the forms named, or it is left out with its reason.
//
// - FILED is written as tavix reads it, ending in the four-digit year: an
//   ISO date (2005-03-17, also with a time after it), dd.mm.yyyy, yyyymmdd
//   or yyyy/mm/dd become "17.03.2005"; a bare year stays "2005".
// - An IPC symbol is taken by its shape: a section letter, two digits and a
//   letter (the subclass), then the main group, "/" and the subgroup, with
//   or without blanks between (A61K31/435, A61K 31/435, a61k  31/435); or
//   the subclass alone (A61K), or the class alone (A61). It is written
//   upper case, without leading blanks, as the subclass followed by the main
//   group right-aligned in four places, "/" and the subgroup
//   ("A61K  31/435"), so that characters 1-3 are its class and 1-4 its
//   subclass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavix::prep {

// Why something an export holds was left out.
enum class Reason {
  NoNumber,     // a row without a patent number
  LongNumber,   // a number longer than kMaxNumberLength
  NoDate,       // a patent without a filing date
  UnknownDate,  // PATSTAT's mark for an unknown date, 9999-12-31
  NoYear,       // a date in none of the forms read (03/17/2005 holds a year, yet is none)
  NotADate,     // a date with a month or day that no calendar has
  NotIpc,       // a code that is no IPC symbol
  NoCode,       // a row of the codes without a code
  DateDiffers,  // a further row of a patent with another date than its first
  kCount
};
// "rows without a patent number", ...: the summary's words for n of a reason.
std::string reason_text(Reason r, std::uint64_t n);

inline constexpr std::size_t kMaxNumberLength = 64;

// Blanks, tabs, CR and LF at either end removed.
std::string_view trimmed(std::string_view s);

struct FilingDate {
  std::string filed;  // "17.03.2005" or "2005"
  int year = 0;
};
// The date in `text`, or the reason it cannot be taken. `patstat`: the
// export marks an unknown date as 9999-12-31.
std::optional<FilingDate> read_filing_date(std::string_view text, bool patstat, Reason& why);

// The IPC symbol in `text`, as written into INTCLASS, or nothing.
std::optional<std::string> read_ipc_symbol(std::string_view text);

// The symbol a row of PatentsView's IPC table names in its parts: section
// "A", class "61" (or "A61"), subclass "K" (or "A61K"), main group "31",
// subgroup "435"; what read_ipc_symbol() is then given.
std::string joined_ipc_symbol(std::string_view section, std::string_view cls,
                              std::string_view subclass, std::string_view main_group,
                              std::string_view subgroup);

// The patent number in `text` (trimmed), or the reason it cannot be taken.
std::optional<std::string> read_number(std::string_view text, Reason& why);

// A number that a numeric NR field holds exactly, written the one way it
// reads back: digits without a leading zero, 1 to 999999999999999.
bool canonical_whole_number(std::string_view nr);

}  // namespace tavix::prep
