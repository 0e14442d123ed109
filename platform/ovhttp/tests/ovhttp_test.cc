// OVHttp against real servers on 127.0.0.1: the project's HTTPS test server
// (with a throw-away authority) and the plain-HTTP fault server.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fault_server.h"
#include "https_test_server.h"
#include "ovhttp/OVHttp.h"
#include "ovhttp/OVMethod.h"
#include "sample_files.h"
#include "sync_fault.h"
#include "within_limit.h"
#include "test_pki.h"
#include "testing/files/folder_entries.h"
#include "win/utf.h"

namespace {

using cirrola_testing::FolderEntries;

// Held by shared_ptr from both the test and its callback, so the results outlive the callback,
// which deletes itself in Destroy. The mutex is needed because a completion may run on the worker
// thread while the test polls.
struct Outcome {
  std::mutex lock;
  int calls = 0;
  // The tests wait for this flag rather than for calls: once it has been seen under the lock, the
  // callback is finished and the other fields can be read without locking.
  bool destroyed = false;
  bool success = false;
  long status = 0;
  std::string error;
  long long size = 0;
  UINT id = 0;
  // Compared with the test's own thread id to tell a completion posted to the caller's loop from
  // one run directly on the worker.
  std::thread::id thread;
  // What a completion saw of its own download (SelfCheck).
  UINT activeInside = 0;
  bool cancelAccepted = false;

  int Calls() {
    std::lock_guard<std::mutex> l(lock);
    return calls;
  }
  bool Destroyed() {
    std::lock_guard<std::mutex> l(lock);
    return destroyed;
  }
};

// Made with new and given up to the library with the download. It deletes itself in Destroy, so a
// test keeps the Outcome and not a pointer to the Recorder.
class Recorder : public IOVHttpCallback {
 public:
  explicit Recorder(std::shared_ptr<Outcome> o) : m_o(std::move(o)) {}
  // Destroy deletes the object as a Recorder, also when it is a SelfCheck.
  virtual ~Recorder() = default;
  // Takes all the values out of the response under one lock, with the error text copied into a
  // std::string, so the test can look at them after the callback has gone.
  void Invoke(UINT id, OVHTTPRESPONSE r) override {
    std::lock_guard<std::mutex> l(m_o->lock);
    ++m_o->calls;
    m_o->id = id;
    m_o->success = OVIsSuccess(r) != FALSE;
    m_o->status = OVGetStatusCode(r);
    m_o->error = OVGetErrorText(r);
    m_o->size = OVGetFileSize(r);
    m_o->thread = std::this_thread::get_id();
  }
  void Destroy() override {
    {
      // The inner block releases the lock before the delete. This object may hold the last
      // reference to the Outcome, and a guard still alive then would unlock a mutex that has
      // already been destroyed.
      std::lock_guard<std::mutex> l(m_o->lock);
      m_o->destroyed = true;
    }
    delete this;
  }

 protected:
  std::shared_ptr<Outcome> m_o;
};

// Runs the thread's default main context until check() holds.
bool PumpUntil(const std::function<bool()>& check, int timeoutMs = 20000) {
  // The limit is looked at between iterations, so it bounds the waiting but cannot interrupt a
  // callback that blocks. The condition is tested first, so one that already holds returns true
  // without running the loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The iteration does not block, because a condition may also be met by another thread without
    // any event on this loop. The 2 ms sleep is taken when nothing was dispatched and keeps the
    // wait from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) usleep(2000);
  }
  return true;
}

