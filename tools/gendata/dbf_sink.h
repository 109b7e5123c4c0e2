// gendata: the sink that writes the generated tables as table files, through
// the project's own table store.
#pragma once

#include <string>
#include <vector>

#include "sink.h"

namespace gendata {

class DbfSink : public TableSink {
 public:
  // Tables go into `dir` (which must exist).
  explicit DbfSink(std::string dir) : dir_(std::move(dir)) {}

  std::unique_ptr<TableWriter> create(const std::string& name,
                                      const std::vector<FieldSpec>& fields) override;

  // The files created so far, in order (to remove them when a run fails).
  const std::vector<std::string>& created() const { return created_; }

 private:
  std::string dir_;
  std::vector<std::string> created_;
};

}  // namespace gendata
