// The fast-login tiles on the element model (no display), with head images
// from the cache and from the loopback sign-on service's head-image
// endpoint, downloaded over OVHttp.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "czlogin/headimg/avatar_login.h"
#include "gantry/gantry_util.h"
#include "mainstay/OVFile.h"
#include "sso_service_process.h"
#include "test_support.h"
#include "testing/net/loopback_listener.h"
#include "testing/files/folder_entries.h"
#include "win/utf.h"

namespace {

using cirrola_testing::FolderEntries;

// Completions reach the downloaders through the main loop, so waiting has to run that loop rather
// than just sleep. The check comes before the deadline, so a condition that already holds succeeds
// even with a timeout of 0; the 2 ms pause is taken only when the loop had nothing to do.
bool PumpUntil(const std::function<bool()>& check, int timeoutMs = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) usleep(2000);
  }
  return true;
}

// Waits until OVHttp has handed on every completion, then runs them.
bool Settle() {
  if (!PumpUntil([] { return OVHttpActiveCount() == 0; })) return false;
  // A completion run here may start a retry, and the active count isn't read again afterwards. A
  // test that expects retries therefore waits for their requests before it settles.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return true;
}

// Without an attribute name this reads the element's own text, otherwise the named attribute, in
// UTF-8 either way.
std::string Text(IGantryElement* e, const char* attribute = nullptr) {
  COVBSTR out;
  if (attribute) e->GetAttribute(Utf8ToUtf16(attribute).c_str(), &out);
  else e->GetText(&out);
  return Utf16ToUtf8(out.GetString());
}

CComPtr<IGantryElement> Find(IGantryElement* root, const char* name) {
  CComPtr<IGantryElement> e;
  root->FindElement(Utf8ToUtf16(name).c_str(), &e);
  return e;
}

// A server that takes connections, reads a request and never answers until
// told to drop them.
class HoldingServer {
 public:
  // A single thread accepts and reads one connection after another. The port comes from the
  // listener helper, so tests ask port() for it when they build the base address.
  HoldingServer() {
    const cirrola_testing::LoopbackSocket s = cirrola_testing::ListenLoopback(8);
    if (!s.ok()) throw std::runtime_error("holding server: " + s.error);
    m_listen = s.fd;
    m_port = s.port;
    m_thread = std::thread([this] {
      for (;;) {
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        // The destructor's shutdown makes accept4 fail, which is how the thread ends.
        if (fd < 0) return;
        std::string head;
        char buf[1024];
        // The blank line that ends a request head may arrive split over two reads, so the whole
        // text so far is searched, not just the last piece.
        while (head.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = read(fd, buf, sizeof buf);
          // A client that closes early is still recorded below, with what it had sent.
          if (n <= 0) break;
          head.append(buf, static_cast<size_t>(n));
        }
        // The test thread reads and clears these lists through Requests and Drop while this thread
        // adds to them.
        std::lock_guard<std::mutex> l(m_lock);
        m_held.push_back(fd);
        m_heads.push_back(head);
      }
    });
  }
  ~HoldingServer() {
    Drop();
    // Wakes the thread from a blocking accept4. It has to come before the join, which would
    // otherwise wait for a connection that never comes.
    shutdown(m_listen, SHUT_RDWR);
    close(m_listen);
    m_thread.join();
  }
  int port() const { return m_port; }
  size_t Requests() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_heads.size();
  }
  // Closes the held connections without an answer.
  void Drop() {
    std::lock_guard<std::mutex> l(m_lock);
    // Only the connections go; m_heads stays, so Requests counts over the server's whole life. Two
    // requests, a Drop and two retries make 4.
    for (int fd : m_held) close(fd);
    m_held.clear();
  }

 private:
  int m_listen = -1;
  int m_port = 0;
  std::thread m_thread;
  std::mutex m_lock;
  std::vector<int> m_held;
  std::vector<std::string> m_heads;
};

class HeadImages : public SkeletonTest {
 protected:
  // One service process serves the whole suite, since starting it for each test isn't needed:
  // SetUp resets its state and adds the accounts anew.
  static void SetUpTestSuite() {
    s_service = new sso_testing::SsoServiceProcess();
    std::string error;
    ASSERT_TRUE(s_service->Start(&error)) << error;
  }
  static void TearDownTestSuite() {
    delete s_service;
    s_service = nullptr;
  }

