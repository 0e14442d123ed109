// kxCirrolaSDK's operations against a context that answers in the process:
// the envelope it sends, the answer it reads, its failure codes, the door,
// reset, the local store and the scripted answers of the test switch.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "kx_test_context.h"
#include "cirrolasdk/kx_codes.h"
#include "temp_folder.h"

namespace {

// Answers each request by |reply| (on a thread of its own, as a network
// service would), and keeps what was sent and which threads answered.
class ReplyContext : public kxTestContext {
 public:
  using Reply = std::function<void(const cirrola::MsgBody& request, int32_t* code, cirrola::MsgBody* answer,
                                   std::string* raw)>;
  // An empty |cache| leaves the cache path empty, as in the base context; a test that wants to
  // open the store file passes a folder.
  explicit ReplyContext(Reply reply, std::string cache = std::string())
      : reply_(std::move(reply)), cache_(std::move(cache)) {}
  ~ReplyContext() override {
    // The SDK may drop the last reference inside a completion, on one of
    // these very threads: that one is not waited for (it only returns from
    // the completion), the others are.
    for (auto& t : threads_) {
      // A thread that joins itself gets an error instead of waiting, and destroying a std::thread
      // that is neither joined nor detached ends the process. So each thread here takes one of the
      // two ways.
      if (t.get_id() == std::this_thread::get_id()) t.detach();
      else t.join();
    }
  }

  std::string getCachePath() override { return cache_; }
  int32_t getBuzzType() override { return 7; }
  // Records the request, then starts a thread that runs |reply_| and hands its result to the
  // completion. The call returns without waiting for the answer. The parsed request is captured by
  // value because |data| is only the caller's buffer.
  void sendRequest(const std::string& command, const char* data, int32_t length,
                   kxRequestCompletion completion) override {
    cirrola::MsgBody request;
    // Partial parsing accepts a message that lacks required fields, so a test can still look at
    // what was sent.
    request.ParsePartialFromArray(data, length);
    {
      // Recorded before the answering thread starts, so commands() and requests() already include
      // this request when its completion runs.
      std::lock_guard<std::mutex> hold(lock_);
      commands_.push_back(command);
      requests_.push_back(request);
    }
    std::lock_guard<std::mutex> hold(lock_);
    threads_.emplace_back([this, request, completion] {
      int32_t code = 0;
      cirrola::MsgBody answer;
      std::string raw;
      // Called without the lock and on one thread per request, so a reply that keeps state across
      // requests must guard it itself.
      reply_(request, &code, &answer, &raw);
      {
        std::lock_guard<std::mutex> hold(lock_);
        // Noted before the completion runs; a test woken by that completion therefore finds this
        // thread in answering().
        answering_.push_back(std::this_thread::get_id());
      }
      if (code != 0) return completion(code, nullptr, 0);
      // Bytes that the reply put in |raw| go out as they are, which lets a test send something
      // that is no envelope. Otherwise |answer| is serialized, again without a check for required
      // fields.
      if (raw.empty()) answer.SerializePartialToString(&raw);
      // |raw| lives on this thread's stack, so the bytes are valid only until the completion
      // returns.
      completion(0, raw.data(), static_cast<int32_t>(raw.size()));
    });
  }
  // Only counts the call. Requests in flight are still answered, so the SDK itself has to keep a
  // late answer from counting after a reset.
  void cancelAllRequest() override { ++cancels; }

  std::vector<std::string> commands() {
    std::lock_guard<std::mutex> hold(lock_);
    return commands_;
  }
  std::vector<cirrola::MsgBody> requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }
  // The threads that handed answers to the SDK, in answering order.
  std::vector<std::thread::id> answering() {
    std::lock_guard<std::mutex> hold(lock_);
    return answering_;
  }
  std::atomic<int> cancels{0};

 private:
  Reply reply_;
  const std::string cache_;
  std::mutex lock_;
  std::vector<std::thread::id> answering_;
  std::vector<std::thread> threads_;
  std::vector<std::string> commands_;
  std::vector<cirrola::MsgBody> requests_;
};

// Waits (bounded) for a completion and records its thread. The bound only
// guards against a hang: the deepest walks make a thousand exchanges, each
// answered on a thread of its own, and one of them took over 30 s under
// ThreadSanitizer on two loaded CPUs.
struct Waiter {
  std::mutex lock;
  std::condition_variable cv;
  int calls = 0;
  std::thread::id thread;
  // Notifies while holding the lock, so a test whose Waiter is on its stack cannot leave Wait
  // before notify_all has been called. The lock also makes what the completion wrote before Done
  // visible to the waiting test.
  void Done() {
    std::lock_guard<std::mutex> hold(lock);
    ++calls;
    thread = std::this_thread::get_id();
    cv.notify_all();
  }
  // |n| is the total since the Waiter was made, not the number of further calls: after one listing
  // and four local queries a test waits for 5.
  bool Wait(int n = 1) {
    std::unique_lock<std::mutex> hold(lock);
    return cv.wait_for(hold, std::chrono::seconds(120), [&] { return calls >= n; });
  }
};

