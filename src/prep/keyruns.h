// Which patents have codes and which codes have patents, in bounded memory:
// fingerprints of the patent numbers, sorted in runs that spill to files.
//
// tavix-prep (floor 4, companion). An import counts patents without codes,
// codes of unknown patents and numbers given to more than one patent. The
// numbers of a hundred million patents do not fit in memory, so each number
// is kept as a 64-bit fingerprint; kRunKeys of them are sorted in memory
// and, when more come, written to a run file beside the tables (removed
// again); the runs are merged when the counts are asked for. Memory: two
// buffers of kRunKeys fingerprints and a small read buffer per run.
// Two numbers with the same fingerprint would count as one: among a hundred
// million numbers the chance that any two share one is below 1 in 3,000.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::prep {

inline constexpr std::size_t kRunKeys = std::size_t{1} << 22;

std::uint64_t fingerprint(std::string_view number);

class KeyRuns {
 public:
  // Run files go into `dir`, named ".tavix-prep.<tag>.<n>", each of at
  // most `run_keys` keys.
  KeyRuns(std::string dir, std::string tag, std::size_t run_keys = kRunKeys);
  ~KeyRuns();
  KeyRuns(const KeyRuns&) = delete;
  KeyRuns& operator=(const KeyRuns&) = delete;

  void add(std::string_view number) { add_key(fingerprint(number)); }
  void add_key(std::uint64_t key);

  // Every key added, ascending (repeats kept). Sorts what is in memory.
  class Stream;
  std::unique_ptr<Stream> sorted();

 private:
  void spill();
  std::string dir_, tag_;
  std::size_t run_keys_;
  std::vector<std::uint64_t> keys_;
  std::vector<std::string> runs_;
};

class KeyRuns::Stream {
 public:
  virtual ~Stream() = default;
  // The next key; false at the end.
  virtual bool next(std::uint64_t& key) = 0;
};

struct JoinCounts {
  std::uint64_t patents_without_codes = 0;
  std::uint64_t codes_of_unknown_patents = 0;
  std::uint64_t repeated_numbers = 0;  // numbers on more than one patent
};
JoinCounts join_counts(KeyRuns& patents, KeyRuns& codes);

}  // namespace tavix::prep