  void SetUp() override {
    SkeletonTest::SetUp();
    FS::MountRoot(u"platformxtml:", HEADIMG_TEST_DATA "/xtml");
    s_service->Call("/test/reset", Json::Value(Json::objectValue));
    // The service hands out the account numbers, so they are kept here: the cache files are named
    // after them and the tests derive the expected paths from them.
    alice_ = std::stoull(s_service->AddAccount("alice", "pw-a", "5000000001", "爱丽丝"));
    bob_ = std::stoull(s_service->AddAccount("bob", "pw-b", "5000000002", "Bob"));
    carol_ = std::stoull(s_service->AddAccount("carol", "pw-c", "5000000003", "Carol"));
    ASSERT_EQ(Util::Gantry::RawCreateGantryElementByXtml(u"platformxtml:LoginWnd.xml|AvatarTestWnd", &window_,
                                                          nullptr, nullptr, 0),
              S_OK);
    CComPtr<IGantryElement> panel = Find(window_, "FastLoginStackPanel");
    ASSERT_TRUE(panel);
    panel->QueryInterface(IID_IGantryFrame, reinterpret_cast<void**>(&container_));
    // Where HeadImageFolder is expected to end up under the test's own root. The folder isn't
    // created here; the code under test has to do it.
    folder_ = root_ + "/config/Orvane/CirrolaDisk/MimoHead";
  }

  void TearDown() override {
    // Transfers still running are waited for first, so that none writes into the test folder once
    // the base class starts its own teardown.
    Settle();
    if (window_) window_->Unload();
    window_.Release();
    container_.Release();
    SkeletonTest::TearDown();
  }

  // An empty base stands for the suite's service, so a CAvatarLogin with no service can't be made
  // here. The base is set before Build because Build already starts the downloads.
  std::unique_ptr<CAvatarLogin> Make(const std::vector<FastLoginEntry>& entries,
                                     const std::string& base = std::string()) {
    auto a = std::make_unique<CAvatarLogin>();
    a->SetAvatarServiceBase(COVStringW(UTF8, (base.empty() ? s_service->url() : base).c_str()));
    a->SetContainer(container_);
    a->SetList(entries);
    a->Build();
    return a;
  }

  FastLoginEntry Entry(uint64_t uin, const char* account, const char* label) {
    FastLoginEntry e;
    e.uin = uin;
    e.account = COVStringW(UTF8, account);
    e.label = COVStringW(UTF8, label);
    return e;
  }

  CComPtr<IGantryElement> Tile(UINT i) {
    CComPtr<IGantryElement> t;
    container_->GetChild(i, &t);
    return t;
  }
  std::string Image(UINT tile) { return Text(Find(Tile(tile), "FastLoginUserAvatar"), "image"); }
  std::string Label(UINT tile) { return Text(Find(Tile(tile), "FastLoginUserName")); }
  // Both frames are checked, since a tile showing neither or both would be in no proper look.
  bool HoverShown(UINT tile) {
    return !Find(Tile(tile), "FastLoginUserHoverFrame")->GetHidden() &&
           Find(Tile(tile), "FastLoginUserNormalFrame")->GetHidden();
  }
  // Hands the message to the element's own listeners directly, without a window or a real pointer.
  void Send(IGantryElement* e, UINT message) {
    CComPtr<IGantryMessageSupporter> s;
    e->QueryInterface(IID_IGantryMessageSupporter, reinterpret_cast<void**>(&s));
    GantryMessage m{message, 0, 10, 10, 0, 0, e};
    s->SendGantryMessage(&m);
  }
  // The accounts the service was asked for, in the order it lists them; failed attempts count too,
  // which the retry test relies on.
  std::vector<std::string> AvatarRequests() {
    std::vector<std::string> out;
    for (const auto& r : s_service->Call("/test/avatar/requests")) out.push_back(r["account"].asString());
    return out;
  }
  std::string CachePath(uint64_t uin) { return folder_ + "/" + std::to_string(uin) + ".png"; }

  static sso_testing::SsoServiceProcess* s_service;
  uint64_t alice_ = 0, bob_ = 0, carol_ = 0;
  CComPtr<IGantryElement> window_;
  CComPtr<IGantryFrame> container_;
  std::string folder_;
};