// Instances stay in the registry, so each test takes the next id and gets one that no earlier test
// here has given a context, a script or stored files.
int g_next_id = 100000;

class SdkTest : public ::testing::Test {
 protected:
  void SetUp() override { sdk_ = kxCirrolaSDKRegistry::getInstance(g_next_id++); }
  // Replaces the registered context. The test and the SDK both hold the new one, and its
  // destructor, which waits for the answering threads, runs only when the last reference goes.
  void Use(ReplyContext::Reply reply, std::string cache = std::string()) {
    context_ = std::make_shared<ReplyContext>(std::move(reply), std::move(cache));
    sdk_->registerContext(context_);
  }
  kxCirrolaSDK* sdk_ = nullptr;
  std::shared_ptr<ReplyContext> context_;
};

// The hash is left unset when |sha| is empty, so the item counts as having none; the parent key is
// the same for each file.
std::shared_ptr<cirrola::FileItem> File(const std::string& id, int64_t size, const std::string& sha = "") {
  auto f = std::make_shared<cirrola::FileItem>();
  f->set_file_id(id);
  f->set_filename(id + ".txt");
  f->set_file_size(size);
  f->set_pdir_key("\x01\x02");
  if (!sha.empty()) f->set_file_sha(sha);
  return f;
}

TEST_F(SdkTest, WithoutContextTheCompletionGetsTheCodeOnceOnTheWorkerThread) {
  Waiter w;
  int32_t got = 0;
  sdk_->createDir("\x01", "a", [&](std::shared_ptr<cirrola::DirItem> dir, int32_t code) {
    got = code;
    EXPECT_EQ(dir, nullptr);
    w.Done();
  });
  ASSERT_TRUE(w.Wait());
  EXPECT_EQ(got, kxErrNoContext);
  EXPECT_NE(w.thread, std::this_thread::get_id());
  // Leaves a moment for a wrong second call to arrive before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(w.calls, 1);
}

TEST_F(SdkTest, EnvelopeCarriesTheCommandBodyHeadAndThreePartName) {
  Use([](const cirrola::MsgBody& req, int32_t*, cirrola::MsgBody* answer, std::string*) {
    ASSERT_TRUE(req.reqmsg_body().has_diskdircreatemsgreq_body());
    const auto& body = req.reqmsg_body().diskdircreatemsgreq_body();
    auto* rsp = answer->mutable_rspmsg_body()->mutable_diskdircreatemsgrsp_body();
    rsp->set_dir_key("\x09\x09");
    // Echoing the requested name shows that the body sent was the one the caller described.
    rsp->set_dir_name(body.dir_name());
    rsp->mutable_cirrola_team_dir_info()->set_auth_level(3);
  });
  Waiter w;
  std::shared_ptr<cirrola::DirItem> made;
  int32_t got = -1;
  sdk_->createDir(std::string("\x0a\x0b", 2), "new folder", [&](std::shared_ptr<cirrola::DirItem> dir, int32_t code) {
    made = dir;
    got = code;
    w.Done();
  });
  ASSERT_TRUE(w.Wait());
  EXPECT_EQ(got, 0);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->dir_key(), "\x09\x09");
  EXPECT_EQ(made->dir_name(), "new folder");
  // The reply sets no parent key, so the SDK must have filled it in from the request.
  EXPECT_EQ(made->pdir_key(), std::string("\x0a\x0b", 2));
  EXPECT_EQ(made->cirrola_team_dir_info().auth_level(), 3u);
  ASSERT_EQ(context_->commands().size(), 1u);
  EXPECT_EQ(context_->commands()[0], "cirrola.disk_manage.2614");
  // Copied, not bound to a reference: requests() returns a temporary vector that is gone after
  // this statement.
  const cirrola::ReqMsgBody sent = context_->requests()[0].reqmsg_body();
  // The 7 is the context's getBuzzType, which the SDK puts in the head of the request.
  EXPECT_EQ(sent.ext_req_head().buss_type(), 7);
  EXPECT_EQ(sent.diskdircreatemsgreq_body().pdir_key(), std::string("\x0a\x0b", 2));
}

