// The account store's file: lists per kind and service id, sealed buffers,
// whole-file writes, sharing between writers, damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "account_store.h"
#include "test_support.h"
#include "testing/files/folder_entries.h"

namespace {

constexpr DWORD kService = 549000910;
const std::string kSecret = "remembered-session-credential-0123456789";

// A file that can't be opened gives an empty string rather than an error, so a search that expects
// to find nothing would pass on a missing file. Callers need a separate check that the file
// exists.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The keys written here are the ones the tests read back, so a changed spelling must be changed in
// both places. Only the uin, account and credential vary between records; pSC carries the
// credential as bytes with an explicit length.
CComPtr<IPGData> Record(ULONGLONG uin, const char16_t* account, const std::string& credential) {
  CComPtr<IPGData> r;
  PGCreateData(&r);
  r->PutByte("cSSO_Account_cAccountType", 1);
  r->PutString("strSSO_Account_strNickName", u"小明");
  r->PutString("strAccountValue", account);
  r->PutQWord("dwAccoutUin", uin);
  r->PutBool("bSavedPwd", 1);
  r->PutBool("bAutoLogin", 0);
  r->PutByte("cSCT", 5);
  r->PutBytes("pSC", credential.data(), static_cast<DWORD>(credential.size()));
  return r;
}

CComPtr<IPGAccountStore> NewStore() {
  CComPtr<IPGAccountStore> s;
  passgate::CreateAccountStore(&s);
  return s;
}

class AccountStoreTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so this member is set up before a test's body runs
  // and destroyed after it.
  pgtest::TempXdg xdg_;
};

TEST_F(AccountStoreTest, SavedListSurvivesARestartWithTheCredentialSealed) {
  {
    // The inner scope releases this store and its list before the second store is made below, so
    // the later reads can't lean on pointers still held here.
    CComPtr<IPGAccountStore> store = NewStore();
    CComPtr<IPGDataList> list;
    ASSERT_EQ(store->GetList(PG_LIST_SAVED, kService, &list), S_OK);
    EXPECT_EQ(list->GetCount(), 0u);
    // The record goes into the very list that GetList handed out, and that list is then passed to
    // SaveList.
    list->InsertAt(0, Record(5000000001ULL, u"alice@example", kSecret));
    ASSERT_EQ(store->SaveList(PG_LIST_SAVED, kService, list), S_OK);
  }
  const std::string path = passgate::AccountStorePath();
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permission bits: owner read and
  // write for the file, plus search for the folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(passgate::AccountStoreFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string file = ReadAll(path);
  // The credential is looked for as raw bytes and in both forms that pgtest::Hex gives, so writing
  // it out as hex text would fail too. The stat above has already shown that the file exists.
  EXPECT_EQ(file.find(kSecret), std::string::npos);
  EXPECT_EQ(file.find(pgtest::Hex(kSecret, false)), std::string::npos);
  EXPECT_EQ(file.find(pgtest::Hex(kSecret, true)), std::string::npos);

  // A new store object (as after a restart) reads what was saved.
  CComPtr<IPGAccountStore> store = NewStore();
  ASSERT_EQ(store->Load(PG_LIST_SAVED, kService), S_OK);
  CComPtr<IPGDataList> list;
  ASSERT_EQ(store->GetList(PG_LIST_SAVED, kService, &list), S_OK);
  ASSERT_EQ(list->GetCount(), 1u);
  CComPtr<IPGData> r;
  list->GetAt(0, &r);
  ULONGLONG uin = 0;
  r->GetQWord("dwAccoutUin", &uin);
  // The value doesn't fit in 32 bits: cut to a DWORD, 5000000001 would come back as 705032705.
  EXPECT_EQ(uin, 5000000001ULL);
  EXPECT_EQ(pgtest::Text(r, "strAccountValue"), "alice@example");
  EXPECT_EQ(pgtest::Text(r, "strSSO_Account_strNickName"), "小明");
  EXPECT_EQ(pgtest::Bytes(r, "pSC"), kSecret);
  // Another service's list is separate.
  CComPtr<IPGDataList> other;
  store->GetList(PG_LIST_SAVED, kService + 1, &other);
  EXPECT_EQ(other->GetCount(), 0u);
}

TEST_F(AccountStoreTest, SavingOneListKeepsTheOthersAndAnEmptyListIsRemoved) {
  CComPtr<IPGAccountStore> store = NewStore();
  // Each service gets two records, with uins 1 and 101 for service 1, and 2 and 102 for service 2.
  for (DWORD sid : {1u, 2u}) {
    CComPtr<IPGDataList> list;
    PGCreateDataList(&list);
    list->Append(Record(sid, u"a", "x"));
    list->Append(Record(sid + 100, u"b", "y"));
    ASSERT_EQ(store->SaveList(PG_LIST_SAVED, sid, list), S_OK);
  }
  CComPtr<IPGDataList> one;
  PGCreateDataList(&one);
  one->Append(Record(7, u"c", "z"));
  // Saving replaces the stored list instead of adding to it: service 1 goes from two records to
  // one, not to three.
  ASSERT_EQ(store->SaveList(PG_LIST_SAVED, 1, one), S_OK);
  CComPtr<IPGDataList> list;
  PGCreateDataList(&list);
  ASSERT_EQ(passgate::ReadStoredList(PG_LIST_SAVED, 2, list), S_OK);
  EXPECT_EQ(list->GetCount(), 2u);
  // The list still holds service 2's two records here, so a count of 1 also shows that reading
  // replaces what the list held.
  ASSERT_EQ(passgate::ReadStoredList(PG_LIST_SAVED, 1, list), S_OK);
  EXPECT_EQ(list->GetCount(), 1u);

  CComPtr<IPGDataList> empty;
  PGCreateDataList(&empty);
  ASSERT_EQ(store->SaveList(PG_LIST_SAVED, 1, empty), S_OK);
  // S_FALSE is a success code, so SUCCEEDED would not tell this result from S_OK; compare the
  // value itself. The list passed in held one record and must come back empty.
  EXPECT_EQ(passgate::ReadStoredList(PG_LIST_SAVED, 1, list), S_FALSE);
  EXPECT_EQ(list->GetCount(), 0u);
  EXPECT_EQ(passgate::ReadStoredList(PG_LIST_SAVED, 2, list), S_OK);
}

