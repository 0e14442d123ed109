// The chat-app page's script bridge on the web control's model (no page
// engine): the calls go the way a page's calls go, through the control's
// InvokeHostFunction, with the address the control shows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "corekit/account/authorize.h"
#include "corekit/account/contact.h"
#include "app_service_host.h"
#include "corekit/service/host_slots.h"
#include "czlogin/base/url.h"
#include "czlogin/webbridge/js_handler.h"
#include "czlogin/webbridge/web_origin.h"
#include "gantry/gantry_util.h"
#include "mainstay/OVI18N.h"
#include "test_support.h"
#include "win/utf.h"

namespace {

// Listens on the application service beside the handler's observer and keeps each key-refresh
// event in order of arrival, so a test can compare the whole history, including what must not have
// been raised.
class KeyListener : public IOVEventListener {
 public:
  void OnEvent(DWORD id, IOVData* params) override {
    COVBSTR key;
    params->GetString("bstrSKey", &key);
    seen.push_back({id, Utf16ToUtf8(key.GetString())});
  }
  std::vector<std::pair<DWORD, std::string>> seen;
};

// An argument of a call.
struct Arg {
  // Left implicit so that the case tables can write plain string literals where an Arg is
  // expected.
  Arg(const char* text) : vt(VT_BSTR), text(text) {}  // NOLINT
  static Arg Int(LONG v) {
    Arg a("");
    a.vt = VT_I4;
    a.number = v;
    return a;
  }
  // Stands for a script value that is present but not a text: it counts as an argument, yet
  // ArgText reads it as empty.
  static Arg Null() {
    Arg a("");
    a.vt = VT_NULL;
    return a;
  }
  VARTYPE vt;
  std::string text;
  LONG number = 0;
};

// The result of one call, copied out of its VARIANT. The type tells which member counts: text for
// VT_BSTR, flag for VT_BOOL; the other keeps its empty or false start value.
struct Answer {
  HRESULT hr;
  VARTYPE vt;
  std::string text;
  bool flag;
};

// Gives each test a web control, an application service and a text folder with the product's
// settings, and swaps the program that opens addresses for a recording script. The tests make
// their JSHandler themselves, after SetUp, because its constructor reads the settings and fetches
// the service.
class Bridge : public SkeletonTest {
 protected:
  void SetUp() override {
    SkeletonTest::SetUp();
    Write(root_ + "/texts/platform.txt",
          "CIRROLA_WEB_HOST=www.cirrola.example\n"
          "CIRROLA_URL=https://account.cirrola.example/entry?where={WHERE}\n"
          "IDS_MESSAGE_BOX_TITLE=提示\n");
    OVSetTextFolder(root_ + "/texts");
    // The login state is global to the process, so it is set to known values here. The number
    // 10001 and the language 2052 come back in the addresses that the OpenURL test expects.
    Kore::Contact::SetLoginType(LoginType::CZLoginType_None);
    Kore::Contact::SetSelfUin(10001);
    g_strLoginKey.Empty();
    *Kore::Authorize::GetAuthorizeInfo() = Kore::Authorize::AuthorizeInfo();
    OVI18N::SetLCID(2052);
    ASSERT_TRUE(mgr_.app);
    mgr_.app->AddListener(kKeyRefreshAppEvent, &keys_);
    // Makes the service reachable through Kore::GetService. It has to happen before a JSHandler is
    // made, or the handler would find no service to listen on.
    Kore::SetObjectMgr(&mgr_);

    // A recording xdg-open, one NUL-ended record per argument, each call
    // ended by a line break.
    bin_ = root_ + "/bin";
    Dir(bin_);
    record_ = root_ + "/opened";
    // One call with the address A adds A, a NUL and a line break to the record. The NUL marks
    // where an argument ends, and the line break tells Opened that the call is completely written.
    Write(bin_ + "/xdg-open", "#!/bin/sh\nprintf '%s\\0' \"$@\" >> \"" + record_ + "\"\necho >> \"" + record_ + "\"\n");
    chmod((bin_ + "/xdg-open").c_str(), 0755);
    oldPath_ = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    // The script's folder goes first in PATH, so a lookup of xdg-open finds it before an installed
    // one; the rest of PATH stays, as the script needs a shell.
    setenv("PATH", (bin_ + ":" + oldPath_).c_str(), 1);

    web_ = NewWebControl();
  }