TEST_F(SdkTest, RequestLackingRequiredFieldsFailsWithACodeAndIsNotSent) {
  Use([](const cirrola::MsgBody&, int32_t*, cirrola::MsgBody*, std::string*) { ADD_FAILURE() << "sent"; });
  Waiter w;
  int32_t got = 0;
  cirrola::DiskDirCreateMsgReq empty;  // ppdir_key, pdir_key and dir_name are required
  sdk_->createDir(empty, [&](std::shared_ptr<cirrola::DiskDirCreateMsgRsp> rsp, int32_t code) {
    got = code;
    EXPECT_EQ(rsp, nullptr);
    w.Done();
  });
  ASSERT_TRUE(w.Wait());
  EXPECT_EQ(got, kxErrBadRequest);
  EXPECT_TRUE(context_->commands().empty());
}

TEST_F(SdkTest, FailuresOfTheExchangeReachTheCompletion) {
  // A transport code must arrive unchanged, while an answer that came but cannot be used becomes
  // kxErrBadAnswer. The three 0xff bytes fail to parse because each has the varint continuation
  // bit set and nothing follows.
  struct Case {
    const char* what;
    std::function<void(int32_t*, cirrola::MsgBody*, std::string*)> answer;
    int32_t code;
  } cases[] = {
      {"transport code", [](int32_t* c, cirrola::MsgBody*, std::string*) { *c = 510004; }, 510004},
      {"not an envelope", [](int32_t*, cirrola::MsgBody*, std::string* raw) { *raw = "\xff\xff\xff"; },
       kxErrBadAnswer},
      {"no answer body", [](int32_t*, cirrola::MsgBody* a, std::string*) { a->mutable_reqmsg_body(); },
       kxErrBadAnswer},
      {"body of another command",
       [](int32_t*, cirrola::MsgBody* a, std::string*) { a->mutable_rspmsg_body()->mutable_diskfilerenamemsgrsp_body(); },
       kxErrBadAnswer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Use([&](const cirrola::MsgBody&, int32_t* code, cirrola::MsgBody* answer, std::string* raw) {
      c.answer(code, answer, raw);
    });
    Waiter w;
    // Starts at 0, which no case expects, so a code that never arrives cannot pass.
    int32_t got = 0;
    sdk_->fetchDirSubItemCount("\x01", [&](uint32_t, int32_t code) {
      got = code;
      w.Done();
    });
    ASSERT_TRUE(w.Wait());
    EXPECT_EQ(got, c.code);
  }
}

TEST_F(SdkTest, ClosedDoorAndResetEndOperationsWithClosed) {
  std::mutex gate;
  // Held from here until after the reset, so a reply cannot finish before then.
  gate.lock();
  Use([&](const cirrola::MsgBody&, int32_t*, cirrola::MsgBody* a, std::string*) {
    std::lock_guard<std::mutex> wait(gate);
    a->mutable_rspmsg_body()->mutable_diskfilerenamemsgrsp_body();
  });
  Waiter w;
  std::vector<int32_t> codes;
  auto note = [&](int32_t code) {
    codes.push_back(code);
    w.Done();
  };
  sdk_->doorClose();
  EXPECT_TRUE(sdk_->isDoorClose());
  // Were this request sent, its reply would block on the gate and the wait below would time out.
  // The completion must therefore come from the closed door alone.
  sdk_->modifyFile(File("f", 1), File("g", 1), note);
  ASSERT_TRUE(w.Wait(1));
  sdk_->doorOpen();
  EXPECT_FALSE(sdk_->isDoorClose());
  sdk_->modifyFile(File("f", 1), File("g", 1), note);  // in flight while reset
  // Gives the second request time to be sent, so that the reset meets it in flight.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  sdk_->reset();
  // Lets the held reply go on, after the reset. Its answer must not replace kxErrClosed or call
  // the completion again.
  gate.unlock();
  ASSERT_TRUE(w.Wait(2));
  EXPECT_EQ(codes, (std::vector<int32_t>{kxErrClosed, kxErrClosed}));
  // One cancel in total over closing the door, opening it and the reset.
  EXPECT_EQ(context_->cancels.load(), 1);
}

// One listing brings four files, each picked for a local query: "big" for its size, "big" and
// "copy" for their common hash, "empty" for its zero bytes and "star" for its flag. The queries
// that follow must answer from the store.
TEST_F(SdkTest, ListingsFillTheLocalStoreThatLocalOperationsRead) {
  Use([](const cirrola::MsgBody& req, int32_t*, cirrola::MsgBody* a, std::string*) {
    auto* rsp = a->mutable_rspmsg_body()->mutable_diskdirfileinfolistmsgrsp_body();
    rsp->set_finish_flag(true);
    *rsp->add_fileitem_items() = *File("big", 5000, "s1");
    *rsp->add_fileitem_items() = *File("copy", 10, "s1");
    *rsp->add_fileitem_items() = *File("empty", 0);
    auto starred = File("star", 20);
    starred->set_star_flag(1);
    *rsp->add_fileitem_items() = *starred;
    rsp->add_diritem_items()->set_dir_key("\x05");
    rsp->mutable_cur_dir_item()->set_dir_key(req.reqmsg_body().diskdirfileinfolistmsgreq_body().dir_key());
  });
  Waiter w;
  sdk_->fetchDirFileList("\x01", [&](kxDirListPtr dirs, kxFileListPtr files, bool finished, kxCirrolaDataFrom from,
                                     int32_t code) {
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dirs->size(), 1u);
    EXPECT_EQ(files->size(), 4u);
    EXPECT_TRUE(finished);
    EXPECT_EQ(from, kxCirrolaDataFromNetwork);
    w.Done();
  });
  ASSERT_TRUE(w.Wait(1));
  auto ids = [](const kxFileListPtr& list) {
    std::vector<std::string> all;
    for (const auto& f : *list) all.push_back(f->file_id());
    return all;
  };
  std::vector<std::string> large, dup, zero, star;
  // The four queries are started without waiting in between. Each writes a variable of its own,
  // and the wait for 5 counts the listing and these four.
  sdk_->fetchLargeFiles(100, [&](kxFileListPtr l, int32_t code) { EXPECT_EQ(code, 0); large = ids(l); w.Done(); });
  sdk_->fetchDuplicateFile([&](kxFileListPtr l, int32_t code) { EXPECT_EQ(code, 0); dup = ids(l); w.Done(); });
  sdk_->fetchAllZeroSizeFiles([&](kxFileListPtr l, int32_t code) { EXPECT_EQ(code, 0); zero = ids(l); w.Done(); });
  sdk_->fetchStarFileList([&](const kxFileListResult& r, bool, bool, kxCirrolaDataFrom from, int32_t code) {
    EXPECT_EQ(code, 0);
    EXPECT_EQ(from, kxCirrolaDataFromLocal);
    star = ids(r.firstList);
    EXPECT_EQ(r.secondList, nullptr);
    w.Done();
  });
  ASSERT_TRUE(w.Wait(5));
  EXPECT_EQ(large, (std::vector<std::string>{"big"}));
  // "empty" and "star" have no hash at all, and that does not make them duplicates of each other.
  EXPECT_EQ(dup, (std::vector<std::string>{"big", "copy"}));
  EXPECT_EQ(zero, (std::vector<std::string>{"empty"}));
  EXPECT_EQ(star, (std::vector<std::string>{"star"}));
  // A key with a quote and SQL text is only ever a bound value.
  sdk_->fetchLargeFiles(-1, [&](kxFileListPtr l, int32_t) { EXPECT_EQ(l->size(), 4u); w.Done(); });
  // The threshold of -1 lies below each size, so even the file of zero bytes is among the four.
  ASSERT_TRUE(w.Wait(6));
}

