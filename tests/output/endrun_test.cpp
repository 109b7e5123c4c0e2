// The end of the run and the files it could not write in full: reported on
// standard error once the console is handed back, and a run that would
// have ended with 0 ends with 1; a Quit or a cancel keeps its status.
#include "output/endrun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "console/cancel.h"
#include "console/console.h"
#include "console/term_memory.h"
#include "core/failedwrites.h"

namespace tavix {
namespace {

// Writes a mark to standard error when the console is handed back, so that
// the order of the two shows in what standard error received.
class MarkingBackend : public MemoryBackend {
 public:
  MarkingBackend() : MemoryBackend(25, 80) {}
  void hand_back() override {
    MemoryBackend::hand_back();
    write_stderr("<handed back>");
  }
};

struct Ended {
  int status;
  std::string stderr_text;
};

Ended end_with(int status) {
  console_start(std::make_unique<MarkingBackend>());
  ::testing::internal::CaptureStderr();
  const int s = end_of_run(status);
  return {s, ::testing::internal::GetCapturedStderr()};
}

TEST(EndOfRun, FilesNotWrittenInFullAreReportedAfterTheHandBackAndEndWithOne) {
  forget_failed_writes();
  EXPECT_EQ(end_with(0).status, 0);

  const std::string report =
      "\r\nWrite error: vos42005.txt (DOS Error 112)\r\nCreate error: ipc3.cls (DOS Error 80)\r\n";
  for (int status : {0, 1, kCancelStatus}) {
    SCOPED_TRACE(status);
    note_failed_write("vos42005.txt", ENOSPC);
    note_failed_create("ipc3.cls", EEXIST);
    note_failed_write("vos42005.txt", EIO);  // the first error stands
    const Ended e = end_with(status);
    EXPECT_EQ(e.status, status == 0 ? 1 : status);
    EXPECT_EQ(e.stderr_text, "<handed back>" + report);
    EXPECT_TRUE(failed_writes().empty());  // reported once
  }
}

}  // namespace
}  // namespace tavix
