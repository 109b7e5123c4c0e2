// gendata: the generator proper (patents, codes, similarities, base map).
#include "generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <memory>
#include <utility>

#include "catalogue.h"
#include "prep/basemap.h"
#include "prep/clusters.h"
#include "prep/cooccurrence.h"
#include "prep/layout.h"
#include "random.h"

namespace gendata {
namespace {

using tavix::prep::CoOccurrence;
using tavix::prep::map_clusters;
using tavix::prep::map_layout;
using tavix::prep::Point;

// Field widths of the tables.
constexpr int kNrCharWidth = 10;
constexpr int kNrNumWidth = 8;
constexpr int kCodeWidth = 15;
constexpr std::size_t kTitleWidth = 60;
constexpr int kLabelWidth = 40;
// The base map has one record per class and one per subclass.
constexpr std::uint64_t kIpcRecords = kClassCount + kSubclassCount;

// Patent numbers start here and stay below 10^8 (they must fit N 8 0 and
// the eight digits of the character form).
constexpr std::uint64_t kFirstNumber = 1000000;
constexpr std::uint64_t kLastNumber = 99999999;

// One stream per purpose (see random.h).
enum Stream : std::uint64_t {
  // The value goes into the Rng together with the seed, so add new purposes at the end: inserting
  // one in the middle renumbers those after it and changes the data a given seed produces.
  kYears = 1,
  kContent,
  kCounts,
  kDates,
  kTitles,
  kNumbers,
  kCover,
  kOrphans,
  kShuffle,
  kPickNoCode,
  kPickBlankNrTi,
  kPickBlankDate,
  kPickDuplicate,
  kPickDeletedTi,
  kPickOrphanSlot,
  kPickCorrupt,
  kCorruptKind,
  kPickBlankNrIntclass,
  kPickDeletedIntclass,
  kPickDeletedIpc,
  kEmptyYears,
  kPickNegative,
  kPickFractional,
};

// Codes of the Y section that some offices add: real-looking, but in no
// table of classes.
const char* const kUnknownSubclasses[] = {"Y02A", "Y02B", "Y02C", "Y02D", "Y02E", "Y02P",
                                          "Y02T", "Y02W", "Y04S", "Y10S", "Y10T"};

// Appends v in at least `width` places, right-aligned, filled with `pad`
// (the hot loops format millions of fields; printf would be a quarter of it).
void append_number(std::string& s, std::uint64_t v, int width, char pad) {
  // Twenty digits hold the largest 64-bit value.
  char digits[20];
  int n = 0;
  // Digits come out lowest first and are copied back in reverse. The loop runs at least once, so 0
  // gives "0"; 7 in two places with pad '0' gives "07", and a number longer than the width is
  // written in full.
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  for (int i = n; i < width; ++i) s += pad;
  while (n > 0) s += digits[--n];
}

bool is_leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Draws a day of the year, counted from 0, and walks the months to find its date. Day 59 leaves 28
// after January; in a common year February takes 28 more and the result is 01.03., in a leap year
// 28 is still inside February and gives 29.02.
std::string filing_date(int year, Rng& rng) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int day = static_cast<int>(rng.below(is_leap(year) ? 366 : 365));
  int month = 0;
  for (;; ++month) {
    const int len = kDays[month] + (month == 1 && is_leap(year) ? 1 : 0);
    if (day < len) break;
    day -= len;
  }
  std::string s;
  append_number(s, static_cast<std::uint64_t>(day + 1), 2, '0');
  s += '.';
  append_number(s, static_cast<std::uint64_t>(month + 1), 2, '0');
  s += '.';
  append_number(s, static_cast<std::uint64_t>(year), 4, '0');
  return s;
}

// 1000001 becomes "EP01000001", ten characters, which is what kNrCharWidth allows for.
std::string nr_text(std::uint64_t number) {
  std::string s = "EP";
  append_number(s, number, 8, '0');
  return s;
}

// The label as a topic inside a sentence: "Soil working machines" becomes
// "soil working machines", "LED and other light sources" stays as it is.
std::string topic(const std::string& label) {
  std::string t = label;
  // A capital in second place marks an abbreviation, which must keep its first letter; labels
  // shorter than two characters are left alone too.
  if (t.size() >= 2 && t[0] >= 'A' && t[0] <= 'Z' && !(t[1] >= 'A' && t[1] <= 'Z'))
    t[0] = static_cast<char>(t[0] - 'A' + 'a');
  return t;
}

std::string make_title(TitleKind kind, const std::string& label, Rng& rng) {
  // '#' stands for the topic in lower case, '$' for the label as it stands.
  static const std::vector<std::vector<const char*>> kTemplates = {
      {"Process for preparing #", "$ and their preparation", "Composition comprising #",
       "Method for producing #", "Improvements relating to #"},
      {"Method for producing #", "$ and uses thereof", "Improved #", "Screening method for #",
       "Kit and method for #"},
      {"Device for #", "Improvements in #", "$ with improved durability", "Arrangement for #",
       "Apparatus and method for #", "$ and method of assembly"},
      {"Circuit arrangement for #", "System and method for #", "Apparatus for #",
       "Method for operating #", "$ with reduced power consumption"},
      {"Method and system for #", "Computer-implemented method for #", "Device and method for #",
       "$ using a network"},
  };
  // The kind's numeric value is the index, so the template lists must stay in the order of the
  // TitleKind enumerators.
  const auto& list = kTemplates[static_cast<std::size_t>(kind)];
  std::string out;
  // A long label may not fit every wording; a few tries find one that does.
  for (int tries = 0; tries < 4 && (out.empty() || out.size() > kTitleWidth); ++tries) {
    out.clear();
    for (const char* p = list[rng.below(list.size())]; *p != 0; ++p) {
      if (*p == '#')
        out += topic(label);
      else if (*p == '$')
        out += label;
      else
        out += *p;
    }
  }
  if (out.size() > kTitleWidth) {
    // If the last try is still too long, the title is cut at the last blank that leaves at most 60
    // characters, so that no word is split. With no such blank it is cut hard at 60.
    std::size_t cut = out.rfind(' ', kTitleWidth);
    out.resize(cut == std::string::npos || cut == 0 ? kTitleWidth : cut);
  }
  return out;
}

// Splits `total` over the years in proportion to the weights, exactly
// (largest remainders, earlier years first on ties).
std::vector<std::uint64_t> split(std::uint64_t total, const std::vector<double>& w) {
  std::vector<std::uint64_t> out(w.size(), 0);
  double sum = 0;
  for (double x : w) sum += x;
  // Without weight or total there is nothing to divide, and the division by sum below needs it
  // positive.
  if (sum <= 0 || total == 0) return out;
  std::vector<std::pair<double, std::size_t>> rest;
  std::uint64_t given = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double share = static_cast<double>(total) * w[i] / sum;
    out[i] = static_cast<std::uint64_t>(std::floor(share));
    given += out[i];
    // Years of weight zero stay out of the remainder list, so an empty year cannot pick up a
    // leftover unit.
    if (w[i] > 0) rest.emplace_back(share - std::floor(share), i);
  }
  std::stable_sort(rest.begin(), rest.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t k = 0; given < total; ++k, ++given) ++out[rest[k % rest.size()].second];
  return out;
}