sso_testing::SsoServiceProcess* HeadImages::s_service = nullptr;

TEST_F(HeadImages, TwoTilesWhateverTheListAndTheWindowMovesByOne) {
  // All five share one account, so only the labels tell which entry a tile shows.
  std::vector<FastLoginEntry> five;
  for (int i = 0; i < 5; ++i)
    five.push_back(Entry(alice_, "alice", ("user " + std::to_string(i)).c_str()));
  auto avatars = Make(five);
  ASSERT_EQ(container_->GetChildCount(), 2u);
  EXPECT_EQ(Label(0), "user 0");
  EXPECT_EQ(Label(1), "user 1");
  COVBSTR name;
  Tile(1)->GetName(&name);
  EXPECT_EQ(Utf16ToUtf8(name.GetString()), "FastLoginFrame1");
  RECT margin;
  Tile(0)->GetMargin(&margin);
  EXPECT_EQ(margin.left, 25);
  EXPECT_FALSE(HoverShown(0));

  // With 2 as the first visible index the tiles take entries 2 and 3; the number of tiles doesn't
  // change.
  avatars->SetFirstVisibleIndex(2);
  avatars->Refill();
  EXPECT_EQ(Label(0), "user 2");
  EXPECT_EQ(Label(1), "user 3");
  // A click on the second tile picks the entry after the first visible one.
  std::vector<UINT> picked;
  avatars->SigSelected.connect([&](UINT i) { picked.push_back(i); });
  Send(Find(Tile(1), "FastLoginUserAvatar"), GantryMsg::kClick);
  Send(Find(Tile(0), "FastLoginUserAvatar"), GantryMsg::kClick);
  // The second tile was clicked first: 2 + 1 gives 3, then the first tile gives 2.
  EXPECT_EQ(picked, (std::vector<UINT>{3, 2}));

  // Building again starts over at the first entry, and a new container
  // loses what it held.
  avatars->SetContainer(container_);
  EXPECT_EQ(container_->GetChildCount(), 0u);
  avatars->Build();
  EXPECT_EQ(avatars->GetFirstVisibleIndex(), 0u);
  EXPECT_EQ(Label(0), "user 0");
}

TEST_F(HeadImages, OneEntryOneTileAndThePointerSwitchesTheLook) {
  auto avatars = Make({Entry(alice_, "alice", "爱丽丝")});
  ASSERT_EQ(container_->GetChildCount(), 1u);
  std::vector<UINT> picked;
  avatars->SigSelected.connect([&](UINT i) { picked.push_back(i); });
  CComPtr<IGantryElement> picture = Find(Tile(0), "FastLoginUserAvatar");
  Send(picture, GantryMsg::kMouseEnter);
  EXPECT_TRUE(HoverShown(0));
  Send(picture, GantryMsg::kMouseLeave);
  EXPECT_FALSE(HoverShown(0));
  EXPECT_FALSE(Find(Tile(0), "FastLoginUserNormalFrame")->GetHidden());
  Send(picture, GantryMsg::kClick);
  // The only tile is FastLoginFrame0 and the first visible index is 0, so the pick is 0.
  EXPECT_EQ(picked, std::vector<UINT>{0});
  // Other messages change nothing.
  Send(picture, GantryMsg::kLButtonDown);
  EXPECT_EQ(picked.size(), 1u);
  // After release the tiles forward nothing.
  avatars->Release();
  // The picture itself still exists and gets the message; only the adapter's way to the
  // CAvatarLogin is cut.
  Send(picture, GantryMsg::kClick);
  EXPECT_EQ(picked.size(), 1u);
}

TEST_F(HeadImages, ACachedImageIsShownWithoutADownload) {
  Dir(folder_);
  // These bytes aren't an image: the file's existence alone decides, and the test compares the
  // path the picture was given, not pixels.
  Write(CachePath(alice_), "cached png");
  auto avatars = Make({Entry(alice_, "alice", "A")});
  EXPECT_EQ(Image(0), CachePath(alice_));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(avatars->DownloadCount(), 0u);
  EXPECT_TRUE(AvatarRequests().empty());
}

