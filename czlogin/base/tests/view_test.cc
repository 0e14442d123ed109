// The view base and the view manager, without a display: a recording
// renderer shows what the windows were asked to do, the fake clock moves
// the delayed release, and the UI loop runs on the test's main thread.
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corekit/thread/message_loop.h"
#include "czlogin/base/disk_view_mgr.h"
#include "czlogin/base/gantry_event_helper.h"
#include "czlogin/base/gantry_utils.h"
#include "fake_clock.h"
#include "gantry/gantry_testing.h"
#include "mainstay/OVFile.h"
#include "test_tasks.h"

namespace {

using Cirrola::CDiskViewMgr;
using Cirrola::CGantryView;

// What the test views did, kept apart from the views (which die).
struct Journal {
  std::vector<std::string> lines;
  void Add(const std::string& s) { lines.push_back(s); }
  bool Has(const std::string& s) const {
    for (auto& l : lines)
      if (l == s) return true;
    return false;
  }
};

// A view over "ViewTest.xml": its close button closes the view from inside
// the button's own handler.
class TestView : public CGantryView {
 public:
  TestView(const COVStringW& name, Journal* journal, const char* layout)
      : CGantryView(name), m_journal(journal), m_layout(layout), m_router(this) {}
  ~TestView() override { m_journal->Add("destroyed " + Name()); }

  HRESULT GetRootElement(IGantryElement** root) override {
    if (!root || !m_root) return E_FAIL;
    *root = m_root;
    m_root->AddRef();
    return S_OK;
  }
  HRESULT Create(IOVData* data) override {
    m_journal->Add("create " + Name() + (data ? " with data" : ""));
    if (m_root) return S_OK;
    HRESULT hr = Cirrola::GantryCreateFromLayout(gantry_U16(m_layout).c_str(), &m_root);
    if (FAILED(hr)) return hr;
    CComPtr<IGantryElement> close;
    if (m_root->FindElement(u"CloseBtn", &close) == S_OK) m_router.Listen(close, GantryEvent::kClick, &TestView::OnCloseClicked);
    CComPtr<IGantryElement> ok;
    if (m_root->FindElement(u"OKBtn", &ok) == S_OK) m_router.Listen(ok, GantryEvent::kClick, &TestView::OnCloseClicked);
    m_router.Listen(m_root, GantryEvent::kCloseRequest, &TestView::OnCloseRequest);
    return S_OK;
  }
  void Release() override {
    m_journal->Add("release " + Name());
    m_router.StopAll();
  }
  int Show(int command) override {
    m_journal->Add("show " + Name() + " " + std::to_string(command));
    return CGantryView::Show(command);
  }

  // What the view does when asked to close (its window's close button).
  enum class OnRequest { kLetClose, kEndItself, kRefuse };
  void OnCloseRequest(IOVData* data) {
    if (m_onRequest == OnRequest::kLetClose) return;
    m_journal->Add(std::string(m_onRequest == OnRequest::kEndItself ? "ends itself " : "refuses to close ") + Name());
    if (data) data->SetInt("bCancelClose", 1);
    if (m_onRequest == OnRequest::kEndItself) Close();
  }

  void OnCloseClicked(IOVData*) {
    Close();
    // Still a live object after closing itself.
    m_afterClose = true;
    m_journal->Add("handler done " + Name());
  }

  std::string Name() const { return GetViewName().ToUtf8(); }
  static std::u16string gantry_U16(const char* s) {
    std::u16string out;
    for (const char* p = s; *p; ++p) out.push_back(static_cast<char16_t>(*p));
    return out;
  }

  Journal* m_journal;
  const char* m_layout;
  CComPtr<IGantryElement> m_root;
  Cirrola::CGantryEventListenerHelper<TestView> m_router;
  bool m_afterClose = false;
  OnRequest m_onRequest = OnRequest::kLetClose;
};

class ViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    FS::MountRoot(u"platformxtml:", VIEW_TEST_DATA "/xtml");
    mgr_ = std::make_unique<CDiskViewMgr>([this](const COVStringW& name) -> std::shared_ptr<CGantryView> {
      if (name == u"Main@TestView") return std::make_shared<TestView>(name, &journal_, "platformxtml:ViewTest.xml|MainWnd");
      if (name == u"Notice@TestView" || name == u"Other@TestView")
        return std::make_shared<TestView>(name, &journal_, "platformxtml:ViewTest.xml|DialogWnd");
      return nullptr;
    });
  }
  void TearDown() override { mgr_.reset(); }

  static void ClickButton(CGantryView* view, const char16_t* name) {
    CComPtr<IGantryElement> root;
    view->GetRootElement(&root);
    CComPtr<IGantryElement> button;
    root->FindElement(name, &button);
    CComPtr<IGantryEventSupporter> s;
    button->QueryInterface(IID_IGantryEventSupporter, reinterpret_cast<void**>(&s));
    // What a click raises on the button.
    GantryMessage m{GantryMsg::kClick, 0, 0, 0, 0, 0, button};
    CComPtr<IGantryMessageSupporter> ms;
    button->QueryInterface(IID_IGantryMessageSupporter, reinterpret_cast<void**>(&ms));
    ms->SendGantryMessage(&m);
  }

  CGantryTestRenderer renderer_;
  Journal journal_;
  std::unique_ptr<CDiskViewMgr> mgr_;
};