  void TearDown() override {
    web_.Release();
    // The global pointer is cleared before the service is released, so that no lookup reaches a
    // manager about to go. The listener is removed as well, because keys_ ends with the fixture
    // while the service knows it by plain pointer.
    Kore::SetObjectMgr(nullptr);
    mgr_.app->RemoveListener(kKeyRefreshAppEvent, &keys_);
    mgr_.app.Release();
    setenv("PATH", oldPath_.c_str(), 1);
    OVSetTextFolder("");
    g_strLoginKey.Empty();
    *Kore::Authorize::GetAuthorizeInfo() = Kore::Authorize::AuthorizeInfo();
    SkeletonTest::TearDown();
  }

  static CComPtr<IGantryWebControl> NewWebControl() {
    CComPtr<IGantryWebControl> web;
    EXPECT_EQ(Util::Gantry::CreateObject(IID_IGantryWebControl, IID_IGantryWebControl, reinterpret_cast<void**>(&web)),
              S_OK);
    return web;
  }

  // A call of the page shown at location, as the control hands it on.
  Answer Call(IGantryWebControl* web, const char* name, const std::vector<Arg>& args) {
    std::vector<VARIANT> v(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      // Builds the order that Arg in js_handler.cc undoes: for the arguments {"a", "b"} v[1] holds
      // "a" and v[0] holds "b".
      VARIANT& x = v[args.size() - 1 - i];  // last argument first
      VariantInit(&x);
      x.vt = args[i].vt;
      if (x.vt == VT_BSTR) x.bstrVal = SysAllocString(Utf8ToUtf16(args[i].text).c_str());
      // Other types, such as VT_NULL, need no value beyond vt.
      if (x.vt == VT_I4) x.lVal = args[i].number;
    }
    DISPPARAMS params{v.empty() ? nullptr : v.data(), nullptr, static_cast<UINT>(v.size()), 0};
    VARIANT result;
    VariantInit(&result);
    Answer a{};
    // Goes through the control and not straight to JSInvoke, so the attached sink and the
    // registered names are tested too.
    a.hr = web->InvokeHostFunction(Utf8ToUtf16(name).c_str(), &params, &result);
    a.vt = result.vt;
    if (result.vt == VT_BSTR) a.text = result.bstrVal ? Utf16ToUtf8(result.bstrVal) : "";
    if (result.vt == VT_BOOL) a.flag = result.boolVal == VARIANT_TRUE;
    // The text was copied above, so the strings of the result and of the arguments can be freed
    // here.
    VariantClear(&result);
    for (auto& x : v) VariantClear(&x);
    return a;
  }
  Answer Call(const char* name, const std::vector<Arg>& args = {}) { return Call(web_, name, args); }

  // Sets the address that IsProductPage reads. It may come before or after SetWebElement, since
  // the handler asks for the address anew at each call.
  void Show(const char* url) { web_->Navigate(Utf8ToUtf16(url).c_str()); }

  // The addresses xdg-open was given so far. A record not yet ended by its
  // line break is still being written and not counted.
  std::vector<std::string> Opened() {
    std::vector<std::string> out;
    std::string text = Read(record_);
    size_t i = 0;
    while (i < text.size()) {
      const size_t end = text.find('\n', i);
      // Stops at an unfinished record, so a waiting test never sees half an address.
      if (end == std::string::npos) break;
      std::string one = text.substr(i, end - i);
      // Removes the NUL that ends the last argument. Had the script been given two arguments, the
      // NUL between them would stay and the comparison with a plain address would fail.
      if (!one.empty() && one.back() == '\0') one.pop_back();
      out.push_back(one);
      i = end + 1;
    }
    return out;
  }
  // Waits until n addresses were opened.
  bool WaitOpened(size_t n) {
    // The script runs in a process of its own, so its record appears some time after the call. A
    // thousand rounds of 10 ms give it about ten seconds before the test fails.
    for (int i = 0; i < 1000; ++i) {
      if (Opened().size() >= n) return true;
      usleep(10000);
    }
    return false;
  }