TEST_F(HeadImages, ImagesComeFromTheServiceIntoTheCache) {
  auto avatars = Make({Entry(alice_, "alice", "A"), Entry(bob_, "bob", "B"), Entry(carol_, "carol", "C")});
  // Still empty right after Build, because the completion that sets the image needs the main loop,
  // which hasn't run yet.
  EXPECT_EQ(Image(0), "");
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Image(0), CachePath(alice_));
  EXPECT_EQ(Image(1), CachePath(bob_));
  const std::string png = Read(CachePath(alice_));
  // Guards the substr below and asks for more than the 8-byte PNG signature, whose bytes 1 to 3
  // spell "PNG".
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  auto requests = s_service->Call("/test/avatar/requests");
  // Three entries but two tiles: Carol's image isn't asked for until her entry becomes visible.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["size"].asInt(), 100);
  // Scrolling shows the third from the service, the second from the cache.
  avatars->SetFirstVisibleIndex(1);
  avatars->Refill();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Image(0), CachePath(bob_));
  EXPECT_EQ(Image(1), CachePath(carol_));
  // Bob appears once although his entry was shown in two tiles, as Refill found his file in the
  // cache.
  EXPECT_EQ(AvatarRequests(), (std::vector<std::string>{"alice", "bob", "carol"}));
  EXPECT_EQ(FolderEntries(folder_), (std::vector<std::string>{std::to_string(alice_) + ".png",
                                                        std::to_string(bob_) + ".png",
                                                        std::to_string(carol_) + ".png"}));
}

TEST_F(HeadImages, TheAccountTextNeverBecomesAPathAndIsEncodedInTheAddress) {
  // Holds characters with a meaning in paths ("..", "/") and in queries ("&", "=", "#"), a space
  // and a letter outside ASCII.
  const char* account = "../a&b=c d/中#x";
  const uint64_t uin = std::stoull(s_service->AddAccount(account, "pw", "5000000009", "odd"));
  ASSERT_NE(uin, 0u);
  // The number 0 forces the digest name; with the real uin the account text wouldn't take part in
  // the file name at all.
  auto avatars = Make({Entry(0, account, "odd")});
  ASSERT_TRUE(Settle());
  const std::string name = Utf16ToUtf8(CAvatarLogin::CacheFileName(Entry(0, account, "")).GetString());
  // Length -1 makes GLib read up to the terminating null, so this hashes the same UTF-8 bytes as
  // CacheFileName.
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, account, -1);
  EXPECT_EQ(name, std::string(digest) + ".png");
  g_free(digest);
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{name});
  EXPECT_EQ(Image(0), folder_ + "/" + name);
  // The service saw the account text exactly.
  EXPECT_EQ(AvatarRequests(), std::vector<std::string>{account});
  // The base's closing slash is dropped, the space becomes %20 and the Chinese character its three
  // UTF-8 bytes, each escaped.
  EXPECT_EQ(Utf16ToUtf8(CAvatarLogin::AvatarUrl(u"https://h.example/", COVStringW(UTF8, account)).GetString()),
            "https://h.example/g?b=mimo&nk=..%2Fa%26b%3Dc%20d%2F%E4%B8%AD%23x&s=100&t=0");
  // Nothing was written outside the folder.
  EXPECT_EQ(FolderEntries(root_ + "/config/Orvane/CirrolaDisk"), std::vector<std::string>{"MimoHead"});
}