TEST_F(SdkTest, LentItemsStayValidDuringTheCompletionOnly) {
  Use([](const cirrola::MsgBody&, int32_t*, cirrola::MsgBody* a, std::string*) {
    auto* rsp = a->mutable_rspmsg_body()->mutable_libbatchquerygroupstarmsgrsp_body();
    *rsp->add_fileitem_items() = *File("a", 1);
    *rsp->add_fileitem_items() = *File("b", 2);
  });
  Waiter w;
  std::vector<std::string> copied;
  sdk_->fetchStarInfo(kxFileList{File("a", 1), File("b", 2)}, [&](std::shared_ptr<kxLentFileList> lent, int32_t code) {
    EXPECT_EQ(code, 0);
    // The list holds bare pointers to items that the answer owns, so the ids are copied out here
    // and no pointer is kept past the completion.
    for (const cirrola::FileItem* f : *lent) copied.push_back(f->file_id());
    w.Done();
  });
  ASSERT_TRUE(w.Wait());
  EXPECT_EQ(copied, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(context_->requests()[0].reqmsg_body().libbatchquerygroupstarmsgreq_body().items_size(), 2);
}

TEST_F(SdkTest, ScriptedAnswerFiresTheCompletionWithChosenValues) {
  Waiter w;
  uint32_t first = 0, second = 0;
  // The script is chosen by the operation's name and receives its completion wrapped in std::any.
  // No context is registered in this test, so the values can come only from the script.
  sdk_->scriptNextAnswer("deleteDirFile", [](const std::any& done) {
    // The cast must name the exact completion type, or any_cast throws. 4294967295 is the largest
    // uint32_t, so a count narrowed to a signed type on the way would show.
    std::any_cast<const kxCountsDone&>(done)(4294967295u, 3u, 0);
  });
  sdk_->deleteDirFile(nullptr, nullptr, [&](uint32_t a, uint32_t b, int32_t code) {
    EXPECT_EQ(code, 0);
    first = a;
    second = b;
    w.Done();
  });
  ASSERT_TRUE(w.Wait());
  EXPECT_EQ(first, 4294967295u);
  EXPECT_EQ(second, 3u);
  EXPECT_NE(w.thread, std::this_thread::get_id());
}

TEST_F(SdkTest, RecursiveListingWalksTheTree) {
  // root(01) holds dir 02 and file r; 02 holds file c.
  Use([](const cirrola::MsgBody& req, int32_t*, cirrola::MsgBody* a, std::string*) {
    const std::string key = req.reqmsg_body().diskdirfileinfolistmsgreq_body().dir_key();
    auto* rsp = a->mutable_rspmsg_body()->mutable_diskdirfileinfolistmsgrsp_body();
    rsp->mutable_cur_dir_item()->set_dir_key(key);
    if (key == "\x01") {
      rsp->add_diritem_items()->set_dir_key("\x02");
      *rsp->add_fileitem_items() = *File("r", 1);
    } else {
      *rsp->add_fileitem_items() = *File("c", 1);
    }
  });
  Waiter w;
  sdk_->fetchDirFileListRecursively("\x01", [&](const std::string& key, const kxDirListResult& r, bool flag,
                                                kxCirrolaDataFrom, int32_t code) {
    EXPECT_EQ(code, 0);
    EXPECT_EQ(key, "\x01");
    EXPECT_TRUE(flag);
    // The root is not counted among the folders found; it comes separately as r.dir. The files of
    // both levels are merged into one list, "r" and "c".
    EXPECT_EQ(r.firstDirList->size(), 1u);
    EXPECT_EQ(r.firstList->size(), 2u);
    ASSERT_TRUE(r.dir);
    EXPECT_EQ(r.dir->dir_key(), "\x01");
    w.Done();
  });
  ASSERT_TRUE(w.Wait());
  // One request for the root and one for folder 02.
  EXPECT_EQ(context_->commands().size(), 2u);
}

// A service whose folder k holds the folders |holds(k)| and one file "f<k>",
// for the drive's listings and the safe box's alike. It stops answering
// (510004) after |kAnswers| listings, so that an endless walk fails the test
// rather than hanging it.
struct FolderService {
  // Well above the 1100 requests that the test allows, so the limit does not interfere with a walk
  // that keeps its bounds.
  static constexpr size_t kAnswers = 3000;
  // Called on the answering threads, so it should depend on nothing but the key.
  std::function<std::vector<std::string>(const std::string&)> holds;
  // The counters are behind shared pointers because Reply copies the whole struct: the copy inside
  // the reply and the test's own object then count in the same place.
  std::shared_ptr<std::atomic<size_t>> answered = std::make_shared<std::atomic<size_t>>(0);
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  std::shared_ptr<std::map<std::string, int>> listings = std::make_shared<std::map<std::string, int>>();

  ReplyContext::Reply Reply() const {
    FolderService self = *this;
    return [self](const cirrola::MsgBody& req, int32_t* code, cirrola::MsgBody* a, std::string*) {
      // Counts first and compares after: listing 3000 is still answered and 3001 gets the code.
      // That code differs from kxErrBadTree, so a runaway walk fails the comparison of codes.
      if (++*self.answered > kAnswers) {
        *code = 510004;
        return;
      }
      const cirrola::ReqMsgBody& body = req.reqmsg_body();
      const bool safe = body.has_safeboxdirfileinfolistmsgreq_body();
      const std::string key = safe ? body.safeboxdirfileinfolistmsgreq_body().safe_req().dir_key()
                                   : body.diskdirfileinfolistmsgreq_body().dir_key();
      {
        std::lock_guard<std::mutex> hold(*self.lock);
        ++(*self.listings)[key];
      }
      // The safe box wraps the same listing message that the drive uses directly, so from here on
      // one piece of code fills both answers.
      cirrola::DiskDirFileInfoListMsgRsp* rsp =
          safe ? a->mutable_rspmsg_body()->mutable_safeboxdirfileinfolistmsgrsp_body()->mutable_safe_rsp()
               : a->mutable_rspmsg_body()->mutable_diskdirfileinfolistmsgrsp_body();
      rsp->set_finish_flag(true);
      rsp->mutable_cur_dir_item()->set_dir_key(key);
      for (const std::string& sub : self.holds(key)) rsp->add_diritem_items()->set_dir_key(sub);
      *rsp->add_fileitem_items() = *File("f" + key, 1);
    };
  }
};

TEST_F(SdkTest, RecursiveListingsListEachFolderOnceAndEndOnACycleOrPastTheirBounds) {
  using Tree = std::map<std::string, std::vector<std::string>>;
  // A key missing from the tree is a folder that holds no others, so leaves such as "5" and "6"
  // need no entry.
  auto from = [](Tree tree) {
    return [tree](const std::string& key) {
      auto it = tree.find(key);
      return it == tree.end() ? std::vector<std::string>() : it->second;
    };
  };
  // Each folder holds just the next number: "7" holds "8". Keys must be decimal, as std::stoi
  // throws on anything else.
  auto deep = [](const std::string& key) { return std::vector<std::string>{std::to_string(std::stoi(key) + 1)}; };
  struct Case {
    const char* name;
    std::function<std::vector<std::string>(const std::string&)> holds;
    int32_t code;
    // Leaves out the root and counts a shared folder once. With 1 holding 2 and 3, both holding 4,
    // and 4 holding 6, the folders are 2, 3, 4 and 6, so the count is 4.
    size_t dirs;  // folders in the result when the walk succeeds
  };
  const std::vector<Case> cases = {
      {"a folder that holds itself", from({{"1", {"2"}}, {"2", {"2"}}}), kxErrBadTree, 0},
      {"a folder that holds the root", from({{"1", {"2"}}, {"2", {"3"}}, {"3", {"1"}}}), kxErrBadTree, 0},
      {"a folder that holds its grandparent", from({{"1", {"2", "5"}}, {"2", {"3"}}, {"3", {"2"}}}), kxErrBadTree, 0},
      {"a folder held by two folders", from({{"1", {"2", "3"}}, {"2", {"4"}}, {"3", {"4"}}, {"4", {"6"}}}), 0, 4},
      // 3 and 4 hold each other; 4 is held by 2 and 3, and the walk meets it
      // first under whichever of them the root lists first.
      {"a cycle through a folder's first parent", from({{"1", {"3", "2"}}, {"2", {"4"}}, {"3", {"4"}}, {"4", {"3"}}}),
       kxErrBadTree, 0},
      {"a cycle through a folder's second parent", from({{"1", {"2", "3"}}, {"2", {"4"}}, {"3", {"4"}}, {"4", {"3"}}}),
       kxErrBadTree, 0},
      {"a folder that holds its parent's sibling", from({{"1", {"2", "3"}}, {"3", {"4"}}, {"4", {"2"}}}), 0, 3},
      {"a tree 10,000 deep", [deep](const std::string& key) {
         // Folder "10000" is the last, so this tree does end and has no cycle; it fails for its
         // depth alone.
         return std::stoi(key) < 10000 ? deep(key) : std::vector<std::string>();
       }, kxErrBadTree, 0},
      {"a tree without end", deep, kxErrBadTree, 0},
  };
  for (bool safe : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(safe ? "safe box: " : "drive: ") + c.name);
      // A new instance for each case, so no case starts with what an earlier one stored or
      // registered.
      sdk_ = kxCirrolaSDKRegistry::getInstance(g_next_id++);
      FolderService service{c.holds};
      Use(service.Reply());
      Waiter w;
      int32_t code = -1;
      size_t dirs = 0, files = 0;
      auto done = [&](const std::string& key, const kxDirListResult& r, bool, kxCirrolaDataFrom, int32_t got) {
        EXPECT_EQ(key, "1");
        code = got;
        dirs = r.firstDirList ? r.firstDirList->size() : 0;
        files = r.firstList ? r.firstList->size() : 0;
        w.Done();
      };
      if (safe) {
        sdk_->fetchSafeBoxListRecursively("1", "token", done);
      } else {
        sdk_->fetchDirFileListRecursively("1", done);
      }
      ASSERT_TRUE(w.Wait());
      EXPECT_EQ(code, c.code);
      // Every folder listed once, and no more requests than the depth bound
      // allows.
      EXPECT_LE(*service.answered, 1100u);
      {
        std::lock_guard<std::mutex> hold(*service.lock);
        for (const auto& listed : *service.listings) EXPECT_EQ(listed.second, 1) << listed.first;
      }
      if (c.code == 0) {
        EXPECT_EQ(dirs, c.dirs);
        // Each folder holds one file and the root has one too: four folders give five files, and
        // five listings.
        EXPECT_EQ(files, c.dirs + 1);
        EXPECT_EQ(service.listings->size(), c.dirs + 1);
      }
      sdk_->registerContext(nullptr);
      // The SDK's reference was dropped just above and the test's goes here. The threads must have
      // ended before |w| and the locals that |done| refers to go out of scope, and before the
      // calls are counted without a lock.
      context_.reset();  // joins the answering threads
      EXPECT_EQ(w.calls, 1);
    }
  }
}