  AppServiceHost mgr_;
  KeyListener keys_;
  std::string bin_;
  std::string record_;
  std::string oldPath_;
  CComPtr<IGantryWebControl> web_;
};

// Its host is the CIRROLA_WEB_HOST that SetUp writes, which makes it the product's own page for a
// handler made in these tests.
constexpr char kProductPage[] = "https://www.cirrola.example/pc-login-new.html";

TEST_F(Bridge, TheTableHoldsTheSevenFunctionsAndTheControlOffersThem) {
  JSHandler handler;
  std::vector<std::string> names;
  for (const auto& n : handler.FunctionNames()) names.push_back(Utf16ToUtf8(n.GetString()));
  // The names come sorted and not in the order the constructor registers them, where "Test" is
  // first, because the table is a map.
  EXPECT_EQ(names, (std::vector<std::string>{"GetCkey", "GetTKToken", "MessageBox", "OpenURL", "RefreshSkey",
                                             "TKLoginFin", "Test"}));
  // Not attached yet: the control has no sink.
  EXPECT_EQ(Call("Test").hr, E_FAIL);
  handler.SetWebElement(web_);
  EXPECT_EQ(Call("Test").hr, S_OK);
  // OnTest leaves the result untouched, so the VARIANT keeps the empty type it was initialised
  // with.
  EXPECT_EQ(Call("Test").vt, VT_EMPTY);
  // Names outside the table: the control does not offer them; the handler
  // answers E_FAIL to one that arrives all the same.
  EXPECT_EQ(Call("Nope").hr, E_FAIL);
  VARIANT r;
  VariantInit(&r);
  // Called on the handler itself, since the control would stop a name it was not given before the
  // handler saw it.
  EXPECT_EQ(handler.JSInvoke(u"Nope", nullptr, &r), E_FAIL);
  EXPECT_EQ(handler.JSInvoke(u"gettkToken", nullptr, &r), E_FAIL) << "names are exact";

  // A second registration of a name replaces the first.
  struct Counter : JSHandler::IJSCallback {
    HRESULT Invoke(DISPPARAMS*, VARIANT*) override {
      ++calls;
      // S_FALSE differs from the S_OK of OnTest, so the result alone shows which of the two
      // functions ran.
      return S_FALSE;
    }
    int calls = 0;
  };
  auto counter = std::make_shared<Counter>();
  handler.RegisterFunction(u"Test", counter);
  EXPECT_EQ(handler.FunctionNames().size(), 7u);
  // The control is not attached again: JSInvoke looks the name up at each call and finds the
  // replacement at once.
  EXPECT_EQ(Call("Test").hr, S_FALSE);
  EXPECT_EQ(counter->calls, 1);

  // Moving to another control leaves the first without a sink.
  CComPtr<IGantryWebControl> other = NewWebControl();
  // The handler serves one control at a time, so attaching it to the second takes the sink away
  // from the first. The replaced function moves along, as it belongs to the handler's table.
  handler.SetWebElement(other);
  EXPECT_EQ(Call("Test").hr, E_FAIL);
  EXPECT_EQ(Call(other, "Test", {}).hr, S_FALSE);
}

TEST_F(Bridge, OnlyTheProductsOwnPageGetsTheKeyAndTheTokens) {
  JSHandler handler;
  handler.SetWebElement(web_);
  Show(kProductPage);
  // Before any login the key is empty; an empty record gives empty members.
  EXPECT_EQ(Call("GetCkey").text, "");
  // Even without a key the answer is a text and not an empty VARIANT, so the page always gets the
  // same type.
  EXPECT_EQ(Call("GetCkey").vt, VT_BSTR);
  EXPECT_EQ(Call("GetTKToken").text, "{\"access_token\":\"\",\"tk_login_ticket\":\"\"}");

  g_strLoginKey = u"0A1B2C";
  auto* info = Kore::Authorize::GetAuthorizeInfo();
  // The quote has to come out escaped and the "ü" unescaped, which checks both the JSON writer and
  // the conversion to UTF-16. The slash in the ticket stays as it is.
  info->accessToken = "acc\"ess ü";
  info->ticket = "tick/et";
  // The accepted addresses differ from the product's page in path, letter case or a written-out
  // port 443, none of which changes the origin. The refused ones differ in scheme, port or host,
  // or carry the product's name where it is not the host: as the front part of a longer name,
  // before an "@", or in the query.
  struct Case {
    const char* location;
    bool product;
  } cases[] = {
      {kProductPage, true},
      {"https://www.cirrola.example:443/other?x=1#y", true},
      {"HTTPS://WWW.Cirrola.Example/", true},
      {"http://www.cirrola.example/pc-login-new.html", false},
      {"https://www.cirrola.example:8443/pc-login-new.html", false},
      {"https://evil.example/pc-login-new.html", false},
      {"https://www.cirrola.example.evil.example/", false},
      {"https://www.cirrola.example@evil.example/", false},
      {"https://evil.example/?https://www.cirrola.example/", false},
      {"about:blank", false},
      {"file:///www.cirrola.example/pc-login-new.html", false},
  };
  // One handler serves all addresses, so the rows after an accepted page also show that no earlier
  // permission is remembered.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    Show(c.location);
    const Answer key = Call("GetCkey");
    const Answer tokens = Call("GetTKToken");
    EXPECT_EQ(key.hr, S_OK);
    EXPECT_EQ(key.vt, VT_BSTR);
    EXPECT_EQ(tokens.vt, VT_BSTR);
    EXPECT_EQ(key.text, c.product ? "0A1B2C" : "");
    EXPECT_EQ(tokens.text, c.product ? "{\"access_token\":\"acc\\\"ess ü\",\"tk_login_ticket\":\"tick/et\"}" : "");
  }
}