// One classification record on its way to intclass.dbf. It is built by position in write_patent()
// and write_orphan_group(), so the order of the members matters; the trailing flags left out there
// default to false.
struct IntclassRecord {
  bool blank_nr = false;
  std::uint64_t nr = 0;
  std::string code;
  bool deleted = false;
  bool negative = false;    // the patent's number is negative
  bool fractional = false;  // NR is the number + 0.5
};

// The number as NR holds it: negated, and + 0.5 when fractional.
double nr_value(std::uint64_t number, bool negative, bool fractional) {
  // The half is added before the sign, so 1000001 negative and fractional becomes -1000001.5.
  const double v = static_cast<double>(number) + (fractional ? 0.5 : 0.0);
  return negative ? -v : v;
}

// Holds the state of one run. prepare() turns the options into quotas, weights and pickers;
// writing the patents uses these up record by record and feeds the co-occurrence counts, from
// which the cosine tables and the base map follow. An object serves a single run(), because
// prepare() appends to its vectors. The options and the sink are held by reference and must
// outlive it.
class Generator {
 public:
  Generator(const Options& o, TableSink& sink)
      : o_(o),
        sink_(sink),
        cat_(catalogue()),
        co3_(kClassCount),
        co4_(kSubclassCount),
        content_(o.seed, kContent),
        counts_(o.seed, kCounts),
        dates_(o.seed, kDates),
        titles_(o.seed, kTitles),
        numbers_(o.seed, kNumbers),
        orphan_rng_(o.seed, kOrphans),
        shuffle_rng_(o.seed, kShuffle),
        kind_rng_(o.seed, kCorruptKind) {}

  Summary run();

 private:
  void prepare();
  void write_patents();
  void write_patent(int year_index, bool no_codes, std::uint64_t number);
  void flush_orphans(std::uint64_t from, std::uint64_t below, int year_index);
  void write_orphan_group(std::uint64_t number, std::uint64_t size, int year_index);
  std::string make_code(int subclass, Rng& rng) const;
  // The drawn position indexes members, so choice must have been built from the same list in the
  // same order.
  int pick_subclass(const WeightedChoice& choice, const std::vector<int>& members, Rng& rng) const {
    return members[choice.pick(rng)];
  }
  int further_subclass(int first, int field, Rng& rng) const;
  void emit_intclass(IntclassRecord r);
  void write_intclass(const IntclassRecord& r);
  void flush_intclass_block();
  void put_nr(TableWriter& t, const NrField& f, std::uint64_t number, bool negative,
              bool fractional);
  void write_cosines(int level, const std::vector<double>& cos);
  void write_base_map(const std::vector<double>& cos3, const std::vector<double>& cos4);

  const Options& o_;
  TableSink& sink_;
  const Catalogue& cat_;
  Summary sum_;
  CoOccurrence co3_, co4_;
  Rng content_, counts_, dates_, titles_, numbers_, orphan_rng_, shuffle_rng_, kind_rng_;

  // Codes carried by patents; the orphans' codes are counted apart from it.
  std::uint64_t codes_total_ = 0;
  std::vector<std::uint64_t> per_year_;
  // One choice per filing year, each over the catalogue's fields.
  std::vector<WeightedChoice> field_by_year_;
  std::vector<WeightedChoice> field_members_;
  // Runs parallel to class_subclasses_, which maps the drawn position back to a subclass index.
  std::vector<WeightedChoice> class_members_;
  WeightedChoice global_;
  std::vector<int> all_subclasses_;
  std::vector<std::vector<int>> class_subclasses_;
  std::vector<std::vector<int>> main_groups_;

  // Awkward cases.
  std::unique_ptr<Picker> no_code_, blank_nr_ti_, blank_date_, duplicate_, deleted_ti_,
      orphan_slot_, corrupt_, blank_nr_ic_, deleted_ic_, negative_, fractional_;
  NrField nr_ti_, nr_intclass_;
  bool negative_patent_ = false;                 // the patent being written has a negative number
  // The four counts add up to the hits corrupt_ still has to give; emit_intclass() lowers one with
  // each hit.
  std::array<std::uint64_t, 4> corrupt_left_{};  // unknown, lower, three, leading blank
  // Groups whose size has not been drawn yet, and the codes they have to share.
  std::uint64_t orphan_groups_left_ = 0, orphan_codes_left_ = 0;
  std::deque<std::uint64_t> orphan_pending_;  // sizes of groups waiting for a number

  // Coverage of every subclass.
  std::vector<int> cover_order_;
  // In order: subclasses to be covered, those whose turn has come, those whose turn has come but
  // which no patent has taken yet, and the next position in cover_order_.
  std::uint64_t cover_slots_ = 0, cover_scheduled_ = 0, cover_due_ = 0, cover_next_ = 0;