// A file that cannot be opened gives an empty string, so comparing with non-empty content also
// fails when the file is missing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The certificates are made once for the suite, while the library start, the folder and the server
// are new for each test. Tests may therefore count requests and folder entries from zero.
class OVHttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_pki = new cirrola_testing::test_pki(); }
  static void TearDownTestSuite() {
    delete s_pki;
    s_pki = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(OVHttpStartup());
    // Makes the library accept the certificate of the test server. The HTTPS downloads that are
    // expected to succeed depend on it.
    OVHttpSetCAFile(s_pki->ca_file().c_str());
    m_dir = fetchtest::makeTempDir("ovhttp");
    m_server = std::make_unique<cirrola_testing::https_test_server>(s_pki->localhost().cert_file,
                                                                    s_pki->localhost().key_file);
    // Long enough that a transfer cut or stalled after 1000, 100 or 10 bytes of it is still far
    // from whole.
    m_body = fetchtest::patternBytes(0, 300000);
    m_server->add_file("/file.bin", m_body);
  }

  void TearDown() override {
    // The order matters: the server and the library stop first, then the loop is drained so that
    // no leftover completion runs during the next test, and the folder goes last, when nothing
    // should be writing to it.
    m_server->stop();
    OVHttpSetCAFile(nullptr);
    OVHttpCleanup();
    // Completions posted by the stop reach nobody after the test.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    fetchtest::removeTree(m_dir);
  }

  std::string Url(const std::string& pathAndQuery, const char* host = "127.0.0.1") const {
    return "https://" + std::string(host) + ":" + std::to_string(m_server->port()) + pathAndQuery;
  }
  std::string Path(const std::string& name) const { return m_dir + "/" + name; }

  // Starts a download whose outcome is recorded.
  UINT Start(const std::string& url, const std::string& path, std::shared_ptr<Outcome>* out, BOOL overwrite = TRUE,
             BOOL postToCaller = TRUE, DWORD timeout = 0) {
    *out = std::make_shared<Outcome>();
    // Returns the download's id, or 0 when the call is refused. The URL and path strings are
    // temporaries that live until this call returns. A fresh Outcome is stored in *out each time,
    // so one variable can serve several downloads in a row.
    return OVBigFileAsyncDownload(url.c_str(), timeout, Utf8ToUtf16(path).c_str(), new Recorder(*out), nullptr,
                                  nullptr, nullptr, overwrite, postToCaller);
  }

  static cirrola_testing::test_pki* s_pki;
  std::string m_dir;
  std::unique_ptr<cirrola_testing::https_test_server> m_server;
  std::string m_body;
};

cirrola_testing::test_pki* OVHttpTest::s_pki = nullptr;

TEST_F(OVHttpTest, DownloadsOverVerifiedHttpsAndCompletesOnceOnTheCallersLoop) {
  std::shared_ptr<Outcome> o;
  const UINT id = Start(Url("/file.bin?x=1"), Path("a.bin"), &o);
  ASSERT_NE(id, 0u);
  // Posted, never called from inside the start.
  EXPECT_EQ(o->Calls(), 0);
  ASSERT_TRUE(PumpUntil([&] { return o->Destroyed(); }));
  EXPECT_EQ(o->calls, 1);
  EXPECT_EQ(o->id, id);
  EXPECT_TRUE(o->success) << o->error;
  EXPECT_EQ(o->status, 200);
  EXPECT_EQ(o->size, static_cast<long long>(m_body.size()));
  EXPECT_EQ(o->thread, std::this_thread::get_id());
  EXPECT_EQ(ReadFile(Path("a.bin")), m_body);
  // The exact listing also shows that no temporary file stayed beside the result.
  EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"a.bin"});
  EXPECT_EQ(OVHttpActiveCount(), 0u);
}

TEST_F(OVHttpTest, AFailedDownloadLeavesTheOldFileAndNoTemporaryFile) {
  struct Case {
    const char* what;
    std::string url;
    // The cut transfer still reports 200, since the status line arrived before the body broke off.
    // Status alone therefore does not mean success; OVIsSuccess decides.
    long status;
  } cases[] = {
      {"missing on the server", Url("/missing"), 404},
      {"connection cut in the body", Url("/file.bin?cut=1000"), 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written again for each case, so damage done by one case cannot show up as a failure of the
    // next.
    WriteFile(Path("keep.bin"), "old content");
    std::shared_ptr<Outcome> o;
    Start(c.url, Path("keep.bin"), &o);
    ASSERT_TRUE(PumpUntil([&] { return o->Destroyed(); }));
    EXPECT_EQ(o->calls, 1);
    EXPECT_FALSE(o->success);
    EXPECT_EQ(o->status, c.status);
    EXPECT_FALSE(o->error.empty());
    EXPECT_EQ(ReadFile(Path("keep.bin")), "old content");
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"keep.bin"});
  }
}