TEST_F(Bridge, TheLoginResultGivesItsCodeOnlyFromTheProductsPage) {
  JSHandler handler;
  handler.SetWebElement(web_);
  std::vector<std::string> codes;
  handler.SigTkLoginCode.connect([&](const std::string& code) { codes.push_back(code); });
  Show(kProductPage);
  // The answer and the raised codes are separate on purpose. The answer is false only for a wrong
  // argument count here, while text that is no JSON object still gives true and raises nothing. An
  // object without a usable code, such as {"code":42}, raises the empty code once.
  struct Case {
    std::vector<Arg> args;
    bool answer;
    std::vector<std::string> raised;
  } cases[] = {
      {{"{\"code\":\"abc-123\",\"state\":\"x\"}"}, true, {"abc-123"}},
      {{"{\"code\":\"代码\"}"}, true, {"代码"}},
      {{"{\"code\":true}"}, true, {"true"}},
      {{"{\"code\":false}"}, true, {"false"}},
      {{"{\"code\":42}"}, true, {""}},
      {{"{\"code\":null}"}, true, {""}},
      {{"{\"code\":{\"a\":1}}"}, true, {""}},
      {{"{\"state\":\"no code\"}"}, true, {""}},
      {{"[\"code\"]"}, true, {}},
      {{"not json"}, true, {}},
      {{"{\"code\":\"a\"} trailing"}, true, {}},
      {{""}, true, {}},
      {{Arg::Int(5)}, true, {}},
      {{}, false, {}},
      {{"{\"code\":\"a\"}", "{\"code\":\"b\"}"}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0].text);
    // Starts each case with an empty list, so that the comparison below shows both a missing
    // signal and a second one.
    codes.clear();
    const Answer a = Call("TKLoginFin", c.args);
    EXPECT_EQ(a.hr, S_OK);
    EXPECT_EQ(a.vt, VT_BOOL);
    EXPECT_EQ(a.flag, c.answer);
    EXPECT_EQ(codes, c.raised);
  }
  // Another site's page cannot hand in a code.
  Show("https://evil.example/pc-login-new.html");
  // The text is one that would raise a code on the product's page, so the empty list is due to the
  // page's address alone.
  codes.clear();
  const Answer a = Call("TKLoginFin", {"{\"code\":\"attacker\"}"});
  EXPECT_FALSE(a.flag);
  EXPECT_TRUE(codes.empty());
}