TEST_F(HeadImages, AFailingServiceIsAskedFourTimesAtMost) {
  struct Case {
    int failures;
    size_t requests;
    // One attempt and three retries make four requests. After 3 failures the fourth succeeds and
    // the image shows; with 4 all of them fail; with 6 the last two failures are never used up.
    bool shown;
  } cases[] = {{3, 4, true}, {4, 4, false}, {6, 4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    // The first case leaves an image on disk. It has to go, as the later cases expect an empty
    // folder.
    unlink(CachePath(alice_).c_str());
    Json::Value body;
    body["account"] = "alice";
    body["count"] = c.failures;
    s_service->Call("/test/reset", Json::Value(Json::objectValue));
    alice_ = std::stoull(s_service->AddAccount("alice", "pw-a", "5000000001", "A"));
    s_service->Call("/test/avatar/fail", body);
    auto avatars = Make({Entry(alice_, "alice", "A")});
    // Settle alone could return between two attempts, so the expected number of requests is
    // awaited first.
    ASSERT_TRUE(PumpUntil([&] { return AvatarRequests().size() >= c.requests; }));
    ASSERT_TRUE(Settle());
    // Gives a surplus fifth request time to show up before the exact count is compared.
    usleep(300000);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(AvatarRequests().size(), c.requests);
    EXPECT_EQ(Image(0), c.shown ? CachePath(alice_) : "");
    EXPECT_EQ(FolderEntries(folder_), c.shown ? std::vector<std::string>{std::to_string(alice_) + ".png"}
                                        : std::vector<std::string>{});
    avatars.reset();
  }
}

TEST_F(HeadImages, ADownloadThatEndsAfterTheTilesWereReleasedIsDropped) {
  auto avatars = Make({Entry(alice_, "alice", "A")});
  // Taken before the release, so the picture can still be examined once the CAvatarLogin has let
  // go of its container.
  CComPtr<IGantryElement> picture = Find(Tile(0), "FastLoginUserAvatar");
  // Released before the completion could arrive: the file lands, the
  // picture is not touched.
  avatars->Release();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Text(picture, "image"), "");
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{std::to_string(alice_) + ".png"});
}

TEST_F(HeadImages, ATileDestroyedMidDownloadIsNoHarm) {
  HoldingServer held;
  const std::string base = "http://127.0.0.1:" + std::to_string(held.port());
  // The tiles stay, their frame goes.
  auto kept = Make({Entry(alice_, "alice", "A"), Entry(bob_, "bob", "B")}, base);
  // One request per tile. The server gives no answer, so both downloads are sure to be under way
  // when the tile is destroyed.
  ASSERT_TRUE(PumpUntil([&] { return held.Requests() == 2; }));
  CComPtr<IGantryElement> picture = Find(Tile(0), "FastLoginUserAvatar");
  // The downloader belongs to kept, not to the tile, so its failure is still followed by a retry;
  // the element check in OnDownloaded matters only once a file has arrived.
  Tile(0)->Destroy();
  EXPECT_TRUE(picture->IsDestroyed());
  held.Drop();  // both fail; each is tried again (against a server that keeps holding)
  ASSERT_TRUE(PumpUntil([&] { return held.Requests() == 4; }));
  // Now everything goes: the tiles, the window, the frames.
  kept.reset();
  window_->Unload();
  window_.Release();
  container_.Release();
  picture.Release();
  held.Drop();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(held.Requests(), 4u) << "no retry after the tiles went";
  EXPECT_TRUE(FolderEntries(folder_).empty());
}

TEST_F(HeadImages, WithoutAFolderOrAServiceNothingIsFetched) {
  // The configuration folder is a file: no cache folder can be made.
  ASSERT_EQ(system(("rm -rf '" + root_ + "/config'").c_str()), 0);
  // A plain file where a folder is needed makes creating the cache path fail, so HeadImageFolder
  // returns an empty string.
  Write(root_ + "/config", "not a folder");
  auto avatars = Make({Entry(alice_, "alice", "A")});
  EXPECT_EQ(CAvatarLogin::HeadImageFolder(), COVStringW());
  ASSERT_TRUE(Settle());
  EXPECT_EQ(avatars->DownloadCount(), 0u);
  EXPECT_EQ(Image(0), "");
  // A folder but no service address (or one that is not web): no download.
  unlink((root_ + "/config").c_str());
  // Makes the cache folder possible again, so that from here on only the service address can stop
  // a download.
  Dir(root_ + "/config");
  for (const char* base : {"", "file:///tmp", "ftp://127.0.0.1"}) {
    // Built by hand because Make would replace the empty base with the suite's service.
    auto a = std::make_unique<CAvatarLogin>();
    a->SetAvatarServiceBase(COVStringW(UTF8, base));
    a->SetContainer(container_);
    a->SetList({Entry(alice_, "alice", "A")});
    a->Build();
    // Zero means that no downloader was even created, not just that a transfer failed.
    EXPECT_EQ(a->DownloadCount(), 0u) << base;
  }
  // Covers both halves of the test, since the service's list isn't reset between them.
  EXPECT_TRUE(AvatarRequests().empty());
}

}  // namespace
