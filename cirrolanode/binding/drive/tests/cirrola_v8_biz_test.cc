// CirrolaV8Biz over the SDK stand-in's scripted answers: the test takes each
// completion the cache hands the SDK and calls it itself, from the test
// thread or from several threads at once, with answers no server gives.
#include "cirrola_v8_biz.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cirrolasdk/kx_cirrola_sdk.h"

namespace cirrola {
namespace {

using FileListPtr = CirrolaV8Biz::FileListPtr;
using ShareListPtr = CirrolaV8Biz::ShareListPtr;
constexpr auto kPatience = std::chrono::seconds(60);  // only against a hang; never a measure

// Makes an item with the two fields these tests look at: file_id, by which the cache sorts and
// replaces, and lib_id, by which categories 2 and 4 pick their items. The default 0 belongs to
// neither of those two.
std::shared_ptr<FileItem> File(const std::string& id, int32_t lib = 0) {
  auto f = std::make_shared<FileItem>();
  f->set_file_id(id);
  f->set_lib_id(lib);
  return f;
}

// del 0 makes an entry that is put into the share list; del 1 makes one that takes its key out.
std::shared_ptr<CirrolaShareListItem> Share(const std::string& key, int32_t del = 0) {
  auto s = std::make_shared<CirrolaShareListItem>();
  s->set_share_key(key);
  s->set_del_flag(del);
  return s;
}

// Builds one SDK answer: put becomes the list to insert, drop the list to remove, and clear asks
// for the whole cache to be emptied first. An empty vector leaves its list unset, so Answer({})
// stands for a reply without list objects.
kxFileListResult Answer(std::vector<std::shared_ptr<FileItem>> put, std::vector<std::shared_ptr<FileItem>> drop = {},
                        bool clear = false) {
  kxFileListResult r;
  r.second = clear;
  if (!put.empty()) r.firstList = std::make_shared<kxFileList>(put.begin(), put.end());
  if (!drop.empty()) r.secondList = std::make_shared<kxFileList>(drop.begin(), drop.end());
  return r;
}

// Completions the SDK got for one operation, in the order it got them.
template <class Done>
class Inbox : public std::enable_shared_from_this<Inbox<Done>> {
 public:
  // The next call of |op| on |sdk| hands its completion to this inbox.
  void Expect(kxCirrolaSDK* sdk, const char* op) {
    // The scripted answer shares ownership of the inbox, which therefore lives until the SDK drops
    // the script. shared_from_this needs an owner already in place, hence make_shared wherever an
    // inbox is made.
    auto self = this->shared_from_this();
    // One Expect covers one call. The cast throws std::bad_any_cast if the operation's completion
    // is not of exactly the type Done.
    sdk->scriptNextAnswer(op, [self](const std::any& done) { self->Put(std::any_cast<const Done&>(done)); });
  }
  // Called from whichever thread the SDK hands the completion over on. An empty Done is stored
  // like any other; the last test uses one as an end mark.
  void Put(Done done) {
    std::lock_guard<std::mutex> hold(lock_);
    got_.push_back(std::move(done));
    wake_.notify_all();
  }
  // Waits for the oldest completion and removes it. After kPatience it records a failure and
  // returns an empty completion.
  Done Take() {
    std::unique_lock<std::mutex> hold(lock_);
    // The condition is checked before sleeping and after each wake-up, so a completion that came
    // earlier is found at once and a spurious wake-up does no harm.
    if (!wake_.wait_for(hold, kPatience, [this] { return !got_.empty(); })) {
      ADD_FAILURE() << "the SDK was never asked";
      return Done();
    }
    Done done = std::move(got_.front());
    got_.pop_front();
    return done;
  }
  // Counts the completions not yet taken. Zero proves that no request was made only once the SDK's
  // worker has caught up, see Settle.
  size_t size() {
    std::lock_guard<std::mutex> hold(lock_);
    return got_.size();
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Done> got_;
};
using FileInbox = Inbox<kxCategoryFileListDone>;
using ShareInbox = Inbox<kxRecentShareListDone>;

// What one callback was called with, call by call.
struct Call {
  // Tells a null list from an empty one, since ids is empty in both cases. A failed answer gives
  // null, a cleared cache an empty list.
  bool has_list = false;
  std::vector<std::string> ids;
  // The lib_id of each file, parallel to ids. Shares() leaves it empty.
  std::vector<int32_t> libs;
  // The two flags in the order the callback gets them. In the recursive tests a true second marks
  // the last answer.
  bool first = false;
  bool second = false;
  int32_t from = -1;
  int32_t code = -1;
  std::thread::id thread;
};

// Records what one caller of the cache is told. The callbacks it makes share ownership of it, so
// it outlives the test's own pointer, and a lock guards the record because callbacks may run on
// other threads.
class Calls : public std::enable_shared_from_this<Calls> {
 public:
  CirrolaV8Biz::FileListCallback Files() {
    auto self = shared_from_this();
    // Copies ids and libs out during the callback. The cached items can be changed later, as one
    // test does on purpose, and the record must show what they read at the time of the call.
    return [self](FileListPtr list, bool f1, bool f2, kxCirrolaDataFrom from, int32_t code) {
      // Filled by position, so the order must follow the fields of Call; the two empty braces are
      // ids and libs.
      Call c{list != nullptr, {}, {}, f1, f2, from, code, std::this_thread::get_id()};
      if (list) {
        for (const auto& f : *list) {
          c.ids.push_back(f->file_id());
          c.libs.push_back(f->lib_id());
        }
      }
      self->Add(std::move(c));
    };
  }
  CirrolaV8Biz::ShareListCallback Shares() {
    auto self = shared_from_this();
    return [self](ShareListPtr list, bool f1, bool f2, kxCirrolaDataFrom from, int32_t code) {
      Call c{list != nullptr, {}, {}, f1, f2, from, code, std::this_thread::get_id()};
      if (list) {
        for (const auto& s : *list) c.ids.push_back(s->share_key());
      }
      self->Add(std::move(c));
    };
  }
  void Add(Call c) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(std::move(c));
  }
  // Returns a copy made under the lock. An element taken straight from it lives in a temporary, so
  // copy it, as in Call c = Get()[0], before using it in later statements.
  std::vector<Call> Get() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  size_t size() { return Get().size(); }

