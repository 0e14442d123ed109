#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "download_file_v8_handle.h"
#include "temp_folder.h"

namespace fetchnode {
namespace {


std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DownloadFileV8Handle, OpenExistingFailsWhenMissingThenCreateSucceeds) {
  cirrola_testing::TempFolder dir("fetchnode-core-");
  DownloadFileV8Handle h(dir.path() + "/a.czdl");
  std::string error;
  EXPECT_FALSE(h.openFile(kxDownloadFileHandle::mode_not_exist_failed, error));
  EXPECT_TRUE(h.openFile(kxDownloadFileHandle::mode_not_exist_create, error));
  EXPECT_EQ(h.size(), 0u);
  EXPECT_TRUE(h.closeFile());
}

TEST(DownloadFileV8Handle, CreateEmptiesAnExistingFile) {
  cirrola_testing::TempFolder dir("fetchnode-core-");
  const std::string path = dir.path() + "/b.czdl";
  std::ofstream(path) << std::string(100, 'x');
  DownloadFileV8Handle h(path);
  std::string error;
  ASSERT_TRUE(h.openFile(kxDownloadFileHandle::mode_not_exist_create, error));
  EXPECT_EQ(h.size(), 0u);
}

TEST(DownloadFileV8Handle, WritesAtOffsetsAndReadsBack) {
  cirrola_testing::TempFolder dir("fetchnode-core-");
  const std::string path = dir.path() + "/c.czdl";
  DownloadFileV8Handle h(path);
  std::string error;
  ASSERT_TRUE(h.openFile(kxDownloadFileHandle::mode_not_exist_create, error));
  ASSERT_TRUE(h.write(1000, "hello", 5, error));
  EXPECT_EQ(h.size(), 1005u);
  // Handed to the system: another reader sees the bytes before close.
  EXPECT_EQ(Read(path).substr(1000), "hello");
  char buf[10] = {};
  EXPECT_TRUE(h.read(1004, buf, 10));  // past the end: one byte, still true
  EXPECT_EQ(buf[0], 'o');
  // ... and a write after it still lands.
  ASSERT_TRUE(h.write(1005, "!", 1, error));
  EXPECT_EQ(h.size(), 1006u);
  EXPECT_TRUE(h.closeFile());
  // Reopened as existing, the content stays.
  ASSERT_TRUE(h.openFile(kxDownloadFileHandle::mode_not_exist_failed, error));
  EXPECT_EQ(h.size(), 1006u);
  ASSERT_TRUE(h.write(0, "ab", 2, error));
  h.closeFile();
  EXPECT_EQ(Read(path).substr(0, 2), "ab");
}

// A device with no space (every write fails with ENOSPC): the write that
// fails the stream and every one after it say so, with the system error
// set, so that whichever of them ends the task, it ends with the disk's own
// error (not a bare "write failed" with no error).
TEST(DownloadFileV8Handle, EveryWriteAfterAFullDiskSaysNoSpace) {
  DownloadFileV8Handle h("/dev/full");
  std::string error;
  ASSERT_TRUE(h.openFile(kxDownloadFileHandle::mode_not_exist_failed, error));
  const std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    error.clear();
    errno = 0;
    EXPECT_FALSE(h.write(static_cast<uint64_t>(i) * chunk.size(), chunk.data(), chunk.size(), error));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(error, std::strerror(ENOSPC));
  }
  // Opened again, the handle starts afresh.
  ASSERT_TRUE(h.openFile(kxDownloadFileHandle::mode_not_exist_failed, error));
  errno = 0;
  EXPECT_FALSE(h.write(0, chunk.data(), chunk.size(), error));
  EXPECT_EQ(errno, ENOSPC);
}

TEST(DownloadFileV8Handle, SizeOfANeverOpenedHandleHasAllBitsSet) {
  DownloadFileV8Handle h("/nonexistent/x");
  EXPECT_EQ(h.size(), ~uint64_t{0});
  std::string error;
  EXPECT_FALSE(h.openFile(kxDownloadFileHandle::mode_not_exist_create, error));
}

}  // namespace
}  // namespace fetchnode
