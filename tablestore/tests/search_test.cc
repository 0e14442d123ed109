// The name search posts its results to the platform's event service.
#include <vector>

#include "corekit/config/config_center.h"
#include "corekit/service/host_slots.h"
#include "mainstay/OVAppService.h"
#include "mainstay/OVData.h"
#include "tablestore/file_database_mgr.h"
#include "tablestore/tests/records_test.h"
#include "tablestore/tests/test_env.h"
#include "win/handle.h"

using Kore::CFileDataBaseMgr;

namespace {

// The host's object manager, handing out one application service.
class Host : public IObjectMgr, public IOVEventListener {
 public:
  Host() { Util::Core::CreateAppService(&service_); service_->AddListener(65616, this); }
  // The service must stop calling this object before it goes away, so the listener is removed
  // before the reference is released.
  ~Host() {
    service_->RemoveListener(65616, this);
    service_->Release();
  }
  HRESULT GetService(REFGUID id, void** ppv) override {
    if (!IsEqualGUID(id, SID_OVAppService)) return E_FAIL;
    return service_->QueryInterface(IID_IOVAppService, ppv);
  }
  void OnEvent(DWORD, IOVData* params) override {
    IOVArray* list = nullptr;
    IOVData* user = nullptr;
    int tag = 0;
    params->GetResultSet("NetDiskEvent_SearchResponse_FileList", &list);
    // The user data comes with a reference of its own, which is released here. An event without it
    // is recorded with tag 0.
    if (SUCCEEDED(params->GetKeyValue("EVENT_USERDATA", &user)) && user) {
      user->GetInt("tag", &tag);
      user->Release();
    }
    // -1 marks an event that has no list at all, which keeps it apart from an empty batch,
    // recorded as 0.
    batches.push_back(list ? static_cast<int>(list->GetCount()) : -1);
    tags.push_back(tag);
    if (list) list->Release();
  }
  std::vector<int> batches, tags;

 private:
  IOVAppService* service_ = nullptr;
};

}  // namespace

// Each test passes its own SQL text and keywords straight to SearchByName and then reads what
// host_ has gathered. There is no waiting in between, so the events have to arrive before the call
// returns.
class SearchTest : public TablestoreTest {
 protected:
  void SetUp() override {
    TablestoreTest::SetUp();
    Kore::SetObjectMgr(&host_);
    mgr_ = new CFileDataBaseMgr(W(Path("u/1.db")));
    ASSERT_EQ(mgr_->Initialize(), 1);
    // The facade is not used here, so the record table is created by a direct call.
    ASSERT_EQ(mgr_->CreateTable(), 1);
    Util::Data::CreateOVData(&user_);
    // The search hands this data back with each event, so a tag of 31 shows that it came through.
    user_->SetInt("tag", 31);
  }
  void TearDown() override {
    user_->Release();
    mgr_->UnInit();
    CFileDataBaseMgr::Release();
    // host_ is a member and ends with the fixture, so the global pointer to it must not outlive
    // this call.
    Kore::SetObjectMgr(nullptr);
    TablestoreTest::TearDown();
  }
  Host host_;
  CFileDataBaseMgr* mgr_ = nullptr;
  IOVData* user_ = nullptr;
};

TEST_F(SearchTest, NoHitsPostsTwoEmptyBatches) {
  // A cancel signalled before the search starts is cleared by it.
  HANDLE cancel = CreateEventW(nullptr, TRUE, FALSE, u"SearchCanceledEvent");
  SetEvent(cancel);
  EXPECT_EQ(mgr_->SearchByName(u"select * from RemoteDataV0_5 where strName like ?;", {u"%nothing%"}, 2, user_), 0);
  // The event was created as manual-reset, so it would stay signalled until something resets it. A
  // timeout here therefore means the search did so.
  EXPECT_EQ(WaitForSingleObject(cancel, 0), WAIT_TIMEOUT);
  CloseHandle(cancel);
  EXPECT_EQ(host_.batches, (std::vector<int>{0, 0}));
  EXPECT_EQ(host_.tags, (std::vector<int>{31, 31}));
}

TEST_F(SearchTest, BadTextOrKeywordsFail) {
  EXPECT_EQ(mgr_->SearchByName(u"select * from nowhere where a=?;", {u"x"}, 2, user_), 1);
  // One placeholder and two keywords: the surplus keyword makes the search fail before any event
  // is posted.
  EXPECT_EQ(mgr_->SearchByName(u"select * from RemoteDataV0_5 where strName=?;", {u"x", u"too many"}, 2, user_), 1);
  EXPECT_TRUE(host_.batches.empty());
}

TEST_F(SearchTest, HitsWithoutAConfigurationCenterFail) {
  _FileEntry f = testrec::File(1, testrec::Key(1), u"holiday.jpg");
  ASSERT_EQ(mgr_->Replace(f), 1);
  // A hit has to be compared with the main folder's key, which comes from the configuration. The
  // search without hits above succeeds without one, but here it fails and posts nothing.
  EXPECT_EQ(mgr_->SearchByName(u"select * from RemoteDataV0_5 where strName like ?;", {u"%holiday%"}, 2, user_), 1);
  EXPECT_TRUE(host_.batches.empty());
}

TEST_F(SearchTest, BatchesHoldFoldersAndFilesApartAndSkipTheMainFolder) {
  auto* center = new Kore::CConfigCenter();
  center->SetMainFolderKey(testrec::Key(50).bytes(), 16);
  _FileEntry main = testrec::Folder(50, testrec::Key(1), u"hit main");
  ASSERT_EQ(mgr_->Replace(main), 1);
  for (int i = 0; i < 3; ++i) {
    _FileEntry f = testrec::Folder(60 + i, testrec::Key(1), u"hit folder");
    ASSERT_EQ(mgr_->Replace(f), 1);
  }
  for (int i = 0; i < 2; ++i) {
    _FileEntry f = testrec::File(70 + i, testrec::Key(1), u"hit file");
    ASSERT_EQ(mgr_->Replace(f), 1);
  }
  // Folders come before files, and rowid settles the order within each kind, so the batch sizes
  // can be predicted.
  EXPECT_EQ(mgr_->SearchByName(u"select * from RemoteDataV0_5 where strName like ? order by bFolder desc, rowid;",
                               {u"%hit%"}, 2, user_),
            0);
  // Six rows match, but the batches add up to 5 because the main folder is left out. A batch takes
  // at most two records, and the third folder does not share one with a file.
  EXPECT_EQ(host_.batches, (std::vector<int>{2, 1, 1, 1}));
  // The center is a shared instance; left in place, it would give later tests a configuration they
  // do not expect.
  Kore::Singleton<Kore::CConfigCenter>::Release();
}