 private:
  std::mutex lock_;
  std::vector<Call> calls_;
};

using Ids = std::vector<std::string>;

class CirrolaV8BizTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Gives the tests of one run different ids, 91000, 91001 and so on, so that no test meets
    // items or scripted answers left by another.
    static std::atomic<int32_t> next{91000};
    id_ = next++;
    // The cache is given the id and not this pointer. Answers scripted on sdk_ reach it because
    // both use the same instance.
    sdk_ = kxCirrolaSDKRegistry::getInstance(id_);
    biz_ = std::make_shared<CirrolaV8Biz>(id_);
  }
  // Every task the SDK's worker had before this one has run.
  void Settle() {
    // Sends a share request of its own through the SDK and waits until its completion is handed
    // over; tasks queued before it have run by then. Do not call this while a test has share
    // answers scripted, as both would compete for the same operation.
    auto barrier = std::make_shared<ShareInbox>();
    barrier->Expect(sdk_, "fetchRecentShareList");
    sdk_->fetchRecentShareList(false, 0, [](kxShareItemListPtr, bool, bool, bool, kxCirrolaDataFrom, int32_t) {});
    // Takes the completion and drops it without calling it, for its arrival is all that matters.
    barrier->Take();
  }
  // Asks for a category and returns the SDK's completion without calling it. On return, calls
  // holds the immediate answer if there was one; the merged answer comes when the test calls the
  // completion. The script must be set before the fetch, or the request could run without it.
  kxCategoryFileListDone AskFiles(CirrolaV8BizFileType type, const std::shared_ptr<Calls>& calls, bool flag = false) {
    auto inbox = std::make_shared<FileInbox>();
    inbox->Expect(sdk_, "fetchFileList");
    biz_->fetchFileList(type, flag, calls->Files());
    return inbox->Take();
  }

  int32_t id_ = 0;
  kxCirrolaSDK* sdk_ = nullptr;
  std::shared_ptr<CirrolaV8Biz> biz_;
};

TEST_F(CirrolaV8BizTest, FirstAnswerIsMergedThenHeldItemsAnswerAtOnce) {
  auto calls = std::make_shared<Calls>();
  kxCategoryFileListDone done = AskFiles(static_cast<CirrolaV8BizFileType>(7), calls);
  EXPECT_EQ(calls->size(), 0u) << "nothing held: no immediate answer";
  // The items go in as b, a so that the result a, b proves the sorting.
  done(Answer({File("b"), File("a")}), true, false, kxCirrolaDataFromLocal, 0);
  ASSERT_EQ(calls->size(), 1u);
  Call c = calls->Get()[0];
  EXPECT_EQ(c.ids, (Ids{"a", "b"}));
  EXPECT_TRUE(c.first);
  EXPECT_FALSE(c.second);
  EXPECT_EQ(c.from, kxCirrolaDataFromLocal);
  EXPECT_EQ(c.code, 0);

  auto again = std::make_shared<Calls>();
  auto inbox = std::make_shared<FileInbox>();
  inbox->Expect(sdk_, "fetchFileList");
  biz_->fetchFileList(static_cast<CirrolaV8BizFileType>(7), false, again->Files());
  ASSERT_EQ(again->size(), 1u) << "answered during the call, before the SDK is asked";
  c = again->Get()[0];
  EXPECT_EQ(c.ids, (Ids{"a", "b"}));
  EXPECT_TRUE(c.first);
  EXPECT_FALSE(c.second);
  // The immediate answer has no SDK reply behind it and reports 0 as its data source and first =
  // true, second = false as its flags.
  EXPECT_EQ(c.from, 0);
  EXPECT_EQ(c.thread, std::this_thread::get_id());
  // From the held a and b, a is removed and c inserted, which leaves b and c. The merged answer is
  // at index 1 because index 0 is the immediate one.
  inbox->Take()(Answer({File("c")}, {File("a")}), false, true, kxCirrolaDataFromNetwork, 0);
  EXPECT_EQ(again->Get()[1].ids, (Ids{"b", "c"}));
}

TEST_F(CirrolaV8BizTest, FileIdsAreInByteOrder) {
  auto calls = std::make_shared<Calls>();
  // Covers the edges of byte order: the empty id, a prefix before the longer id, upper case (0x42)
  // before lower case (0x61), and 0xff last. Compared as signed char, 0xff would be -1 and sort
  // before the letters.
  AskFiles(static_cast<CirrolaV8BizFileType>(1), calls)(
      Answer({File("ab"), File("a"), File("\xff"), File("B"), File(""), File("a\x01")}), true, false,
      kxCirrolaDataFromNetwork, 0);
  EXPECT_EQ(calls->Get()[0].ids, (Ids{"", "B", "a", "a\x01", "ab", "\xff"}));
}

