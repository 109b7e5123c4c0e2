// Fingerprints of patent numbers, sorted in runs that spill to files.
#include "prep/keyruns.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <queue>

#include "core/fileio.h"
#include "prep/prep_error.h"
#include "prep/store.h"

namespace tavix::prep {
namespace {

// Collects 64-bit fingerprints of patent numbers in bounded memory and compares two such sets in
// one sweep. KeyRuns fills a block, sorts it and spills it to a file when full; sorted() then
// merges the spilled runs and the block still in memory into one ascending Stream. join_counts
// reads two of these streams side by side, which works because both ascend.
constexpr std::size_t kReadKeys = std::size_t{1} << 15;

class MemoryStream : public KeyRuns::Stream {
 public:
  // Borrows the vector, so the KeyRuns that owns it must outlive the stream and take no keys
  // meanwhile.
  explicit MemoryStream(const std::vector<std::uint64_t>& keys) : keys_(keys) {}
  bool next(std::uint64_t& key) override {
    if (at_ >= keys_.size()) return false;
    key = keys_[at_++];
    return true;
  }

 private:
  const std::vector<std::uint64_t>& keys_;
  std::size_t at_ = 0;
};

class FileStream : public KeyRuns::Stream {
 public:
  explicit FileStream(const std::string& path) : path_(path), f_(std::fopen(path.c_str(), "rb")) {
    // A constructor that throws gets no destructor call, so fclose is never given the null
    // pointer.
    if (f_ == nullptr) throw PrepError("cannot read " + path + ": " + std::strerror(errno));
    buf_.resize(kReadKeys);
  }
  ~FileStream() override { std::fclose(f_); }
  bool next(std::uint64_t& key) override {
    if (at_ == n_) {
      n_ = std::fread(buf_.data(), sizeof(std::uint64_t), buf_.size(), f_);
      at_ = 0;
      // A count of zero means either the end or a read error, and ferror tells them apart;
      // otherwise a failed read would pass for a shorter run.
      if (n_ == 0) {
        if (std::ferror(f_)) throw PrepError("cannot read " + path_);
        return false;
      }
    }
    key = buf_[at_++];
    return true;
  }

 private:
  std::string path_;
  std::FILE* f_;
  std::vector<std::uint64_t> buf_;
  std::size_t at_ = 0, n_ = 0;
};

class MergedStream : public KeyRuns::Stream {
 public:
  explicit MergedStream(std::vector<std::unique_ptr<KeyRuns::Stream>> parts)
      : parts_(std::move(parts)) {
    // The heap holds at most one key per part, its smallest unread one, so the top is the smallest
    // of all. An empty part never enters.
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      std::uint64_t k;
      if (parts_[i]->next(k)) heap_.push({k, i});
    }
  }
  bool next(std::uint64_t& key) override {
    if (heap_.empty()) return false;
    const Head h = heap_.top();
    heap_.pop();
    key = h.key;
    std::uint64_t k;
    if (parts_[h.part]->next(k)) heap_.push({k, h.part});
    return true;
  }

 private:
  struct Head {
    std::uint64_t key;
    std::size_t part;
    bool operator>(const Head& o) const { return key > o.key; }
  };
  std::vector<std::unique_ptr<KeyRuns::Stream>> parts_;
  std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heap_;
};

}  // namespace

// Equal numbers give equal fingerprints, and all later comparisons use these alone. They feed the
// summary's counts; the tables are written from the numbers themselves.
std::uint64_t fingerprint(std::string_view number) {
  // FNV-1a over the bytes, then a strong final mix (the splitmix64 one).
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : number) h = (h ^ c) * 1099511628211ull;
  h ^= number.size();
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
  return h ^ (h >> 31);
}

KeyRuns::KeyRuns(std::string dir, std::string tag, std::size_t run_keys)
    : dir_(std::move(dir)), tag_(std::move(tag)), run_keys_(run_keys) {}

KeyRuns::~KeyRuns() {
  for (const std::string& r : runs_) remove_file(r);
}

void KeyRuns::add_key(std::uint64_t key) {
  // Spills before adding, so the latest keys stay in memory: with a block of 3, seven keys make
  // two files of three and leave one here.
  if (keys_.size() == run_keys_) spill();
  keys_.push_back(key);
}

void KeyRuns::spill() {
  std::sort(keys_.begin(), keys_.end());
  const std::string path =
      join_path(dir_, ".tavix-prep." + tag_ + "." + std::to_string(runs_.size()));
  // Noted before the file is opened, so the destructor also removes a run whose writing failed
  // halfway.
  runs_.push_back(path);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw PrepError("cannot write " + path + ": " + std::strerror(errno));
  const bool ok = std::fwrite(keys_.data(), sizeof(std::uint64_t), keys_.size(), f) == keys_.size();
  // Saved because fclose may overwrite errno. Closing is tested too, since buffered bytes may
  // reach the disk only then.
  const int err = errno;
  if (std::fclose(f) != 0 || !ok)
    throw PrepError("cannot write " + path + ": " + std::strerror(ok ? errno : err));
  keys_.clear();
}

std::unique_ptr<KeyRuns::Stream> KeyRuns::sorted() {
  std::sort(keys_.begin(), keys_.end());
  if (runs_.empty()) return std::make_unique<MemoryStream>(keys_);
  std::vector<std::unique_ptr<Stream>> parts;
  for (const std::string& r : runs_) parts.push_back(std::make_unique<FileStream>(r));
  parts.push_back(std::make_unique<MemoryStream>(keys_));
  return std::make_unique<MergedStream>(std::move(parts));
}

// Patents 3, 3, 5 with codes 1, 3, 7 give one repeated number (3), one patent without codes (5)
// and two codes of unknown patents (1 and 7).
JoinCounts join_counts(KeyRuns& patents, KeyRuns& codes) {
  JoinCounts out;
  auto p = patents.sorted();
  auto c = codes.sorted();
  std::uint64_t pk = 0, ck = 0;
  bool has_p = p->next(pk), has_c = c->next(ck);
  while (has_p) {
    // One patent number with all its repeats.
    const std::uint64_t key = pk;
    std::uint64_t times = 0;
    while (has_p && pk == key) {
      ++times;
      has_p = p->next(pk);
    }
    if (times > 1) ++out.repeated_numbers;
    while (has_c && ck < key) {
      ++out.codes_of_unknown_patents;
      has_c = c->next(ck);
    }
    if (has_c && ck == key) {
      while (has_c && ck == key) has_c = c->next(ck);
    } else {
      // Adds each repeat, since every one is a patent record of its own, whereas repeated_numbers
      // counts the number once.
      out.patents_without_codes += times;
    }
  }
  // Codes above the last patent number are left over here and belong to no patent.
  while (has_c) {
    ++out.codes_of_unknown_patents;
    has_c = c->next(ck);
  }
  return out;
}

}  // namespace tavix::prep
