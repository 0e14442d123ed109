// A disk that cannot keep what was written, for tests: while a FailingSyncs
// lives, every fsync of the test program fails, its shared libraries' calls
// included (the library that holds this puts its own fsync ahead of the C
// library's). Link `testing_sync_fault` to use it.
#pragma once

#include <errno.h>

#include <string>
#include <vector>

namespace testing_support {

class FailingSyncs {
 public:
  explicit FailingSyncs(int error = EIO);
  ~FailingSyncs();
  FailingSyncs(const FailingSyncs&) = delete;
  FailingSyncs& operator=(const FailingSyncs&) = delete;

  // How many syncs failed while this one lived.
  int failed() const;

 private:
  int before_;
};

// The files this process holds open below |folder| (as /proc names them; a
// file deleted while open ends in " (deleted)"), sorted.
std::vector<std::string> OpenFilesBelow(const std::string& folder);

}  // namespace testing_support