TEST_F(CirrolaV8BizTest, MergeRemovesThenInsertsAndTheLaterDuplicateStays) {
  auto calls = std::make_shared<Calls>();
  // lib_id serves here as a mark that tells two objects with the same id apart.
  auto a1 = File("a", 1), a2 = File("a", 2), x1 = File("x", 1), x2 = File("x", 2);
  // Removal comes first: a2 takes key a out of a set that does not hold it yet, then a1 and x1 go
  // in and x2 replaces x1. That leaves a with lib 1 and x with lib 2. In the opposite order a
  // would be lost.
  AskFiles(static_cast<CirrolaV8BizFileType>(3), calls)(Answer({a1, x1, x2}, {a2}), true, false,
                                                       kxCirrolaDataFromNetwork, 0);
  Call c = calls->Get()[0];
  EXPECT_EQ(c.ids, (Ids{"a", "x"}));
  EXPECT_EQ(c.libs, (std::vector<int32_t>{1, 2})) << "an item in both lists stays; of two in the first, the later";
}

TEST_F(CirrolaV8BizTest, CategoriesTwoAndFourShareOneSet) {
  auto two = std::make_shared<Calls>();
  // One answer to category 2 fills the common set with three items, but the caller sees just a,
  // the one with lib_id 2.
  AskFiles(kV8BizFileType2, two)(Answer({File("a", 2), File("b", 4), File("c", 9)}), true, false,
                                 kxCirrolaDataFromNetwork, 0);
  EXPECT_EQ(two->Get()[0].ids, (Ids{"a"}));
  // Neither type has been asked before, yet both get an immediate answer from the set that
  // category 2 filled: 4 picks out b, and the shared type sees all three. The empty reply that
  // follows changes nothing, so both answers are alike.
  for (auto [type, want] : {std::pair<CirrolaV8BizFileType, Ids>{kV8BizFileType4, {"b"}},
                            {kV8BizFileTypeShared, {"a", "b", "c"}}}) {
    auto calls = std::make_shared<Calls>();
    kxCategoryFileListDone done = AskFiles(type, calls);
    ASSERT_EQ(calls->size(), 1u);
    EXPECT_EQ(calls->Get()[0].ids, want);
    done(Answer({}), true, true, kxCirrolaDataFromNetwork, 0);
    EXPECT_EQ(calls->Get()[1].ids, want);
  }
  // Only items of category 4 left: category 2 gets no immediate answer.
  auto four = std::make_shared<Calls>();
  // The removal goes by id and not by the asker's category: a has lib_id 2 and still leaves the
  // set through an answer to category 4.
  AskFiles(kV8BizFileType4, four)(Answer({}, {File("a"), File("c")}), true, true, kxCirrolaDataFromNetwork, 0);
  auto none = std::make_shared<Calls>();
  kxCategoryFileListDone done = AskFiles(kV8BizFileType2, none);
  // The set still holds b, so what counts for an immediate answer is the filtered list and not the
  // set itself.
  EXPECT_EQ(none->size(), 0u);
  done(Answer({}), true, true, kxCirrolaDataFromNetwork, 0);
  ASSERT_EQ(none->size(), 1u);
  EXPECT_TRUE(none->Get()[0].has_list);
  EXPECT_TRUE(none->Get()[0].ids.empty()) << "an empty reply after an answer is still delivered";
}

TEST_F(CirrolaV8BizTest, FailedAnswerGivesTheCodeAndKeepsTheSet) {
  auto calls = std::make_shared<Calls>();
  AskFiles(static_cast<CirrolaV8BizFileType>(7), calls)(Answer({File("a")}), true, false, kxCirrolaDataFromNetwork, 0);
  auto failed = std::make_shared<Calls>();
  // The failed answer carries an item to insert and one to remove on purpose; neither may have an
  // effect.
  AskFiles(static_cast<CirrolaV8BizFileType>(7), failed)(Answer({File("z")}, {File("a")}), false, false,
                                                        kxCirrolaDataFromLocal, 510004);
  ASSERT_EQ(failed->size(), 2u);
  Call c = failed->Get()[1];
  EXPECT_FALSE(c.has_list);
  // On failure both flags reach the caller as true, although the SDK gave false for both. Data
  // source and code are passed on as they came.
  EXPECT_TRUE(c.first);
  EXPECT_TRUE(c.second);
  EXPECT_EQ(c.from, kxCirrolaDataFromLocal);
  EXPECT_EQ(c.code, 510004);
  auto after = std::make_shared<Calls>();
  // The new completion is dropped unanswered, for the immediate answer already shows what the set
  // holds.
  AskFiles(static_cast<CirrolaV8BizFileType>(7), after);
  EXPECT_EQ(after->Get()[0].ids, (Ids{"a"}));
}