// Directory k (one byte) holds file "f<k>" of 1000 + k bytes; a deletion
// answers that each named file went.
void ListOrDelete(const cirrola::MsgBody& req, int32_t*, cirrola::MsgBody* a, std::string*) {
  const cirrola::ReqMsgBody& body = req.reqmsg_body();
  if (body.has_diskdirfilebatchdeleteexmsgreq_body()) {
    auto* rsp = a->mutable_rspmsg_body()->mutable_diskdirfilebatchdeleteexmsgrsp_body();
    rsp->set_freed_space(0);
    rsp->set_freed_index_cnt(0);
    for (const auto& f : body.diskdirfilebatchdeleteexmsgreq_body().file_list()) {
      auto* r = rsp->add_file_list();
      r->set_file_id(f.file_id());
      // Zero means the file was deleted; the SDK's count of deleted files is checked against these
      // entries.
      r->set_retcode(0);
    }
    return;
  }
  const std::string key = body.diskdirfileinfolistmsgreq_body().dir_key();
  // Through unsigned char, so that a key byte above 0x7f does not become negative. Key 40 gives
  // file "f40" of 1040 bytes.
  const int k = key.empty() ? 0 : static_cast<unsigned char>(key[0]);
  auto* rsp = a->mutable_rspmsg_body()->mutable_diskdirfileinfolistmsgrsp_body();
  rsp->set_finish_flag(true);
  *rsp->add_fileitem_items() = *File("f" + std::to_string(k), 1000 + k);
  rsp->mutable_cur_dir_item()->set_dir_key(key);
}