  std::uint64_t patents_left_with_codes_ = 0, codes_left_ = 0, patent_index_ = 0;
  std::unique_ptr<TableWriter> ti_, intclass_;
  // Classification records held back for shuffling; empty when shuffle_block is 0.
  std::vector<IntclassRecord> block_;
  // The class and subclass indexes of the patent in hand, kept as members so that their storage is
  // reused from patent to patent.
  std::vector<int> scratch3_, scratch4_;
};

// Builds a code from the subclass, one of its main groups and a subgroup. Group 33 of A01B with
// subgroup 16 gives "A01B  33/16"; the longest form, with three subgroup digits, stays within
// kCodeWidth.
std::string Generator::make_code(int subclass, Rng& rng) const {
  const auto& groups = main_groups_[static_cast<std::size_t>(subclass)];
  // The geometric draw favours the groups at the front of the list. It has no upper end, so a draw
  // past the list is replaced by an even one.
  std::size_t gi = static_cast<std::size_t>(rng.geometric(static_cast<double>(groups.size()) / 4));
  if (gi >= groups.size()) gi = rng.below(groups.size());
  // "A01B" + the main group right-aligned in four places + "/" + the subgroup.
  std::string code = cat_.subclasses[static_cast<std::size_t>(subclass)].code;
  append_number(code, static_cast<std::uint64_t>(groups[gi]), 4, ' ');
  code += '/';
  // Three in ten codes name the main group itself (00), half take an even subgroup from 02 to 98,
  // and the rest a three-digit one from 010 to 989.
  const double u = rng.uniform();
  if (u < 0.3) {
    code += "00";
  } else if (u < 0.8) {
    append_number(code, 2 * (1 + rng.below(49)), 2, '0');
  } else {
    append_number(code, 1 + rng.below(98), 2, '0');
    append_number(code, rng.below(10), 1, '0');
  }
  return code;
}

// Chooses a subclass related to the first, which is what gives the co-occurrence counts their
// structure. One draw is compared with cumulative limits: 30% the same subclass, 15% its class,
// 35% the field, 15% a related field and 5% anywhere.
int Generator::further_subclass(int first, int field, Rng& rng) const {
  const double u = rng.uniform();
  if (u < 0.30) return first;
  if (u < 0.45) {
    const int cls = cat_.subclasses[static_cast<std::size_t>(first)].cls;
    return pick_subclass(class_members_[static_cast<std::size_t>(cls)],
                         class_subclasses_[static_cast<std::size_t>(cls)], rng);
  }
  const TechField& f = cat_.fields[static_cast<std::size_t>(field)];
  if (u < 0.80)
    return pick_subclass(field_members_[static_cast<std::size_t>(field)], f.members, rng);
  if (u < 0.95) {
    // A related field is drawn by index, so the field must list at least one.
    const int rel = f.related[rng.below(f.related.size())];
    return pick_subclass(field_members_[static_cast<std::size_t>(rel)],
                         cat_.fields[static_cast<std::size_t>(rel)].members, rng);
  }
  return pick_subclass(global_, all_subclasses_, rng);
}

