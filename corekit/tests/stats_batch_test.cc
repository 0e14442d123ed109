// The data-report interface and the batching reporter: batches of 64, the
// 50000 ms timer on an injected clock, the installer mode, a missing network
// manager, and the batch itself decoded by protoc.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corekit/account/contact.h"
#include "corekit/config/config_center.h"
#include "corekit/service/host_slots.h"
#include "corekit/stats/data_report.h"
#include "corekit/stats/report_item.h"
#include "corekit/stats/stat_mgr.h"
#include "corekit/stats/stat_mgr_new.h"
#include "corekit/stats/stat_net_mgr.h"
#include "corekit/thread/message_loop.h"
#include "corekit/thread/task.h"
#include "fake_clock.h"
#include "netsense/include/netsense/net_environment_info.h"
#include "quill_proxy_client.pb.h"
#include "temp_folder.h"

namespace {

// A network manager that builds the statistics request as a host would,
// keeps each serialized batch, deletes the items and completes at once.
class RecordingNetMgr : public INetMgr, public IStatNetMgr {
 public:
  void ReportLogItems(const ReportSlot&, std::vector<LOG_ITEM>&) override {}
  // Takes ownership of the items and deletes them, but not the list that holds them. It runs on
  // the reporter's side while the test thread reads the results, hence the lock. The lock is
  // dropped before onComplete, so the callback never runs while it is held.
  void ReportStatItems(const ReportSlot& onComplete, ReportItemList* items) override {
    cirrola::QuillProxyClientReq req;
    int filled = 0;
    for (ReportItem* item : *items) {
      // FillRequest returns the number of entries it added, so m_sizes records entries that
      // reached the request, not items received.
      filled += item->FillRequest(&req);
      delete item;
    }
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_batches.push_back(req.SerializeAsString());
      m_sizes.push_back(filled);
    }
    onComplete(nullptr);
  }
  // Returns a copy made under the lock, because the reporter may append another batch while the
  // test is comparing.
  std::vector<int> Sizes() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sizes;
  }
  std::vector<std::string> Batches() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_batches;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_batches;
  std::vector<int> m_sizes;
};

// The device-information service with a fixed wireless flag.
class FixedNetInfo : public INetEnvironmentInfo {
 public:
  explicit FixedNetInfo(int wireless) : m_wireless(wireless) {}
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = this;
    return S_OK;
  }
  // Only counts and never deletes, since the object lives on the test's stack. The count starts at
  // 0, so balanced use brings it back to 0, which the decoding test checks.
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override { return --m_refs; }
  HRESULT Refresh(int*, int*) override { return S_OK; }
  HRESULT CheckChange(int*, int*) override { return S_OK; }
  HRESULT GetMachineName(BSTR*) override { return S_OK; }
  HRESULT GetLocalAddress(int*) override { return S_OK; }
  HRESULT GetLocalAddressText(BSTR*) override { return S_OK; }
  // Sets only the wireless flag; the text outputs stay as the caller initialised them.
  HRESULT GetAdapterLink(int* wireless, BSTR*, BSTR*, BSTR*, BSTR*) override {
    if (wireless) *wireless = m_wireless;
    return S_OK;
  }
  HRESULT GetAdapterKind(int*, BSTR*) override { return S_OK; }
  HRESULT GetMacAddress(BSTR*) override { return S_OK; }
  HRESULT GetRouteState(int*) override { return S_OK; }
  HRESULT GetReadyFlag(int*) override { return S_OK; }
  HRESULT SelectCurrentAdapter(BSTR*) override { return S_OK; }
  int m_refs = 0;

 private:
  int m_wireless;
};

class NetInfoObjectMgr : public IObjectMgr {
 public:
  explicit NetInfoObjectMgr(INetEnvironmentInfo* info) : m_info(info) {}
  HRESULT GetService(REFGUID id, void** ppv) override {
    // Answers for this one interface and fails for others, as if the host offered nothing else.
    // The reference added below belongs to the caller, by the COM rule.
    if (std::memcmp(&id, &IID_INetEnvironmentInfo, sizeof id) != 0) return E_FAIL;
    m_info->AddRef();
    *ppv = m_info;
    return S_OK;
  }