TEST_F(Bridge, KeyRefreshAndMessageBox) {
  JSHandler handler;
  handler.SetWebElement(web_);
  Show(kProductPage);
  EXPECT_TRUE(Call("RefreshSkey", {"NEWKEY"}).flag);
  EXPECT_TRUE(Call("RefreshSkey", {Arg::Null()}).flag);  // not a text: the empty key
  EXPECT_FALSE(Call("RefreshSkey", {}).flag);
  EXPECT_FALSE(Call("RefreshSkey", {"a", "b"}).flag);
  Show("https://evil.example/");
  EXPECT_FALSE(Call("RefreshSkey", {"EVILKEY"}).flag);
  // Two events for five calls: the wrong argument counts and the foreign page left no trace, and
  // the null argument arrived as an empty key.
  EXPECT_EQ(keys_.seen,
            (std::vector<std::pair<DWORD, std::string>>{{kKeyRefreshAppEvent, "NEWKEY"}, {kKeyRefreshAppEvent, ""}}));

  // Without the application service nothing is raised, and the answer is
  // still true.
  Show(kProductPage);
  Kore::SetObjectMgr(nullptr);
  // OnRefreshSkey looks the service up at each call instead of using the one the handler listens
  // on, so clearing the manager takes effect at once.
  EXPECT_TRUE(Call("RefreshSkey", {"LOST"}).flag);
  EXPECT_EQ(keys_.seen.size(), 2u);

  EXPECT_FALSE(Call("MessageBox").flag);
  EXPECT_TRUE(Call("MessageBox", {"text"}).flag);
  EXPECT_TRUE(Call("MessageBox", {"text", "title"}).flag);
  Show("https://evil.example/");
  // MessageBox gives a foreign page the same answer as the product's page, since it does not check
  // the address.
  EXPECT_TRUE(Call("MessageBox", {"text"}).flag);
}

TEST_F(Bridge, OpenUrlOpensWebAddressesAndFillsLoginParametersOnlyForProductHosts) {
  JSHandler handler;
  handler.SetWebElement(web_);
  // The "&" shows that values are encoded when filled in: unencoded it would end the parameter k
  // after "KEY".
  g_strLoginKey = u"KEY&1";
  // Each row pairs the calling page with an address. Filling needs both the product's page and a
  // configured origin, so rows that miss either expect their placeholders back unchanged. The
  // refused rows have no expected address, because the browser must not be started at all.
  struct Case {
    const char* page;
    Arg url;
    bool opened;
    const char* want;  // what the browser gets
  } cases[] = {
      {kProductPage, "https://account.cirrola.example/p?u={UIN}&k={KEY}&l={LANG}&v={VER}.{MINIVER}&m={MIMO}", true,
       "https://account.cirrola.example/p?u=10001&k=KEY%261&l=2052&v=1.0&m=10001"},
      {kProductPage, "https://www.cirrola.example/help?k={KEY}", true, "https://www.cirrola.example/help?k=KEY%261"},
      // Other hosts, other schemes or ports of the product's hosts: as given.
      {kProductPage, "https://evil.example/p?k={KEY}&u={UIN}", true, "https://evil.example/p?k={KEY}&u={UIN}"},
      {kProductPage, "http://account.cirrola.example/p?k={KEY}", true, "http://account.cirrola.example/p?k={KEY}"},
      {kProductPage, "https://account.cirrola.example.evil.example/?k={KEY}", true,
       "https://account.cirrola.example.evil.example/?k={KEY}"},
      // Another site's page opens web addresses, never with parameters.
      {"https://evil.example/", "https://account.cirrola.example/p?k={KEY}", true,
       "https://account.cirrola.example/p?k={KEY}"},
      // Never opened.
      {kProductPage, "file:///etc/passwd", false, nullptr},
      {kProductPage, "orvane://open?file=1", false, nullptr},
      {kProductPage, "javascript:alert(1)", false, nullptr},
      {kProductPage, "smb://host/share", false, nullptr},
      {kProductPage, "https://account.cirrola.example\\@evil.example/?k={KEY}", false, nullptr},
      {kProductPage, "https://user@account.cirrola.example/?k={KEY}", false, nullptr},
      {kProductPage, "https://{UIN}.cirrola.example/", false, nullptr},
      {kProductPage, " https://account.cirrola.example/", false, nullptr},
      {kProductPage, "", false, nullptr},
      {kProductPage, Arg::Int(1), false, nullptr},
  };
  // Collects the expected addresses over all cases, as the record file is never emptied during the
  // test.
  std::vector<std::string> want;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.text);
    Show(c.page);
    const Answer a = Call("OpenURL", {c.url});
    EXPECT_EQ(a.vt, VT_BOOL);
    EXPECT_EQ(a.flag, c.opened);
    if (c.opened) {
      want.push_back(c.want);
      // Waits for each address before the next call, or two scripts running at once could write
      // their records in either order.
      ASSERT_TRUE(WaitOpened(want.size()));
    }
  }
  EXPECT_FALSE(Call("OpenURL", {}).flag);
  // Two valid addresses are refused as well, because the function takes exactly one argument;
  // neither may show up in the record.
  EXPECT_FALSE(Call("OpenURL", {"https://a.example/", "https://b.example/"}).flag);
  // A last good one shows that none of the refused ones is still on its way.
  Show(kProductPage);
  EXPECT_TRUE(Call("OpenURL", {"https://www.cirrola.example/last"}).flag);
  want.push_back("https://www.cirrola.example/last");
  ASSERT_TRUE(WaitOpened(want.size()));
  // Another 200 ms for a late script to write its record, since WaitOpened returns as soon as the
  // expected number is reached and would not notice one too many.
  usleep(200000);
  EXPECT_EQ(Opened(), want);

  // The log names the call and the address up to its query.
  const std::string log = Log();
  EXPECT_NE(log.find("Web调用JS函数:OpenURL"), std::string::npos) << log;
  // The login key was filled into two addresses above, yet its encoded form must not be in the
  // log.
  EXPECT_EQ(log.find("KEY%261"), std::string::npos);
}