// Works out each quota and distribution before the first record is written. It relies on options
// that validate() accepts, for instance at least one code per patent with codes.
void Generator::prepare() {
  const std::uint64_t n = o_.patents;
  const std::uint64_t no_codes = o_.no_code_patents.resolve(n);
  const std::uint64_t with_codes = n - no_codes;
  // Three codes per patent with codes unless the options give a total.
  codes_total_ = o_.codes ? *o_.codes : 3 * with_codes;
  // A plain count is taken as it stands: resolve() would cap it at codes_total_, but orphans come
  // on top of those codes and may outnumber them.
  const std::uint64_t orphans =
      o_.orphan_codes.is_rate ? o_.orphan_codes.resolve(codes_total_) : o_.orphan_codes.count;
  // This is the number of calls emit_intclass() will get, and so the population for the pickers it
  // asks.
  const std::uint64_t ic_population = codes_total_ + orphans;

  // Filing years: growth over the period, a little jitter, the empty years.
  Rng years(o_.seed, kYears);
  const std::size_t ny = static_cast<std::size_t>(o_.years);
  std::vector<double> w(ny);
  // The weight grows by a constant rate each year and is then scaled by a random factor between
  // 0.9 and 1.1.
  for (std::size_t y = 0; y < ny; ++y)
    w[y] = std::pow(1.0 + o_.growth, static_cast<double>(y)) * (0.9 + 0.2 * years.uniform());
  // The first and last year are kept out, so the period keeps its full length; that leaves ny - 2
  // candidates, the same number as the loop asks about.
  if (ny > 2) {
    Picker empty(static_cast<std::uint64_t>(o_.empty_years), ny - 2, Rng(o_.seed, kEmptyYears));
    for (std::size_t y = 1; y + 1 < ny; ++y)
      if (empty.next()) w[y] = 0;
  }
  per_year_ = split(n, w);

  // Fields over time; members by popularity.
  for (std::size_t y = 0; y < ny; ++y) {
    // Runs from 0 in the first year to 1 in the last. A single year stays at 0, which avoids
    // dividing by zero.
    const double t = ny > 1 ? static_cast<double>(y) / static_cast<double>(ny - 1) : 0.0;
    std::vector<double> fw;
    // A trend of 0.7 makes a field's weight about twice as large in the last year as in the first
    // (e^0.7 is about 2.01); a negative trend shrinks it.
    for (const TechField& f : cat_.fields) fw.push_back(f.weight * std::exp(f.trend * t));
    field_by_year_.emplace_back(fw);
  }
  auto popularity = [&](const std::vector<int>& members) {
    std::vector<double> pw;
    for (int s : members) pw.push_back(cat_.subclasses[static_cast<std::size_t>(s)].popularity);
    return WeightedChoice(pw);
  };
  for (const TechField& f : cat_.fields) field_members_.push_back(popularity(f.members));
  for (const IpcClass& c : cat_.classes) {
    std::vector<int> members;
    // A class's subclasses stand next to each other in the catalogue, so a start and a count
    // describe them.
    for (int k = 0; k < c.subclass_count; ++k) members.push_back(c.first_subclass + k);
    class_members_.push_back(popularity(members));
    class_subclasses_.push_back(members);
  }
  for (int s = 0; s < kSubclassCount; ++s) all_subclasses_.push_back(s);
  global_ = popularity(all_subclasses_);

  // Main groups of each subclass: 1, then steps of one to four.
  for (int s = 0; s < kSubclassCount; ++s) {
    const IpcSubclass& sc = cat_.subclasses[static_cast<std::size_t>(s)];
    // The steps come from the catalogue's span and the subclass index, not from the seed, so a
    // subclass has the same main groups in every run. Each step is at least 1, which keeps the
    // numbers rising and distinct.
    std::vector<int> g{1};
    std::uint64_t h =
        static_cast<std::uint64_t>(sc.group_span) * 2654435761u + static_cast<std::uint64_t>(s);
    for (int i = 1; i < sc.group_span; ++i) {
      h = h * 6364136223846793005ull + 1442695040888963407ull;
      g.push_back(g.back() + 1 + static_cast<int>((h >> 33) % 4));
    }
    main_groups_.push_back(g);
  }

  // The awkward cases.
  auto picker = [&](const Amount& a, std::uint64_t population, Stream s) {
    return std::make_unique<Picker>(a.resolve(population), population, Rng(o_.seed, s));
  };
  // Uses the count resolved above, so that the patents picked as having no codes agree with
  // with_codes and the code quota.
  no_code_ = std::make_unique<Picker>(no_codes, n, Rng(o_.seed, kPickNoCode));
  blank_nr_ti_ = picker(o_.blank_nr_ti, n, kPickBlankNrTi);
  blank_date_ = picker(o_.blank_dates, n, kPickBlankDate);
  duplicate_ = picker(o_.duplicate_nr, n, kPickDuplicate);
  deleted_ti_ = picker(o_.deleted_ti, n, kPickDeletedTi);
  blank_nr_ic_ = picker(o_.blank_nr_intclass, ic_population, kPickBlankNrIntclass);
  deleted_ic_ = picker(o_.deleted_intclass, ic_population, kPickDeletedIntclass);
  negative_ = picker(o_.negative_nr, n, kPickNegative);
  fractional_ = picker(o_.fractional_nr, ic_population, kPickFractional);
  nr_ti_ = nr_field_ti(o_);
  nr_intclass_ = nr_field_intclass(o_);
  // The order must match the cases of the switch in emit_intclass().
  corrupt_left_ = {o_.unknown_codes.resolve(ic_population), o_.lower_codes.resolve(ic_population),
                   o_.three_char_codes.resolve(ic_population),
                   o_.blank_lead_codes.resolve(ic_population)};
  std::uint64_t corrupt_total = 0;
  for (auto c : corrupt_left_) corrupt_total += c;
  corrupt_ = std::make_unique<Picker>(corrupt_total, ic_population, Rng(o_.seed, kPickCorrupt));
  orphan_codes_left_ = orphans;
  // About two codes per group: five orphans make three groups. This leaves room for sizes between
  // one and three.
  orphan_groups_left_ = (orphans + 1) / 2;
  // At most one group is started per patent. Groups beyond the number of patents are made after
  // the last one, in write_patents().
  orphan_slot_ =
      std::make_unique<Picker>(std::min(orphan_groups_left_, n), n, Rng(o_.seed, kPickOrphanSlot));

  // Coverage: the subclasses in a seeded order, one at evenly spread patents.
  if (o_.cover) {
    cover_order_ = all_subclasses_;
    Rng cover(o_.seed, kCover);
    for (std::size_t i = cover_order_.size(); i > 1; --i)
      std::swap(cover_order_[i - 1], cover_order_[cover.below(i)]);
    // A patent with codes covers one subclass at most, so with fewer such patents than subclasses
    // only the front of the shuffled order is used.
    cover_slots_ = std::min<std::uint64_t>(kSubclassCount, with_codes);
  }

  patents_left_with_codes_ = with_codes;
  codes_left_ = codes_total_;
}

// Stores the patent number in column 0, which is NR in both tables, in the form its field asks
// for. The character form carries no sign and the whole-number form no half; validate_nr() rejects
// options that would need them there.
void Generator::put_nr(TableWriter& t, const NrField& f, std::uint64_t number, bool negative,
                       bool fractional) {
  if (number > kLastNumber) throw SinkError("patent numbers ran out of eight digits");
  if (f.type == 'C')
    t.put_text(0, nr_text(number));
  else if (f.decimals == 0)
    t.put_integer(0, (negative ? -1 : 1) * static_cast<std::int64_t>(number));
  else
    t.put_real(0, nr_value(number, negative, fractional));
}

void Generator::write_intclass(const IntclassRecord& r) {
  intclass_->append();
  // With a blank number the column is simply not stored in the newly appended record.
  if (!r.blank_nr) put_nr(*intclass_, nr_intclass_, r.nr, r.negative, r.fractional);
  intclass_->put_text(1, r.code);
  if (r.deleted) intclass_->mark_deleted();
  ++sum_.intclass_records;
}

// Shuffles the waiting records evenly and writes them. A record moves only within its block, so
// memory use is bounded by the block size and not by the table.
void Generator::flush_intclass_block() {
  for (std::size_t i = block_.size(); i > 1; --i)
    std::swap(block_[i - 1], block_[shuffle_rng_.below(i)]);
  for (const IntclassRecord& r : block_) write_intclass(r);
  block_.clear();
}