 private:
  INetEnvironmentInfo* m_info;
};

class FnTask : public Kore::CTask {
 public:
  explicit FnTask(std::function<void()> fn) : m_fn(std::move(fn)) {}
  void Run() override { m_fn(); }

 private:
  std::function<void()> m_fn;
};

// Waits until the reporter's thread has run everything posted so far and
// what those tasks posted at once in turn.
void Sync() {
  // The first marker runs after what was queued before it. Tasks that those tasks posted may sit
  // behind that marker, so a second one is queued behind them.
  for (int round = 0; round < 2; ++round) {
    CStatMgr* mgr = CStatMgr::GetSingletonPtr();
    ASSERT_NE(mgr, nullptr);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    ASSERT_EQ(mgr->GetMsgLoop()->PostTask(new FnTask([&] {
                // Notifying with the mutex held matters: the waiter cannot return from wait, and
                // so destroy m and cv, until this task lets go of the lock. The locals are
                // captured by reference, which works only because Sync blocks until done is set.
                std::lock_guard<std::mutex> hold(m);
                done = true;
                cv.notify_all();
              }),
                                          0),
              1);
    std::unique_lock<std::mutex> hold(m);
    // The predicate covers a task that ran before the wait began as well as spurious wake-ups.
    cv.wait(hold, [&] { return done; });
  }
}

class StatBatch : public ::testing::Test {
 protected:
  void SetUp() override { CZUtil::SetNetMgr(&m_net); }
  void TearDown() override {
    // Comes first because stopping the reporter hands pending items to m_net, so the slot must
    // still be filled. Some tests have already called it by then, so a second call must do no
    // harm.
    UninitDataReport();
    CZUtil::SetNetMgr(nullptr);
    Kore::SetObjectMgr(nullptr);
  }
  // As a fixture member it exists before SetUp and before a test starts the reporter, so the
  // reporter's timer runs on this clock from the start.
  FakeClock m_clock;
  RecordingNetMgr m_net;
};