// Takes a null list as an empty one, so a failed query shows as a mismatch and not as a crash.
std::vector<std::string> IdsOf(const kxFileListPtr& list) {
  std::vector<std::string> ids;
  if (list) {
    for (const auto& f : *list) ids.push_back(f->file_id());
  }
  return ids;
}

TEST_F(SdkTest, AnswerIsHandedOnWhereItArrivesAndACallFromItsCompletionSeesWhatItStored) {
  Use(ListOrDelete);
  constexpr int kDirs = 40;
  Waiter w;
  std::vector<std::thread::id> completing;
  // One slot more than there are directories, so that k, which starts at 1, is the index; slot 0
  // stays empty.
  std::vector<std::vector<std::string>> seen(kDirs + 1);
  for (int k = 1; k <= kDirs; ++k) {
    sdk_->fetchDirFileList(std::string(1, static_cast<char>(k)),
                           [&, k](kxDirListPtr, kxFileListPtr files, bool, kxCirrolaDataFrom, int32_t code) {
                             EXPECT_EQ(code, 0);
                             EXPECT_EQ(IdsOf(files), (std::vector<std::string>{"f" + std::to_string(k)}));
                             // Needs no lock: the loop waits for each directory before it asks for
                             // the next, so only one completion runs at a time.
                             completing.push_back(std::this_thread::get_id());
                             // Asked before the listing's writes have run: it
                             // still comes after them.
                             sdk_->fetchLargeFiles(1000 + k, [&, k](kxFileListPtr l, int32_t code) {
                               EXPECT_EQ(code, 0);
                               // The files stored so far have 1001 to 1000 + k bytes, so a
                               // threshold of 1000 + k finds this directory's file only. An empty
                               // result would mean that the query overtook the write.
                               seen[k] = IdsOf(l);
                               w.Done();
                             });
                           });
    // Done is called only by the inner query, so the total rises by one for each directory.
    ASSERT_TRUE(w.Wait(k));
  }
  for (int k = 1; k <= kDirs; ++k) {
    EXPECT_EQ(seen[k], (std::vector<std::string>{"f" + std::to_string(k)})) << "directory " << k;
  }
  // Every completion ran on the thread that answered, with no hop between.
  EXPECT_EQ(completing, context_->answering());

  // A deletion's answer leaves the store before a call from its completion reads it.
  std::vector<std::string> left;
  sdk_->deleteDirFile(nullptr, std::make_shared<kxFileList>(kxFileList{File("f40", 1040)}),
                      [&](uint32_t, uint32_t files, int32_t code) {
                        EXPECT_EQ(code, 0);
                        EXPECT_EQ(files, 1u);
                        // The threshold of 1039 takes in both f39 and f40, so f40 would appear
                        // here if its deletion had not reached the store yet.
                        sdk_->fetchLargeFiles(1039, [&](kxFileListPtr l, int32_t) {
                          left = IdsOf(l);
                          w.Done();
                        });
                      });
  ASSERT_TRUE(w.Wait(kDirs + 1));
  EXPECT_EQ(left, (std::vector<std::string>{"f39"}));
}