// Applies the awkward cases of classification records and writes (or
// buffers) the record.
void Generator::emit_intclass(IntclassRecord r) {
  if (corrupt_->next()) {
    std::uint64_t total = 0;
    for (auto c : corrupt_left_) total += c;
    // The kind is drawn in proportion to what is left of each, so the four quotas come out
    // exactly. With 2, 1, 0 and 1 left, a draw of 2 passes the first kind and lands on the second,
    // lower case; a kind with nothing left cannot be chosen.
    std::uint64_t k = kind_rng_.below(total);
    std::size_t kind = 0;
    while (k >= corrupt_left_[kind]) k -= corrupt_left_[kind++];
    --corrupt_left_[kind];
    switch (kind) {
      case 0: {
        // One draw per statement: the order of arguments is not fixed.
        r.code = kUnknownSubclasses[kind_rng_.below(std::size(kUnknownSubclasses))];
        // The whole code is replaced, not just its subclass: main group 10 to 90 in tens, then an
        // even subgroup from 00 to 98.
        append_number(r.code, 10 * (1 + kind_rng_.below(9)), 4, ' ');
        r.code += '/';
        append_number(r.code, 2 * kind_rng_.below(50), 2, '0');
        ++sum_.unknown_codes;
        break;
      }
      case 1:
        for (char& c : r.code)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        ++sum_.lower_codes;
        break;
      case 2:
        // Only section and class remain, "A01" out of "A01B  33/16".
        r.code.resize(3);
        ++sum_.three_char_codes;
        break;
      default:
        r.code = " " + r.code;
        // The added blank can push a code beyond the column, in which case its last character is
        // dropped.
        if (r.code.size() > static_cast<std::size_t>(kCodeWidth)) r.code.resize(kCodeWidth);
        ++sum_.blank_lead_codes;
        break;
    }
  }
  if (blank_nr_ic_->next()) {
    r.blank_nr = true;
    ++sum_.blank_nr_intclass;
  }
  if (deleted_ic_->next()) {
    r.deleted = true;
    ++sum_.deleted_intclass;
  }
  if (fractional_->next()) {
    r.fractional = true;
    ++sum_.fractional_nr;
  }
  // A block size of 0 turns shuffling off, and records go out in the order they are made.
  if (o_.shuffle_block == 0) {
    write_intclass(r);
    return;
  }
  block_.push_back(std::move(r));
  if (block_.size() >= o_.shuffle_block) flush_intclass_block();
}

// Writes classification records for a number that no patent has. They draw their content from
// orphan_rng_, so they leave the patents' content stream alone, and they are not passed to the
// co-occurrence counts: the cosines rest on patents only.
void Generator::write_orphan_group(std::uint64_t number, std::uint64_t size, int year_index) {
  const auto& fields = field_by_year_[static_cast<std::size_t>(year_index)];
  const int field = static_cast<int>(fields.pick(orphan_rng_));
  const TechField& f = cat_.fields[static_cast<std::size_t>(field)];
  const int first =
      pick_subclass(field_members_[static_cast<std::size_t>(field)], f.members, orphan_rng_);
  for (std::uint64_t i = 0; i < size; ++i) {
    const int s = i == 0 ? first : further_subclass(first, field, orphan_rng_);
    emit_intclass(IntclassRecord{false, number, make_code(s, orphan_rng_), false});
  }
  sum_.orphan_codes += size;
}

void Generator::flush_orphans(std::uint64_t from, std::uint64_t below, int year_index) {
  // Numbers from..below-1 belong to no patent; waiting orphan groups take them.
  while (!orphan_pending_.empty() && from < below) {
    write_orphan_group(from++, orphan_pending_.front(), year_index);
    orphan_pending_.pop_front();
  }
}

// Writes the classification records of one patent and then its record in ti.dbf. The codes come
// first because they settle the field and first subclass from which the title is made.
// negative_patent_ must already be set for this patent.
void Generator::write_patent(int year_index, bool no_codes, std::uint64_t number) {
  const int year = o_.first_year + year_index;
  std::vector<int>& subs = scratch4_;
  subs.clear();
  int field = 0, first = -1;
  if (!no_codes) {
    // How many codes: about the mean of what is left, at least one, and
    // enough left over for the patents still to come.
    const double mean =
        static_cast<double>(codes_left_) / static_cast<double>(patents_left_with_codes_);
    std::uint64_t k;
    // The last patent with codes takes whatever is left, which makes the total exact.
    if (patents_left_with_codes_ == 1) {
      k = codes_left_;
    } else {
      // A long tail, cut by drawing again rather than by piling up at the cap.
      const double cap = std::max(12.0, 4 * mean);
      k = 1 + counts_.geometric(mean - 1);
      for (int tries = 0; tries < 8 && static_cast<double>(k) > cap; ++tries)
        k = 1 + counts_.geometric(mean - 1);
      if (static_cast<double>(k) > cap) k = static_cast<std::uint64_t>(cap);
      // Leaves one code for each patent still to come: with 10 codes left for 4 patents, this one
      // may take 7 at most.
      k = std::min(k, codes_left_ - (patents_left_with_codes_ - 1));
      k = std::max<std::uint64_t>(k, 1);
    }
    // A subclass due for coverage replaces the random first choice. A patent without codes does
    // not come through here, so the subclass waits for the next patent that has some.
    if (cover_due_ > 0) {
      first = cover_order_[cover_next_++];
      --cover_due_;
      field = cat_.home_field[static_cast<std::size_t>(first)];
    } else {
      field = static_cast<int>(field_by_year_[static_cast<std::size_t>(year_index)].pick(content_));
      first = pick_subclass(field_members_[static_cast<std::size_t>(field)],
                            cat_.fields[static_cast<std::size_t>(field)].members, content_);
    }
    std::vector<std::string> codes;
    for (std::uint64_t i = 0; i < k; ++i) {
      const int s = i == 0 ? first : further_subclass(first, field, content_);
      std::string code = make_code(s, content_);
      // A patent lists each full code once; a few draws find a new group.
      for (int tries = 0; tries < 20 && std::find(codes.begin(), codes.end(), code) != codes.end();
           ++tries)
        code = make_code(s, content_);
      // The redraws are limited so that a subclass with few groups cannot hold up the loop; the
      // code is added either way, because k has already been fixed.
      codes.push_back(code);
      subs.push_back(s);
    }
    codes_left_ -= k;
    --patents_left_with_codes_;
    sum_.codes += k;
    for (std::size_t i = 0; i < codes.size(); ++i)
      emit_intclass(IntclassRecord{false, number, std::move(codes[i]), false, negative_patent_});
    // The same patent is counted at both levels, here by subclass and below by the class of each
    // subclass.
    co4_.add_patent(subs);
    scratch3_.clear();
    for (int s : subs) scratch3_.push_back(cat_.subclasses[static_cast<std::size_t>(s)].cls);
    co3_.add_patent(scratch3_);
  } else {
    // A title still needs a field and a subclass. They are drawn from titles_, so content_ does
    // not advance for a patent without codes.
    field = static_cast<int>(field_by_year_[static_cast<std::size_t>(year_index)].pick(titles_));
    first = pick_subclass(field_members_[static_cast<std::size_t>(field)],
                          cat_.fields[static_cast<std::size_t>(field)].members, titles_);
    ++sum_.no_code_patents;
  }

  // These are asked once per patent, before the loop over copies, so both records of a duplicated
  // patent share the same blanks, date and title.
  const bool blank_nr = blank_nr_ti_->next();
  const bool blank_date = blank_date_->next();
  const bool deleted = deleted_ti_->next();
  const bool duplicate = duplicate_->next();
  const std::string date = filing_date(year, dates_);
  const std::string title =
      make_title(cat_.fields[static_cast<std::size_t>(field)].kind,
                 cat_.subclasses[static_cast<std::size_t>(first)].label, titles_);
  for (int copy = 0; copy < (duplicate ? 2 : 1); ++copy) {
    ti_->append();
    if (!blank_nr) put_nr(*ti_, nr_ti_, number, negative_patent_, false);
    if (!blank_date) ti_->put_text(1, date);
    ti_->put_text(2, title);
    // Only the first copy is marked deleted, so a patent that is both duplicated and deleted keeps
    // one live record.
    if (deleted && copy == 0) ti_->mark_deleted();
    ++sum_.ti_records;
  }
  // The flags add 0 or 1, so these totals count patents; ti_records above counts records.
  sum_.blank_nr_ti += blank_nr;
  sum_.blank_dates += blank_date;
  sum_.deleted_ti += deleted;
  sum_.duplicate_nr += duplicate;
  sum_.negative_nr += negative_patent_;
  ++sum_.patents;
}

