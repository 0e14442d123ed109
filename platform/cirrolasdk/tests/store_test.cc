// Calls that write many rows of a local store do it in one transaction: one
// commit however many rows, a read queued behind the call waits for that one
// commit, and a call that cannot write every row leaves none of them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "cirrolasdk/kx_codes.h"
#include "store_support.h"

namespace {

using store_test::Commits;
using store_test::Completions;
using store_test::DriveFiles;
using store_test::StoreContext;
using store_test::StorePath;
using store_test::TempFolder;

int32_t g_next_id = 200000;

// One number read from the store file through a connection of its own; -1 on failure.
int64_t Query(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  int64_t value = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
      value = sqlite3_column_int64(s, 0);
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return value;
}

bool Exec(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  bool good = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return good;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    id_ = g_next_id++;
    sdk_ = kxCirrolaSDKRegistry::getInstance(id_);
    context_ = std::make_shared<StoreContext>(folder_.path());
    sdk_->registerContext(context_);
    // The store file exists (and its tables) once the first local call has run.
    auto code = std::make_shared<int32_t>(-1);
    sdk_->checkDatabaseAndReportStatus([code, done = done_](int32_t c) {
      *code = c;
      done->Done();
    });
    ASSERT_TRUE(done_->Wait(++waited_));
    ASSERT_EQ(*code, 0);
  }

  // Runs |call| with a completion of its own and waits for it. What the
  // completions write outlives a test that gives up waiting.
  template <class Call>
  void Sync(Call call) {
    call([done = done_] { done->Done(); });
    ASSERT_TRUE(done_->Wait(++waited_));
  }

  // Stores |files| and answers the call's code.
  int32_t Update(kxFileListPtr files) {
    auto code = std::make_shared<int32_t>(-1);
    sdk_->updateFileListToDatbase(std::move(files), [code, done = done_](int32_t c) {
      *code = c;
      done->Done();
    });
    return done_->Wait(++waited_) ? *code : -1;
  }

  std::string store() const { return StorePath(folder_.path(), id_); }
  std::string notes() const { return StorePath(folder_.path(), id_, true); }

  TempFolder folder_;
  int32_t id_ = 0;
  kxCirrolaSDK* sdk_ = nullptr;
  std::shared_ptr<StoreContext> context_;
  std::shared_ptr<Completions> done_ = std::make_shared<Completions>();
  int waited_ = 0;
};

TEST_F(StoreTest, FileListIsOneCommitAndAReadQueuedBehindItWaitsForThatOne) {
  const uint32_t before = Commits(store());
  ASSERT_GT(before, 0u) << store();
  struct Outcome {
    int32_t stored = -1;
    int32_t read = -1;
    uint32_t commitsAtRead = 0;
    size_t lastPage = 0;
  };
  auto got = std::make_shared<Outcome>();
  const std::string path = store();
  sdk_->updateFileListToDatbase(DriveFiles(0, 5000), [got, done = done_](int32_t code) {
    got->stored = code;
    done->Done();
  });
  // Page 49 of 100 files: the list's last hundred.
  sdk_->fetchFileListFromDBByPage(49, [got, path, done = done_](kxFileListPtr files, int32_t code) {
    got->commitsAtRead = Commits(path);
    got->read = code;
    got->lastPage = files ? files->size() : 0;
    done->Done();
  });
  waited_ += 2;
  ASSERT_TRUE(done_->Wait(waited_));
  EXPECT_EQ(got->stored, 0);
  EXPECT_EQ(got->read, 0);
  EXPECT_EQ(got->commitsAtRead, before + 1) << "the read waited for one commit of the whole list";
  EXPECT_EQ(got->lastPage, 100u);
  EXPECT_EQ(Query(store(), "SELECT COUNT(*) FROM files"), 5000);

  // Stored again (every row replaced): still one commit.
  EXPECT_EQ(Update(DriveFiles(0, 5000)), 0);
  EXPECT_EQ(Commits(store()), before + 2);
}