TEST_F(ViewFixture, ShowViewCreatesOnceAndShowsWithTheCommand) {
  EXPECT_EQ(mgr_.get(), CDiskViewMgr::GetSingletonPtr());
  // A name outside the factory (the player's view in the login program).
  EXPECT_EQ(0, mgr_->ShowView(u"VideoPlay@CVideoPlayerWnd", 1, nullptr, nullptr));
  EXPECT_EQ(0u, mgr_->GetViewCount());
  EXPECT_FALSE(mgr_->CreateView(u"VideoPlay@CVideoPlayerWnd", nullptr, nullptr));

  CComPtr<IOVData> data;
  Util::Data::CreateOVData(&data);
  EXPECT_EQ(1, mgr_->ShowView(u"Main@TestView", 1, nullptr, data));
  EXPECT_TRUE(journal_.Has("create Main@TestView with data"));
  auto main = mgr_->FindView(u"Main@TestView");
  ASSERT_TRUE(main);
  // Shown normally and brought to the front.
  EXPECT_EQ((std::vector<std::string>{"show MainWnd", "front MainWnd"}), renderer_.Calls());
  // An existing view is shown with the new command; the new record is ignored.
  journal_.lines.clear();
  renderer_.Clear();
  CComPtr<IOVData> other;
  Util::Data::CreateOVData(&other);
  EXPECT_EQ(1, mgr_->ShowView(u"Main@TestView", 0, nullptr, other));
  EXPECT_EQ(std::vector<std::string>{"show Main@TestView 0"}, journal_.lines);
  EXPECT_EQ(std::vector<std::string>{"hide MainWnd"}, renderer_.Calls());  // 0 only hides
  renderer_.Clear();
  mgr_->ShowView(u"Main@TestView", 5, nullptr, nullptr);
  EXPECT_EQ((std::vector<std::string>{"show MainWnd", "front MainWnd"}), renderer_.Calls());
  // CreateView sets the parent; AddView refuses a second view of a name.
  auto notice = mgr_->CreateView(u"Notice@TestView", main.get(), nullptr);
  ASSERT_TRUE(notice);
  EXPECT_EQ(main.get(), notice->GetParent());
  auto twin = std::make_shared<TestView>(COVStringW(u"Notice@TestView"), &journal_, "platformxtml:ViewTest.xml|DialogWnd");
  mgr_->AddView(twin);
  EXPECT_EQ(notice, mgr_->FindView(u"Notice@TestView"));
  mgr_->AddView(nullptr);
  EXPECT_EQ(2u, mgr_->GetViewCount());
}