TEST_F(StatBatch, SixtyThreeItemsWaitTheSixtyFourthSends) {
  InitDataReport(0);
  // One short of a full batch, with ids 100 to 162. The next click, id 163, completes the 64, and
  // the loop at the end checks that the order was kept.
  for (int i = 0; i < 63; ++i) DataReportClick(100 + i, i);
  Sync();
  EXPECT_TRUE(m_net.Sizes().empty());
  DataReportClick(163, 63);
  Sync();
  EXPECT_EQ(m_net.Sizes(), std::vector<int>{64});
  cirrola::QuillProxyClientReq req;
  ASSERT_TRUE(req.ParseFromString(m_net.Batches().at(0)));
  ASSERT_EQ(req.table40().items_size(), 64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(req.table40().items(i).actiontype_id(), 100 + i);
}

TEST_F(StatBatch, TheTimerSendsAPartialBatchEveryFiftySeconds) {
  InitDataReport(0);
  for (int i = 0; i < 5; ++i) DataReportStatus(i, -i);
  Sync();
  // Stops one millisecond before the 50000 ms round, so the single millisecond added below is what
  // triggers the sending. The Sync before it lets the reporter's thread take in the items before
  // time moves.
  m_clock.AdvanceMs(49999);
  Sync();
  EXPECT_TRUE(m_net.Sizes().empty());
  m_clock.AdvanceMs(1);
  Sync();
  EXPECT_EQ(m_net.Sizes(), std::vector<int>{5});
  // An empty round only re-arms; the next items go with the next round.
  m_clock.AdvanceMs(50000);
  Sync();
  DataReportDAU(7);
  DataReportDAU(0);
  Sync();
  // Still only the first batch: new items do not restart the timer or go out by themselves, but
  // wait for the end of the running round.
  EXPECT_EQ(m_net.Sizes(), std::vector<int>{5});
  m_clock.AdvanceMs(50000);
  Sync();
  EXPECT_EQ(m_net.Sizes(), (std::vector<int>{5, 2}));
}

TEST_F(StatBatch, WithoutANetworkManagerItemsWaitBoundedThenGoInOneList) {
  CZUtil::SetNetMgr(nullptr);
  InitDataReport(0);
  const int extra = 10;
  for (int i = 0; i < static_cast<int>(CStatMgr::kMaxPending) + extra; ++i) DataReportClick(i, 0);
  Sync();
  // A round passes with no network manager. The items are kept rather than lost, and the next
  // round finds the manager that is set below.
  m_clock.AdvanceMs(50000);
  Sync();
  CZUtil::SetNetMgr(&m_net);
  m_clock.AdvanceMs(50000);
  Sync();
  // The backlog goes out as one list of kMaxPending items, not in pieces of 64.
  ASSERT_EQ(m_net.Sizes(), std::vector<int>{static_cast<int>(CStatMgr::kMaxPending)});
  cirrola::QuillProxyClientReq req;
  ASSERT_TRUE(req.ParseFromString(m_net.Batches().at(0)));
  // Ten more clicks than the limit were made, with ids counting from 0. Ids 0 to 9 were dropped,
  // so the first one left has id 10.
  EXPECT_EQ(req.table40().items(0).actiontype_id(), extra);  // the oldest were dropped
}

TEST_F(StatBatch, UninitHandsOverWhatIsPending) {
  InitDataReport(0);
  DataReportCommand(1, 2, 3, 4, 5, 6);
  DataReportCommand(1, 2, 3, 4, 5, 7);
  UninitDataReport();
  // Neither a Sync nor a clock step is needed: the hand-over is finished when UninitDataReport
  // returns.
  EXPECT_EQ(m_net.Sizes(), std::vector<int>{2});
}

TEST_F(StatBatch, ItemsAddedWhileTheReporterStopsAreHandedOverOrDropped) {
  // Other threads keep adding items while Uninit stops the reporter's thread
  // and its loop is deleted: they are handed over or dropped, never posted
  // to a loop that is gone.
  for (int round = 0; round < 60; ++round) {
    InitDataReport(0);
    // The pointer is kept because the manager object outlives its own Uninit, which only stops the
    // thread and removes the loop. The adders can therefore still reach it.
    CStatMgr* mgr = CStatMgr::GetSingletonPtr();
    ASSERT_NE(mgr, nullptr);
    std::atomic<int> stop{0};
    std::vector<std::thread> adders;
    for (int t = 0; t < 3; ++t) {
      adders.emplace_back([&, t] {
        while (!stop) {
          DataReportClick(t, round);
          std::this_thread::yield();
        }
      });
    }
    // Gives the adders a moment to get going, so that Uninit overlaps with their calls. How many
    // items get through depends on timing, so no count is checked.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    mgr->Uninit();
    stop = 1;
    for (auto& a : adders) a.join();
    EXPECT_EQ(mgr->GetMsgLoop(), nullptr);
    // Removes the manager itself, and so must come after the join, when no adder can still be
    // calling into it.
    UninitDataReport();
  }
}

TEST_F(StatBatch, NothingHappensWithoutAReporterAndTheViewIsKept) {
  DataReportClick(1, 2);
  DataReportDAU(1);
  DataReportMonitorInfo(1, 2, 3, 4, 5, 6, 7, u"x", 0);
  NewDataReportCommand(0, u"", 0, 0, 0, u"a", u"b", nullptr, nullptr, u"", u"", 1, nullptr, nullptr, 2, 0, 0);
  EXPECT_EQ(CStatMgr::GetSingletonPtr(), nullptr);
  EXPECT_EQ(CStatMgrNew::GetSingletonPtr(), nullptr);
  EXPECT_TRUE(m_net.Sizes().empty());
  EXPECT_EQ(DataReportGetCurrentView(), STAT_VIEW_NONE);
  // The current view is stored apart from the reporter, so it can be set and read without one. It
  // outlives the test, hence the reset below.
  DataReportSetCurrentView(static_cast<STAT_VIEW_TYPE>(7));
  EXPECT_EQ(DataReportGetCurrentView(), 7);
  DataReportSetCurrentView(STAT_VIEW_NONE);
}

TEST_F(StatBatch, ASecondInitKeepsTheFirstReporterAndThreadId) {
  InitDataReport(0);
  CStatMgr* first = CStatMgr::GetSingletonPtr();
  // A thread id other than 0 would select the installer mode, which reports at once. The click
  // below staying unsent shows that this second call did not change the mode.
  InitDataReport(GetCurrentThreadId());
  EXPECT_EQ(CStatMgr::GetSingletonPtr(), first);
  DataReportClick(1, 1);
  Sync();
  EXPECT_TRUE(m_net.Sizes().empty());  // still batching
}

TEST_F(StatBatch, InstallerModeReportsAtOnceAndQuitsTheWaitingLoop) {
  // Must exist before the report is made, because the completion posts its quit task to this
  // thread's loop. If the completion never came, Run would not return.
  Kore::CMessageLoop loop;  // this thread's loop
  InitDataReport(GetCurrentThreadId());
  DataReportInstallInfo(INSTALL_TYPE_UNINSTALL, 99);
  loop.Run();  // left through the completion's quit task
  EXPECT_EQ(m_net.Sizes(), std::vector<int>{1});
  cirrola::QuillProxyClientReq req;
  ASSERT_TRUE(req.ParseFromString(m_net.Batches().at(0)));
  ASSERT_EQ(req.table41().items_size(), 1);
  // An uninstall becomes action 5010 with sub-action 0, and the 99 passed in is not reported.
  // Compare the upgrade in the decoding test: 5000 and 50005, with its 77 kept in intext_1.
  EXPECT_EQ(req.table41().items(0).actiontype_id(), 5010);
  EXPECT_EQ(req.table41().items(0).subactiontype_id(), 0);
  EXPECT_EQ(req.table41().items(0).intext_1(), 0);
}

TEST_F(StatBatch, FillRequestAddsNothingWithoutRequestOrReporter) {
  ClickItem click;
  cirrola::QuillProxyClientReq req;
  // No reporter exists yet, so even a valid request gets nothing. After InitDataReport the same
  // item adds one entry.
  EXPECT_EQ(click.FillRequest(&req), 0);
  InitDataReport(0);
  EXPECT_EQ(click.FillRequest(nullptr), 0);
  EXPECT_EQ(click.FillRequest(&req), 1);
  EXPECT_EQ(req.table40().items_size(), 1);
  EXPECT_FALSE(req.table40().has_quill_proxy_id());
}

// Passes the serialized bytes to the protoc tool and returns its text form, which checks the wire
// data without relying on the generated classes. The bytes go through a temporary file that
// becomes protoc's standard input.
std::string ProtocDecode(const std::string& bytes) {
  std::string path;
  const int fd = cirrola_testing::MakeTempFile("stat_batch_", &path);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  std::string cmd = std::string("'") + COREKIT_PROTOC + "' -I '" + COREKIT_PROTO_DIR +
                    "' --decode=cirrola.QuillProxyClientReq quill_proxy_client.proto < " + path;
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // Protoc exits with a non-zero status if the bytes do not parse as the message, so this
    // catches a damaged batch before the texts are compared.
    EXPECT_EQ(pclose(p), 0);
  }
  unlink(path.c_str());
  return out;
}