TEST_F(StoreTest, FileListWithAWriteThatFailsLeavesNoneOfTheList) {
  ASSERT_EQ(Update(DriveFiles(0, 3)), 0);
  // The store refuses one file of the next list, in its middle.
  ASSERT_TRUE(Exec(store(),
                   "CREATE TRIGGER refuse_one BEFORE INSERT ON files WHEN NEW.file_id = 'f0000500'"
                   " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  const uint32_t before = Commits(store());
  EXPECT_EQ(Update(DriveFiles(100, 1000)), kxErrLocalStore);
  EXPECT_EQ(Query(store(), "SELECT COUNT(*) FROM files"), 3) << "only the first list";
  EXPECT_EQ(Commits(store()), before);

  // An empty list and no list store nothing and succeed.
  EXPECT_EQ(Update(std::make_shared<kxFileList>()), 0);
  EXPECT_EQ(Update(nullptr), 0);
  EXPECT_EQ(Query(store(), "SELECT COUNT(*) FROM files"), 3);
}

// A note of the drive as the service sends it.
cirrola::NoteItem Note(int n) {
  cirrola::NoteItem note;
  auto* basic = note.mutable_note_basic_info();
  basic->set_note_id("note" + std::to_string(n));
  basic->set_note_src_appid(1);
  basic->set_note_type(cirrola::NOTE_TYPE_0);
  basic->set_note_title("meeting note " + std::to_string(n));
  basic->set_note_summary("what was said");
  basic->set_note_ctime(1700000000 + n);
  basic->set_note_mtime(1700000000 + n);
  return note;
}

// Each answer that brings many notes is kept in the note store with one
// commit, in the order the steps run (each step needs what the one before
// stored).
TEST_F(StoreTest, NoteAnswersWithManyNotesAreOneCommitEach) {
  constexpr int kNotes = 300;
  auto ids = std::make_shared<kxStringList>();
  for (int n = 0; n < kNotes; ++n) ids->push_back("note" + std::to_string(n));
  auto retMsgs = [&](google::protobuf::RepeatedPtrField<cirrola::RetMsg>* out) {
    for (const auto& id : *ids) {
      auto* r = out->Add();
      r->set_note_id(id);
      r->set_retcode(0);
    }
  };

  struct Step {
    const char* what;
    StoreContext::Reply reply;
    std::function<void(std::function<void()>)> call;
    int64_t notesAfter;
    std::function<int64_t()> count;  // over the stored notes, must come to notesAfter
  };
  auto stored = [&] { return Query(notes(), "SELECT COUNT(*) FROM notes"); };
  // Stored notes of group 7, as the store's own search reads them back.
  auto inGroup = [&] {
    auto n = std::make_shared<int64_t>(-1);
    Sync([&](std::function<void()> next) {
      sdk_->searchNoteFromDB("meeting", 0, [next, n](kxNoteListPtr list, int32_t code) {
        if (code == 0 && list) {
          *n = 0;
          for (const auto& note : *list) *n += note->note_basic_info().group_id() == 7 ? 1 : 0;
        }
        next();
      });
    });
    return *n;
  };
  const std::vector<Step> steps = {
      {"a list of notes and its version",
       [&](const cirrola::ReqMsgBody&, cirrola::RspMsgBody* a) {
         auto* rsp = a->mutable_noteinfolistgetmsgrsp_body();
         for (int n = 0; n < kNotes; ++n) *rsp->add_items() = Note(n);
         rsp->set_server_version("v1");
         rsp->set_finish_flag(true);
       },
       [&](std::function<void()> next) {
         sdk_->fetchNoteList([next](kxNoteListPtr, bool, kxCirrolaDataFrom, int32_t code) {
           EXPECT_EQ(code, 0);
           next();
         });
       },
       kNotes, stored},
      {"notes moved to a group",
       [&](const cirrola::ReqMsgBody&, cirrola::RspMsgBody* a) {
         retMsgs(a->mutable_movenotetogroupmsgrsp_body()->mutable_ret_msg());
       },
       [&](std::function<void()> next) {
         sdk_->moveNoteToGroup(ids, 7, [next](kxNoteRetListPtr, std::shared_ptr<cirrola::NoteGroupItem>, int32_t code) {
           EXPECT_EQ(code, 0);
           next();
         });
       },
       kNotes, inGroup},
      {"notes deleted",
       [&](const cirrola::ReqMsgBody&, cirrola::RspMsgBody* a) {
         retMsgs(a->mutable_notedeletemsgrsp_body()->mutable_ret_msg());
       },
       [&](std::function<void()> next) {
         cirrola::NoteDeleteMsgReq req;
         for (const auto& id : *ids) req.add_note_ids(id);
         sdk_->deleteNote(req, [next](std::shared_ptr<cirrola::NoteDeleteMsgRsp>, int32_t code) {
           EXPECT_EQ(code, 0);
           next();
         });
       },
       0, stored},
      {"notes restored from the recycle bin",
       [&](const cirrola::ReqMsgBody&, cirrola::RspMsgBody* a) {
         auto* rsp = a->mutable_noterecyclerestoremsgrsp_body();
         for (int n = 0; n < kNotes; ++n) {
           auto* item = rsp->add_rsp_item_list();
           item->set_retcode(0);
           *item->mutable_item() = Note(n);
         }
       },
       [&](std::function<void()> next) {
         sdk_->restoreRecycleNoteList(ids, [next](kxNoteRecycleItemListPtr, int32_t code) {
           EXPECT_EQ(code, 0);
           next();
         });
       },
       kNotes, stored},
  };

  // The note store is made (with its tables) by its first use.
  Sync([&](std::function<void()> next) {
    sdk_->searchNoteFromDB("meeting", 0, [next](kxNoteListPtr, int32_t) { next(); });
  });
  uint32_t before = Commits(notes());
  ASSERT_GT(before, 0u) << notes();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    context_->set_reply(step.reply);
    Sync(step.call);
    EXPECT_EQ(Commits(notes()), before + 1);
    before = Commits(notes());
    EXPECT_EQ(step.count(), step.notesAfter);
  }
}

}  // namespace