TEST_F(ViewFixture, AClosedViewIsReleasedTenSecondsLater) {
  FakeClock clock;
  Kore::CMessageLoopUI loop;
  std::weak_ptr<CGantryView> first, second;
  loop.PostTask(new FnTask([&] {
    mgr_->ShowView(u"Main@TestView", 1, nullptr, nullptr);
    auto view = mgr_->FindView(u"Main@TestView");
    first = view;
    auto* tv = static_cast<TestView*>(view.get());
    view.reset();
    // The view closes itself from its own button's handler: the handler
    // finishes on a live object and the manager forgets the view at once.
    ClickButton(tv, u"CloseBtn");
    EXPECT_TRUE(journal_.Has("handler done Main@TestView"));
    EXPECT_TRUE(journal_.Has("release Main@TestView"));
    EXPECT_FALSE(mgr_->FindView(u"Main@TestView"));
    EXPECT_FALSE(first.expired());
    EXPECT_EQ("close MainWnd", renderer_.Calls().back());
    // Showing the name again makes a second, new view while the first waits.
    EXPECT_EQ(1, mgr_->ShowView(u"Main@TestView", 1, nullptr, nullptr));
    second = mgr_->FindView(u"Main@TestView");
    EXPECT_NE(first.lock(), second.lock());
    EXPECT_FALSE(first.expired());
    // 9,999 ms: still alive; 10,000 ms: released on the loop.
    clock.AdvanceMs(9999);
    for (int i = 0; i < 5; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_FALSE(first.expired());
    clock.AdvanceMs(1);
    for (int i = 0; i < 5 && !first.expired(); ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(journal_.Has("destroyed Main@TestView"));
    EXPECT_FALSE(second.expired());
    Kore::CMessageLoop::Current()->Quit();
  }));
  loop.Run();
}

TEST_F(ViewFixture, AModalDialogKeepsPostedTasksRunning) {
  FakeClock clock;
  Kore::CMessageLoopUI loop;
  std::vector<std::string> order;
  loop.PostTask(new FnTask([&] {
    auto dialog = mgr_->CreateView(u"Notice@TestView", nullptr, nullptr);
    // Tasks posted before and during the modal run, from this thread and
    // from another, run inside it; the last one ends the dialog as its OK
    // button would.
    Kore::CMessageLoop::Current()->PostTask(new FnTask([&] { order.push_back("posted before"); }));
    Kore::CMessageLoop::Current()->PostTask(new FnTask([&] {
      order.push_back("delayed, inside");
      ClickButton(mgr_->FindView(u"Notice@TestView").get(), u"OKBtn");
    }), 300);
    g_idle_add(
        [](gpointer p) -> gboolean {
          auto* fc = static_cast<FakeClock*>(p);
          fc->AdvanceMs(300);
          return G_SOURCE_REMOVE;
        },
        &clock);
    order.push_back("modal begins");
    const int result = dialog->ShowModal();
    order.push_back("modal ends " + std::to_string(result));
    EXPECT_FALSE(mgr_->FindView(u"Notice@TestView"));
    Kore::CMessageLoop::Current()->Quit();
  }));
  loop.Run();
  EXPECT_EQ((std::vector<std::string>{"modal begins", "posted before", "delayed, inside", "modal ends 0"}), order);
}

// A signal ends the program while notices run modally, one inside the
// other: each run is ended as its close button would end it (a view that
// ends itself on the close request does so, one that refuses is closed all
// the same), and a window outside any modal run stays as it is.
TEST_F(ViewFixture, EndModalRunsEndsEachRunAsItsCloseButtonWould) {
  Kore::CMessageLoopUI loop;
  std::vector<std::string> order;
  loop.PostTask(new FnTask([&] {
    mgr_->ShowView(u"Main@TestView", 1, nullptr, nullptr);
    auto notice = mgr_->CreateView(u"Notice@TestView", nullptr, nullptr);
    auto other = mgr_->CreateView(u"Other@TestView", nullptr, nullptr);
    static_cast<TestView*>(notice.get())->m_onRequest = TestView::OnRequest::kEndItself;
    static_cast<TestView*>(other.get())->m_onRequest = TestView::OnRequest::kRefuse;
    // Should a run not end, the test fails instead of waiting for ever.
    struct Runs {
      std::shared_ptr<CGantryView> notice, other;
      bool stuck = false;
    } runs{notice, other};
    const guint watchdog = g_timeout_add_seconds(
        30,
        [](gpointer p) -> gboolean {
          auto* r = static_cast<Runs*>(p);
          r->stuck = true;
          for (auto* v : {r->other.get(), r->notice.get()}) Cirrola::RootWindowOf(v)->CloseWindow(0, nullptr);
          return G_SOURCE_REMOVE;
        },
        &runs);
    Kore::CMessageLoop::Current()->PostTask(new FnTask([&] {
      Kore::CMessageLoop::Current()->PostTask(new FnTask([&] {
        order.push_back("end the modal runs");
        mgr_->EndModalRuns();
        // Nothing more to end: a second call changes nothing.
        mgr_->EndModalRuns();
      }));
      order.push_back("other begins");
      other->ShowModal();
      order.push_back("other ends");
    }));
    order.push_back("notice begins");
    notice->ShowModal();
    order.push_back("notice ends");
    if (!runs.stuck) g_source_remove(watchdog);
    EXPECT_FALSE(runs.stuck) << "a modal run was not ended";
    EXPECT_TRUE(journal_.Has("ends itself Notice@TestView"));
    EXPECT_TRUE(journal_.Has("release Notice@TestView"));
    EXPECT_FALSE(mgr_->FindView(u"Notice@TestView"));
    EXPECT_TRUE(journal_.Has("refuses to close Other@TestView"));
    EXPECT_FALSE(Cirrola::RootWindowOf(other.get())->IsWindowVisible());
    EXPECT_TRUE(Cirrola::RootWindowOf(mgr_->FindView(u"Main@TestView").get())->IsWindowVisible());
    Kore::CMessageLoop::Current()->Quit();
  }));
  loop.Run();
  EXPECT_EQ((std::vector<std::string>{"notice begins", "other begins", "end the modal runs", "other ends",
                                      "notice ends"}),
            order);
}

TEST_F(ViewFixture, ShowModalWithoutWindowAndCloseWithoutLoop) {
  // No message loop on this thread: the closed view goes at once (the
  // manager held the last reference), and Close itself still finishes on a
  // live object.
  ASSERT_EQ(nullptr, Kore::CMessageLoop::Current());
  mgr_->ShowView(u"Main@TestView", 1, nullptr, nullptr);
  auto* view = static_cast<TestView*>(mgr_->FindView(u"Main@TestView").get());
  view->Close();
  EXPECT_TRUE(journal_.Has("release Main@TestView"));
  EXPECT_TRUE(journal_.Has("destroyed Main@TestView"));
  EXPECT_EQ("close MainWnd", renderer_.Calls().back());
  EXPECT_EQ(0u, mgr_->GetViewCount());

  // A view without a root: Show does nothing but Close still releases and
  // notifies.
  class Bare : public CGantryView {
   public:
    using CGantryView::CGantryView;
    HRESULT GetRootElement(IGantryElement**) override { return E_FAIL; }
    HRESULT Create(IOVData*) override { return S_OK; }
    void Release() override { ++released; }
    int released = 0;
  };
  auto bare = std::make_shared<Bare>(COVStringW(u"Bare@View"));
  int notified = 0;
  bare->SigClose().connect([&](const COVStringW& name) {
    EXPECT_EQ(u"Bare@View", name.str());
    ++notified;
  });
  EXPECT_EQ(0, bare->Show(1));
  EXPECT_EQ(0, bare->ShowModal());
  bare->Close();
  EXPECT_EQ(1, bare->released);
  EXPECT_EQ(1, notified);
  // A close notification for a name no longer registered does nothing.
  mgr_->RemoveView(u"Bare@View");
}

TEST_F(ViewFixture, ReleaseRefusedByAQuitLoopKeepsTheViewUntilTheManagerGoes) {
  std::weak_ptr<CGantryView> weak;
  {
    Kore::CMessageLoopUI loop;
    loop.PostTask(new FnTask([&] {
      mgr_->ShowView(u"Other@TestView", 1, nullptr, nullptr);
      weak = mgr_->FindView(u"Other@TestView");
      Kore::CMessageLoop::Current()->Quit();
      // The loop has quit and refuses the release task.
      mgr_->RemoveView(u"Other@TestView");
      EXPECT_FALSE(weak.expired());
    }));
    loop.Run();
    EXPECT_FALSE(weak.expired());
  }
  EXPECT_FALSE(weak.expired());
  mgr_.reset();
  EXPECT_TRUE(weak.expired());
}

TEST_F(ViewFixture, CentringOverTheParentWindow) {
  auto main = mgr_->CreateView(u"Main@TestView", nullptr, nullptr);
  auto notice = mgr_->CreateView(u"Notice@TestView", main.get(), nullptr);
  CComPtr<IGantryElement> mainRoot, noticeRoot;
  main->GetRootElement(&mainRoot);
  notice->GetRootElement(&noticeRoot);
  struct Row {
    RECT parent;
    LONG left, top;
  } rows[] = {
      {{100, 100, 500, 400}, 100 + 200 - 100, 100 + 150 - 50},
      // Odd sizes and negative places: each halving truncates toward zero.
      {{-301, -101, 0, 0}, -301 + 150 - 100, -101 + 50 - 50},
      {{0, 0, 3, 3}, 0 + 1 - 100, 0 + 1 - 50},
  };
  for (auto& row : rows) {
    mainRoot->SetRect(&row.parent);
    notice->CenterOnParent(noticeRoot);
    RECT r{};
    noticeRoot->GetRect(&r);
    EXPECT_EQ(row.left, r.left);
    EXPECT_EQ(row.top, r.top);
    EXPECT_EQ(201, r.right - r.left);  // the size stays
    EXPECT_EQ(101, r.bottom - r.top);
  }
  // No parent: nothing moves.
  RECT before{};
  mainRoot->GetRect(&before);
  main->CenterOnParent(mainRoot);
  RECT after{};
  mainRoot->GetRect(&after);
  EXPECT_EQ(before.left, after.left);
  // A parent without a root element: the desktop (1280 x 1024 here).
  class Rootless : public CGantryView {
   public:
    using CGantryView::CGantryView;
    HRESULT GetRootElement(IGantryElement**) override { return E_FAIL; }
    HRESULT Create(IOVData*) override { return S_OK; }
    void Release() override {}
  } rootless(u"Rootless@View");
  notice->SetParent(&rootless);
  notice->CenterOnParent(noticeRoot);
  RECT r{};
  noticeRoot->GetRect(&r);
  EXPECT_EQ(640 - 100, r.left);
  EXPECT_EQ(512 - 50, r.top);
  notice->SetParent(nullptr);
}

}  // namespace