TEST_F(Bridge, AHandlerThatIsGoneAnswersNothing) {
  auto handler = std::make_unique<JSHandler>();
  handler->SetWebElement(web_);
  Show(kProductPage);
  g_strLoginKey = u"K";
  // Shows first that the handler is attached and answers, so that the failure after its end has
  // only one cause.
  EXPECT_EQ(Call("GetCkey").text, "K");
  handler.reset();
  // The control outlives the handler here, and the call must end in E_FAIL instead of reaching the
  // destroyed object.
  EXPECT_EQ(Call("GetCkey").hr, E_FAIL);
}

TEST_F(Bridge, TheProductOriginIsASecureSetting) {
  // A bare host name means https on port 443. Plain http is accepted for loopback hosts only, and
  // a setting with a path or another scheme gives no origin, and so no page either.
  struct Case {
    const char* setting;
    const char* origin;  // "" when none
    const char* page;    // the login page's address
  } cases[] = {
      {"www.cirrola.example", "https://www.cirrola.example:443", "https://www.cirrola.example/pc-login-new.html"},
      {"https://www.cirrola.example:8443/", "https://www.cirrola.example:8443",
       "https://www.cirrola.example:8443/pc-login-new.html"},
      {"http://127.0.0.1:5000", "http://127.0.0.1:5000", "http://127.0.0.1:5000/pc-login-new.html"},
      {"http://localhost:5000", "http://localhost:5000", "http://localhost:5000/pc-login-new.html"},
      {"http://www.cirrola.example", "", ""},
      {"https://www.cirrola.example/path", "", ""},
      {"ftp://www.cirrola.example", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    Write(root_ + "/texts/platform.txt", std::string("CIRROLA_WEB_HOST=") + c.setting + "\n");
    // The folder is set again after the file was rewritten, so that the lookups below work with
    // the setting of this case.
    OVSetTextFolder(root_ + "/texts");
    webbridge::WebOrigin o;
    const bool has = webbridge::ProductWebOrigin(&o);
    EXPECT_EQ(has ? o.ToString() : "", c.origin);
    // The page's address leaves out the default port that the origin spells out: the first case
    // gives ":443" in the origin and none in the page.
    EXPECT_EQ(Utf16ToUtf8(webbridge::ProductWebPage("/pc-login-new.html").GetString()), c.page);
  }
  webbridge::WebOrigin o;
  struct Loopback {
    const char* host;
    bool loopback;
  } hosts[] = {{"127.0.0.1", true}, {"127.255.0.9", true}, {"localhost", true}, {"[::1]", true},
               {"128.0.0.1", false}, {"127.0.0.1.evil.example", false}, {"localhost.example", false}};
  for (const auto& h : hosts) EXPECT_EQ(webbridge::IsLoopbackHost(h.host), h.loopback) << h.host;
  EXPECT_TRUE(webbridge::ParseWebOrigin(std::string("https://[::1]:9/x"), &o));
  EXPECT_EQ(o.ToString(), "https://[::1]:9");
  // A port must lie between 1 and 65535; the values just outside, 0 and 65536, are refused here
  // and below.
  EXPECT_FALSE(webbridge::ParseWebOrigin(std::string("https://h:0/"), &o));
  EXPECT_FALSE(webbridge::ParseWebOrigin(std::string("https://h:65536/"), &o));
  EXPECT_FALSE(webbridge::ParseWebOrigin(std::string("https://h%2e.example/"), &o));
  EXPECT_FALSE(webbridge::ParseWebOrigin(std::string("https:/h/"), &o));
}

// An origin read from an address is the one a browser reads from it: a
// numeric host or an IPv6 address counts only in the form browsers write it
// in, since any other form names another host to them (or none at all).
TEST(WebOrigin, HostsCountOnlyInTheFormBrowsersWrite) {
  // Each accepted row is already in the form a browser writes, apart from letter case and the
  // default port. In IPv6 the "::" must stand for the longest run of zeros: [1:0:0:2::3] passes,
  // as its "::" covers three groups against two written out, while [1:0:0:0:2::3] fails, as its
  // "::" covers two against three. A single zero group is written out, so [1:0:2:3:4:5:6:7] passes
  // and [1::2:3:4:5:6:7] does not.
  struct Case {
    const char* url;
    const char* origin;  // "" when the address is refused
  } cases[] = {
      {"http://127.0.0.1:5000/x", "http://127.0.0.1:5000"},
      {"https://10.0.0.255/", "https://10.0.0.255:443"},
      {"https://www.cirrola.example./", "https://www.cirrola.example.:443"},
      {"https://a.0xg/", "https://a.0xg:443"},
      {"https://1a.example/", "https://1a.example:443"},
      {"https://[::1]/", "https://[::1]:443"},
      {"https://[2001:DB8::1]:8443/", "https://[2001:db8::1]:8443"},
      {"https://[1::]/", "https://[1::]:443"},
      {"https://[1:0:0:2::3]/", "https://[1:0:0:2::3]:443"},
      {"https://[1:0:2:3:4:5:6:7]/", "https://[1:0:2:3:4:5:6:7]:443"},
      // Browsers read these as 127.0.0.1 or 127.0.0.0.
      {"http://127.1/", ""},
      {"http://127.0.0.1./", ""},
      {"http://127.0.0./", ""},
      {"http://0x7f.0.0.1/", ""},
      {"http://0X7F000001/", ""},
      {"http://2130706433/", ""},
      {"http://127.0.0.01/", ""},
      {"http://0177.0.0.1/", ""},
      // Browsers read no address from these.
      {"https://256.1.1.1/", ""},
      {"https://1.2.3.4.5/", ""},
      {"https://www.cirrola.example.123/", ""},
      {"https://a.0x/", ""},
      {"https://[:]/", ""},
      {"https://[1.2.3.4]/", ""},
      {"https://[1:2:3:4:5:6:7:8:9]/", ""},
      // Browsers write these as [::1] (the first two), [::ffff:7f00:1], [1::2:0:0:3] and
      // [1:0:2:3:4:5:6:7].
      {"https://[0::1]/", ""},
      {"https://[::0001]/", ""},
      {"https://[::ffff:127.0.0.1]/", ""},
      {"https://[1:0:0:0:2::3]/", ""},
      {"https://[1::2:3:4:5:6:7]/", ""},
  };
  for (const auto& c : cases) {
    // A new origin for each row, so a refused address cannot show the result of the row before it.
    webbridge::WebOrigin o;
    const bool read = webbridge::ParseWebOrigin(std::string(c.url), &o);
    EXPECT_EQ(read ? o.ToString() : "", c.origin) << c.url;
  }
}

}  // namespace