TEST_F(StatBatch, TheBatchDecodesWithProtocIntoTheExpectedItems) {
  // The wireless flag 1 shows up as net_type 3 in the expected text; without the service the value
  // is 4, as the last test shows.
  FixedNetInfo info(1);
  NetInfoObjectMgr objects(&info);
  Kore::SetObjectMgr(&objects);
  auto* center = new Kore::CConfigCenter;
  // U+00E9 is C3 A9 in UTF-8, which protoc prints as the octal escapes \303\251.
  center->SetDeviceID(u"dev-\u00e9-1");
  center->SetBoostSource(-2);
  // Read from the center instead of being written as a literal, so the expected text follows
  // whatever provider id is in effect.
  const unsigned long channel = center->GetProviderId();
  Kore::Contact::SetSelfUin(4242);

  InitDataReport(0);
  DataReportClick(11, 12);
  DataReportDAU(5);
  DataReportInstallInfo(INSTALL_TYPE_UPGRADE, 77);
  // The arguments are mostly distinct so that a swapped field would show. The flags are reduced to
  // 0 or 1: the 5 becomes result_flag 5 unchanged, but the 9 becomes secondupload_flag 1. The
  // extension is what follows the last dot, "gz" and not "tar.gz".
  DataReportCommand(1, 2, 3, 4, 5, 6, 7, 8, u"movie.tar.gz", u"fid", 9, 10, u"info", u"batch", u"pkg", 13, 14,
                    15, 16, u"s7");
  DataReportCommand(21, 22, 23, 24, 25, 26);
  DataReportMonitorInfo(101, 102, 103, 104, 105, 106, 107, u"detail", 0);
  // A last argument other than 0 replaces the uin, here 9001; the call above passes 0 and gets the
  // account's own 4242.
  DataReportMonitorInfo(201, 202, 203, 204, 205, 206, 207, u"", 9001);
  // Seven items are fewer than a batch, so this hand-over is what sends them. The account and the
  // config center are reset only afterwards, because the entries are filled from them during the
  // hand-over.
  UninitDataReport();
  Kore::Contact::SetSelfUin(0);
  Kore::Singleton<Kore::CConfigCenter>::Release();
  ASSERT_EQ(m_net.Batches().size(), 1u);
  EXPECT_EQ(info.m_refs, 0);  // the service was released

  utsname u;
  ASSERT_EQ(uname(&u), 0);
  int major = 0, minor = 0;
  // Only the first two numbers of the kernel release are used: "5.15.0-generic" gives 5 and 15,
  // and the expected platform ends in 5.15.
  std::sscanf(u.release, "%d.%d", &major, &minor);
  const std::string P = "Microsoft_Windows_" + std::to_string(major) + "." + std::to_string(minor);
  const std::string C = std::to_string(channel);
  const std::string common = "    uin: 4242\n    app_id: 30235\n    channel_id: " + C + "\n";
  const std::string ident = "    platform: 1001\n    platform_version: \"" + P +
                            "\"\n    dev_id: \"dev-\\303\\251-1\"\n    cirrola_version: \"1.0.2040\"\n";
  // Takes the varying fields in two pieces around the shared ones. The order of the text matters,
  // because protoc prints fields by field number.
  auto t41 = [&](const std::string& mod, const std::string& head, const std::string& rest) {
    return "  items {\n" + common + "    module_id: " + mod + "\n" + ident + head + rest + "  }\n";
  };
  // Tables appear in field order, not in the order of the calls, so the DAU entry precedes the
  // click made before it; within a table the order of the calls is kept. The 5 given to
  // DataReportDAU appears as intext_1: 1. The stime can be a literal because this test never
  // advances the fake clock.
  const std::string expected =
      "table39 {\n  items {\n" + common + ident +
      "    net_type: 3\n    intext_1: 1\n    intext_3: -2\n  }\n}\n"
      "table40 {\n  items {\n" + common +
      "    net_type: 3\n    platform: 1001\n    platform_version: \"" + P +
      "\"\n    dev_id: \"dev-\\303\\251-1\"\n    cirrola_version: \"1.0.2040\"\n"
      "    actiontype_id: 11\n    subactiontype_id: 12\n    thractiontype_id: 0\n  }\n}\n"
      "table41 {\n" +
      t41("0", "    actiontype_id: 5000\n    subactiontype_id: 50005\n    thractiontype_id: 0\n",
          "    result_flag: 0\n    secondupload_flag: 0\n    batch_id: \"\"\n    package_id: \"\"\n"
          "    net_type: 3\n    file_name: \"\"\n    file_extension: \"\"\n    file_id: \"\"\n"
          "    file_speed: 0\n    file_size: 0\n    file_info: \"\"\n    thirdparty_result: 0\n"
          "    op_time: 0\n    intext_1: 77\n    stringext_7: \"\"\n    intext_13: 0\n    intext_14: 0\n"
          "    intext_15: 0\n    intext_16: 0\n") +
      t41("1", "    actiontype_id: 2\n    subactiontype_id: 3\n    thractiontype_id: 4\n",
          "    result_flag: 5\n    secondupload_flag: 1\n    batch_id: \"batch\"\n    package_id: \"pkg\"\n"
          "    net_type: 3\n    file_name: \"movie.tar.gz\"\n    file_extension: \"gz\"\n    file_id: \"fid\"\n"
          "    file_speed: 8\n    file_size: 7\n    file_info: \"info\"\n    thirdparty_result: 10\n"
          "    op_time: 6\n    intext_1: 0\n    stringext_7: \"s7\"\n    intext_13: 13\n    intext_14: 14\n"
          "    intext_15: 15\n    intext_16: 16\n") +
      t41("21", "    actiontype_id: 22\n    subactiontype_id: 23\n    thractiontype_id: 24\n",
          "    result_flag: 25\n    secondupload_flag: 0\n    batch_id: \"\"\n    package_id: \"\"\n"
          "    net_type: 3\n    file_name: \"\"\n    file_extension: \"\"\n    file_id: \"\"\n"
          "    file_speed: 0\n    file_size: 0\n    file_info: \"\"\n    thirdparty_result: 0\n"
          "    op_time: 26\n    intext_1: 0\n    stringext_7: \"\"\n    intext_13: 0\n    intext_14: 0\n"
          "    intext_15: 0\n    intext_16: 0\n") +
      "}\n"
      "nx_info {\n"
      "  items {\n    uin: 4242\n    device: \"" + P +
      "\"\n    releaseversion: \"Windows_1.0.0.2040\"\n    deviceinfo: \"dev-\\303\\251-1\"\n"
      "    commandid: 101\n    resultcode: 102\n    net_type: 3\n    file_speed: 103\n    file_size: 104\n"
      "    stime: 1577836800\n    tmcost: 105\n    reqsize: 106\n    rspsize: 107\n    detail: \"detail\"\n  }\n"
      "  items {\n    uin: 9001\n    device: \"" + P +
      "\"\n    releaseversion: \"Windows_1.0.0.2040\"\n    deviceinfo: \"dev-\\303\\251-1\"\n"
      "    commandid: 201\n    resultcode: 202\n    net_type: 3\n    file_speed: 203\n    file_size: 204\n"
      "    stime: 1577836800\n    tmcost: 205\n    reqsize: 206\n    rspsize: 207\n    detail: \"\"\n  }\n"
      "}\n";
  EXPECT_EQ(ProtocDecode(m_net.Batches().at(0)), expected);
}

TEST_F(StatBatch, MissingServiceAndCenterLeaveTheIdentityEmpty) {
  InitDataReport(0);
  DataReportDAU(1);
  UninitDataReport();
  cirrola::QuillProxyClientReq req;
  ASSERT_EQ(m_net.Batches().size(), 1u);
  ASSERT_TRUE(req.ParseFromString(m_net.Batches().at(0)));
  // The reporter is gone by now, so the entry was filled during the hand-over.
  const auto& e = req.table39().items(0);
  // With no object manager set, the network type falls back to 4. With no config center, the
  // device id is empty and the channel and boost source are 0, yet the entry is still sent.
  EXPECT_EQ(e.net_type(), 4);
  EXPECT_EQ(e.dev_id(), "");
  EXPECT_EQ(e.channel_id(), 0);
  EXPECT_EQ(e.intext_3(), 0);
}

}  // namespace
