// Counting a run's windows again from its tables: the COUNT of every class,
// the patents and the classification records of a window.
//
// tavix-view (picture program). The run counts, for every classification
// record whose patent lies in the window, one hit in the class and one in
// the subclass its code finds (the first of the level, in code order, whose
// code begins with the record's first three or four characters); COUNT is
// the base map's value plus the hits. A record's patent lies in the window
// when any ti2.dbf record with its number has a filing year in the window; a
// record with a blank number passes every window, as it does in the run.
//
// The tables are read once. The hits are kept by filing year, so a window of
// any span is the sum of its years: counting every window of a large run costs
// a few sums of one row per year, not a pass over the records per window.
// Only the records of a patent filed in several years are kept one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavix::view {

// A class of the base map, in record order.
struct BaseClass {
  std::int64_t id = 0;
  std::string ipc;                      // the IPC field's bytes
  std::string label;                    // the LABEL field's bytes, trailing blanks removed
  double count = 0;                     // COUNT
  std::optional<std::int64_t> cluster;  // CLUSTER, when the table has it
};

// A patent number as the run compares it: "C" and the field's bytes for a
// character field, "N" and the value's bytes for a numeric one (equal values,
// equal keys).
std::string character_key(std::string_view bytes);
std::string numeric_key(double value);

struct Patent {
  std::string nr;  // a key as above
  std::int64_t year = 0;
};

// What the tables give for one window.
struct WindowCount {
  std::vector<double> counts;  // the COUNT of every class, in record order
  std::int64_t patents = 0;    // ti2.dbf records filed in the window
  std::int64_t records = 0;    // classification records of those patents
};

class WindowCounter {
 public:
  // `blank_nr` is the key of a number left blank in ti2.dbf's field.
  WindowCounter(const std::vector<BaseClass>& classes, std::vector<Patent> patents,
                std::string blank_nr);

  // One classification record, in any order: its number's key and its code.
  void add_record(std::string_view nr, std::string_view code);

  // The window of `span` years that starts in `start`.
  WindowCount count(std::int64_t start, int span) const;
  std::vector<double> counts(std::int64_t start, int span) const {
    return count(start, span).counts;
  }

 private:
  struct Number {
    std::string nr;
    int year = -1;              // the row of its one filing year; -1: several
    size_t first = 0, end = 0;  // its filing years in years_of_, when several
  };
  struct Kept {  // a record of a patent filed in several years
    size_t number = 0;
    int class3 = -1, class4 = -1;
  };
  struct Classes {
    int class3 = -1, class4 = -1;
  };

  int row_of(std::int64_t year) const;  // -1 when no patent was filed in it
  const Number* find(std::string_view nr);
  Classes classes_of(std::string_view code);
  void hit(std::vector<std::uint32_t>& row, const Classes& c);

  std::vector<double> base_;
  std::map<std::string, int> by_ipc_[2];                   // the level's classes by code
  std::unordered_map<std::uint64_t, Classes> seen_codes_;  // by a code's first four bytes
  std::vector<std::int64_t> years_;                        // the filing years, ascending: the rows
  std::vector<std::int64_t> patents_;                      // per row
  std::vector<std::vector<std::uint32_t>> hits_;           // per row and class
  std::vector<std::int64_t> records_;                      // per row
  std::vector<std::uint32_t> always_hits_;
  std::int64_t always_records_ = 0;
  std::vector<Number> numbers_;  // ascending by nr
  std::vector<std::int64_t> years_of_;
  std::vector<Kept> kept_;
  std::string blank_nr_;
  size_t hint_ = 0;  // the number found last: records come grouped by patent
};

}  // namespace tavix::view
