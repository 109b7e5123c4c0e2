// What the run keeps of a table file from its close to its next open.
#include "table/kept.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace tavix {
namespace {

// Closed tables wait in one process-wide list until a later open claims them. keep_closed_table()
// first drops the file's older entry, so a device and inode pair appears at most once, then frees
// old records to make room and appends. take_kept_table() moves the match out and removes it.
struct Entry {
  NotedIdentity file;
  std::uint64_t stamp = 0;
  KeptLayout layout;
  LargeArray<unsigned char> records;
};

// The oldest first.
std::vector<Entry>& entries() {
  static std::vector<Entry> list;
  return list;
}

void drop_file(const FileIdentity& f) {
  auto& list = entries();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const Entry& e) {
                              return e.file.file.device == f.device && e.file.file.inode == f.inode;
                            }),
             list.end());
}

}  // namespace

void keep_closed_table(const FileIdentity& opened, const NotedIdentity& closed, std::uint64_t stamp,
                       const KeptLayout& layout, LargeArray<unsigned char> records) {
  assert(records.empty() || records.size() == std::size_t{layout.count} * layout.record_length);
  drop_file(closed.file);
  // Tested after the drop, so a file not proved unchanged also loses its earlier entry.
  if (!closed.proves_unchanged(opened)) return;
  auto& list = entries();
  std::uint64_t held = records.size();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    // An entry that would overflow gives up only its records; its stamp stays. With 600 MiB
    // closing, a 300 MiB entry stays and an older 200 MiB one is emptied.
    if (held + it->records.size() > kKeptBytes) it->records = {};
    held += it->records.size();
  }
  if (records.size() > kKeptBytes) records = {};
  list.push_back(Entry{closed, stamp, layout, std::move(records)});
}

KeptTable take_kept_table(const FileIdentity& now, const KeptLayout& layout) {
  KeptTable taken;
  auto& list = entries();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->file.file.device != now.device || it->file.file.inode != now.inode) continue;
    if (it->file.proves_unchanged(now) && it->layout == layout) {
      taken.stamp = it->stamp;
      taken.records = std::move(it->records);
    }
    // Erased even when the proof or layout fails; the caller then gets stamp 0.
    list.erase(it);
    break;
  }
  return taken;
}

void forget_kept_tables() {
  entries().clear();
}

}  // namespace tavix