// The data came in whole but the disk could not keep it: the download fails
// like any other, and its file is neither left behind nor left open.
TEST_F(OVHttpTest, ADownloadTheDiskCannotKeepFailsAndLeavesNoFileOpen) {
  WriteFile(Path("keep.bin"), "old content");
  std::shared_ptr<Outcome> o;
  {
    // The fault has to stay in place until the completion has arrived, so the wait is inside this
    // block. The count checked at its end proves that a sync really failed and that the download
    // did not fail for some other reason.
    testing_support::FailingSyncs failing;
    Start(Url("/file.bin"), Path("keep.bin"), &o);
    ASSERT_TRUE(PumpUntil([&] { return o->Destroyed(); }));
    EXPECT_GE(failing.failed(), 1);
  }
  EXPECT_EQ(o->calls, 1);
  EXPECT_FALSE(o->success);
  EXPECT_NE(o->error.find("cannot be written"), std::string::npos) << o->error;
  EXPECT_EQ(ReadFile(Path("keep.bin")), "old content");
  EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"keep.bin"});
  EXPECT_EQ(testing_support::OpenFilesBelow(m_dir), std::vector<std::string>{});
}

TEST_F(OVHttpTest, OverwriteReplacesOrRefusesAnExistingFile) {
  WriteFile(Path("x.bin"), "old");
  std::shared_ptr<Outcome> o;
  // With overwrite off, the existing file makes the download fail, yet the failure still arrives
  // through the callback like any other completion.
  Start(Url("/file.bin"), Path("x.bin"), &o, /*overwrite=*/FALSE);
  ASSERT_TRUE(PumpUntil([&] { return o->Destroyed(); }));
  EXPECT_FALSE(o->success);
  EXPECT_EQ(ReadFile(Path("x.bin")), "old");
  EXPECT_TRUE(m_server->requests().empty()) << "an existing file is refused without a request";

  // Start puts a new Outcome into o, so the wait below cannot be satisfied by the Destroyed flag
  // of the refused download.
  Start(Url("/file.bin"), Path("x.bin"), &o, /*overwrite=*/TRUE);
  ASSERT_TRUE(PumpUntil([&] { return o->Destroyed(); }));
  EXPECT_TRUE(o->success) << o->error;
  EXPECT_EQ(ReadFile(Path("x.bin")), m_body);
}