// A clear answer empties every category and then counts as an answer: the
// caller hears of the list as it is after the clear.
TEST_F(CirrolaV8BizTest, ClearAnswerEmptiesEveryCategoryAndStillAnswers) {
  auto seven = std::make_shared<Calls>();
  AskFiles(static_cast<CirrolaV8BizFileType>(7), seven)(Answer({File("a")}), true, false, kxCirrolaDataFromNetwork, 0);
  auto nine = std::make_shared<Calls>();
  AskFiles(static_cast<CirrolaV8BizFileType>(9), nine)(Answer({File("n")}), true, false, kxCirrolaDataFromNetwork, 0);

  auto cleared = std::make_shared<Calls>();
  // The caller hears twice: the immediate list with a, then the empty list after the clear.
  AskFiles(static_cast<CirrolaV8BizFileType>(7), cleared)(Answer({}, {}, true), false, true,
                                                         kxCirrolaDataFromNetwork, 0);
  ASSERT_EQ(cleared->size(), 2u);
  Call c = cleared->Get()[1];
  EXPECT_TRUE(c.has_list);
  EXPECT_TRUE(c.ids.empty());
  // Unlike a failure, a successful clear passes the SDK's own flags on, here false and true.
  EXPECT_FALSE(c.first);
  EXPECT_TRUE(c.second);
  EXPECT_EQ(c.code, 0);

  auto other = std::make_shared<Calls>();
  kxCategoryFileListDone done = AskFiles(static_cast<CirrolaV8BizFileType>(9), other);
  EXPECT_EQ(other->size(), 0u) << "category 9 was cleared too";
  // Items that come with a clear answer are the new start, not lost.
  done(Answer({File("m")}, {}, true), true, true, kxCirrolaDataFromNetwork, 0);
  // Index 0, because this caller had no immediate answer. Clearing after the insert instead of
  // before it would have lost m.
  EXPECT_EQ(other->Get()[0].ids, (Ids{"m"}));
  // A failed clear answer: cleared, and the code alone.
  auto failed = std::make_shared<Calls>();
  // The caller first gets m at once, then the code alone; q is not kept.
  AskFiles(static_cast<CirrolaV8BizFileType>(9), failed)(Answer({File("q")}, {}, true), true, true,
                                                        kxCirrolaDataFromNetwork, 510003);
  ASSERT_EQ(failed->size(), 2u);
  EXPECT_EQ(failed->Get()[1].code, 510003);
  auto empty = std::make_shared<Calls>();
  AskFiles(static_cast<CirrolaV8BizFileType>(9), empty);
  // No immediate answer means that nothing is held: m went with the clear although the answer
  // failed.
  EXPECT_EQ(empty->size(), 0u);
}

TEST_F(CirrolaV8BizTest, RecursiveCallsShareOneRequestUntilItsLastAnswer) {
  const auto five = static_cast<CirrolaV8BizFileType>(5);
  auto inbox = std::make_shared<FileInbox>();
  inbox->Expect(sdk_, "fetchFileListRecursively");
  // The second script is for the third fetch at the end. If the second fetch made a request too,
  // it would take this script and show up in the inbox.
  inbox->Expect(sdk_, "fetchFileListRecursively");
  auto first = std::make_shared<Calls>(), second = std::make_shared<Calls>();
  biz_->fetchFileListRecursively(five, false, first->Files());
  kxCategoryFileListDone done = inbox->Take();
  done(Answer({File("a")}), true, false, kxCirrolaDataFromLocal, 0);
  // The first request is still open, since its one answer had second = false. The differing flag,
  // true here and false before, does not keep this call from joining it.
  biz_->fetchFileListRecursively(five, true, second->Files());
  ASSERT_EQ(second->size(), 1u) << "the immediate answer";
  EXPECT_EQ(second->Get()[0].ids, (Ids{"a"}));
  // Requests run on the SDK's worker. Without this wait the inbox could be empty simply because a
  // request had not got there yet.
  Settle();
  EXPECT_EQ(inbox->size(), 0u) << "the second call made no request of its own";

  done(Answer({File("b")}), false, false, kxCirrolaDataFromNetwork, 0);
  done(Answer({File("c")}), false, true, kxCirrolaDataFromNetwork, 0);
  // Both callers heard three lists. The first got a, then a b, then a b c, all from the SDK; the
  // second got its a at once from the set and the other two from the shared request.
  for (const auto& calls : {first, second}) {
    std::vector<Call> got = calls->Get();
    ASSERT_GE(got.size(), 2u);
    Call last = got.back();
    EXPECT_EQ(last.ids, (Ids{"a", "b", "c"}));
    EXPECT_TRUE(last.second);
    EXPECT_EQ(got[got.size() - 2].ids, (Ids{"a", "b"}));
    EXPECT_FALSE(got[got.size() - 2].second);
  }
  EXPECT_EQ(first->size(), 3u);
  EXPECT_EQ(second->size(), 3u);
  // Released: a later answer of the old request reaches nobody, and a new
  // call asks the SDK again.
  done(Answer({File("d")}), false, true, kxCirrolaDataFromNetwork, 0);
  EXPECT_EQ(first->size(), 3u);
  auto third = std::make_shared<Calls>();
  biz_->fetchFileListRecursively(five, false, third->Files());
  inbox->Take()(Answer({}), true, true, kxCirrolaDataFromNetwork, 0);
  // d is there although nobody was told of it: a late answer no longer reaches callers but still
  // goes into the set.
  EXPECT_EQ(third->Get().back().ids, (Ids{"a", "b", "c", "d"}));
}