// Writes ti.dbf and intclass.dbf side by side, year by year, so numbers and filing years rise
// together. Orphan groups are fitted into the gaps between numbers.
void Generator::write_patents() {
  ti_ = sink_.create("ti.dbf", ti_fields(o_));
  intclass_ = sink_.create("intclass.dbf", intclass_fields(o_));
  sum_.patents_per_year.assign(static_cast<std::size_t>(o_.years), 0);

  std::uint64_t last = kFirstNumber;
  auto next_orphan_group = [&]() {
    // Sizes of one to three codes that add up to the orphans exactly.
    const std::uint64_t g = orphan_groups_left_--;
    // The lower bound keeps the rest small enough for groups of three, and the upper one leaves a
    // code for each later group. With 5 codes in 3 groups the first may take 1 to 3; if it takes
    // 3, the other two get 1 each.
    const std::uint64_t lo = std::max<std::uint64_t>(
        1, orphan_codes_left_ > 3 * (g - 1) ? orphan_codes_left_ - 3 * (g - 1) : 1);
    const std::uint64_t hi = std::min<std::uint64_t>(3, orphan_codes_left_ - (g - 1));
    const std::uint64_t size = lo + orphan_rng_.below(hi - lo + 1);
    orphan_codes_left_ -= size;
    orphan_pending_.push_back(size);
  };

  for (int y = 0; y < o_.years; ++y) {
    for (std::uint64_t i = 0; i < per_year_[static_cast<std::size_t>(y)]; ++i) {
      if (orphan_slot_->next()) next_orphan_group();
      // Places each covered subclass in the middle of an equal share of the patents: 100 patents
      // and 10 slots give the positions 5, 15, 25 and so on.
      if (cover_scheduled_ < cover_slots_ &&
          patent_index_ >= (2 * cover_scheduled_ + 1) * o_.patents / (2 * cover_slots_)) {
        ++cover_scheduled_;
        ++cover_due_;
      }
      // Numbers rise with gaps now and then, as in a national subset of a
      // larger series; orphan groups take numbers out of the gaps.
      const std::uint64_t gap =
          numbers_.chance(0.25) ? 1 + std::min<std::uint64_t>(numbers_.geometric(1.0), 20) : 0;
      const std::uint64_t number = last + 1 + gap;
      flush_orphans(last + 1, number, y);
      const bool no_codes = no_code_->next();
      // Set before write_patent(), which uses it for the classification records as well as for the
      // ti record.
      negative_patent_ = negative_->next();
      write_patent(y, no_codes, number);
      ++sum_.patents_per_year[static_cast<std::size_t>(y)];
      last = number;
      ++patent_index_;
    }
  }
  while (orphan_groups_left_ > 0) next_orphan_group();
  // Groups still waiting get consecutive numbers after the last patent, one each, so none is lost.
  // They use the last year's mix of fields.
  flush_orphans(last + 1, last + 1 + orphan_pending_.size(), o_.years - 1);
  // The last block is usually not full and must be written before the table is closed.
  if (!block_.empty()) flush_intclass_block();
  ti_->close();
  intclass_->close();
  ti_.reset();
  intclass_.reset();
}

// Writes the square matrix, stored row after row, as one record per class or subclass. The columns
// come from cos_fields() in catalogue order, so rows and columns name the same entries.
void Generator::write_cosines(int level, const std::vector<double>& cos) {
  const int n = level == 3 ? kClassCount : kSubclassCount;
  auto t = sink_.create(level == 3 ? "cos_ipc3.dbf" : "cos_ipc4.dbf", cos_fields(level));
  for (int r = 0; r < n; ++r) {
    t->append();
    for (int c = 0; c < n; ++c)
      t->put_real(c, cos[static_cast<std::size_t>(r) * static_cast<std::size_t>(n) +
                         static_cast<std::size_t>(c)]);
  }
  t->close();
}

