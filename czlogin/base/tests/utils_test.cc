// The element and event utilities: typed lookup, object creation, layouts,
// the event router's tables and the listener objects' guard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "czlogin/base/gantry_event_helper.h"
#include "czlogin/base/gantry_utils.h"
#include "mainstay/OVFile.h"
#include "mainstay/OVLog.h"

namespace {

// Fixture that loads a real layout and runs the lookup helpers, the event router and the message
// listener against its elements. Assertions are gathered in order in asserts_, so tests can check
// that a failure was reported or that it stayed quiet.
class UtilsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The macro must be a string literal, since it is joined to "/xtml" at compile time.
    FS::MountRoot(u"platformxtml:", VIEW_TEST_DATA "/xtml");
    OVSetAssertHandler([this](const char* expression, const char*, int) {
      asserts_.push_back(expression);
      return 0;
    });
    // The text before the bar is the layout file, the text after it the layout inside that file.
    // The assertion handler is already set, so loading is watched too.
    ASSERT_EQ(S_OK, Cirrola::GantryCreateFromLayout(u"platformxtml:ViewTest.xml|MainWnd", &root_));
  }
  // The handler refers to this fixture and must not outlive it.
  void TearDown() override { OVSetAssertHandler(nullptr); }

  // The result of FindElement is not checked, so the name has to be one that the layout has.
  CComPtr<IGantryElement> Element(const char16_t* name) {
    CComPtr<IGantryElement> e;
    root_->FindElement(name, &e);
    return e;
  }
  // Raises an event the way the view would, with no event data. The element must offer the event
  // supporter interface.
  static void Fire(IGantryElement* e, UINT id) {
    CComPtr<IGantryEventSupporter> s;
    e->QueryInterface(IID_IGantryEventSupporter, reinterpret_cast<void**>(&s));
    s->FireEvent(id, nullptr);
  }

  CComPtr<IGantryElement> root_;
  std::vector<std::string> asserts_;
};

TEST_F(UtilsFixture, Lookup) {
  CComPtr<IGantryButton> button;
  EXPECT_TRUE(Cirrola::FindButton(root_, u"CloseBtn", &button));
  EXPECT_TRUE(button);
  // A name that exists with another kind: false, no assertion, slot unchanged.
  CComPtr<IGantryEdit> edit;
  EXPECT_FALSE(Cirrola::FindEdit(root_, u"CloseBtn", &edit));
  EXPECT_FALSE(edit);
  EXPECT_TRUE(Cirrola::FindEdit(root_, u"Field", &edit));
  CComPtr<IGantryText> text;
  EXPECT_TRUE(Cirrola::FindText(root_, u"Label", &text));
  CComPtr<IGantryFrame> frame;
  EXPECT_TRUE(Cirrola::FindFrame(root_, u"Label", &frame));  // every element is a frame
  EXPECT_FALSE(Cirrola::FindFrame(root_, u"Missing", &frame));
  // A wrong kind or an unknown name is an ordinary false. Only the missing arguments tried next
  // count as misuse and assert.
  EXPECT_TRUE(asserts_.empty());
  // No root (or name, or slot): the assertion "FALSE".
  EXPECT_FALSE(Cirrola::FindButton(nullptr, u"CloseBtn", &button));
  EXPECT_FALSE(Cirrola::GantryLookup(root_, nullptr, IID_IGantryButton, &button));
  EXPECT_FALSE(Cirrola::GantryLookup(root_, u"CloseBtn", IID_IGantryButton, static_cast<void**>(nullptr)));
  EXPECT_EQ((std::vector<std::string>{"FALSE", "FALSE", "FALSE"}), asserts_);
}

TEST_F(UtilsFixture, CreateObjectAndLayout) {
  CComPtr<IGantryListItem> item;
  EXPECT_TRUE(Cirrola::GantryCreateObject(CLSID_GantryListItem, IID_IGantryListItem, reinterpret_cast<void**>(&item)));
  EXPECT_TRUE(item);
  // A class id that nothing is registered under, to reach the failing path.
  const CLSID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 9}};
  void* out = nullptr;
  EXPECT_FALSE(Cirrola::GantryCreateObject(unknown, IID_IUnknown, &out));
  CComPtr<IGantryElement> none;
  // The file is there, but holds no layout of this name. Failure is a negative HRESULT.
  EXPECT_LT(Cirrola::GantryCreateFromLayout(u"platformxtml:ViewTest.xml|Nope", &none), 0);
  EXPECT_FALSE(none);
}

// Receiver with one member for each handler signature. Each call is added to calls, so a test can
// compare which members ran, how often and in what order.
class Host {
 public:
  void OnA(IOVData*) { calls.push_back("A"); }
  void OnB(IOVData*) { calls.push_back("B"); }
  void OnGeneral(UINT id, IGantryElement*, IOVData*) { calls.push_back("general " + std::to_string(id)); }
  void OnNamed(IGantryElement*, IOVData*) { calls.push_back("named"); }
  HRESULT OnPre(IGantryElement*, GantryMessage* m, BOOL*) {
    calls.push_back("pre " + std::to_string(m->message));
    return S_OK;
  }
  std::vector<std::string> calls;
};