TEST_F(CirrolaV8BizTest, RecursiveTwoAndFourAreTwoRequests) {
  auto inbox = std::make_shared<FileInbox>();
  inbox->Expect(sdk_, "fetchFileListRecursively");
  inbox->Expect(sdk_, "fetchFileListRecursively");
  auto two = std::make_shared<Calls>(), four = std::make_shared<Calls>();
  biz_->fetchFileListRecursively(kV8BizFileType2, false, two->Files());
  biz_->fetchFileListRecursively(kV8BizFileType4, false, four->Files());
  // The declarations run from left to right, so for_two is the completion of the first request and
  // for_four that of the second.
  kxCategoryFileListDone for_two = inbox->Take(), for_four = inbox->Take();
  // Puts a into the common set, yet the waiting caller of category 2 is not called: callers wait
  // by category, even where the set is shared.
  for_four(Answer({File("a", 2), File("b", 4)}), true, true, kxCirrolaDataFromNetwork, 0);
  EXPECT_EQ(two->size(), 0u);
  EXPECT_EQ(four->Get()[0].ids, (Ids{"b"}));
  // An empty answer of its own is enough for category 2 to be given a, which came in through the
  // answer to category 4.
  for_two(Answer({}), true, true, kxCirrolaDataFromNetwork, 0);
  EXPECT_EQ(two->Get()[0].ids, (Ids{"a"}));
}

// The waiting callers of a recursive request are not left waiting by a clear
// answer: they get the list after the clear, and a final or failed clear
// answer releases them so the category can be asked again.
TEST_F(CirrolaV8BizTest, ClearAnswerDoesNotStrandRecursiveCallers) {
  const auto five = static_cast<CirrolaV8BizFileType>(5);
  auto inbox = std::make_shared<FileInbox>();
  // Three requests are expected for four callers: a, c and d each start one, and b joins the one
  // of a.
  for (int i = 0; i < 3; ++i) inbox->Expect(sdk_, "fetchFileListRecursively");
  auto a = std::make_shared<Calls>(), b = std::make_shared<Calls>();
  biz_->fetchFileListRecursively(five, false, a->Files());
  kxCategoryFileListDone done = inbox->Take();
  done(Answer({File("x")}), true, false, kxCirrolaDataFromNetwork, 0);
  biz_->fetchFileListRecursively(five, false, b->Files());
  done(Answer({}, {}, true), false, false, kxCirrolaDataFromNetwork, 0);  // clear, more to come
  done(Answer({File("y")}), false, false, kxCirrolaDataFromNetwork, 0);
  done(Answer({}, {}, true), false, true, kxCirrolaDataFromNetwork, 0);  // clear, the last
  // Both callers heard x first, a from the SDK and b at once from the set. Their last three lists
  // are empty, y, and empty again, so the checks count from the end.
  for (const auto& calls : {a, b}) {
    std::vector<Call> got = calls->Get();
    ASSERT_GE(got.size(), 3u);
    EXPECT_TRUE(got[got.size() - 3].ids.empty());
    EXPECT_EQ(got[got.size() - 2].ids, (Ids{"y"}));
    EXPECT_TRUE(got.back().has_list);
    EXPECT_TRUE(got.back().ids.empty());
    EXPECT_TRUE(got.back().second);
  }
  auto c = std::make_shared<Calls>();
  biz_->fetchFileListRecursively(five, false, c->Files());
  // Take would run into its time limit here if the final clear answer had left the category marked
  // as under way.
  kxCategoryFileListDone next = inbox->Take();  // a new request
  // Cleared and failed at once: c gets the code and z is not kept. The request is over, so d below
  // starts a new one.
  next(Answer({File("z")}, {}, true), true, true, kxCirrolaDataFromNetwork, 510004);
  ASSERT_EQ(c->size(), 1u);
  EXPECT_EQ(c->Get()[0].code, 510004);
  auto d = std::make_shared<Calls>();
  biz_->fetchFileListRecursively(five, false, d->Files());
  inbox->Take()(Answer({}), true, true, kxCirrolaDataFromNetwork, 0);
  // One call means that there was no immediate answer, as nothing is held, and that the new
  // request's answer arrived.
  EXPECT_EQ(d->size(), 1u);
}