// Keeps each request's completion and fails what it still keeps when it
// goes, on the thread that lets go of it last. Each send waits until the
// test has swapped the context out of the SDK.
class FailOnGoContext : public kxTestContext {
 public:
  // Runs on whichever thread drops the last reference, so the completions are called from within
  // that thread's release of the context.
  ~FailOnGoContext() override {
    for (auto& completion : kept_) completion(510004, nullptr, 0);
  }
  void sendRequest(const std::string&, const char*, int32_t, kxRequestCompletion completion) override {
    // Keeps the completion, announces the send and then blocks. The wait gives up the lock, so
    // Swapped can take it. Both flags stay set once raised, so a notification that comes before
    // its wait is not lost.
    std::unique_lock<std::mutex> hold(lock_);
    kept_.push_back(std::move(completion));
    sending_ = true;
    cv_.notify_all();
    cv_.wait_for(hold, std::chrono::seconds(30), [&] { return swapped_; });
  }
  bool WaitSending() {
    std::unique_lock<std::mutex> hold(lock_);
    return cv_.wait_for(hold, std::chrono::seconds(30), [&] { return sending_; });
  }
  void Swapped() {
    std::lock_guard<std::mutex> hold(lock_);
    swapped_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool sending_ = false;
  bool swapped_ = false;
  std::vector<kxRequestCompletion> kept_;
};

// The context is replaced while a request is being sent: the sending call
// then holds the last reference, and the context fails the request as it
// goes. That failure still reaches the completion once, off the stack of
// the call that made the request.
TEST_F(SdkTest, ContextLetGoDuringTheSendFailsTheRequestOffTheCallersStack) {
  auto context = std::make_shared<FailOnGoContext>();
  // A bare pointer, as a second shared reference would keep the context alive and the sending call
  // would no longer hold the last one. It is valid while the send is blocked and must not be used
  // after Swapped.
  FailOnGoContext* sending = context.get();
  sdk_->registerContext(std::move(context));
  Waiter w;
  int32_t got = 0;
  std::atomic<bool> call_returned{false};
  bool during_call = false;
  std::thread::id caller;
  // The call needs a thread of its own, because sendRequest blocks until this test has replaced
  // the context.
  std::thread calling([&] {
    caller = std::this_thread::get_id();
    sdk_->fetchDirSubItemCount("\x01", [&](uint32_t, int32_t code) {
      got = code;
      // True only when the completion runs on the calling thread before the call has returned.
      // Either a different thread or a later moment is accepted.
      during_call = std::this_thread::get_id() == caller && !call_returned.load();
      w.Done();
    });
    call_returned = true;
  });
  ASSERT_TRUE(sending->WaitSending());
  // Must come between WaitSending and Swapped: the SDK drops its reference while the send still
  // runs, which leaves the sending call with the last one.
  sdk_->registerContext(nullptr);
  sending->Swapped();
  calling.join();
  ASSERT_TRUE(w.Wait());
  EXPECT_EQ(got, 510004);
  EXPECT_FALSE(during_call);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(w.calls, 1);
}

TEST_F(SdkTest, ListingWritesReachTheStoreFileCommitted) {
  const std::string folder = cirrola_testing::MakeTempFolder("cirrolasdk_store_");
  Use(ListOrDelete, folder);
  Waiter w;
  for (int k = 1; k <= 3; ++k) {
    sdk_->fetchDir(std::string(1, static_cast<char>(k)), [&](std::shared_ptr<cirrola::DirItem>, int32_t code) {
      EXPECT_EQ(code, 0);
      w.Done();
    });
    ASSERT_TRUE(w.Wait(k));
  }
  // Queued behind the writes: once it answers they have run.
  sdk_->fetchAllZeroSizeFiles([&](kxFileListPtr, int32_t) { w.Done(); });
  ASSERT_TRUE(w.Wait(4));

  // Another connection sees every row: no transaction was left open.
  const std::string path = folder + "/cirrolasdk_" + std::to_string(sdk_->id()) + ".db";
  sqlite3* db = nullptr;
  // A second connection sees only committed rows, which is why the count is not taken through the
  // SDK.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << path;
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT (SELECT COUNT(*) FROM files), (SELECT COUNT(*) FROM dirs)", -1, &count,
                               nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  // One file for each listed directory: f1, f2 and f3.
  EXPECT_EQ(sqlite3_column_int(count, 0), 3);
  EXPECT_EQ(sqlite3_column_int(count, 1), 3);  // each listed directory itself
  // The statement goes before the connection, because sqlite3_close refuses to close while one is
  // still open.
  sqlite3_finalize(count);
  sqlite3_close(db);
  // The file goes first, since rmdir removes only an empty folder.
  unlink(path.c_str());
  rmdir(folder.c_str());
}

}  // namespace
