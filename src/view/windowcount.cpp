// Counting a run's windows again from its tables.
#include "view/windowcount.h"

#include <algorithm>
#include <cstring>

namespace tavix::view {
namespace {

// Building a WindowCounter turns the base map and the patents into lookup tables, add_record sorts
// each classification record into a bucket, and count sums the buckets a window covers. A bucket
// is the row of one filing year, the row that goes into every window, or an entry of its own for a
// patent filed in several years. The constructor needs all patents at once, since add_record drops
// a number it cannot find. A count covers the records added before it.
std::string rtrim(std::string_view s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

// The first class of `by_ipc` (the level's classes in code order) whose code
// begins with `sought`, as the run's seek finds it; -1 when none does.
int seek(const std::map<std::string, int>& by_ipc, std::string_view sought) {
  // A code that begins with `sought` never sorts before it, so the first key not below it is the
  // match or there is none. A code cut short matches too: A0 finds A01.
  auto it = by_ipc.lower_bound(std::string(sought));
  if (it == by_ipc.end() || it->first.compare(0, sought.size(), sought) != 0) return -1;
  return it->second;
}

}  // namespace

std::string character_key(std::string_view bytes) {
  std::string key;
  key.reserve(bytes.size() + 1);
  key += 'C';
  key += bytes;
  return key;
}

// These keys sort by raw bytes, not by value; that is enough here, as the searches need only one
// fixed order.
std::string numeric_key(double value) {
  if (value == 0) value = 0;  // -0 is 0
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  std::string key(1, 'N');
  key.append(bytes, sizeof bytes);
  return key;
}

WindowCounter::WindowCounter(const std::vector<BaseClass>& classes, std::vector<Patent> patents,
                             std::string blank_nr)
    : blank_nr_(std::move(blank_nr)) {
  // The level of a class is the length of its code without trailing blanks.
  for (size_t k = 0; k < classes.size(); ++k) {
    base_.push_back(classes[k].count);
    size_t len = rtrim(classes[k].ipc).size();
    // A class of another length takes no hits but keeps its place in base_, so k stays the record
    // order. Of two classes with the same code, emplace keeps the first.
    if (len == 3 || len == 4) by_ipc_[len - 3].emplace(classes[k].ipc, static_cast<int>(k));
  }
  always_hits_.assign(base_.size(), 0);

  for (const Patent& p : patents) years_.push_back(p.year);
  std::sort(years_.begin(), years_.end());
  years_.erase(std::unique(years_.begin(), years_.end()), years_.end());
  patents_.assign(years_.size(), 0);
  hits_.resize(years_.size());
  records_.assign(years_.size(), 0);
  // Records are counted, not numbers: a number listed twice in one year adds two. row_of cannot
  // give -1 here, as years_ was built from these patents.
  for (const Patent& p : patents) ++patents_[static_cast<size_t>(row_of(p.year))];

  // The numbers in order, each with its filing years (tables in number
  // order need no sorting).
  auto by_number = [](const Patent& a, const Patent& b) { return a.nr < b.nr; };
  if (!std::is_sorted(patents.begin(), patents.end(), by_number))
    std::stable_sort(patents.begin(), patents.end(), by_number);
  for (size_t i = 0; i < patents.size();) {
    size_t j = i;
    std::vector<std::int64_t> years;
    while (j < patents.size() && patents[j].nr == patents[i].nr) years.push_back(patents[j++].year);
    std::sort(years.begin(), years.end());
    years.erase(std::unique(years.begin(), years.end()), years.end());
    Number n;
    // Moved only now, because the loop above compares against patents[i].nr.
    n.nr = std::move(patents[i].nr);
    if (years.size() == 1) {
      n.year = row_of(years.front());
    } else {
      // Positions, not iterators: later inserts may reallocate years_of_.
      n.first = years_of_.size();
      years_of_.insert(years_of_.end(), years.begin(), years.end());
      n.end = years_of_.size();
    }
    numbers_.push_back(std::move(n));
    i = j;
  }
}

int WindowCounter::row_of(std::int64_t year) const {
  auto it = std::lower_bound(years_.begin(), years_.end(), year);
  if (it == years_.end() || *it != year) return -1;
  return static_cast<int>(it - years_.begin());
}

const WindowCounter::Number* WindowCounter::find(std::string_view nr) {
  // Records in number order are found here without a search, as the next number is tried too.
  for (size_t k = hint_; k < std::min(hint_ + 2, numbers_.size()); ++k)
    if (numbers_[k].nr == nr) return &numbers_[hint_ = k];
  auto it = std::lower_bound(numbers_.begin(), numbers_.end(), nr,
                             [](const Number& n, std::string_view v) { return n.nr < v; });
  if (it == numbers_.end() || it->nr != nr) return nullptr;
  hint_ = static_cast<size_t>(it - numbers_.begin());
  return &*it;
}

WindowCounter::Classes WindowCounter::classes_of(std::string_view code) {
  // The first four bytes decide both levels; few codes differ in them.
  std::string_view head = code.substr(0, 4);
  // The length goes in first so that codes of different lengths cannot share a key: A gives 0x141,
  // A01B gives 0x441303142. The cast below keeps a byte above 127 from overwriting the higher
  // bits.
  std::uint64_t key = head.size();
  for (char c : head) key = key << 8 | static_cast<unsigned char>(c);
  auto it = seen_codes_.find(key);
  if (it != seen_codes_.end()) return it->second;
  Classes c{seek(by_ipc_[0], code.substr(0, 3)), seek(by_ipc_[1], head)};
  seen_codes_.emplace(key, c);
  return c;
}

void WindowCounter::hit(std::vector<std::uint32_t>& row, const Classes& c) {
  // A row gets its storage at its first hit; a year without records stays empty and adds nothing
  // in count.
  if (row.empty()) row.assign(base_.size(), 0);
  if (c.class3 >= 0) ++row[static_cast<size_t>(c.class3)];
  if (c.class4 >= 0) ++row[static_cast<size_t>(c.class4)];
}

void WindowCounter::add_record(std::string_view nr, std::string_view code) {
  // Tested before the search, so a blank number that is also among the patents is not counted a
  // second time under its year.
  if (nr == blank_nr_) {
    hit(always_hits_, classes_of(code));
    ++always_records_;
    return;
  }
  const Number* n = find(nr);
  if (n == nullptr) return;
  if (n->year >= 0) {
    hit(hits_[static_cast<size_t>(n->year)], classes_of(code));
    ++records_[static_cast<size_t>(n->year)];
    return;
  }
  Classes c = classes_of(code);
  kept_.push_back({static_cast<size_t>(n - numbers_.data()), c.class3, c.class4});
}

WindowCount WindowCounter::count(std::int64_t start, int span) const {
  WindowCount w;
  w.counts = base_;
  // The last year is included: start 2012 and span 3 end in 2014.
  const std::int64_t end = start + span - 1;
  auto add = [&](const std::vector<std::uint32_t>& row) {
    for (size_t k = 0; k < row.size(); ++k) w.counts[k] += row[k];
  };
  add(always_hits_);
  w.records = always_records_;
  for (auto it = std::lower_bound(years_.begin(), years_.end(), start);
       it != years_.end() && *it <= end; ++it) {
    auto row = static_cast<size_t>(it - years_.begin());
    add(hits_[row]);
    w.patents += patents_[row];
    w.records += records_[row];
  }
  for (const Kept& k : kept_) {
    const Number& n = numbers_[k.number];
    auto first = years_of_.begin() + static_cast<std::ptrdiff_t>(n.first);
    auto last = years_of_.begin() + static_cast<std::ptrdiff_t>(n.end);
    // The first filing year from `start` on decides, so the record counts at most once. Filed in
    // 2001 and 2005, it is out of 2002-2004 (2005 is past the end) and counts once in 2001-2005,
    // where summing year rows would count it twice.
    auto it = std::lower_bound(first, last, start);
    if (it == last || *it > end) continue;
    if (k.class3 >= 0) w.counts[static_cast<size_t>(k.class3)] += 1;
    if (k.class4 >= 0) w.counts[static_cast<size_t>(k.class4)] += 1;
    ++w.records;
  }
  return w;
}

}  // namespace tavix::view