TEST_F(CirrolaV8BizTest, ShareListMergesByKeyAndDelFlag) {
  auto inbox = std::make_shared<ShareInbox>();
  // For the fetches of calls, again, failed and cleared. The fifth fetch gets an inbox of its own,
  // whose completion is not taken.
  for (int i = 0; i < 4; ++i) inbox->Expect(sdk_, "fetchRecentShareList");
  auto calls = std::make_shared<Calls>();
  biz_->fetchRecentShareList(false, calls->Shares());
  EXPECT_EQ(calls->size(), 0u);
  auto list = std::make_shared<kxShareItemList>(kxShareItemList{Share("s2"), Share("s1"), Share("S9")});
  inbox->Take()(list, true, false, false, kxCirrolaDataFromNetwork, 0);
  // Share keys sort by bytes too: S (0x53) comes before s (0x73).
  EXPECT_EQ(calls->Get()[0].ids, (Ids{"S9", "s1", "s2"}));

  auto again = std::make_shared<Calls>();
  biz_->fetchRecentShareList(true, again->Shares());
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ(again->Get()[0].ids, (Ids{"S9", "s1", "s2"}));
  EXPECT_TRUE(again->Get()[0].first);
  EXPECT_FALSE(again->Get()[0].second);
  // Applied to S9, s1, s2: s1 is taken out, s0 goes in, and s3 is to be deleted but is not held,
  // so it has no effect. That leaves S9, s0, s2.
  auto change = std::make_shared<kxShareItemList>(kxShareItemList{Share("s1", 1), Share("s0"), Share("s3", 1)});
  inbox->Take()(change, false, true, false, kxCirrolaDataFromNetwork, 0);
  EXPECT_EQ(again->Get()[1].ids, (Ids{"S9", "s0", "s2"}));
  EXPECT_TRUE(again->Get()[1].second);

  // Failure: the code alone, nothing changed. Clear: emptied, then answered.
  auto failed = std::make_shared<Calls>();
  biz_->fetchRecentShareList(false, failed->Shares());
  inbox->Take()(nullptr, false, false, false, kxCirrolaDataFromNetwork, 510004);
  EXPECT_EQ(failed->Get()[1].code, 510004);
  EXPECT_FALSE(failed->Get()[1].has_list);
  auto cleared = std::make_shared<Calls>();
  biz_->fetchRecentShareList(false, cleared->Shares());
  EXPECT_EQ(cleared->Get()[0].ids, (Ids{"S9", "s0", "s2"}));
  // The fourth argument is the clear flag. There is no list in this answer, yet the caller gets an
  // empty one and not null.
  inbox->Take()(nullptr, false, false, true, kxCirrolaDataFromNetwork, 0);
  ASSERT_EQ(cleared->size(), 2u);
  EXPECT_TRUE(cleared->Get()[1].has_list);
  EXPECT_TRUE(cleared->Get()[1].ids.empty());
  auto empty = std::make_shared<Calls>();
  auto last = std::make_shared<ShareInbox>();
  last->Expect(sdk_, "fetchRecentShareList");
  biz_->fetchRecentShareList(false, empty->Shares());
  EXPECT_EQ(empty->size(), 0u);
}

// The scripts hold the cached items themselves and may change their keys;
// the sets keep the keys the items came with.
TEST_F(CirrolaV8BizTest, ChangedKeysOfHeldItemsDoNotDisturbTheSets) {
  const auto seven = static_cast<CirrolaV8BizFileType>(7);
  // The test keeps these pointers because the cache holds the very same objects, so the setters
  // below change what the cache hands out.
  auto a = File("a", 2), b = File("b", 2), c = File("c", 2);
  auto calls = std::make_shared<Calls>();
  AskFiles(seven, calls)(Answer({a, b, c}), true, false, kxCirrolaDataFromNetwork, 0);
  b->set_file_id("a");  // what a script's b.set_file_id("a") does
  c->set_file_id("0");
  auto next = std::make_shared<Calls>();
  kxCategoryFileListDone done = AskFiles(seven, next);
  // The removal of b finds the object by the key it came with, though its id now reads a. The new
  // b2 takes its place between the keys a and c.
  done(Answer({File("b2")}, {File("b")}), true, false, kxCirrolaDataFromNetwork, 0);
  std::vector<Call> got = next->Get();
  EXPECT_EQ(got[0].ids, (Ids{"a", "a", "0"})) << "the held objects, in the order of their keys";
  EXPECT_EQ(got[1].ids, (Ids{"a", "b2", "0"})) << "the item that came as b went with b";
  // The object that now reads 0 is still filed under c, so the new c replaces it.
  done(Answer({File("c")}), true, false, kxCirrolaDataFromNetwork, 0);
  EXPECT_EQ(next->Get()[2].ids, (Ids{"a", "b2", "c"})) << "replaced, not doubled";

  // Share keys likewise; and del_flag changed by a script decides nothing.
  auto inbox = std::make_shared<ShareInbox>();
  inbox->Expect(sdk_, "fetchRecentShareList");
  inbox->Expect(sdk_, "fetchRecentShareList");
  auto shares = std::make_shared<Calls>();
  biz_->fetchRecentShareList(false, shares->Shares());
  auto s1 = Share("s1"), s2 = Share("s2");
  inbox->Take()(std::make_shared<kxShareItemList>(kxShareItemList{s1, s2}), true, true, false,
                kxCirrolaDataFromNetwork, 0);
  // The object filed under s1 now reads s3, and s2 now carries a delete flag that it did not come
  // with.
  s1->set_share_key("s3");
  s2->set_del_flag(1);
  biz_->fetchRecentShareList(false, shares->Shares());
  // The delete for s1 removes the renamed object by its old key, and the new s3 goes in as an item
  // of its own. s2 stays, because its flag was looked at when it came in and not again.
  inbox->Take()(std::make_shared<kxShareItemList>(kxShareItemList{Share("s1", 1), Share("s3")}), true, true, false,
                kxCirrolaDataFromNetwork, 0);
  EXPECT_EQ(shares->Get().back().ids, (Ids{"s2", "s3"}));
}