// Places classes and subclasses on two separate layouts and writes both into one table, the
// classes first.
void Generator::write_base_map(const std::vector<double>& cos3, const std::vector<double>& cos4) {
  // Takes its own copy, as the caller's matrix is const. A cosine of 1 becomes distance 0, and a
  // cosine of 0 becomes distance 1.
  auto dissimilarity = [](std::vector<double> c) {
    for (double& x : c) x = 1.0 - x;
    return c;
  };
  const std::vector<Point> p3 = map_layout(dissimilarity(cos3), kClassCount);
  const std::vector<Point> p4 = map_layout(dissimilarity(cos4), kSubclassCount);
  // One picker runs across both levels, so its population is the classes and subclasses together,
  // in the order in which they are written.
  Picker deleted(o_.deleted_ipc.resolve(kIpcRecords), kIpcRecords, Rng(o_.seed, kPickDeletedIpc));
  auto t = sink_.create("ipc.dbf", ipc_fields());
  std::int64_t id = 0;
  // The column numbers follow ipc_fields(). The id counts on from 1 across both levels.
  auto record = [&](const std::string& code, const std::string& label, Point p, int section) {
    t->append();
    t->put_integer(0, ++id);
    // Longer labels are cut to the width of the LABEL column.
    t->put_text(1, label.substr(0, kLabelWidth));
    t->put_real(2, p.x);
    t->put_real(3, p.y);
    t->put_real(4, 0.0);
    t->put_integer(5, section);
    t->put_text(6, code);
    t->put_integer(7, 0);
    if (deleted.next()) {
      t->mark_deleted();
      ++sum_.deleted_ipc;
    }
  };
  // The sections, or each level's own clusters by place.
  std::vector<int> c3, c4;
  // The levels are clustered separately, so a subclass need not carry the cluster number of its
  // class. With clusters at 0 both lists stay empty and the section is written instead.
  if (o_.clusters > 0) {
    c3 = map_clusters(p3, o_.clusters);
    c4 = map_clusters(p4, o_.clusters);
  }
  for (std::size_t i = 0; i < cat_.classes.size(); ++i) {
    const IpcClass& c = cat_.classes[i];
    record(c.code, c.label, p3[i], c3.empty() ? c.section : c3[i]);
  }
  for (std::size_t i = 0; i < cat_.subclasses.size(); ++i) {
    const IpcSubclass& s = cat_.subclasses[i];
    record(s.code, s.label, p4[i],
           c4.empty() ? cat_.classes[static_cast<std::size_t>(s.cls)].section : c4[i]);
  }
  t->close();
}

// The order is fixed by the data: the co-occurrence counts are complete only once the patents are
// written, and the base map is laid out from the cosines.
Summary Generator::run() {
  prepare();
  write_patents();
  const std::vector<double> cos3 = co3_.cosines();
  const std::vector<double> cos4 = co4_.cosines();
  write_cosines(3, cos3);
  write_cosines(4, cos4);
  write_base_map(cos3, cos4);
  return sum_;
}

}  // namespace

// A count is capped at the population. A rate is limited to 0 to 1 and rounded to the nearest
// whole number, halves upwards: 0.5 of 5 gives 3, while 0.01 of 30 gives 0.
std::uint64_t Amount::resolve(std::uint64_t population) const {
  if (!is_rate) return std::min(count, population);
  const double r = std::clamp(rate, 0.0, 1.0);
  return std::min(population,
                  static_cast<std::uint64_t>(std::llround(r * static_cast<double>(population))));
}

// An explicit field description wins over numeric_nr. The two tables are asked separately, so they
// may hold the same number in different forms.
NrField nr_field_ti(const Options& o) {
  if (o.nr_ti) return *o.nr_ti;
  return o.numeric_nr ? NrField{'N', kNrNumWidth, 0} : NrField{'C', kNrCharWidth, 0};
}

NrField nr_field_intclass(const Options& o) {
  if (o.nr_intclass) return *o.nr_intclass;
  return o.numeric_nr ? NrField{'N', kNrNumWidth, 0} : NrField{'C', kNrCharWidth, 0};
}

// write_patent() stores by position, so a change of order here must be made there too.
std::vector<FieldSpec> ti_fields(const Options& o) {
  const NrField nr = nr_field_ti(o);
  return {{"NR", nr.type, nr.length, nr.decimals},
          {"FILED", 'C', 10, 0},
          {"TITLE", 'C', static_cast<int>(kTitleWidth), 0}};
}

std::vector<FieldSpec> intclass_fields(const Options& o) {
  const NrField nr = nr_field_intclass(o);
  return {{"NR", nr.type, nr.length, nr.decimals}, {"INTCLASS", 'C', kCodeWidth, 0}};
}

std::vector<FieldSpec> ipc_fields() {
  return {{"ID", 'N', 4, 0},      {"LABEL", 'C', kLabelWidth, 0},
          {"X", 'N', 10, 4},      {"Y", 'N', 10, 4},
          {"WEIGHT", 'N', 10, 4}, {"CLUSTER", 'N', 4, 0},
          {"IPC", 'C', 4, 0},     {"COUNT", 'N', 8, 0}};
}

// One column per class or subclass, named by its code, in the catalogue order that write_cosines()
// relies on.
std::vector<FieldSpec> cos_fields(int level) {
  std::vector<FieldSpec> f;
  const Catalogue& cat = catalogue();
  if (level == 3)
    for (const IpcClass& c : cat.classes) f.push_back({c.code, 'N', 8, 4});
  else
    for (const IpcSubclass& s : cat.subclasses) f.push_back({s.code, 'N', 8, 4});
  return f;
}

// Listed in the order in which a run creates them; the names are repeated as literals in the
// create() calls and must agree with those.
const std::vector<std::string>& table_names() {
  static const std::vector<std::string> names = {"ti.dbf", "intclass.dbf", "cos_ipc3.dbf",
                                                 "cos_ipc4.dbf", "ipc.dbf"};
  return names;
}