// Takes one router through its whole life: subscribing, replacing, losing an element, stopping,
// listening again and losing its host. Each step builds on the tables left by the one before.
TEST_F(UtilsFixture, RouterTables) {
  Host host;
  Cirrola::CGantryEventListenerHelper<Host> router(&host);
  CComPtr<IGantryElement> close = Element(u"CloseBtn"), label = Element(u"Label"), field = Element(u"Field");
  // Listening twice to the same element and event: the second member only,
  // the element listed once.
  ASSERT_TRUE(router.Listen(close, GantryEvent::kClick, &Host::OnA));
  // Same element and event as before, so OnB takes the place of OnA; the click fired below must
  // give a single "B".
  ASSERT_TRUE(router.Listen(close, GantryEvent::kClick, &Host::OnB));
  EXPECT_EQ(1u, router.ListenedElementCount());
  // A general handler is also told the event id, which lets one member serve several events. The
  // "general 1" expected below is the id of kLinkClick.
  ASSERT_TRUE(router.ListenGeneral(label, GantryEvent::kLinkClick, &Host::OnGeneral));
  ASSERT_TRUE(router.ListenNamed(field, u"Refresh", &Host::OnNamed));
  Fire(close, GantryEvent::kClick);
  Fire(label, GantryEvent::kLinkClick);
  Fire(label, GantryEvent::kClick);  // not subscribed
  CComPtr<IGantryEventSupporter> fs;
  field->QueryInterface(IID_IGantryEventSupporter, reinterpret_cast<void**>(&fs));
  fs->FireNamedEvent(u"Refresh", nullptr);
  // Named events are matched by name, so this one reaches nobody.
  fs->FireNamedEvent(u"Other", nullptr);
  EXPECT_EQ((std::vector<std::string>{"B", "general 1", "named"}), host.calls);
  EXPECT_EQ(3u, router.ListenedElementCount());

  // Destroying a subscribed element: its entries go; the others still arrive.
  label->Destroy();
  EXPECT_EQ(2u, router.ListenedElementCount());
  // What is left is the click on close and Refresh on field.
  EXPECT_EQ(2u, router.EntryCount());
  host.calls.clear();
  Fire(close, GantryEvent::kClick);
  EXPECT_EQ(std::vector<std::string>{"B"}, host.calls);

  // After StopAll nothing is called.
  router.StopAll();
  EXPECT_EQ(0u, router.ListenedElementCount());
  EXPECT_EQ(0u, router.EntryCount());
  host.calls.clear();
  Fire(close, GantryEvent::kClick);
  fs->FireNamedEvent(u"Refresh", nullptr);
  EXPECT_TRUE(host.calls.empty());

  // A router without a host answers nothing to the view.
  ASSERT_TRUE(router.Listen(close, GantryEvent::kClick, &Host::OnA));
  router.DetachHost();
  Fire(close, GantryEvent::kClick);
  EXPECT_TRUE(host.calls.empty());

  // An element without an event supporter: the assertion and false.
  EXPECT_FALSE(router.Listen(nullptr, GantryEvent::kClick, &Host::OnA));
  // The list holds exactly this one text, so all the earlier steps, Destroy and DetachHost
  // included, passed without an assertion.
  EXPECT_EQ(std::vector<std::string>{"监听事件失败"}, asserts_);
}

TEST_F(UtilsFixture, RouterDestroyedBeforeItsElements) {
  Host host;
  CComPtr<IGantryElement> close = Element(u"CloseBtn");
  {
    // The inner block ends the router's life while host and element live on, so a subscription
    // left behind would show in the calls after it.
    Cirrola::CGantryEventListenerHelper<Host> router(&host);
    router.Listen(close, GantryEvent::kClick, &Host::OnA);
  }
  // The router's destruction ended its subscriptions.
  Fire(close, GantryEvent::kClick);
  // Destroying the element must not try to tell the router, which no longer exists.
  close->Destroy();
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(asserts_.empty());
}

TEST_F(UtilsFixture, MessageListenerAndItsGuard) {
  Host host;
  CComPtr<Cirrola::CGantryMessageListener<Host>> listener;
  // Attach takes over the reference that new starts with; a plain assignment would add a second
  // one.
  listener.Attach(new Cirrola::CGantryMessageListener<Host>(&host, &Host::OnPre));
  CComPtr<IGantryElement> field = Element(u"Field");
  CComPtr<IGantryMessageSupporter> ms;
  field->QueryInterface(IID_IGantryMessageSupporter, reinterpret_cast<void**>(&ms));
  ASSERT_EQ(S_OK, ms->AddMessageListener(listener));
  GantryMessage m{GantryMsg::kKeyDown, 13, 0, 0, 0, 0, nullptr};
  ms->SendGantryMessage(&m);
  // 203 is the message number of kKeyDown as OnPre writes it down.
  EXPECT_EQ(std::vector<std::string>{"pre 203"}, host.calls);
  // Handlers deleted: E_NOTIMPL, nothing reaches the host.
  listener->DeleteHandlers();
  BOOL handled = FALSE;
  // Called directly rather than through the element, so that the return value can be seen.
  EXPECT_EQ(E_NOTIMPL, listener->OnPreMessage(field, &m, &handled));
  // Host gone: the guard's assertion names the host class.
  listener->DetachHost();
  // The handlers are gone as well by now, yet the answer is no longer E_NOTIMPL: the check for the
  // host comes first.
  EXPECT_EQ(E_UNEXPECTED, listener->OnPreMessage(field, &m, &handled));
  // One assertion in all, so the call with deleted handlers did not raise any.
  ASSERT_EQ(1u, asserts_.size());
  // Position 0 means that the message starts with this text.
  EXPECT_EQ(0u, asserts_[0].find("ComSink使用不当:"));
  EXPECT_NE(std::string::npos, asserts_[0].find("Host"));
  EXPECT_NE(std::string::npos, asserts_[0].find("没有把ComSink从Source中移除"));
  EXPECT_EQ(1u, host.calls.size());
  // The element still has the listener registered, and a listener left in its source is just what
  // the assertion text complains about.
  ms->RemoveMessageListener(listener);
}

}  // namespace
