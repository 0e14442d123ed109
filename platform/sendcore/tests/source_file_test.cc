/*
 * Drives SourceFile against files held in memory. A test fills the fields of a Host, and
 * createFile copies them into a new MemoryFile, so they must be set before the SourceFile asks for
 * its file. The file goes back through releaseFile, which deletes it, and a counter in the Host
 * tells how many are alive. Digests are compared with those of FileDigests fed the same bytes
 * directly.
 */
#include "source_file.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>
#include <memory>

#include "digests.h"
#include "quiet_delegate.h"

namespace sendcore {
namespace {

// A source in memory that hands out at most |max_read| bytes per read, the
// way a host's file may.
class MemoryFile : public kxRESTfulFile {
 public:
  // The counter belongs to the Host that makes the file, so the Host must outlive it.
  MemoryFile(std::string data, uint32_t max_read, int* live) : data_(std::move(data)), max_read_(max_read), live_(live) {
    ++*live_;
  }
  ~MemoryFile() override { --*live_; }
  int32_t open() override { return open_result; }
  bool close() override {
    ++closes;
    return true;
  }
  int32_t read(void* buffer, uint32_t& count, int64_t offset) override {
    if (fail_reads) return 5;
    // The end of the data is a success with a count of 0, not an error; returning here also keeps
    // the subtraction below from wrapping.
    if (offset >= static_cast<int64_t>(data_.size())) {
      count = 0;
      return 0;
    }
    // With 10004 bytes and a limit of 333, a request for 5000 at offset 6000 yields 333, and one
    // at offset 9996 only the last 8.
    count = std::min<uint32_t>({count, max_read_, static_cast<uint32_t>(data_.size() - offset)});
    std::memcpy(buffer, data_.data() + offset, count);
    return 0;
  }
  uint64_t size() override { return data_.size(); }

  int32_t open_result = 0;
  bool fail_reads = false;
  int closes = 0;

 private:
  std::string data_;
  uint32_t max_read_;
  int* live_;
};

class Host : public QuietDelegate {
 public:
  kxRESTfulFile* createFile(const std::string& description) override {
    descriptions.push_back(description);
    file = new MemoryFile(data, max_read, &live);
    file->open_result = open_result;
    file->fail_reads = fail_reads;
    return file;
  }
  bool releaseFile(kxRESTfulFile* f) override {
    delete f;
    return false;
  }

  std::string data;
  uint32_t max_read = 1 << 30;
  int32_t open_result = 0;
  bool fail_reads = false;
  int live = 0;
  MemoryFile* file = nullptr;
  std::vector<std::string> descriptions;
};

// The path holds quotes and UTF-8 bytes that must survive JSON escaping, so the text is parsed
// back rather than compared as written.
TEST(SourceFileTest, DescriptionCarriesThePathAsFileId) {
  Json::Value parsed;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  std::string text = SourceFile::Describe("/tmp/a \"quoted\" \xe6\x96\x87.bin");
  ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &parsed, &errors));
  EXPECT_EQ(parsed["fileID"].asString(), "/tmp/a \"quoted\" \xe6\x96\x87.bin");
}

TEST(SourceFileTest, ReadsFullyAcrossShortReadsAndReleasesTheFile) {
  auto host = std::make_shared<Host>();
  host->data = std::string(10000, 'x') + "tail";
  host->max_read = 333;
  {
    SourceFile source(host, "/p");
    ASSERT_EQ(source.Open(), 0);
    EXPECT_EQ(source.Size(), 10004u);
    std::string buffer(5000, '\0');
    uint32_t count = 5000;
    ASSERT_EQ(source.ReadFully(&buffer[0], count, 6000), 0);
    // Only 10004 - 6000 = 4004 bytes remain, so count shrinks from 5000; file offset 10000, where
    // the tail starts, lands at 4000 in the buffer.
    EXPECT_EQ(count, 4004u);
    EXPECT_EQ(buffer.substr(4000, 4), "tail");
    EXPECT_EQ(host->live, 1);
  }
  EXPECT_EQ(host->live, 0);
}

TEST(SourceFileTest, DigestsMatchTheWholeSourceAndStopWhenAsked) {
  auto host = std::make_shared<Host>();
  host->data = std::string(3 << 20, 'a');
  host->max_read = 100000;
  SourceFile source(host, "/p");
  ASSERT_EQ(source.Open(), 0);
  std::vector<std::string> digests;
  std::vector<int64_t> seen;
  std::atomic<bool> stop{false};
  int32_t error = 0;
  ASSERT_EQ(source.Digest(source.Size(), stop, [&](int64_t d) { seen.push_back(d); }, &digests, &error),
            SourceFile::DigestResult::kDone);
  FileDigests direct;
  direct.Update(host->data.data(), host->data.size());
  EXPECT_EQ(digests, direct.Finish());
  // Progress is the running total at each full MiB, although single reads of at most 100000 bytes
  // do not end on those borders.
  EXPECT_EQ(seen, (std::vector<int64_t>{1 << 20, 2 << 20, 3 << 20}));

  stop = true;
  // The flag is already set before the call, and the progress callback may be null.
  EXPECT_EQ(source.Digest(source.Size(), stop, nullptr, &digests, &error), SourceFile::DigestResult::kStopped);
}

TEST(SourceFileTest, FailuresComeBackAsCodes) {
  auto host = std::make_shared<Host>();
  host->data = "abc";
  host->open_result = 2;
  SourceFile unopenable(host, "/missing");
  EXPECT_EQ(unopenable.Open(), 2);

  host->open_result = 0;
  host->fail_reads = true;
  SourceFile unreadable(host, "/p");
  ASSERT_EQ(unreadable.Open(), 0);
  std::vector<std::string> digests;
  std::atomic<bool> stop{false};
  int32_t error = 0;
  EXPECT_EQ(unreadable.Digest(3, stop, nullptr, &digests, &error), SourceFile::DigestResult::kReadFailed);
  EXPECT_EQ(error, 5);

  // A source shorter than announced is a read failure without an error number.
  host->fail_reads = false;
  SourceFile shorter(host, "/p");
  ASSERT_EQ(shorter.Open(), 0);
  EXPECT_EQ(shorter.Digest(10, stop, nullptr, &digests, &error), SourceFile::DigestResult::kReadFailed);
  // The variable still held 5 from the failed read above, so 0 shows that Digest writes it on this
  // path too.
  EXPECT_EQ(error, 0);
}

TEST(SourceFileTest, NoDelegateGivesNoFile) {
  SourceFile source(nullptr, "/p");
  EXPECT_EQ(source.Open(), -1);
  EXPECT_EQ(source.Size(), 0u);
}

}  // namespace
}  // namespace sendcore
