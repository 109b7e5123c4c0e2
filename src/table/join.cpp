// The groups a relation finds, worked out from the two orders' keys.
//
// The join (what the two orders tell of each other) is kept by the stamps
// of both orders and both tables (derived.h). Its invariant: for the orders
// and records it was made from, run j of the parent covers the parent's
// positions parent_first[j] .. parent_first[j + 1) - 1, holding one value
// (==), and the seek of that value lands in the child's run of equal keys
// k, where j is among the runs that seek k (the one seeker_of[k] where keys
// tell values, else seekers), or on no key; the child's run of position p
// is run_of[p]. Debug builds check it whole against the orders and records on
// every call for small tables.
#include "table/join.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>

#include "core/poll.h"
#include "core/valueops.h"
#include "table/derived.h"
#include "table/field.h"
#include "table/keys.h"
#include "table/movement.h"
#include "table/orderfacts.h"
#include "table/visibility.h"

namespace tavix {
namespace {

constexpr std::uint32_t kNoRun = 0xFFFFFFFFu;

// The area an alias before a field names, when it names one without an
// error: a letter A-K, or the alias of an open table.
WorkArea* named_area(std::string_view alias) {
  if (const std::optional<int> n = letter_area(alias)) return *n == 0 ? nullptr : &work_area(*n);
  return find_alias(alias);
}

// Two keys of n bytes in key order (bytes as unsigned values): -1, 0 or 1.
// Inlined a word at a time: the join compares every key of both orders.
int compare_keys(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (; i < n; ++i)
    if (a[i] != b[i])
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
  return 0;
}

bool same_shape(const KeyShape& a, const KeyShape& b) {
  return a.type == b.type && a.length == b.length && a.decimals == b.decimals;
}

Number number_of(const Value& v) {
  assert(v.is_num());
  return v.is_int() ? Number{v.int_value(), 0, true} : Number{0, v.real_value(), false};
}

// The value a read of field f gives where it holds the number n (its
// column's: derived.h).
void value_of(const Number& n, const Field& f, Value& out) {
  if (n.is_int)
    out.set_integer(n.i, f.length);
  else
    out.set_real(n.d, f.length, f.decimals);
}

// A number as == compares it (core/valueops.cpp): two integers as integers,
// otherwise as doubles.
bool same_number(const Number& a, const Number& b) {
  if (a.is_int && b.is_int) return a.i == b.i;
  const double x = a.is_int ? static_cast<double>(a.i) : a.d;
  const double y = b.is_int ? static_cast<double>(b.i) : b.d;
  return x == y;
}

bool same_representation(const Number& a, const Number& b) {
  return a.is_int == b.is_int && (a.is_int ? a.i == b.i : std::memcmp(&a.d, &b.d, sizeof a.d) == 0);
}

// What the two orders tell of each other (see the top of the file).
struct Join {
  bool by_keys = false;                     // values are told by keys on both sides
  std::vector<std::uint32_t> run_of;        // child position -> its run of equal keys
  std::vector<std::uint32_t> parent_first;  // parent runs, and one past the last
  // By keys: the parent run that seeks child run k, kNoRun: none (keys are
  // equal one to one).
  std::vector<std::uint32_t> seeker_of;
  // By values: the parent runs that seek child run k are seekers[seekers_start[k]
  // .. seekers_start[k + 1]), ascending.
  std::vector<std::uint32_t> seekers_start;
  std::vector<std::uint32_t> seekers;
  // The parent runs whose value equals the child's phantom record's, with
  // the child run each seeks (kNoRun: none): they pass where their seek
  // finds no visible record.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> like_phantom;
  NumberColumn value;  // the value of each parent run (read values only)
};

// The runs of equal keys of an order, as the run of each position; their count.
std::uint32_t key_runs(const Order& o, std::vector<std::uint32_t>& run_of) {
  const auto n = static_cast<std::size_t>(o.key_length());
  run_of.resize(o.size());
  std::uint32_t run = 0;
  for (std::size_t pos = 0; pos < o.size(); ++pos) {
    if (pos > 0 && compare_keys(o.key_at(pos - 1), o.key_at(pos), n) != 0) ++run;
    run_of[pos] = run;
    poll_tick();
  }
  return o.empty() ? 0 : run + 1;
}

// The child run a seek for search[0 .. compared) finds: the run of the first
// key that begins with it, whether or not any record of it is visible.
std::uint32_t run_sought(const Order& c, const Join& j, const char* search, int compared) {
  if (compared < 0) return kNoRun;
  const Order::SeekResult r = c.seek(search, compared);
  return r.found ? j.run_of[r.pos] : kNoRun;
}

// The seekers of each child run, from the child run each parent run seeks.
void fill_seekers(Join& j, const std::vector<std::uint32_t>& seeks_run, std::uint32_t child_runs) {
  j.seekers_start.assign(std::size_t{child_runs} + 1, 0);
  for (const std::uint32_t k : seeks_run)
    if (k != kNoRun) ++j.seekers_start[std::size_t{k} + 1];
  for (std::size_t k = 0; k < child_runs; ++k) j.seekers_start[k + 1] += j.seekers_start[k];
  j.seekers.resize(j.seekers_start.back());
  std::vector<std::uint32_t> next(j.seekers_start.begin(), j.seekers_start.end() - 1);
  for (std::uint32_t run = 0; run < seeks_run.size(); ++run)
    if (seeks_run[run] != kNoRun) j.seekers[next[seeks_run[run]]++] = run;
}

// Keys tell values on both sides and the shapes are the same: a parent run
// is a run of its keys and seeks the child's run of the same key (a merge).
void join_by_keys(const Order& p, const Order& c, const char* phantom_key, Join& j) {
  const auto n = static_cast<std::size_t>(p.key_length());
  const std::uint32_t child_runs = key_runs(c, j.run_of);
  j.seeker_of.assign(child_runs, kNoRun);
  j.parent_first.reserve(std::size_t{child_runs} + 1);
  std::size_t cpos = 0;
  for (std::size_t pos = 0; pos < p.size(); ++pos) {
    if (pos > 0 && compare_keys(p.key_at(pos - 1), p.key_at(pos), n) == 0) continue;
    const char* key = p.key_at(pos);
    const auto run = static_cast<std::uint32_t>(j.parent_first.size());
    j.parent_first.push_back(static_cast<std::uint32_t>(pos));
    int order = 1;
    while (cpos < c.size() && (order = compare_keys(c.key_at(cpos), key, n)) < 0) ++cpos;
    const std::uint32_t k = cpos < c.size() && order == 0 ? j.run_of[cpos] : kNoRun;
    if (k != kNoRun) j.seeker_of[k] = run;
    if (compare_keys(key, phantom_key, n) == 0) j.like_phantom.emplace_back(run, k);
    poll_tick();
  }
  j.parent_first.push_back(static_cast<std::uint32_t>(p.size()));
}

// Numbers of other widths or decimals: the values are read (`numbers`, the
// parent's by record); a parent run is a run of equal values, and seeks
// what the seek of its value finds. False where two records of one run
// would make different search keys (a value held two ways): the walk would
// test them apart.
bool join_by_values(const Order& p, const NumberColumn& numbers, const Field& pf, const Order& c,
                    const Number& phantom, Join& j) {
  const std::uint32_t child_runs = key_runs(c, j.run_of);
  std::vector<std::uint32_t> seeks_run;  // parent run -> the child run it seeks
  char built[kMaxKeyLength];
  char other[kMaxKeyLength];
  Value v;
  Number run_value;
  int compared = -1;
  for (std::size_t pos = 0; pos < p.size(); ++pos) {
    const Number here = numbers[p.recno_at(pos) - 1];
    if (pos > 0 && same_number(here, run_value)) {
      if (!same_representation(here, run_value)) {
        value_of(here, pf, v);
        int also;
        const char* search = search_key(c, v, other, also);
        if (also != compared ||
            (compared > 0 && std::memcmp(search, built, static_cast<std::size_t>(compared)) != 0))
          return false;
      }
      continue;
    }
    run_value = here;
    const auto run = static_cast<std::uint32_t>(j.parent_first.size());
    j.parent_first.push_back(static_cast<std::uint32_t>(pos));
    value_of(here, pf, v);
    const char* search = search_key(c, v, built, compared);
    seeks_run.push_back(run_sought(c, j, search, compared));
    if (same_number(here, phantom)) j.like_phantom.emplace_back(run, seeks_run.back());
    poll_tick();
  }
  j.parent_first.push_back(static_cast<std::uint32_t>(p.size()));
  j.value.resize(j.parent_first.size() - 1);
  for (std::size_t run = 0; run + 1 < j.parent_first.size(); ++run)
    j.value.set(run, numbers[p.recno_at(j.parent_first[run]) - 1]);
  fill_seekers(j, seeks_run, child_runs);
  return true;
}

// The positions of the child's order that its filter shows, ascending.
std::optional<std::vector<std::uint32_t>> visible_positions(WorkArea& child) {
  const Order& o = child.controlling->order;
  std::vector<std::uint32_t> out;
  if (!child.filter.valid()) {
    out.resize(o.size());
    for (std::size_t i = 0; i < o.size(); ++i) out[i] = static_cast<std::uint32_t>(i);
    return out;
  }
  std::vector<int> fields;
  if (!declared_filter_fields(child, fields)) return std::nullopt;
  const auto classes = value_classes(*child.table, fields);
  if (!classes) return std::nullopt;
  const auto by_class = positions_by_class(&o, **classes);
  for (std::size_t c = 0; c < (*classes)->first.size(); ++c) {
    if (!shows_out_of_turn(child, (*classes)->first[c])) continue;
    const auto from = by_class->at.begin() + by_class->start[c];
    const auto to = by_class->at.begin() + by_class->start[c + 1];
    const auto middle = static_cast<std::ptrdiff_t>(out.size());
    out.insert(out.end(), from, to);
    std::inplace_merge(out.begin(), out.begin() + middle, out.end());
    poll_tick();
  }
  return out;
}

#ifndef NDEBUG
// The invariant at the top of the file, for orders of up to this many keys.
constexpr std::size_t kCheckedKeys = 20'000;

// What a read of field f gives on every record, read apart from the
// columns the join is made of: [r] for record r.
std::vector<Value> values_read(Table& t, const Field& f) {
  std::vector<Value> values(std::size_t{t.count()} + 1);
  t.scan([&](std::uint32_t r, const unsigned char* rec) { values[r] = decode_field(f, rec); });
  return values;
}

// The invariant, and where values are read, that the numbers the join and
// the walk read are what a read of each record gives (`child_numbers`, the
// child's by record).
void check_join(const Join& j, const Order& p, Table& pt, const Field& pf, const Order& c,
                Table& ct, const Field& cf, const NumberColumn* child_numbers) {
  if (p.size() > kCheckedKeys || c.size() > kCheckedKeys) return;
  assert(j.run_of.size() == c.size() && j.parent_first.back() == p.size());
  const std::vector<Value> parent_values = values_read(pt, pf);
  if (child_numbers != nullptr) {
    const std::vector<Value> child_values = values_read(ct, cf);
    assert(child_numbers->size() + 1 == child_values.size());
    for (std::uint32_t r = 1; r < child_values.size(); ++r)
      assert(same_representation((*child_numbers)[r - 1], number_of(child_values[r])));
  }
  for (std::size_t pos = 1; pos < c.size(); ++pos)
    assert((j.run_of[pos] == j.run_of[pos - 1]) ==
           (std::memcmp(c.key_at(pos), c.key_at(pos - 1), std::size_t(c.key_length())) == 0));
  std::size_t seeking = 0;
  for (std::size_t run = 0; run + 1 < j.parent_first.size(); ++run) {
    const Value& first = parent_values[p.recno_at(j.parent_first[run])];
    for (std::uint32_t pos = j.parent_first[run]; pos < j.parent_first[run + 1]; ++pos)
      assert(exact_equal(parent_values[p.recno_at(pos)], first));
    assert(j.by_keys || same_representation(j.value[run], number_of(first)));
    char built[kMaxKeyLength];
    int compared;
    const char* search = search_key(c, first, built, compared);
    const Order::SeekResult r =
        compared < 0 ? Order::SeekResult{c.size(), false} : c.seek(search, compared);
    const std::uint32_t k = r.found ? j.run_of[r.pos] : kNoRun;
    if (j.by_keys) {
      assert(k == kNoRun || j.seeker_of[k] == run);
      seeking += k != kNoRun;
    } else if (k != kNoRun) {
      assert(std::binary_search(j.seekers.begin() + j.seekers_start[k],
                                j.seekers.begin() + j.seekers_start[std::size_t{k} + 1], run));
      ++seeking;
    }
  }
  // ... and no run is said to seek where it does not.
  assert(seeking == (j.by_keys ? static_cast<std::size_t>(
                                     std::count_if(j.seeker_of.begin(), j.seeker_of.end(),
                                                   [](std::uint32_t s) { return s != kNoRun; }))
                               : j.seekers.size()));
}
#endif

}  // namespace

std::uint32_t RelatedGroups::record_at(std::size_t pos) const {
  assert(pos < order_->size());
  return order_->recno_at(pos);
}

std::optional<RelatedGroups> related_groups(WorkArea& parent, std::string_view alias,
                                            Symbol field) {
  if (!parent.in_use() || parent.filter.valid() || parent.controlling == nullptr ||
      parent.pending != nullptr)
    return std::nullopt;
  WorkArea* named = named_area(alias);
  if (named == nullptr || !named->in_use()) return std::nullopt;
  WorkArea& child = *named;
  Table& pt = *parent.table;
  Table& ct = *child.table;
  if (pt.writes_pending() || ct.writes_pending() || child.controlling == nullptr)
    return std::nullopt;

  // One relation, {|| F}, from the parent into the child, and no other into it.
  if (parent.relations.size() != 1) return std::nullopt;
  const Relation& rel = *parent.relations.front();
  if (rel.child != &child || rel.scoped || child.parent_count != 1 || !rel.key.names_value() ||
      rel.key.name() != field)
    return std::nullopt;

  const int pf = pt.slot(field);
  const int cf = ct.slot(field);
  if (pf < 0 || cf < 0 || !keys_of_field(parent, pf) || !keys_of_field(child, cf))
    return std::nullopt;
  const Field& pfd = pt.fields()[static_cast<std::size_t>(pf)];
  const Field& cfd = ct.fields()[static_cast<std::size_t>(cf)];
  if (pfd.type != cfd.type || (pfd.type != 'C' && pfd.type != 'N')) return std::nullopt;
  const Order& p = parent.controlling->order;
  const Order& c = child.controlling->order;
  // The walk starts at the parent's top.
  if (p.empty() ? !pt.at_phantom() : pt.recno() != p.recno_at(0)) return std::nullopt;

  const KeyShape& shape = p.shape();
  const bool by_keys = pfd.length == cfd.length && pfd.decimals == cfd.decimals &&
                       same_shape(shape, c.shape()) && keys_tell_values(pt, pf, shape) &&
                       keys_tell_values(ct, cf, shape);
  // Texts of different lengths are never equal, nor is the phantom's text.
  const bool never = pfd.type == 'C' && pfd.length != cfd.length;
  // Only numbers are read by value (a text longer than its key is not).
  if (!by_keys && !never && pfd.type != 'N') return std::nullopt;

  // The child's phantom record: what the test reads where no visible record
  // has the key.
  std::vector<unsigned char> blank(ct.record_length(), ' ');
  blank_field(cfd, blank.data());
  const Value phantom = decode_field(cfd, blank.data());

  const std::optional<std::vector<std::uint32_t>> visible = visible_positions(child);
  if (!visible) return std::nullopt;
  RelatedGroups result(p);
  if (never) return result;

  std::shared_ptr<const Join> join;
  // The child's numbers, where the walk compares values: the record each
  // run of its keys shows first is a different one in every window.
  std::shared_ptr<const NumberColumn> child_numbers;
  if (by_keys) {
    char phantom_key[kMaxKeyLength];
    if (!make_key(phantom, shape, phantom_key)) return std::nullopt;
    join = std::static_pointer_cast<const Join>(
        made_from_orders(p, pt, c, ct, {pf, cf, 1}, [&]() -> std::shared_ptr<const void> {
          auto j = std::make_shared<Join>();
          j->by_keys = true;
          join_by_keys(p, c, phantom_key, *j);
          return j;
        }));
  } else {
    const Number phantom_number = number_of(phantom);
    join = std::static_pointer_cast<const Join>(
        made_from_orders(p, pt, c, ct, {pf, cf, 0}, [&]() -> std::shared_ptr<const void> {
          auto j = std::make_shared<Join>();
          if (!join_by_values(p, read_field_numbers(pt, pf), pfd, c, phantom_number, *j))
            return nullptr;
          return j;
        }));
    if (join != nullptr) child_numbers = field_numbers(ct, cf);
  }
  if (join == nullptr) return std::nullopt;
#ifndef NDEBUG
  check_join(*join, p, pt, pfd, c, ct, cfd, child_numbers.get());
#endif

  // The runs of the parent that pass, by index.
  std::vector<std::uint32_t> passing;
  std::uint32_t last_run = kNoRun;
  for (const std::uint32_t pos : *visible) {
    const std::uint32_t k = join->run_of[pos];
    if (k == last_run) continue;  // the first visible record of a run decides
    last_run = k;
    if (join->by_keys) {
      if (join->seeker_of[k] != kNoRun) passing.push_back(join->seeker_of[k]);
    } else {
      const std::uint32_t* from = join->seekers.data() + join->seekers_start[k];
      const std::uint32_t* to = join->seekers.data() + join->seekers_start[std::size_t{k} + 1];
      if (from == to) continue;
      const Number value = (*child_numbers)[c.recno_at(pos) - 1];
      for (const std::uint32_t* run = from; run != to; ++run)
        if (same_number(join->value[*run], value)) passing.push_back(*run);
    }
    poll_tick();
  }
  // Keys and values in the same order on both sides keep the runs in order;
  // numbers rendered to another width may not (a value that does not fit).
  if (!std::is_sorted(passing.begin(), passing.end())) std::sort(passing.begin(), passing.end());
  // A run like the phantom passes where its seek lands on the phantom: it
  // finds no key, or none of its key's records is visible. It goes in its
  // place among the others.
  for (const auto& [run, sought] : join->like_phantom) {
    const std::uint32_t k = sought;
    if (k != kNoRun) {
      const auto at =
          std::partition_point(visible->begin(), visible->end(),
                               [&](std::uint32_t pos) { return join->run_of[pos] < k; });
      if (at != visible->end() && join->run_of[*at] == k) continue;  // it landed: decided above
    }
    passing.insert(std::upper_bound(passing.begin(), passing.end(), run), run);
  }
  assert(std::is_sorted(passing.begin(), passing.end()));
  std::vector<RelatedGroup>& out = result.groups_;
  out.reserve(passing.size());
  for (const std::uint32_t run : passing)
    out.push_back({join->parent_first[run], join->parent_first[run + 1] - join->parent_first[run]});
  return result;
}

}  // namespace tavix