TEST_F(OVHttpTest, HttpsChecksTheChainAndTheHostName) {
  // Two extra servers, each with one fault in its certificate. The third case uses the fixture's
  // good server and takes the test authority away instead.
  cirrola_testing::https_test_server wrongName(s_pki->other_host().cert_file, s_pki->other_host().key_file);
  cirrola_testing::https_test_server untrusted(s_pki->untrusted().cert_file, s_pki->untrusted().key_file);
  wrongName.add_file("/f", "data");
  untrusted.add_file("/f", "data");
  struct Case {
    const char* what;
    uint16_t port;
    bool systemAuthorities;
  } cases[] = {
      {"certificate for another name", wrongName.port(), false},
      {"authority nobody trusts", untrusted.port(), false},
      {"test authority unknown to the system", m_server->port(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before each start, because the cases need different authorities: nullptr goes back to
    // the system's, where the test authority is unknown.
    OVHttpSetCAFile(c.systemAuthorities ? nullptr : s_pki->ca_file().c_str());
    std::shared_ptr<Outcome> o;
    Start("https://127.0.0.1:" + std::to_string(c.port) + "/f", Path("t.bin"), &o);
    ASSERT_TRUE(PumpUntil([&] { return o->Destroyed(); }));
    EXPECT_FALSE(o->success);
    // Zero means that no HTTP response was seen at all. In the third case the server has no /f, so
    // a connection that was wrongly accepted would show up here as 404.
    EXPECT_EQ(o->status, 0);
    EXPECT_TRUE(FolderEntries(m_dir).empty());
  }
  wrongName.stop();
  untrusted.stop();
}

TEST_F(OVHttpTest, OnlyHttpAndHttpsAreFetchedAlsoAfterARedirect) {
  fetchtest::FaultServer plain;
  std::shared_ptr<Outcome> o;
  // The first two URLs are refused for their own scheme. The third is plain HTTP and must fail at
  // the redirect it is answered with.
  for (const std::string& url : {std::string("file:///etc/hostname"), std::string("ftp://127.0.0.1/x"),
                                 plain.url("/redirect-file")}) {
    SCOPED_TRACE(url);
    Start(url, Path("r.bin"), &o);
    ASSERT_TRUE(PumpUntil([&] { return o->Destroyed(); }));
    EXPECT_EQ(o->calls, 1);
    EXPECT_FALSE(o->success);
    EXPECT_TRUE(FolderEntries(m_dir).empty());
  }
  // Plain http to the same server works.
  Start(plain.url("/ok/5000"), Path("p.bin"), &o);
  ASSERT_TRUE(PumpUntil([&] { return o->Destroyed(); }));
  EXPECT_TRUE(o->success) << o->error;
  EXPECT_EQ(ReadFile(Path("p.bin")), fetchtest::patternBytes(0, 5000));
}

TEST_F(OVHttpTest, AMissingFolderFailsWithAReason) {
  std::shared_ptr<Outcome> o;
  // The target is tried before the network: the reason names the file, and the server has seen no
  // request.
  Start(Url("/file.bin"), Path("no/such/folder/f.bin"), &o);
  ASSERT_TRUE(PumpUntil([&] { return o->Destroyed(); }));
  EXPECT_FALSE(o->success);
  EXPECT_NE(o->error.find("cannot be written"), std::string::npos) << o->error;
  EXPECT_TRUE(m_server->requests().empty());
}

TEST_F(OVHttpTest, AStalledTransferEndsByCancelOrTimeOut) {
  std::shared_ptr<Outcome> cancelled, timedOut;
  const UINT id = Start(Url("/file.bin?stall=100"), Path("c.bin"), &cancelled);
  Start(Url("/file.bin?stall=100"), Path("t.bin"), &timedOut, TRUE, TRUE, /*timeout=*/1);
  // Both are mid-transfer once the server has seen them.
  ASSERT_TRUE(PumpUntil([&] { return m_server->requests().size() == 2; }));
  // Cancelling does not complete the download on the spot; its completion still comes through the
  // loop, with the error text "cancelled".
  EXPECT_TRUE(OVHttpCancel(id));
  ASSERT_TRUE(PumpUntil([&] { return cancelled->Destroyed() && timedOut->Destroyed(); }));
  EXPECT_FALSE(cancelled->success);
  EXPECT_EQ(cancelled->error, "cancelled");
  EXPECT_FALSE(timedOut->success);
  EXPECT_FALSE(OVHttpCancel(id)) << "a completed download is no longer running";
  EXPECT_TRUE(FolderEntries(m_dir).empty());
}

TEST_F(OVHttpTest, ManyDownloadsEachCompleteOnce) {
  std::vector<std::shared_ptr<Outcome>> all(24);
  // All 24 are started before the loop runs again, so none of their posted completions can be
  // delivered until PumpUntil. Each has its own file, m0 to m23.
  for (size_t i = 0; i < all.size(); ++i) Start(Url("/file.bin"), Path("m" + std::to_string(i)), &all[i]);
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& o : all)
      if (!o->Destroyed()) return false;
    return true;
  }));
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->calls, 1);
    EXPECT_TRUE(all[i]->success) << all[i]->error;
    EXPECT_EQ(fetchtest::fileSize(Path("m" + std::to_string(i))), static_cast<int64_t>(m_body.size()));
  }
  // 24 entries for 24 downloads: no file is missing and no temporary file is left over.
  EXPECT_EQ(FolderEntries(m_dir).size(), all.size());
}

TEST_F(OVHttpTest, WithoutPostingTheCompletionRunsOnTheWorker) {
  std::shared_ptr<Outcome> o;
  Start(Url("/file.bin"), Path("w.bin"), &o, TRUE, /*postToCaller=*/FALSE);
  // No loop runs here: the worker calls by itself.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!o->Destroyed() && std::chrono::steady_clock::now() < deadline) usleep(5000);
  ASSERT_TRUE(o->Destroyed());
  EXPECT_TRUE(o->success);
  // Reading the fields without the lock is fine here, as Destroyed() has already returned true
  // under it.
  EXPECT_NE(o->thread, std::this_thread::get_id());
}

