/*
 * Runs RESTfulFilekxImpl against real files in a temporary folder: reads at offsets and past the
 * end, reopening, reads from several threads, and the error numbers of open() and read(). The
 * fixture writes one known file for each test, and the tests compare what they read with its copy
 * in data_.
 */
#include "restful_file_impl.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"

namespace liftnode {
namespace {

class RESTfulFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = cirrola_testing::MakeTempFolder("liftnode_file");
    // A space and a non-ASCII character check that the path gets through the JSON unchanged.
    path_ = dir_ + "/source \xe6\x96\x87.bin";
    // The pattern repeats after 256 bytes, so a read from a slightly wrong offset shows up as
    // different bytes.
    for (int i = 0; i < 100000; ++i) data_.push_back(static_cast<char>(i * 7));
    std::ofstream(path_, std::ios::binary).write(data_.data(), data_.size());
  }
  void TearDown() override {
    // The file goes first, because rmdir removes only an empty folder.
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  // Nothing is escaped, so the path must not hold a quote or a backslash.
  static std::string Describe(const std::string& path) { return "{\"fileID\":\"" + path + "\"}"; }

  std::string dir_, path_, data_;
};

TEST_F(RESTfulFileTest, OpensReadsAtOffsetsAndReportsSize) {
  RESTfulFilekxImpl file(Describe(path_));
  ASSERT_EQ(file.open(), 0);
  EXPECT_EQ(file.open(), 0);  // already open
  EXPECT_EQ(file.size(), data_.size());
  std::string buffer(1000, '\0');
  uint32_t count = 1000;
  ASSERT_EQ(file.read(&buffer[0], count, 5000), 0);
  EXPECT_EQ(count, 1000u);
  EXPECT_EQ(buffer, data_.substr(5000, 1000));

  count = 1000;
  // Asks for 1000 bytes where 10 are left: success, with count lowered to 10.
  ASSERT_EQ(file.read(&buffer[0], count, data_.size() - 10), 0);
  EXPECT_EQ(count, 10u);
  count = 1000;
  // Reading exactly at the end is a success with no bytes, not an error.
  ASSERT_EQ(file.read(&buffer[0], count, data_.size()), 0);
  EXPECT_EQ(count, 0u);

  EXPECT_TRUE(file.close());
  EXPECT_TRUE(file.close());
  EXPECT_EQ(file.size(), 0u);
  ASSERT_EQ(file.open(), 0);  // may be opened again
}

TEST_F(RESTfulFileTest, ConcurrentReadsDoNotDisturbEachOther) {
  RESTfulFilekxImpl file(Describe(path_));
  ASSERT_EQ(file.open(), 0);
  std::vector<std::thread> readers;
  // One slot for each thread, so the counts need no lock; they are read after the joins.
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      std::string buffer(997, '\0');
      for (int64_t at = t * 13; at < static_cast<int64_t>(data_.size()); at += 997 * 4) {
        uint32_t count = 997;
        // read() sets count before the comparison uses it, so the short block at the end is
        // compared at its real length.
        if (file.read(&buffer[0], count, at) != 0 || buffer.compare(0, count, data_, at, count) != 0) ++bad[t];
      }
    });
  }
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad, std::vector<int>(4, 0));
}

TEST_F(RESTfulFileTest, FailuresGiveTheSystemsErrors) {
  struct Case {
    std::string description;
    int32_t expected;
  } cases[] = {
      {Describe(dir_ + "/missing.bin"), ENOENT},
      {"{}", ENOENT},                    // no fileID: the empty path
      {"{\"fileID\": 12}", ENOENT},      // not a string: the empty path
      {Describe(dir_), EISDIR},          // a folder is no source
      {"not json", EINVAL},
      // A NUL in the path: no file has that name, least of all the one named
      // by the text before it.
      {"{\"fileID\":\"" + path_ + "\\u0000.jpg\"}", EINVAL},
      {"{\"fileID\":\"\\u0000\"}", EINVAL},
  };
  for (const Case& c : cases) {
    RESTfulFilekxImpl file(c.description);
    EXPECT_EQ(file.open(), c.expected) << c.description;
    // A failed open leaves the object closed, and a closed file reports size 0.
    EXPECT_EQ(file.size(), 0u);
  }
}

TEST_F(RESTfulFileTest, ReadingAClosedFileFailsInTheResultForm) {
  RESTfulFilekxImpl file(Describe(path_));
  char buffer[8];
  uint32_t count = 8;
  // The descriptor is still -1 here, so the system itself answers EBADF.
  EXPECT_EQ(file.read(buffer, count, 0), RESTfulFilekxImpl::ResultFromError(EBADF));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(static_cast<uint32_t>(RESTfulFilekxImpl::ResultFromError(EBADF)), 0x80070009u);
}

}  // namespace
}  // namespace liftnode