namespace {

// The NR fields must hold every number written into them: "EP" and eight
// digits, or eight digits with the sign and decimals asked for.
std::string validate_nr(const Options& o, std::uint64_t records) {
  const bool negative = o.negative_nr.resolve(o.patents) > 0;
  // For a plain count the raw value is used, since resolve() would cap it and hide an excess from
  // the check that follows.
  const bool fractional =
      (o.fractional_nr.is_rate ? o.fractional_nr.resolve(records) : o.fractional_nr.count) > 0;
  if (!o.fractional_nr.is_rate && o.fractional_nr.count > records)
    return "--fractional-nr exceeds the classification records (" + std::to_string(records) + ")";
  if (!o.negative_nr.is_rate && o.negative_nr.count > o.patents)
    return "--negative-nr exceeds --patents";
  const std::pair<const char*, NrField> fields[] = {{"--nr-ti", nr_field_ti(o)},
                                                    {"--nr-intclass", nr_field_intclass(o)}};
  for (const auto& [name, f] : fields) {
    if (f.type == 'C') {
      if (negative) return std::string("--negative-nr needs a numeric NR (") + name + ")";
      if (f.length < kNrCharWidth || f.length > 254)
        return std::string(name) + ": a character NR holds 10 to 254 characters";
      continue;
    }
    // Eight digits, one place for a minus sign, and the decimals with their point: negative
    // numbers with two decimals need 8 + 1 + 3 = 12.
    const int needed = 8 + (negative ? 1 : 0) + (f.decimals > 0 ? f.decimals + 1 : 0);
    if (f.type != 'N' || f.decimals < 0 || f.decimals > 15 || f.length > 19 || f.length < needed)
      return std::string(name) + ": a numeric NR needs at least " + std::to_string(needed) +
             " places for these numbers, and at most 19";
  }
  if (fractional && nr_field_intclass(o).decimals == 0)
    return "--fractional-nr needs decimals in intclass.dbf's NR (--nr-intclass N12.1)";
  return "";
}

}  // namespace

// Returns the first problem found as a message for the user, or an empty string. generate() does
// not call it, so a caller has to do so beforehand.
std::string validate(const Options& o) {
  if (o.patents > kMaxPatents) return "--patents: at most " + std::to_string(kMaxPatents);
  if (o.years < 1 || o.years > kMaxYears) return "--years: from 1 to " + std::to_string(kMaxYears);
  if (o.first_year < 1000 || o.first_year + o.years - 1 > 9999)
    return "--first-year: the filing years must have four digits (1000 to 9999)";
  // Written as a negated comparison so that a NaN is rejected as well.
  if (!(o.growth > -1.0) || o.growth > 10.0) return "--growth: a rate above -1 and at most 10";
  if (o.empty_years < 0 || (o.empty_years > 0 && o.empty_years > o.years - 2))
    return "--empty-years: at most the years between the first and the last (" +
           std::to_string(std::max(0, o.years - 2)) + ")";
  const Amount* amounts[] = {&o.unknown_codes,    &o.lower_codes,       &o.three_char_codes,
                             &o.blank_lead_codes, &o.blank_nr_intclass, &o.blank_nr_ti,
                             &o.blank_dates,      &o.no_code_patents,   &o.orphan_codes,
                             &o.duplicate_nr,     &o.deleted_ti,        &o.deleted_intclass,
                             &o.deleted_ipc};
  // The negated form also catches a NaN rate, which would pass a plain test for being out of
  // range.
  for (const Amount* a : amounts)
    if (a->is_rate && !(a->rate >= 0 && a->rate <= 1)) return "a rate must lie between 0 and 1";
  // The arithmetic from here to the record count mirrors prepare(); change the two together, or
  // the limits checked will not be those the run works with.
  const std::uint64_t no_codes = o.no_code_patents.resolve(o.patents);
  if (!o.no_code_patents.is_rate && o.no_code_patents.count > o.patents)
    return "--no-code-patents: more than --patents";
  const std::uint64_t with_codes = o.patents - no_codes;
  const std::uint64_t codes = o.codes ? *o.codes : 3 * with_codes;
  if (codes > kMaxCodes) return "--codes: at most " + std::to_string(kMaxCodes);
  if (codes < with_codes)
    return "--codes: at least one per patent with codes (" + std::to_string(with_codes) + ")";
  if (with_codes == 0 && codes > 0) return "--codes: there are no patents to carry them";
  const std::uint64_t orphans =
      o.orphan_codes.is_rate ? o.orphan_codes.resolve(codes) : o.orphan_codes.count;
  if (orphans > kMaxOrphans) return "--orphan-codes: at most " + std::to_string(kMaxOrphans);
  const std::uint64_t records = codes + orphans;
  // Plain counts are added uncapped, so that a sum beyond the number of records is seen here.
  // corrupt_ can give each record only one kind, hence the limit on the four together.
  std::uint64_t corrupt = 0;
  for (const Amount* a :
       {&o.unknown_codes, &o.lower_codes, &o.three_char_codes, &o.blank_lead_codes})
    corrupt += a->is_rate ? a->resolve(records) : a->count;
  if (corrupt > records)
    return "the unknown, lower-case, three-character and leading-blank codes together exceed the "
           "classification records (" +
           std::to_string(records) + ")";
  for (const Amount* a : {&o.blank_nr_intclass, &o.deleted_intclass})
    if (!a->is_rate && a->count > records)
      return "an intclass case exceeds the classification records (" + std::to_string(records) +
             ")";
  for (const Amount* a : {&o.blank_nr_ti, &o.blank_dates, &o.duplicate_nr, &o.deleted_ti})
    if (!a->is_rate && a->count > o.patents) return "a ti case exceeds --patents";
  if (o.shuffle_block > kMaxShuffleBlock)
    return "--shuffle-blocks: at most " + std::to_string(kMaxShuffleBlock) + " records";
  // The base map's clustering bounds it (each class could be one).
  if (o.clusters < 0 || o.clusters > tavix::prep::kMostClusters)
    return "--clusters: from 1 to " + std::to_string(tavix::prep::kMostClusters);
  if (!o.deleted_ipc.is_rate && o.deleted_ipc.count > kIpcRecords)
    return "--deleted-ipc: at most " + std::to_string(kIpcRecords);
  return validate_nr(o, records);
}

// Creates, fills and closes the tables through the sink and returns the totals. It gives them no
// final names; with a DbfSink that takes a commit() afterwards.
Summary generate(const Options& o, TableSink& sink) {
  Generator g(o, sink);
  return g.run();
}

}  // namespace gendata