TEST_F(OVHttpTest, MissingArgumentsAreRefusedAndStoppingFailsWhatRuns) {
  auto o = std::make_shared<Outcome>();
  // A refused call still takes over the callback: Destroy runs before the call returns, but Invoke
  // does not. The caller must not delete it, and must not wait for a completion after an id of 0.
  EXPECT_EQ(OVBigFileAsyncDownload(nullptr, 0, u"/tmp/x", new Recorder(o), nullptr, nullptr, nullptr, 1, 1), 0u);
  EXPECT_TRUE(o->Destroyed());
  EXPECT_EQ(o->calls, 0);

  std::shared_ptr<Outcome> running;
  Start(Url("/file.bin?stall=10"), Path("s.bin"), &running);
  ASSERT_TRUE(PumpUntil([&] { return m_server->requests().size() == 1; }));
  // The stalled transfer is ended as a failure and its completion is posted to this thread, so the
  // loop has to run afterwards for it to arrive.
  OVHttpCleanup();  // the last start: the worker stops
  ASSERT_TRUE(PumpUntil([&] { return running->Destroyed(); }));
  EXPECT_FALSE(running->success);
  EXPECT_TRUE(FolderEntries(m_dir).empty());

  std::shared_ptr<Outcome> late;
  // Starting a download while the library is stopped is not an error of the call: the reason is
  // delivered through the callback.
  Start(Url("/file.bin"), Path("late.bin"), &late);
  ASSERT_TRUE(PumpUntil([&] { return late->Destroyed(); }));
  EXPECT_EQ(late->error, "OVHttp is not started");
  ASSERT_TRUE(OVHttpStartup());  // for TearDown
}

// What a completion sees of its own download while it runs: it has been
// handed on, so it is neither counted nor cancellable any more. Completions
// that fail on the worker without a request (the file exists) come back
// fast, so many rounds meet the worker's hand-off head on.
class SelfCheck : public Recorder {
 public:
  using Recorder::Recorder;
  // The library is asked first, with no lock held. Recorder::Invoke then takes and releases the
  // mutex itself, so it must be called before the lock below; std::mutex is not recursive and
  // would deadlock.
  void Invoke(UINT id, OVHTTPRESPONSE r) override {
    const UINT active = OVHttpActiveCount();
    const BOOL cancelled = OVHttpCancel(id);
    Recorder::Invoke(id, r);
    std::lock_guard<std::mutex> l(m_o->lock);
    m_o->activeInside = active;
    m_o->cancelAccepted = cancelled != FALSE;
  }
};

TEST_F(OVHttpTest, APostedCompletionNoLongerCountsItsDownloadAsRunning) {
  WriteFile(Path("there.bin"), "old");
  // Repeats for 1.5 seconds, since one round might miss the short moment between posting the
  // completion and taking the download off the running list.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < until) {
    auto o = std::make_shared<Outcome>();
    const UINT id = OVBigFileAsyncDownload(Url("/file.bin").c_str(), 0, Utf8ToUtf16(Path("there.bin")).c_str(),
                                           new SelfCheck(o), nullptr, nullptr, nullptr, /*overwrite=*/FALSE,
                                           /*postToCaller=*/TRUE);
    ASSERT_NE(id, 0u);
    // Block in the loop, so the completion runs as soon as it is posted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!o->Destroyed() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    // ASSERT ends the test at the first bad round, and the round number in the messages tells how
    // rare the failure is.
    ASSERT_TRUE(o->Destroyed());
    ASSERT_EQ(o->calls, 1);
    EXPECT_FALSE(o->success);
    ASSERT_EQ(o->activeInside, 0u) << "round " << rounds << ": the running completion was still counted";
    ASSERT_FALSE(o->cancelAccepted) << "round " << rounds << ": the running completion could still be cancelled";
    ++rounds;
  }
  EXPECT_EQ(OVHttpActiveCount(), 0u);
  EXPECT_EQ(ReadFile(Path("there.bin")), "old");
  EXPECT_TRUE(m_server->requests().empty());
}

// A completion on the worker that starts the library (and a download) while
// the last OVHttpCleanup is stopping that very worker: the stop does not wait
// on it, and the new start keeps the library running for that download.
class StartAgain final : public IOVHttpCallback {
 public:
  StartAgain(std::string url, std::string path, std::shared_ptr<Outcome> next)
      : m_url(std::move(url)), m_path(std::move(path)), m_next(std::move(next)) {}
  // Runs on the worker while the test thread is inside OVHttpCleanup. The start has to come before
  // the download, which would otherwise fail as "OVHttp is not started".
  void Invoke(UINT, OVHTTPRESPONSE) override {
    started = OVHttpStartup() != FALSE;
    OVBigFileAsyncDownload(m_url.c_str(), 0, Utf8ToUtf16(m_path).c_str(), new Recorder(m_next), nullptr, nullptr,
                           nullptr, TRUE, /*postToCaller=*/FALSE);
  }
  void Destroy() override { delete this; }

