// gendata: the sink that writes the generated tables as table files, through
// the project's own table store.
//
// Tables are written under temporary names beside their final ones and take
// their final names only when every table is complete (commit), so a run that
// fails half-way leaves the data set that was there before as it was.
#pragma once

#include <string>
#include <vector>

#include "sink.h"

namespace gendata {

class DbfSink : public TableSink {
 public:
  // Tables go into `dir` (which must exist).
  explicit DbfSink(std::string dir) : dir_(std::move(dir)) {}
  ~DbfSink() override;

  std::unique_ptr<TableWriter> create(const std::string& name,
                                      const std::vector<FieldSpec>& fields) override;

  // Gives every table written (and closed) its final name. Throws SinkError
  // when a rename fails; the tables not yet renamed are removed.
  void commit();
  // Removes the tables written so far (their temporary files).
  void discard();

  // The temporary name of table `name` in `dir`.
  static std::string temporary_name(const std::string& dir, const std::string& name);

 private:
  std::string path(const std::string& name) const;
  std::string dir_;
  std::vector<std::string> names_;  // tables begun, in order
};

}  // namespace gendata
