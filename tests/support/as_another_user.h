// Test support: the test's files seen as a user their permissions hold for.
// As root, the effective user becomes another one (nobody) until the end of
// the scope; as any other user nothing changes.
#pragma once

#include <unistd.h>

namespace tavix::testing {

class AsAnotherUser {
 public:
  AsAnotherUser() {
    if (geteuid() == 0) switched_ = seteuid(65534) == 0;
  }
  ~AsAnotherUser() {
    if (switched_) (void)seteuid(0);
  }
  AsAnotherUser(const AsAnotherUser&) = delete;
  AsAnotherUser& operator=(const AsAnotherUser&) = delete;

 private:
  bool switched_ = false;
};

}  // namespace tavix::testing