// A callback may wait for another thread that uses the cache: it is never
// called with a lock of the cache held.
TEST_F(CirrolaV8BizTest, CallbacksRunWithoutTheCacheLocked) {
  auto held = std::make_shared<Calls>();
  AskFiles(static_cast<CirrolaV8BizFileType>(7), held)(Answer({File("a")}), true, false, kxCirrolaDataFromNetwork, 0);
  // Takes both locks from another thread and waits for it. (It asks the SDK
  // without a scripted answer, so it takes none of the test's.)
  auto biz = biz_;
  // It must be another thread, and the join makes the callback wait for it. If the cache called
  // back with a lock held, that thread would block on the lock, the join would not return and the
  // test would hang.
  auto use_from_elsewhere = [biz] {
    std::thread([biz] {
      // Null callbacks will do, since the locking is all that matters here. Category 8 is used
      // nowhere else in this test, so its request does not mix with that of category 9 below.
      biz->fetchFileListRecursively(static_cast<CirrolaV8BizFileType>(8), false, nullptr);
      biz->fetchRecentShareList(false, nullptr);
    }).join();
  };
  int entered = 0;
  auto inbox = std::make_shared<FileInbox>();
  inbox->Expect(sdk_, "fetchFileList");
  // entered can be a plain int: the immediate answer comes during this call and the merged one
  // when this thread calls the completion.
  biz_->fetchFileList(static_cast<CirrolaV8BizFileType>(7), false,
                      [&](FileListPtr, bool, bool, kxCirrolaDataFrom, int32_t) {
                        ++entered;
                        use_from_elsewhere();
                      });
  inbox->Take()(Answer({File("b")}), true, false, kxCirrolaDataFromNetwork, 0);
  EXPECT_EQ(entered, 2) << "immediate answer and merged answer";

  auto recursive = std::make_shared<FileInbox>();
  recursive->Expect(sdk_, "fetchFileListRecursively");
  bool recursive_called = false;
  // Nothing is held for category 9, so the callback runs once, from the merged answer.
  biz_->fetchFileListRecursively(static_cast<CirrolaV8BizFileType>(9), false,
                                 [&](FileListPtr, bool, bool, kxCirrolaDataFrom, int32_t) {
                                   recursive_called = true;
                                   use_from_elsewhere();
                                 });
  recursive->Take()(Answer({File("r")}), true, true, kxCirrolaDataFromNetwork, 0);
  EXPECT_TRUE(recursive_called);
  auto shares = std::make_shared<ShareInbox>();
  shares->Expect(sdk_, "fetchRecentShareList");
  bool share_called = false;
  biz_->fetchRecentShareList(false, [&](ShareListPtr, bool, bool, kxCirrolaDataFrom, int32_t) {
    share_called = true;
    use_from_elsewhere();
  });
  // No list and no failure code still counts as an answer.
  shares->Take()(nullptr, true, true, false, kxCirrolaDataFromNetwork, 0);
  EXPECT_TRUE(share_called);
}

// The owner may drop the cache while a request is under way: the answer
// still finds it.
TEST_F(CirrolaV8BizTest, AnswerAfterTheOwnerLetGo) {
  auto calls = std::make_shared<Calls>();
  kxCategoryFileListDone done = AskFiles(static_cast<CirrolaV8BizFileType>(7), calls);
  // Watches the cache without keeping it alive.
  std::weak_ptr<CirrolaV8Biz> watch = biz_;
  biz_.reset();
  // The completion now holds the cache, and with it the set that the answer is merged into.
  ASSERT_FALSE(watch.expired());
  done(Answer({File("a")}), true, true, kxCirrolaDataFromNetwork, 0);
  EXPECT_EQ(calls->Get()[0].ids, (Ids{"a"}));
  // Gives up the test's copy of the completion. The SDK's task may still hold another, so both
  // must be gone before the cache can go.
  done = nullptr;
  Settle();  // the SDK's own copy of the completion has gone with its task
  EXPECT_TRUE(watch.expired());
}