TEST_F(AccountStoreTest, WritersOfTheSameListLoseNothing) {
  constexpr int kWriters = 4, kEach = 15;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // The writer number is captured by value because the loop changes w while the threads run.
    writers.emplace_back([w] {
      for (int i = 0; i < kEach; ++i) {
        // Reading, appending and writing back must act as one step across threads. If two writers
        // started from the same stored list, the later write would drop the other's record and the
        // total would fall below 4 * 15 = 60.
        passgate::ModifyStoredList(PG_LIST_SIGNEDIN, 0, [&](IPGDataList* list) {
          CComPtr<IPGData> item;
          PGCreateData(&item);
          item->PutDWord("dwWriter", static_cast<DWORD>(w));
          item->PutBytes("bufKey", "k", 1);
          list->Append(item);
        });
      }
    });
  }
  // All writers must finish before the count is read, and destroying a thread that is still
  // joinable would end the process.
  for (auto& t : writers) t.join();
  CComPtr<IPGDataList> list;
  PGCreateDataList(&list);
  ASSERT_EQ(passgate::ReadStoredList(PG_LIST_SIGNEDIN, 0, list), S_OK);
  EXPECT_EQ(list->GetCount(), static_cast<DWORD>(kWriters * kEach));
  // Every write went through a temporary file that was renamed: none is left.
  const std::vector<std::string> names = cirrola_testing::FolderEntries(passgate::AccountStoreFolder());
  // With no names the loop below would check nothing and pass.
  ASSERT_FALSE(names.empty()) << "the store's folder holds at least the store";
  // The trailing dot keeps the plain name accounts.dat from matching, while any name that extends
  // it with a further suffix fails the test.
  for (const auto& n : names) EXPECT_EQ(n.find("accounts.dat."), std::string::npos) << n;
}

TEST_F(AccountStoreTest, ADamagedFileIsSetAsideAndTheStoreStartsEmpty) {
  CComPtr<IPGDataList> list;
  PGCreateDataList(&list);
  passgate::ReadStoredList(PG_LIST_SAVED, kService, list);  // makes the folder
  {
    // An ofstream doesn't create folders, hence the read above. The scope closes the stream, so
    // the text is written out before the store looks at the file.
    std::ofstream out(passgate::AccountStorePath(), std::ios::binary);
    out << "this is not an account store";
  }
  CComPtr<IPGAccountStore> store = NewStore();
  CComPtr<IPGDataList> got;
  ASSERT_EQ(store->GetList(PG_LIST_SAVED, kService, &got), S_OK);
  EXPECT_EQ(got->GetCount(), 0u);
  got->Append(Record(1, u"x", "y"));
  ASSERT_EQ(store->SaveList(PG_LIST_SAVED, kService, got), S_OK);
  ASSERT_EQ(passgate::ReadStoredList(PG_LIST_SAVED, kService, list), S_OK);
  EXPECT_EQ(list->GetCount(), 1u);
  // The damaged file was kept beside the new one, not deleted.
  bool aside = false;
  for (const auto& n : cirrola_testing::FolderEntries(passgate::AccountStoreFolder())) {
    // rfind with position 0 can match only at the start of the name, which makes this a prefix
    // test.
    if (n.rfind("accounts.dat.bad-", 0) == 0) {
      aside = ReadAll(passgate::AccountStoreFolder() + "/" + n) == "this is not an account store";
    }
  }
  EXPECT_TRUE(aside);
}

TEST_F(AccountStoreTest, ASealedBufferThatWasChangedIsLeftOutOfItsRecord) {
  CComPtr<IPGAccountStore> store = NewStore();
  CComPtr<IPGDataList> list;
  PGCreateDataList(&list);
  list->Append(Record(42, u"bob", kSecret));
  ASSERT_EQ(store->SaveList(PG_LIST_SAVED, kService, list), S_OK);
  std::string file = ReadAll(passgate::AccountStorePath());
  const size_t sealed = file.find("CDP1");  // the sealed blob's mark
  ASSERT_NE(sealed, std::string::npos);
  // Flipping one bit always changes the byte and keeps the file's length, so the layout around it
  // stays intact. The offset counts from the mark and has to land inside the sealed blob for the
  // test to mean anything.
  file[sealed + 20] = static_cast<char>(file[sealed + 20] ^ 0x01);
  {
    std::ofstream out(passgate::AccountStorePath(), std::ios::binary | std::ios::trunc);
    out << file;
  }
  CComPtr<IPGDataList> back;
  PGCreateDataList(&back);
  // The damage costs one key, not the record or the list: the read still succeeds, pSC is absent
  // rather than returned with altered bytes, and the account name is unharmed.
  ASSERT_EQ(passgate::ReadStoredList(PG_LIST_SAVED, kService, back), S_OK);
  ASSERT_EQ(back->GetCount(), 1u);
  CComPtr<IPGData> r;
  back->GetAt(0, &r);
  EXPECT_FALSE(r->HasKey("pSC"));
  EXPECT_EQ(pgtest::Text(r, "strAccountValue"), "bob");
}

}  // namespace
