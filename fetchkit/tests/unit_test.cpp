// Parts of the engine on their own: error texts, task ids, URL helpers, the
// offset table, the pool's slot table, work lanes, header parsing, slices.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "DownloadFileHandle.h"
#include "DownloadOffsetTable.h"
#include "FileSystemLock.h"
#include "cwire/Headers.h"
#include "kxDownloadSlice.h"
#include "kxDownloadToolKit.h"
#include "kxErrorText.h"
#include "kxFetchKitPrv.h"
#include "kxSlotTable.h"
#include "kxTaskId.h"
#include "kxWorkLane.h"
#include "temp_folder.h"

namespace {

// Checks the engine's parts directly, without a server. The offset table tests write 12-byte
// records to disk, let parseOffsetTable read them, take ranges with applyNewOffset and mark them
// done with updateConfig, in that order. The slot table, work lane and file system lock tests
// watch which slices are placed, in what order jobs run and who has to wait. A missing file has
// size -1 here, which tells it from an empty one.
int64_t fileSizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// An empty file counts as existing; a link whose target is gone does not, since stat follows
// links.
bool existsPath(const std::string& path) { return fileSizeOf(path) >= 0; }

// Gives a test its own folder. Declared before the objects that use it, it is destroyed after
// them.
struct TempDir {
  TempDir() {
    path = cirrola_testing::MakeTempFolder("fetchkit-unit-");
  }
  ~TempDir() {
    std::error_code ec;
    // The form with an error code does not throw on a file system error, which a destructor must
    // not let out.
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

struct TextCase {
  int code;
  bool english;
  const char* text;
};

// The two languages are not translations of each other: 200404 says in Chinese that the server
// cannot be reached, and in English Not Found. A change in one table therefore has no automatic
// counterpart in the other.
TEST(ErrorText, TablesAndFallback) {
  const TextCase cases[] = {
      {0, false, ""},
      {100006, false, "无法解析域名"},
      {100006, true, "Couldn't resolve host"},
      {200404, false, "无法连接服务器"},
      {200404, true, "Not Found"},
      {100028, true, "Operation timeout"},
      {200500, false, "服务器内部错误"},
      {10008, true, "channel data error"},
      {100052, false, "服务繁忙"},
      {100052, true, "server is busy"},
  };
  for (const auto& c : cases) EXPECT_EQ(fetchkit::errorText(c.code, c.english), c.text) << c.code;
}

TEST(ErrorText, SystemErrors) {
  EXPECT_EQ(fetchkit::systemErrorTextZh(22), "打开过多文件");
  EXPECT_EQ(fetchkit::systemErrorTextZh(23), "打开过多文件");
  // 5 gets the general text, system error, while 28 has one of its own about the full disk.
  EXPECT_EQ(fetchkit::systemErrorTextZh(5), "系统错误");
  EXPECT_EQ(fetchkit::systemErrorTextZh(28), "磁盘空间不足");
}

TEST(TaskId, WrittenAsJson11Does) {
  // The text is compared to the last space, because the id is a string and a different spacing
  // would make a different id for the same task.
  EXPECT_EQ(fetchkit::makeTaskId("K", 7), "{\"key\": \"K\", \"taskSeq\": 7}");
  // Newline and tab have short escapes; the control character 1 takes the four-digit form.
  EXPECT_EQ(fetchkit::json11Quote("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u0001\"");
  // The three bytes are U+2028 in UTF-8, which is escaped, while the Chinese text below passes
  // through unchanged.
  EXPECT_EQ(fetchkit::json11Quote("x\xe2\x80\xa8y"), "\"x\\u2028y\"");
  EXPECT_EQ(fetchkit::json11Quote("中文"), "\"中文\"");
}

TEST(TaskId, ReadBackAndGarbage) {
  std::string key;
  int seq = -1;
  fetchkit::readTaskId(fetchkit::makeTaskId("file \"1\"", 42), key, seq);
  EXPECT_EQ(key, "file \"1\"");
  EXPECT_EQ(seq, 42);
  // The last is nested past the JSON reader's limit, where it throws.
  const std::string deep = std::string(2000, '[') + std::string(2000, ']');
  for (const std::string& bad : {std::string(""), std::string("nonsense"), std::string("[1,2]"),
                                 std::string("{\"key\": 5}"), deep}) {
    // On the first round key and seq still hold the values of the good id, so the empty key and 0
    // show that failure clears the outputs instead of leaving them alone.
    fetchkit::readTaskId(bad, key, seq);
    EXPECT_EQ(key, "") << bad;
    EXPECT_EQ(seq, 0) << bad;
  }
  // A number that int cannot hold is no sequence number: 0, the key kept.
  for (const char* big : {"{\"key\": \"k\", \"taskSeq\": 1e300}", "{\"key\": \"k\", \"taskSeq\": -1e300}",
                          "{\"key\": \"k\", \"taskSeq\": 4294967296}"}) {
    // Reset each round, so that 0 is a value this call wrote and not one left by the round before.
    seq = -1;
    fetchkit::readTaskId(big, key, seq);
    EXPECT_EQ(key, "k") << big;
    EXPECT_EQ(seq, 0) << big;
  }
  // The lowest int is still in range and must come back unchanged.
  fetchkit::readTaskId("{\"key\": \"k\", \"taskSeq\": -2147483648}", key, seq);
  EXPECT_EQ(seq, INT_MIN);
}

TEST(UrlHelpers, HostFromUrl) {
  EXPECT_EQ(getHostFromUrl("http://a.example:8080/x?y=1"), "a.example");
  EXPECT_EQ(getHostFromUrl("https://b.example/path"), "b.example");
  // A host is recognised only when something follows it: with no slash or port behind the name the
  // result is empty, just as for a text without a scheme.
  EXPECT_EQ(getHostFromUrl("https://b.example"), "");
  EXPECT_EQ(getHostFromUrl("b.example/path"), "");
  // A ':' after the host's end (path, query) is no port.
  EXPECT_EQ(getHostFromUrl("https://b.example/dl?t=12:30"), "b.example");
  EXPECT_EQ(getHostFromUrl("http://b.example/a:b/c"), "b.example");
  // Nor is a URL carried in the query the host's.
  EXPECT_EQ(getHostFromUrl("http://b.example/r?next=https://c.example/"), "b.example");
}

// The port, path and query stay as they were, and only the first host is exchanged. Where
// getHostFromUrl finds no host, the URL comes back unchanged.
TEST(UrlHelpers, ReplaceHost) {
  EXPECT_EQ(replaceUrlHost("https://b.example/path/f", "1.2.3.4"), "https://1.2.3.4/path/f");
  EXPECT_EQ(replaceUrlHost("http://a.example:8080/x", "1.2.3.4"), "http://1.2.3.4:8080/x");
  EXPECT_EQ(replaceUrlHost("ftp-less", "1.2.3.4"), "ftp-less");
  EXPECT_EQ(replaceUrlHost("https://b.example", "1.2.3.4"), "https://b.example");
  EXPECT_EQ(replaceUrlHost("https://b.example/dl?t=12:30", "1.2.3.4"), "https://1.2.3.4/dl?t=12:30");
  EXPECT_EQ(replaceUrlHost("http://b.example/r?u=https://c.example/", "1.2.3.4"), "http://1.2.3.4/r?u=https://c.example/");
}

// The question mark stays, so a log line still shows that there was a query, but not what it
// carried.
TEST(UrlHelpers, LogUrlDropsQuery) {
  EXPECT_EQ(fetchkit::logUrl("https://h/p?token=secret"), "https://h/p?...");
  EXPECT_EQ(fetchkit::logUrl("https://h/p"), "https://h/p");
}

TEST(UrlHelpers, UnresolvableHostGivesEmptyText) {
  // The top-level name invalid is reserved and resolves nowhere, so this holds on a machine with a
  // network as well.
  EXPECT_EQ(kxDownloadToolKit::getIPbyHost("no-such-host.invalid"), "");
  EXPECT_EQ(kxDownloadToolKit::getIPbyHost("127.0.0.1"), "127.0.0.1");
}

// The slice size of 512 KiB. Record i of a table stands for the range that starts at i * S.
constexpr int64_t S = 524288;

// applyNewOffset returns 0 even when no range is left. got tells the two apart, and the record
// says nothing when it is false.
OffsetRecord take(DownloadOffsetTable& t, bool& got) {
  OffsetRecord r;
  std::string err;
  EXPECT_EQ(t.applyNewOffset(r, err, got), 0);
  return r;
}

TEST(OffsetTable, FreshTaskTakesRangesInOrder) {
  TempDir td;
  const std::string& dir = td.path;
  DownloadOffsetTable t(dir, "f", 1300000, S);
  std::string err;
  ASSERT_EQ(t.parseOffsetTable(err), 0);
  EXPECT_EQ(fileSizeOf(t.path()), 12);  // one zero record
  bool got = false;
  auto a = take(t, got);
  EXPECT_TRUE(got);
  EXPECT_EQ(a.offset, 0);
  EXPECT_EQ(a.size, S);
  auto b = take(t, got);
  EXPECT_EQ(b.offset, S);
  auto c = take(t, got);
  EXPECT_EQ(c.offset, 2 * S);
  // 1300000 - 2 * 524288 = 251424, the short last range.
  EXPECT_EQ(c.size, 1300000 - 2 * S);
  take(t, got);
  EXPECT_FALSE(got);
  // Taking the ranges is not enough; each must also be reported done through updateConfig.
  EXPECT_FALSE(t.isFinishDownload());
  for (int64_t o : {int64_t{0}, S, 2 * S}) EXPECT_EQ(t.updateConfig(o, err), 0);
  EXPECT_TRUE(t.isFinishDownload());
  // Three full ranges would be 1572864 bytes, so the last one has to be counted at its real
  // length.
  EXPECT_EQ(t.doneBytes(), 1300000);  // never more than the file
}

// Writes each record at the place its offset gives: 8 bytes of offset and 4 of status, both low
// byte first. Status 2 is done and 0 is taken. Offset 2 * S lands at byte 24. An index left out
// but followed by a later one reads as twelve zero bytes.
void writeRecords(const std::string& path, const std::vector<std::pair<int64_t, int32_t>>& recs, int64_t slice) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  for (auto [offset, status] : recs) {
    unsigned char r[12];
    for (int i = 0; i < 8; ++i) r[i] = static_cast<unsigned char>(static_cast<uint64_t>(offset) >> (8 * i));
    for (int i = 0; i < 4; ++i) r[8 + i] = static_cast<unsigned char>(static_cast<uint32_t>(status) >> (8 * i));
    f.seekp((offset / slice) * 12);
    f.write(reinterpret_cast<char*>(r), 12);
  }
}

// Record 0 is byte for byte the zero record that a fresh table begins with. The done records
// behind it must count all the same.
TEST(OffsetTable, CrashWhileFirstRangeTakenGivesItFirst) {
  TempDir td;
  const std::string& dir = td.path;
  const auto path = DownloadOffsetTable::tablePath(dir, "f", S);
  writeRecords(path, {{0, 0}, {S, 2}, {2 * S, 2}}, S);
  DownloadOffsetTable t(dir, "f", 4 * S, S);
  std::string err;
  ASSERT_EQ(t.parseOffsetTable(err), 0);
  EXPECT_EQ(t.doneBytes(), 2 * S);
  bool got;
  // Ranges past the last done record are handed out before the gaps below it, so 3 * S comes first
  // and the taken but unfinished range 0 second.
  EXPECT_EQ(take(t, got).offset, 3 * S);
  EXPECT_EQ(take(t, got).offset, 0);
}

TEST(OffsetTable, HoleIsFound) {
  TempDir td;
  const std::string& dir = td.path;
  // Index 1 is skipped, so its place holds zeros. All three ranges of the file have a place in the
  // table, and the gap is the one left to take.
  writeRecords(DownloadOffsetTable::tablePath(dir, "f", S), {{0, 2}, {2 * S, 2}}, S);
  DownloadOffsetTable t(dir, "f", 2 * S + 100, S);
  std::string err;
  ASSERT_EQ(t.parseOffsetTable(err), 0);
  bool got;
  auto r = take(t, got);
  EXPECT_TRUE(got);
  EXPECT_EQ(r.offset, S);
  EXPECT_FALSE(t.isFinishDownload());
}

// The done ranges a data file keeps when its task ends unfinished: runs of
// adjacent ranges, the last one ending with the file, ranges taken but not
// done left out.
TEST(OffsetTable, DoneRangesAreRunsEndingWithTheFile) {
  struct Case {
    const char* name;
    std::vector<int64_t> doneOnDisk;  // range indexes
    // Follows the order in which the table gives ranges out. With only range 1 done on disk, range
    // 2 lies past it and comes first, then the gap at 0.
    std::vector<int64_t> doneNow;     // taken (in this order) and then done by this table
    int64_t fileSize;
    std::vector<std::pair<int64_t, int64_t>> runs;
  };
  // In the first case ranges 3 and 5 are missing, which splits the rest into three runs, and range
  // 6 has just 100 bytes. The last case has a run from 62 to 65, over the border between two
  // groups of 64.
  const Case cases[] = {
      {"runs and the short last", {0, 1, 2, 4, 6}, {}, 6 * S + 100, {{0, 3 * S}, {4 * S, S}, {6 * S, 100}}},
      {"one run to the end", {0, 1, 2}, {}, 3 * S, {{0, 3 * S}}},
      {"none", {}, {}, 3 * S, {}},
      {"read and done now join", {1}, {2, 0}, 3 * S, {{0, 3 * S}}},
      {"across a word of 64 ranges", {62, 63, 64, 65}, {}, 100 * S, {{62 * S, 4 * S}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir td;
    std::vector<std::pair<int64_t, int32_t>> recs;
    for (int64_t i : c.doneOnDisk) recs.emplace_back(i * S, 2);
    // With no records this leaves an empty table file, which must parse as a task with nothing
    // done.
    writeRecords(DownloadOffsetTable::tablePath(td.path, "f", S), recs, S);
    DownloadOffsetTable t(td.path, "f", c.fileSize, S);
    std::string err;
    ASSERT_EQ(t.parseOffsetTable(err), 0);
    for (int64_t want : c.doneNow) {
      bool got = false;
      OffsetRecord r = take(t, got);
      ASSERT_TRUE(got);
      ASSERT_EQ(r.offset, want * S);
      ASSERT_EQ(t.updateConfig(r.offset, err), 0);
    }
    EXPECT_EQ(t.doneRanges(), c.runs);
    int64_t sum = 0;
    for (const auto& run : c.runs) sum += run.second;
    // The runs must cover exactly the bytes counted as done, the short last range included.
    EXPECT_EQ(t.doneBytes(), sum);
  }
}

TEST(OffsetTable, IgnoresTakenRecordsCutTailAndMisplacedRecords) {
  TempDir td;
  const std::string& dir = td.path;
  const auto path = DownloadOffsetTable::tablePath(dir, "f", S);
  // Record 1 is taken only; record 2 claims another range than its own place.
  writeRecords(path, {{0, 2}, {S, 0}, {5 * S, 2}}, S);
  {
    // Opened without trunc, which would wipe the records just written. The record for 5 * S is
    // copied from place 5 to place 2, and three stray bytes follow it.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> misplaced(12);
    f.seekg(5 * 12);
    f.read(misplaced.data(), 12);
    f.seekp(2 * 12);
    f.write(misplaced.data(), 12);
    f.write("\x01\x02\x03", 3);
  }
  // 39 bytes remain: three whole records and a piece of a fourth. The record at place 5 is cut
  // off.
  std::filesystem::resize_file(path, 3 * 12 + 3);
  DownloadOffsetTable t(dir, "f", 4 * S, S);
  std::string err;
  ASSERT_EQ(t.parseOffsetTable(err), 0);
  // Only record 0 counts. The taken one, the misplaced one and the cut piece add nothing, and the
  // task still starts.
  EXPECT_EQ(t.doneBytes(), S);
  bool got;
  EXPECT_EQ(take(t, got).offset, S);
  EXPECT_EQ(take(t, got).offset, 2 * S);
}

// A table longer than the task's ranges need is damaged, whatever its
// length (here sparse, read whole it would take its length in memory): it is
// emptied unread and the task starts afresh, its done records not trusted.
TEST(OffsetTable, TableLongerThanTheRangesIsEmptiedUnread) {
  struct Case {
    int64_t fileSize;
    int64_t length;
  };
  // Three ranges need 36 bytes, so 37 is too long. One byte more of file needs a fourth record, 48
  // bytes, so 49 is too long. Unknown size has a single record, so 13 is too long.
  const Case cases[] = {
      {3 * S, 3 * 12 + 1}, {3 * S + 1, 4 * 12 + 1}, {0, 13}, {3 * S, int64_t{2} << 30}, {3 * S, int64_t{100} << 30}};
  for (const Case& c : cases) {
    TempDir td;
    const auto path = DownloadOffsetTable::tablePath(td.path, "f", S);
    writeRecords(path, {{0, 2}, {S, 2}}, S);
    // Growing a file this way fills it with zeros, which take no disk space where the file system
    // keeps sparse files.
    std::filesystem::resize_file(path, static_cast<uintmax_t>(c.length));
    DownloadOffsetTable t(td.path, "f", c.fileSize, S);
    std::string err;
    ASSERT_EQ(t.parseOffsetTable(err), 0) << c.length;
    EXPECT_EQ(t.doneBytes(), 0) << c.length;
    // The emptied table has been given the one zero record of a fresh task.
    EXPECT_EQ(std::filesystem::file_size(path), 12u) << c.length;
    bool got;
    EXPECT_EQ(take(t, got).offset, 0) << c.length;
    EXPECT_TRUE(got);
  }
  // The longest valid tables are read as they are.
  for (const int64_t fileSize : {3 * S, 3 * S - 1}) {
    TempDir td;
    const auto path = DownloadOffsetTable::tablePath(td.path, "f", S);
    writeRecords(path, {{0, 2}, {S, 2}, {2 * S, 0}}, S);
    DownloadOffsetTable t(td.path, "f", fileSize, S);
    std::string err;
    ASSERT_EQ(t.parseOffsetTable(err), 0);
    EXPECT_EQ(t.doneBytes(), 2 * S);
  }
}

// A record in its own place whose status is neither taken nor done (a
// damaged table) is a range still to fetch: kept, it would be neither taken
// again nor done, and the task would never finish.
TEST(OffsetTable, UnknownStatusesAreFetchedAgainAndTheTaskFinishes) {
  TempDir td;
  const std::string& dir = td.path;
  writeRecords(DownloadOffsetTable::tablePath(dir, "f", S), {{0, 1}, {S, 2}, {2 * S, 7}, {3 * S, -1}}, S);
  DownloadOffsetTable t(dir, "f", 4 * S, S);
  std::string err;
  ASSERT_EQ(t.parseOffsetTable(err), 0);
  EXPECT_EQ(t.doneBytes(), S);
  std::vector<int64_t> taken;
  // got serves as the loop's condition, so the call that finds no range left ends it without
  // adding a record.
  for (bool got = true; got;) {
    OffsetRecord r = take(t, got);
    if (got) taken.push_back(r.offset);
  }
  // Sorted because the order is not under test here: the ranges past the done one come before
  // range 0.
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, (std::vector<int64_t>{0, 2 * S, 3 * S}));
  for (int64_t o : taken) EXPECT_EQ(t.updateConfig(o, err), 0);
  EXPECT_TRUE(t.isFinishDownload());
  EXPECT_EQ(t.doneBytes(), 4 * S);
}

// Every record on disk is done, but the two of them end at 2 * S. Finished means that the done
// ranges reach the end of the file, not just that no record is open.
TEST(OffsetTable, NotFinishedWhileLastRecordShortOfTheEnd) {
  TempDir td;
  const std::string& dir = td.path;
  writeRecords(DownloadOffsetTable::tablePath(dir, "f", S), {{0, 2}, {S, 2}}, S);
  DownloadOffsetTable t(dir, "f", 3 * S, S);
  std::string err;
  ASSERT_EQ(t.parseOffsetTable(err), 0);
  EXPECT_FALSE(t.isFinishDownload());
  EXPECT_FALSE(t.isCompleteOnDisk());
}

TEST(OffsetTable, UnknownSizeIsOneRangeAndNeverWritten) {
  TempDir td;
  const std::string& dir = td.path;
  DownloadOffsetTable t(dir, "f", 0, S);
  std::string err;
  ASSERT_EQ(t.parseOffsetTable(err), 0);
  bool got;
  auto r = take(t, got);
  EXPECT_TRUE(got);
  EXPECT_EQ(r.offset, 0);
  // Size 0 stands for everything up to the end, whatever that turns out to be. It is handed out
  // once.
  EXPECT_EQ(r.size, 0);
  take(t, got);
  EXPECT_FALSE(got);
  EXPECT_EQ(t.updateConfig(0, err), 0);
  // The done mark lives in memory only. The file keeps its single zero record, so a later start
  // does not take the unknown size for complete and fetches again.
  EXPECT_TRUE(t.isFinishDownload());
  EXPECT_FALSE(t.isCompleteOnDisk());
  EXPECT_EQ(fileSizeOf(t.path()), 12);
}

// The digit depends on the slice size. A record's place means index times slice size, so a table
// made with one size would point at wrong offsets if read with another.
TEST(OffsetTable, NameCarriesSliceSize) {
  EXPECT_EQ(DownloadOffsetTable::tablePath("/d", "n", 1048576), "/d/nv2.czcfg");
  EXPECT_EQ(DownloadOffsetTable::tablePath("/d", "n", 524288), "/d/nv1.czcfg");
  EXPECT_EQ(DownloadOffsetTable::tablePath("/d", "n", 65536), "/d/nv0.czcfg");
}

TEST(OffsetTable, ResetStartsAfreshAndRemoveDeletes) {
  TempDir td;
  const std::string& dir = td.path;
  writeRecords(DownloadOffsetTable::tablePath(dir, "f", S), {{0, 2}}, S);
  DownloadOffsetTable t(dir, "f", S, S);
  std::string err;
  ASSERT_EQ(t.parseOffsetTable(err), 0);
  EXPECT_TRUE(t.isCompleteOnDisk());
  // Reset drops the done range in memory and on disk, leaving the one zero record.
  EXPECT_EQ(t.resetOffsetTable(), 0);
  EXPECT_EQ(t.doneBytes(), 0);
  EXPECT_EQ(fileSizeOf(t.path()), 12);
  EXPECT_TRUE(t.removeTable());
  EXPECT_FALSE(existsPath(t.path()));
  // After removeTable there is no table to reset, and the call must report that instead of
  // creating the file again.
  EXPECT_EQ(t.resetOffsetTable(), -1);
}

TEST(OffsetTable, UncreatableTableGivesErrnoCode) {
  DownloadOffsetTable t("/nonexistent-dir-for-fetchkit", "f", S, S);
  std::string err;
  // ENOENT is 2 on Linux, so the code is 30102. The text matches that errno.
  EXPECT_EQ(t.parseOffsetTable(err), 30100 + ENOENT);
  EXPECT_EQ(err, "没有此文件或目录");
}

// The slot table tests depend on the priority alone; the address and range are fillers and nothing
// is fetched.
std::shared_ptr<kxDownloadSlice> sliceOf(int priority) {
  return kxDownloadSlice::sliceFactory({{"http://h/", ""}}, 0, 1, priority, {}, nullptr);
}

TEST(SlotTable, RowFillsAndTheRestWaits) {
  kxSlotTable t;
  t.addRow(1, 6);
  t.addRow(2, 6);
  for (int i = 0; i < 12; ++i) t.push(sliceOf(2));
  EXPECT_TRUE(t.allocSlot());
  // Twelve slices, six slots in the row of their own priority: the other six wait, although all of
  // row 1 is free.
  EXPECT_EQ(t.queued(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(t.slot(2, i));
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(t.slot(1, i));
  // Speed-down: only slot 0 of priority 2 takes new slices.
  t.setOthersDisabled(2, true);
  for (int i = 0; i < 6; ++i) t.clearSlot(2, i);
  EXPECT_TRUE(t.allocSlot());
  EXPECT_TRUE(t.slot(2, 0));
  for (int i = 1; i < 6; ++i) EXPECT_FALSE(t.slot(2, i));
  // Six were waiting and slot 0 took one. The five other slots are empty but closed to new slices.
  EXPECT_EQ(t.queued(), 5u);
}

TEST(SlotTable, HigherPriorityFirstAndBlocksLower) {
  kxSlotTable t;
  t.addRow(1, 6);
  t.addRow(2, 6);
  for (int i = 0; i < 6; ++i) t.push(sliceOf(1));
  EXPECT_TRUE(t.allocSlot());
  // Seven priority-1 slices wait for busy slots: free priority-2 slots stay empty.
  for (int i = 0; i < 3; ++i) t.push(sliceOf(2));
  for (int i = 0; i < 7; ++i) t.push(sliceOf(1));
  // The top of the queue is a priority-1 slice without a free slot. Allocation stops there instead
  // of passing it over, so the lower priority cannot overtake.
  EXPECT_FALSE(t.allocSlot());
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(t.slot(2, i));
  // The slot that received a slice is named: only its worker is woken.
  t.clearSlot(1, 3);
  std::vector<kxSlotTable::SlotRef> woken;
  EXPECT_TRUE(t.allocSlot(&woken));
  // One slot was freed and one slice placed, so there is one entry; the five busy slots of the row
  // are not named.
  ASSERT_EQ(woken.size(), 1u);
  EXPECT_EQ(woken[0].priority, 1);
  EXPECT_EQ(woken[0].index, 3);
  EXPECT_EQ(t.slot(1, 3)->priority(), 1);
}

TEST(SlotTable, PriorityWithoutRowStaysQueued) {
  kxSlotTable t;
  t.addRow(1, 1);
  t.push(sliceOf(3));
  t.push(sliceOf(1));
  // The priority-3 slice was pushed first, but order in the queue goes by priority before arrival.
  EXPECT_TRUE(t.allocSlot());  // priority 1 is on top
  // What is left has no row at all. It stays queued and must not be dropped or put into another
  // row.
  EXPECT_FALSE(t.allocSlot());
  EXPECT_EQ(t.queued(), 1u);
}

// The end of a Range header is inclusive: offset 10 and size 5 give 10 + 5 - 1 = 14. Size 0 means
// the length is unknown, and the header is left out so that the whole body is requested.
TEST(Slice, RangeHeader) {
  auto a = kxDownloadSlice::sliceFactory({{"http://h/", ""}}, 0, 524288, 2, {{"X", "y"}}, nullptr);
  EXPECT_EQ(a->headers().at("Range"), "bytes=0-524287");
  EXPECT_EQ(a->headers().at("X"), "y");
  auto b = kxDownloadSlice::sliceFactory({{"http://h/", ""}}, 10, 5, 2, {}, nullptr);
  EXPECT_EQ(b->headers().at("Range"), "bytes=10-14");
  auto c = kxDownloadSlice::sliceFactory({{"http://h/", ""}}, 0, 0, 2, {}, nullptr);
  EXPECT_EQ(c->headers().count("Range"), 0u);
}

TEST(WorkLane, OneAtATimeInPostingOrder) {
  kxWorkLane lane;
  std::mutex m;
  std::vector<int> order;
  std::atomic<int> inside{0}, maxInside{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 3; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i)
        lane.post([&, t, i] {
          int now = ++inside;
          maxInside = std::max(maxInside.load(), now);
          {
            std::lock_guard<std::mutex> l(m);
            // Poster and job number share one value: 2017 is job 17 of poster 2, taken apart again
            // below.
            order.push_back(t * 1000 + i);
          }
          --inside;
        });
    });
  for (auto& p : posters) p.join();
  std::atomic<bool> done{false};
  // Posted after the posters have been joined, so it is last in the queue; once it has run, the
  // 300 jobs before it have finished and order can be read without the lock.
  lane.post([&] { done = true; });
  while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(maxInside.load(), 1);
  ASSERT_EQ(order.size(), 300u);
  // Each poster's jobs keep their order.
  std::map<int, int> last;
  for (int v : order) {
    int t = v / 1000, i = v % 1000;
    // The posters' jobs may interleave in any way, so each job is compared with the previous one
    // of the same poster alone.
    if (last.count(t)) {
      EXPECT_GT(i, last[t]);
    }
    last[t] = i;
  }
}

TEST(WorkLane, JobPostedFromAJobRunsAfterIt) {
  kxWorkLane lane;
  std::vector<int> seen;
  std::atomic<bool> done{false};
  lane.post([&] {
    lane.post([&] {
      seen.push_back(2);
      done = true;
    });
    // Leaves time for the inner job to start early if the lane ran it on another thread or at
    // once. In either case 2 would stand before 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    seen.push_back(1);
  });
  while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(WorkLane, QueuedJobsOfADestroyedLaneNeverRun) {
  std::atomic<int> ran{0};
  std::atomic<bool> release{false};
  // Declared outside the block, since it must outlive the lane and is joined after the lane is
  // gone.
  std::thread unblock;
  {
    kxWorkLane lane;
    // Occupies the lane, so that the ten jobs behind it are still queued when the destructor runs.
    lane.post([&] {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (int i = 0; i < 10; ++i) lane.post([&] { ++ran; });
    // The destructor waits for the running job, which ends only when release is set. That needs a
    // thread other than the one inside the destructor.
    unblock = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      release = true;
    });
    // The destructor discards the ten jobs while the first one still runs.
  }
  unblock.join();
  EXPECT_EQ(ran.load(), 0);
}

TEST(Headers, LastResponseOnlyAnyCase) {
  const std::string text =
      "HTTP/1.1 302 Found\r\nLocation: /x\r\nX-ErrNo: 1\r\n\r\n"
      "HTTP/1.1 200 OK\r\nx-errno:7\r\nContent-Length: 5\r\nNoColon\r\nUser-ReturnCode:   -5\r\n\r\n";
  auto map = cwire::parseHeaders(text);
  // The redirect's header block is dropped as a whole, so its Location is gone and X-ErrNo is 7
  // from the last response, not 1.
  EXPECT_EQ(map.count("Location"), 0u);
  EXPECT_EQ(map.at("X-ErrNo"), "7");
  EXPECT_EQ(map.at("content-length"), "5");
  // Spaces after the colon are trimmed, their absence in x-errno:7 does no harm, and the line
  // without a colon is skipped.
  EXPECT_EQ(map.at("user-returncode"), "-5");
  cwire::CaseInsensitiveCompare less;
  // Neither name is less than the other, which is how a std::map recognises equal keys.
  EXPECT_FALSE(less("ABC", "abc"));
  EXPECT_FALSE(less("abc", "ABC"));
  EXPECT_TRUE(less("ab", "abc"));
}

// XDG_RUNTIME_DIR set for one test, the earlier value back afterwards.
class RuntimeDirScope {
 public:
  // A null value unsets the variable. The old text is copied first, because setenv may invalidate
  // the pointer getenv returned.
  explicit RuntimeDirScope(const char* value) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) m_old = old;
    m_had = std::getenv("XDG_RUNTIME_DIR") != nullptr;
    if (value) ::setenv("XDG_RUNTIME_DIR", value, 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }
  ~RuntimeDirScope() {
    if (m_had) ::setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }

 private:
  std::string m_old;
  // Tells a variable that was unset from one set to an empty text, so that each is restored as it
  // was.
  bool m_had = false;
};

// The lock folder lies in the runtime folder, made private; whatever stands
// in its place that is not this user's private directory is refused.
TEST(FileSystemLock, LockFolderIsThisUsersPrivateFolder) {
  enum Place { kNone, kOpenFolder, kLink, kPlainFile, kOtherUsers };
  struct Case {
    const char* name;
    Place place;
    const char* refusal;  // a part of the reason, or null when accepted
  };
  const Case cases[] = {
      {"made anew", kNone, nullptr},
      {"open to others", kOpenFolder, "mode 0755"},
      {"a link to a private folder", kLink, "symbolic link"},
      {"a plain file", kPlainFile, "not a directory"},
      {"another user's", kOtherUsers, "belongs to user 65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The round is skipped rather than failed for an ordinary user, so this refusal is checked
    // only when the tests run as root.
    if (c.place == kOtherUsers && ::geteuid() != 0) continue;  // giving a folder away needs root
    TempDir tmp;
    const std::string runtime = tmp.path + "/run";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    const std::string folder = runtime + "/cirrola-fetchkit";
    const std::string elsewhere = tmp.path + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    switch (c.place) {
      case kNone:
        break;
      case kOpenFolder:
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        // mkdir's mode is reduced by the umask; chmod sets exactly the 0755 that the expected
        // reason names.
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        break;
      case kLink:
        // The target is private and belongs to this user, so it would pass if the link were
        // followed. The refusal has to come from looking at the link itself.
        ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
        break;
      case kPlainFile:
        std::ofstream(folder).close();
        break;
      case kOtherUsers:
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        break;
    }
    RuntimeDirScope scope(runtime.c_str());
    std::string error;
    const std::string got = fetchkit::lockFolder(error);
    // The lock's file name is built from the device's major and minor number, here
    // reserve-1-2.lock.
    fetchkit::FileSystemLock lock(makedev(1, 2));
    if (!c.refusal) {
      EXPECT_EQ(got, folder) << error;
      struct stat st {};
      ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_TRUE(lock.held()) << lock.error();
      EXPECT_TRUE(existsPath(folder + "/reserve-1-2.lock"));
    } else {
      EXPECT_EQ(got, "");
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
      EXPECT_FALSE(lock.held());
      // The lock passes on the reason lockFolder gave, so a caller that sees just the lock can
      // still report it.
      EXPECT_EQ(lock.error(), error);
      // Nothing may have been created through the link in the folder it points to.
      EXPECT_FALSE(existsPath(elsewhere + "/reserve-1-2.lock"));
    }
  }
}

// Without an absolute runtime folder, the lock folder is the user's own in
// the shared temporary folder.
TEST(FileSystemLock, WithoutRuntimeFolderTheSharedTemporaryFolderTakesTheUsersNumber) {
  // The cast gives the list one element type; a bare nullptr beside string literals would not let
  // it be deduced.
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/run"}) {
    SCOPED_TRACE(value ? value : "(unset)");
    RuntimeDirScope scope(value);
    std::string error;
    const std::string want = "/tmp/cirrola-fetchkit-" + std::to_string(::geteuid());
    const std::string got = fetchkit::lockFolder(error);
    // The folder in /tmp outlives the test and may already stand there in a state that is refused.
    // Then the reason must name the same path.
    if (got.empty()) EXPECT_NE(error.find(want), std::string::npos) << error;
    else EXPECT_EQ(got, want);
  }
}

// One lock of a file system at a time (threads of one process as well as
// processes); the lock of another file system does not wait for it.
TEST(FileSystemLock, SecondLockOfOneFileSystemWaitsForTheFirst) {
  TempDir tmp;
  RuntimeDirScope scope(tmp.path.c_str());
  // Held through a pointer so that it can be released in the middle of the test.
  auto first = std::make_unique<fetchkit::FileSystemLock>(makedev(7, 1));
  ASSERT_TRUE(first->held()) << first->error();
  std::atomic<bool> other{false}, same{false};
  std::thread otherDisk([&] {
    fetchkit::FileSystemLock lock(makedev(7, 2));
    other = lock.held();
  });
  std::thread sameDisk([&] {
    fetchkit::FileSystemLock lock(makedev(7, 1));
    same = lock.held();
  });
  // Joined while the first lock is still held: if the other device's lock waited for it, the test
  // would hang here.
  otherDisk.join();
  EXPECT_TRUE(other.load());
  // Time for the second thread to reach the lock. If it did not wait, same would be true by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(same.load());
  first.reset();
  sameDisk.join();
  EXPECT_TRUE(same.load());
}

// A reservation whose file system's lock cannot be had reserves nothing (its
// check would not be kept among the other reservations); with the lock it
// reserves.
TEST(FileSystemLock, ReservationWithoutTheLockReservesNothing) {
  for (const bool lockable : {true, false}) {
    SCOPED_TRACE(lockable ? "lock" : "no lock");
    TempDir tmp;
    const std::string runtime = tmp.path + "/run";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    if (!lockable) {
      ASSERT_EQ(::mkdir((runtime + "/cirrola-fetchkit").c_str(), 0700), 0);
      // Open to everyone, the lock folder is refused, so the lock cannot be had.
      ASSERT_EQ(::chmod((runtime + "/cirrola-fetchkit").c_str(), 0777), 0);
    }
    RuntimeDirScope scope(runtime.c_str());
    DownloadFileHandle file(tmp.path, "part");
    std::ofstream(file.tempPath()).close();
    file.reserve(1 << 20, {});
    struct stat st {};
    ASSERT_EQ(::stat(file.tempPath().c_str(), &st), 0);
    // Holds in both rounds: reserving sets blocks aside but leaves the length at 0.
    EXPECT_EQ(st.st_size, 0);
    if (lockable) {
      // Skipping returns from the test, and the round with the lock comes first, so the round
      // without it is not run either on such a file system.
      if (st.st_blocks == 0) GTEST_SKIP() << "the temporary folder's file system reserves no blocks";
      // st_blocks counts units of 512 bytes, so 1 MiB is at least 2048 of them.
      EXPECT_GE(st.st_blocks * 512, 1 << 20);
    } else {
      EXPECT_EQ(st.st_blocks, 0);
    }
  }
}

}  // namespace