// Several threads answer while the test thread keeps fetching: every reply
// is one consistent, ordered snapshot, every recursive caller hears its last
// answer, and ThreadSanitizer (the tsan build of this test) sees no race.
TEST_F(CirrolaV8BizTest, AnswersFromSeveralThreadsWhileTheScriptThreadFetches) {
  constexpr int kRounds = 60;
  constexpr int kAnswerers = 4;
  // The first three types work on one common set, which puts it under the most contention;
  // category 5 covers the recursive requests.
  const CirrolaV8BizFileType types[] = {kV8BizFileType2, kV8BizFileType4, kV8BizFileTypeShared,
                                        static_cast<CirrolaV8BizFileType>(5)};

  // Completions to answer, each with the number of answers still to give.
  struct Job {
    // One of the two is set and the other is null; an answerer tells the kinds apart by testing
    // files. It draws the number of answers itself.
    kxCategoryFileListDone files;
    kxRecentShareListDone shares;
  };
  // Guards jobs and closing. The callbacks do not use it, which is why their counters are atomic.
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Job> jobs;
  bool closing = false;
  auto file_inbox = std::make_shared<FileInbox>();
  auto share_inbox = std::make_shared<ShareInbox>();

  std::atomic<int> bad_order{0}, bad_category{0}, finals{0};
  auto check = [&](CirrolaV8BizFileType type) {
    // type is copied because the parameter of check is gone when the callback runs. The rest is
    // captured by reference to locals of the test, which joins its threads before checking the
    // counters.
    return [&, type](FileListPtr list, bool, bool second, kxCirrolaDataFrom, int32_t code) {
      if (list) {
        std::string previous;
        bool first_item = true;
        for (const auto& f : *list) {
          // Asks for strictly rising keys, so a doubled id counts as an error as well. The first
          // item has no predecessor to compare with.
          if (!first_item && !CirrolaV8Biz::KeyBefore(previous, f->file_id())) ++bad_order;
          // The values of these two constants are the lib_id of their items, so the two can be
          // compared directly.
          if ((type == kV8BizFileType2 || type == kV8BizFileType4) && f->lib_id() != type) ++bad_category;
          previous = f->file_id();
          first_item = false;
        }
      }
      // A recursive caller is done when it hears the last answer or a failure. The test expects
      // exactly one such call for each of them.
      if (type == static_cast<CirrolaV8BizFileType>(5) && (second || code != 0)) ++finals;
    };
  };
  std::atomic<int> share_bad_order{0};
  CirrolaV8Biz::ShareListCallback share_check = [&](ShareListPtr list, bool, bool, kxCirrolaDataFrom, int32_t) {
    if (!list) return;
    // Compares neighbours. The first condition covers an empty list, the second stops before the
    // last item, which has no successor.
    for (auto it = list->begin(); it != list->end() && std::next(it) != list->end(); ++it) {
      if (!CirrolaV8Biz::KeyBefore((*it)->share_key(), (*std::next(it))->share_key())) ++share_bad_order;
    }
  };

  std::vector<std::thread> answerers;
  for (int t = 0; t < kAnswerers; ++t) {
    answerers.emplace_back([&, t] {
      // A fixed seed per thread makes the sequence of random numbers in each thread repeatable;
      // how the threads interleave is not.
      std::mt19937 random(1234 + t);
      auto some_files = [&] {
        std::vector<std::shared_ptr<FileItem>> v;
        // Gives none to three files out of only twelve ids, f0 to f11, so that inserts and
        // removals often hit the same key.
        for (int i = random() % 4; i > 0; --i) {
          v.push_back(File("f" + std::to_string(random() % 12), random() % 2 ? 2 : 4));
        }
        return v;
      };
      for (;;) {
        Job job;
        {
          std::unique_lock<std::mutex> hold(lock);
          wake.wait(hold, [&] { return closing || !jobs.empty(); });
          // Leaves only when the queue is empty, so jobs still waiting at closing time are
          // answered first.
          if (jobs.empty()) return;
          job = std::move(jobs.front());
          jobs.pop_front();
        }
        // The queue's lock has been released by now, so several answerers can be inside the cache
        // at the same time.
        if (job.files) {
          const int answers = 1 + random() % 3;
          for (int i = 0; i < answers; ++i) {
            const bool last = i == answers - 1;
            const bool clear = random() % 10 == 0;
            // Only the last answer may fail. A failure ends a recursive request, so an earlier one
            // would leave the remaining answers without callers.
            const int32_t code = last && random() % 6 == 0 ? 510004 : 0;
            job.files(Answer(some_files(), some_files(), clear), i == 0, last, kxCirrolaDataFromNetwork, code);
          }
        } else {
          auto list = std::make_shared<kxShareItemList>();
          // About one share in three comes with del_flag 1, so removals are mixed with inserts
          // over nine keys.
          for (int i = random() % 4; i > 0; --i) list->push_back(Share("s" + std::to_string(random() % 9), random() % 3 == 0));
          job.shares(list, true, true, random() % 10 == 0, kxCirrolaDataFromNetwork, 0);
        }
      }
    });
  }
  // Hands each completion the SDK got to the answerers.
  std::thread relay([&] {
    for (;;) {
      kxCategoryFileListDone files = file_inbox->Take();
      // The empty completion put in at the end is the signal to stop.
      if (!files) return;
      std::lock_guard<std::mutex> hold(lock);
      jobs.push_back(Job{std::move(files), nullptr});
      wake.notify_one();
    }
  });
  std::thread share_relay([&] {
    for (;;) {
      kxRecentShareListDone shares = share_inbox->Take();
      if (!shares) return;
      std::lock_guard<std::mutex> hold(lock);
      jobs.push_back(Job{nullptr, std::move(shares)});
      wake.notify_one();
    }
  });

  int recursive_calls = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (CirrolaV8BizFileType type : types) {
      if (type == static_cast<CirrolaV8BizFileType>(5)) {
        // A call that joins an open request leaves this script unused, so scripts can pile up over
        // the rounds. The reset after the wait removes them.
        file_inbox->Expect(sdk_, "fetchFileListRecursively");
        biz_->fetchFileListRecursively(type, false, check(type));
        ++recursive_calls;
      } else {
        file_inbox->Expect(sdk_, "fetchFileList");
        biz_->fetchFileList(type, round % 2 == 0, check(type));
      }
    }
    share_inbox->Expect(sdk_, "fetchRecentShareList");
    biz_->fetchRecentShareList(false, share_check);
  }
  // Wait until every recursive caller has had its last answer.
  for (int spins = 0; finals.load() < recursive_calls; ++spins) {
    ASSERT_LT(spins, 60000) << "recursive callers left waiting";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sdk_->reset();  // drops the scripted answers no call took
  // Goes in behind the completions already received, so the relay passes those on before it stops.
  file_inbox->Put(nullptr);
  share_inbox->Put(nullptr);
  // The relays end before closing is set. Otherwise one could still add a job after the answerers
  // had left.
  relay.join();
  share_relay.join();
  {
    std::lock_guard<std::mutex> hold(lock);
    // Set under the lock, so an answerer cannot check the condition, miss the change and then
    // sleep through the notification.
    closing = true;
    wake.notify_all();
  }
  // The counters are read after this, when no callback from an answerer can change them any more.
  for (auto& t : answerers) t.join();
  EXPECT_EQ(bad_order.load(), 0);
  EXPECT_EQ(bad_category.load(), 0);
  EXPECT_EQ(share_bad_order.load(), 0);
  // Equal and not merely enough: the wait above stops at the right number, and this check finds a
  // caller that was told twice that it had its last answer.
  EXPECT_EQ(finals.load(), recursive_calls);
}

}  // namespace
}  // namespace cirrola
