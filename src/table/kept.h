// What the run keeps of a table file from its close to a later open of the
// same file.
//
// Floor 2 (table store). Class weighting closes intclass.dbf and opens it
// again every window, the diversity its similarity tables. What the run
// works out from a table's records (its orders, indexing.cpp; columns and
// matrices, derived.h) is found by the records' stamp (Table::stamp). A
// table that closes without having changed its file leaves its stamp here,
// and its records too when it held them in memory whole; the next open of
// the same file takes them over, and with the stamp all that was worked out.
//
// The proof, and the invariant: a table opened takes over what a closed one
// left only when the file is provably the same, unchanged: the identity
// noted at the close proves the one at the open unchanged (fileio.h,
// NotedIdentity, with its limits), and it is the identity the closed table
// found when it opened the file. A file that had not settled when it was
// closed is not kept; its next open starts afresh. Debug builds check, at
// every takeover of records (up to 64 MiB), that the file holds them.
//
// What is kept is bounded: the records of at most kKeptBytes in all, the
// oldest let go first. An entry goes when its file is opened again.
#pragma once

#include <cstdint>

#include "core/fileio.h"
#include "table/order_sort.h"

namespace tavix {

// The layout a reopened file must have for its records to be taken over.
struct KeptLayout {
  std::uint32_t header_length = 0;
  std::uint32_t record_length = 0;
  std::uint32_t count = 0;
  bool operator==(const KeptLayout&) const = default;
};

constexpr std::uint64_t kKeptBytes = std::uint64_t{1} << 30;

// A table closes: `opened` is its file's identity when it was opened,
// `closed` the identity noted as it closes. `records` are its records in
// order when it held them whole (else empty).
// Requires: records, when there are any, are layout.count records of
// layout.record_length bytes.
void keep_closed_table(const FileIdentity& opened, const NotedIdentity& closed, std::uint64_t stamp,
                       const KeptLayout& layout, LargeArray<unsigned char> records);

// What a table opened on a file with this identity and layout takes over:
// the stamp (0: nothing) and the records (empty when they were not held).
struct KeptTable {
  std::uint64_t stamp = 0;
  LargeArray<unsigned char> records;
};
// Requires: nothing.
KeptTable take_kept_table(const FileIdentity& now, const KeptLayout& layout);

// Lets everything kept go (a run that starts again in the same process).
// Requires: nothing.
void forget_kept_tables();

}  // namespace tavix