  // Static because the object has deleted itself by the time the test looks, and atomic because
  // the worker writes it while the test thread reads it.
  static std::atomic<bool> started;

 private:
  std::string m_url, m_path;
  std::shared_ptr<Outcome> m_next;
};
std::atomic<bool> StartAgain::started{false};

TEST_F(OVHttpTest, ACompletionOnTheWorkerMayStartTheLibraryWhileItStops) {
  auto next = std::make_shared<Outcome>();
  OVBigFileAsyncDownload(Url("/file.bin?stall=10").c_str(), 0, Utf8ToUtf16(Path("s.bin")).c_str(),
                         new StartAgain(Url("/file.bin"), Path("next.bin"), next), nullptr, nullptr, nullptr, TRUE,
                         /*postToCaller=*/FALSE);
  // Once the request has been seen, the transfer is stalled in its body, so it is the cleanup that
  // ends it and thereby sets off StartAgain::Invoke.
  ASSERT_TRUE(PumpUntil([&] { return m_server->requests().size() == 1; }));
  // The last start; a hang here can end neither the worker nor the stop.
  testing_support::WithinLimit("OVHttpCleanup on a completion that starts the library", std::chrono::seconds(10),
                               [] { OVHttpCleanup(); });
  EXPECT_TRUE(StartAgain::started.load());
  // Neither download posts its completion, so the loop has nothing of theirs to deliver; PumpUntil
  // serves as a wait with a time limit.
  ASSERT_TRUE(PumpUntil([&] { return next->Destroyed(); }));
  EXPECT_TRUE(next->success) << next->error;
  EXPECT_EQ(ReadFile(Path("next.bin")), m_body);
  // The completion's start is the one TearDown ends.
}

// The checked method object: the call reaches the object only while it lives.
class Target : public virtual LifetimeChecker {
 public:
  // Plain fields are enough here, as both completions are posted and so run on the test's own
  // thread.
  void OnDone(UINT, OVHTTPRESPONSE r) {
    ++calls;
    success = OVIsSuccess(r) != FALSE;
  }
  int calls = 0;
  bool success = false;
};

TEST_F(OVHttpTest, ACompletionForAnObjectThatIsGoneIsDropped) {
  auto alive = std::make_unique<Target>();
  auto gone = std::make_unique<Target>();
  // The lowest bit says that the object lives and each holder adds 2. So 1 is alive with no
  // holder, 1 + 2 = 3 is alive with one, and giving the token back returns it to 1.
  EXPECT_EQ(alive->LifetimeTokenValue(), 1);
  OVBigFileAsyncDownload(Url("/file.bin").c_str(), 0, Utf8ToUtf16(Path("a")).c_str(),
                         MethodDetail::MakeCheckedMethod(alive.get(), &Target::OnDone), nullptr, nullptr, nullptr, 1,
                         1);
  OVBigFileAsyncDownload(Url("/file.bin").c_str(), 0, Utf8ToUtf16(Path("b")).c_str(),
                         MethodDetail::MakeCheckedMethod(gone.get(), &Target::OnDone), nullptr, nullptr, nullptr, 1, 1);
  EXPECT_EQ(alive->LifetimeTokenValue(), 3) << "one holder and the live bit";
  // The loop has not run since the start, so the completion for this object cannot have been
  // delivered yet and must find it gone.
  gone.reset();  // before its completion could arrive
  // A download stops counting once its completion is handed on, so a count of zero does not prove
  // that the completion has run. The loop after this delivers what is still queued.
  ASSERT_TRUE(PumpUntil([] { return OVHttpActiveCount() == 0; }));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(alive->calls, 1);
  EXPECT_TRUE(alive->success);
  EXPECT_EQ(alive->LifetimeTokenValue(), 1) << "the holder gave its token back";
  // The dropped download still finished its file.
  EXPECT_EQ(ReadFile(Path("b")), m_body);
}

}  // namespace
