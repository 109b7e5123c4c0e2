// gendata: parsing the command line into generator options.
#include "cli.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <map>

namespace gendata {
namespace {

// Turns the argument list into generator options by means of small parsers, each of which takes
// the whole string or refuses it, so "12x" is no number. parse_command_line ties each option that
// takes a value to a setter that parses the text and writes it into the result. The loop over the
// arguments handles the plain switches itself and looks up the rest in that table. The first error
// ends the parsing and is returned as text in the result; when the loop gets through, validate()
// checks the options as a whole.
bool parse_unsigned(const std::string& s, std::uint64_t& out) {
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  // A number too large for 64 bits comes back as an error in ec and is refused, not wrapped.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Takes a leading minus but no plus. It checks the form alone, so "-5" passes here and limits are
// up to the caller.
bool parse_int(const std::string& s, int& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}

// C10 or N12 or N12.2: the NR field's type, width and decimals.
bool parse_nr_field(const std::string& s, NrField& out) {
  if (s.size() < 2 || (s[0] != 'C' && s[0] != 'N')) return false;
  const std::size_t dot = s.find('.');
  int length = 0, decimals = 0;
  // For "N12.2" the dot is at 3, so two characters from position 1 give "12"; without a dot the
  // rest of the string is the length. "N.2" fails because its length is empty.
  if (!parse_int(s.substr(1, dot == std::string::npos ? std::string::npos : dot - 1), length) ||
      length < 1)
    return false;
  // Decimals go with N only, so "C10.2" is refused, and so is "N12." with nothing after the dot.
  if (dot != std::string::npos && (s[0] != 'N' || !parse_int(s.substr(dot + 1), decimals)))
    return false;
  out = NrField{s[0], length, decimals};
  return true;
}

bool parse_double(const std::string& s, double& out) {
  // strtod would take "inf", "nan" and hex floats; allow only plain decimals.
  if (s.empty()) return false;
  // Needed because "." or "-" alone would pass the character test below.
  bool digit = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // A sign may stand only in first place, which refuses "+-5". A second point gets through this
    // loop, but from_chars stops at it and the test for the end of the string then refuses
    // "1.2.3".
    if (c >= '0' && c <= '9')
      digit = true;
    else if (!(c == '.' || (i == 0 && (c == '-' || c == '+'))))
      return false;
  }
  if (!digit) return false;
  // from_chars accepts no leading plus, so it is stepped over.
  auto [p, ec] = std::from_chars(s.data() + (s[0] == '+' ? 1 : 0), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// A whole number is a count of records; a number with a point, or ending in
// '%', is a rate.
bool parse_amount(const std::string& s, Amount& out) {
  // Tested before the point, so that "1.5%" is read as a percentage and becomes the rate 0.015.
  if (!s.empty() && s.back() == '%') {
    double pct;
    if (!parse_double(s.substr(0, s.size() - 1), pct) || pct < 0 || pct > 100) return false;
    out = Amount::of_rate(pct / 100.0);
    return true;
  }
  // The point alone makes the difference: "1.0" is the rate 1, all records the case could apply
  // to, while "1" is a single record.
  if (s.find('.') != std::string::npos) {
    double r;
    if (!parse_double(s, r) || r < 0 || r > 1) return false;
    out = Amount::of_rate(r);
    return true;
  }
  std::uint64_t n;
  if (!parse_unsigned(s, n)) return false;
  out = Amount::of_count(n);
  return true;
}

}  // namespace

// The text is printed as it stands. Option names and defaults are written out by hand, so a change
// to the option table or to a default has to be repeated here.
std::string usage() {
  return R"(usage: gendata --out DIR [options]

Writes a realistic, reproducible patent data set into DIR (made when
missing): ti.dbf, intclass.dbf, ipc.dbf, cos_ipc3.dbf and cos_ipc4.dbf.
Existing tables of these names are replaced once all five are written; a
run that fails leaves them as they were.

  --out DIR            directory to write into (required)
  --patents N          patents in ti.dbf (default 4000)
  --codes M            classification records of those patents
                       (default 3 per patent that has codes)
  --years Y            consecutive filing years (default 15)
  --first-year YYYY    first filing year (default 1990)
  --growth G           yearly growth of the filings, e.g. 0.05 (default 0.05)
  --empty-years K      years without any filing, inside the span (default 0)
  --seed S             seed; the same arguments give the same tables (default 1)
  --numeric-nr         patent numbers as N 8 0 instead of C 10
  --nr-ti FIELD        ti.dbf's NR as FIELD: C12 (character, 12 wide), N9
                       (numeric, 9 wide), N12.2 (with 2 decimals)
  --nr-intclass FIELD  intclass.dbf's NR the same way (tables from different
                       sources often differ so)
  --shuffle-blocks B   shuffle intclass records within blocks of B records
                       (default 0: records in patent order)
  --no-cover           do not make every subclass occur at least once
  --clusters N         a base map of N clusters (1 to 124), each level's
                       classes grouped by their places on its map and
                       numbered from the largest (default: CLUSTER is the
                       IPC section, 1-8 for A-H)
  --quiet              print nothing on success
  --help               print this text

Awkward cases of real data, all off by default. AMOUNT is a number of
records (5) or a rate of the records the case could apply to (0.01 or 1%).
  --unknown-codes AMOUNT      codes in no class of ipc.dbf ('Y02E  10/50')
  --lower-codes AMOUNT        codes in lower case ('a61k  31/00')
  --three-char-codes AMOUNT   codes of the class only ('A61' and blanks)
  --blank-lead-codes AMOUNT   codes after a leading blank (' A61K  31/00')
  --blank-nr-intclass AMOUNT  classification records with a blank NR
  --blank-nr-ti AMOUNT        patents with a blank NR (their codes keep it)
  --blank-dates AMOUNT        patents with a blank FILED
  --no-code-patents AMOUNT    patents without classification records
  --orphan-codes AMOUNT       extra classification records whose NR is in
                              no patent (a rate is of --codes)
  --duplicate-nr AMOUNT       extra ti records repeating the patent before
  --deleted-ti AMOUNT         ti records marked deleted
  --deleted-intclass AMOUNT   intclass records marked deleted
  --deleted-ipc AMOUNT        ipc.dbf records marked deleted (of 754)
  --negative-nr AMOUNT        patents with a negative number (numeric NR;
                              their codes keep it)
  --fractional-nr AMOUNT      intclass records whose NR is their patent's
                              number + 0.5 (an NR with decimals), so in no
                              patent
The code cases exclude each other; the others may meet on one record.
)";
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine cl;
  Options& o = cl.options;
  using Setter = std::function<bool(const std::string&)>;
  // Each of these helpers makes a setter that keeps a reference to a field of cl.options, not to
  // the helper's own parameter, so it still works after the helper has returned. The setters must
  // not outlive cl.
  auto amount = [](Amount& a) -> Setter {
    return [&a](const std::string& v) { return parse_amount(v, a); };
  };
  auto count = [](std::uint64_t& n) -> Setter {
    return [&n](const std::string& v) { return parse_unsigned(v, n); };
  };
  auto nr_field = [](std::optional<NrField>& f) -> Setter {
    return [&f](const std::string& v) {
      // Parsed into a local first, so the optional gets a value only when the text is valid.
      NrField parsed;
      if (!parse_nr_field(v, parsed)) return false;
      f = parsed;
      return true;
    };
  };
  auto integer = [](int& n) -> Setter {
    return [&n](const std::string& v) { return parse_int(v, n); };
  };
  // Options with a value need just an entry here; the loop below finds them by name, dashes
  // included. An option given twice keeps its last value, since the setters assign.
  const std::map<std::string, Setter> with_value = {
      {"--out",
       [&](const std::string& v) {
         cl.out = v;
         return !v.empty();
       }},
      {"--patents", count(o.patents)},
      {"--codes",
       [&](const std::string& v) {
         std::uint64_t n;
         if (!parse_unsigned(v, n)) return false;
         o.codes = n;
         return true;
       }},
      {"--years", integer(o.years)},
      {"--first-year", integer(o.first_year)},
      {"--growth", [&](const std::string& v) { return parse_double(v, o.growth); }},
      {"--empty-years", integer(o.empty_years)},
      {"--seed", count(o.seed)},
      {"--shuffle-blocks", count(o.shuffle_block)},
      {"--clusters",
       [&](const std::string& v) { return parse_int(v, o.clusters) && o.clusters >= 1; }},
      {"--unknown-codes", amount(o.unknown_codes)},
      {"--lower-codes", amount(o.lower_codes)},
      {"--three-char-codes", amount(o.three_char_codes)},
      {"--blank-lead-codes", amount(o.blank_lead_codes)},
      {"--blank-nr-intclass", amount(o.blank_nr_intclass)},
      {"--blank-nr-ti", amount(o.blank_nr_ti)},
      {"--blank-dates", amount(o.blank_dates)},
      {"--no-code-patents", amount(o.no_code_patents)},
      {"--orphan-codes", amount(o.orphan_codes)},
      {"--duplicate-nr", amount(o.duplicate_nr)},
      {"--deleted-ti", amount(o.deleted_ti)},
      {"--deleted-intclass", amount(o.deleted_intclass)},
      {"--deleted-ipc", amount(o.deleted_ipc)},
      {"--negative-nr", amount(o.negative_nr)},
      {"--fractional-nr", amount(o.fractional_nr)},
      {"--nr-ti", nr_field(o.nr_ti)},
      {"--nr-intclass", nr_field(o.nr_intclass)},
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool inline_value = false;
    // Splits "--growth=0.05" at the first equals sign, so the value may contain further ones.
    // Arguments that do not begin with two dashes are left whole.
    if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inline_value = true;
    }
    // Returns at once, so help needs no --out and nothing after it is looked at. An error in an
    // earlier argument has already ended the parsing.
    if (name == "--help" || name == "-h") {
      cl.help = true;
      return cl;
    }
    // The switches take no value: "--quiet=1" passes these three tests by, is not in the table and
    // ends as an unknown option.
    if (!inline_value && name == "--numeric-nr") {
      o.numeric_nr = true;
      continue;
    }
    if (!inline_value && name == "--no-cover") {
      o.cover = false;
      continue;
    }
    if (!inline_value && name == "--quiet") {
      cl.quiet = true;
      continue;
    }
    auto it = with_value.find(name);
    if (it == with_value.end()) {
      cl.error = "unknown option '" + name + "'";
      return cl;
    }
    if (!inline_value) {
      if (i + 1 >= args.size()) {
        cl.error = name + " needs a value";
        return cl;
      }
      // The next argument is taken whatever it looks like, so that a negative value such as
      // "--growth -0.05" works. Advancing i keeps the loop from reading it again as an option.
      value = args[++i];
    }
    if (!it->second(value)) {
      cl.error = name + ": '" + value + "' is not a valid value";
      return cl;
    }
  }
  // Can be checked only after the loop, as options may come in any order.
  if (cl.out.empty()) {
    cl.error = "--out DIR is required";
    return cl;
  }
  // An empty text means that the options are valid; run_gendata goes on only then.
  cl.error = validate(o);
  return cl;
}

}  // namespace gendata
