// Web addresses: templates from the string table, parameter groups, the
// default browser and the open road through xdg-open.
#include <string>
#include <vector>

#include "corekit/account/authorize.h"
#include "corekit/account/contact.h"
#include "corekit/log/log.h"
#include "czlogin/base/app_module.h"
#include "czlogin/base/url.h"
#include "mainstay/OVI18N.h"
#include "test_support.h"
#include "win/utf.h"

namespace {

// Fixture for address building. Login type, account number, login key, authorization data and
// language are global to the process, so SetUp puts them into a known state and TearDown clears
// the sign-in data that could change later lookups.
class Urls : public SkeletonTest {
 protected:
  void SetUp() override {
    SkeletonTest::SetUp();
    Kore::Contact::SetLoginType(LoginType::CZLoginType_None);
    Kore::Contact::SetSelfUin(0);
    g_strLoginKey.Empty();
    *Kore::Authorize::GetAuthorizeInfo() = Kore::Authorize::AuthorizeInfo();
    // This is the number the tests expect in place of {LANG}.
    OVI18N::SetLCID(2052);
  }
  void TearDown() override {
    Kore::Contact::SetLoginType(LoginType::CZLoginType_None);
    *Kore::Authorize::GetAuthorizeInfo() = Kore::Authorize::AuthorizeInfo();
    g_strLoginKey.Empty();
    SkeletonTest::TearDown();
  }
  // Signs in with values picked for their edges: the largest unsigned 64-bit account number, a
  // type above the signed 32-bit maximum of 2147483647, a token and a ticket with reserved
  // characters, and an open id outside ASCII.
  void SignInWithChatApp() {
    Kore::Contact::SetLoginType(LoginType::CZLoginType_ChatApp);
    Kore::Contact::SetSelfUin(18446744073709551615ULL);
    auto* info = Kore::Authorize::GetAuthorizeInfo();
    info->accessToken = "tok en&=?";
    info->openId = "开放";
    info->ticket = "t/1+2";
    info->appId = "wx123";
    info->type = 4000000000u;
  }
};

TEST_F(Urls, TemplatesComeFromTheStringTableWithTheChatAppVariant) {
  std::string texts = root_ + "/texts";
  // URL_RemoveLimited has both a plain and a _TK form, ONLY_PLAIN just the plain one, so the last
  // lookup shows that the chat-app sign-in does not fall back to the plain text.
  Write(texts + "/platform.txt", "URL_RemoveLimited=plain\nURL_RemoveLimited_TK=chat\nONLY_PLAIN=p\n");
  OVSetTextFolder(texts);
  EXPECT_EQ(Url::LoadURLString(u"URL_RemoveLimited"), COVStringW(u"plain"));
  // An unknown name gives an empty template, which BuildUrl turns into about:blank.
  EXPECT_EQ(Url::LoadURLString(u"NOT_THERE"), COVStringW(u""));
  SignInWithChatApp();
  EXPECT_EQ(Url::LoadURLString(u"URL_RemoveLimited"), COVStringW(u"chat"));
  EXPECT_EQ(Url::LoadURLString(u"ONLY_PLAIN"), COVStringW(u""));  // ONLY_PLAIN_TK is missing
  OVSetTextFolder("");
}

TEST_F(Urls, BuildUrlFillsTheSelectedGroups) {
  Kore::Contact::SetSelfUin(10001);
  // The & and = in the key would split the query if inserted raw; the expected text has them as
  // %26 and %3D.
  g_strLoginKey = u"A1B2&x=1";
  // The template has placeholders from each group, so every case also shows which ones its flags
  // leave alone. {token} stays throughout because nobody is signed in with the chat app. {MIMO}
  // receives the account number, yet belongs to the version group, not to the login group.
  const COVStringW all = u"u={UIN}&k={KEY}&l={LANG}&v={VER}.{MINIVER}&m={MIMO}&t={token}";
  struct Case {
    COVStringW templ;
    DWORD flags;
    const char16_t* want;
  } cases[] = {
      {u"", Url::URL_PARAM_ALL, u"about:blank"},
      {u"", Url::URL_PARAM_NONE, u"about:blank"},
      {u"https://www.cirrola.example/xy.html", Url::URL_PARAM_ALL, u"https://www.cirrola.example/xy.html"},
      {all, Url::URL_PARAM_NONE, u"u={UIN}&k={KEY}&l={LANG}&v={VER}.{MINIVER}&m={MIMO}&t={token}"},
      {all, 2, u"u={UIN}&k={KEY}&l={LANG}&v={VER}.{MINIVER}&m={MIMO}&t={token}"},
      {all, Url::URL_PARAM_LOGIN, u"u=10001&k=A1B2%26x%3D1&l={LANG}&v={VER}.{MINIVER}&m={MIMO}&t={token}"},
      {all, Url::URL_PARAM_LANG, u"u={UIN}&k={KEY}&l=2052&v={VER}.{MINIVER}&m={MIMO}&t={token}"},
      {all, Url::URL_PARAM_VERSION, u"u={UIN}&k={KEY}&l={LANG}&v=1.0&m=10001&t={token}"},
      {all, Url::URL_PARAM_ALL, u"u=10001&k=A1B2%26x%3D1&l=2052&v=1.0&m=10001&t={token}"},
  };
  // An empty template gives about:blank whatever the flags are, and a flag value of 2 fills
  // nothing.
  for (const auto& c : cases) EXPECT_EQ(Url::BuildUrl(c.templ, c.flags), COVStringW(c.want)) << c.templ.ToUtf8();
}

TEST_F(Urls, ChatAppLoginGroupIsEncoded) {
  SignInWithChatApp();
  // With the chat app signed in {KEY} is not a login parameter, so it must survive in the result
  // although a key is set.
  g_strLoginKey = u"NOTUSED";
  // Values are encoded byte by byte from their UTF-8 form: the two characters of the open id
  // become six %XX groups.
  EXPECT_EQ(Url::BuildUrl(u"?u={UIN}&t={token}&o={openid}&ti={ticket}&a={appid}&ty={type}&k={KEY}", 1),
            COVStringW(u"?u=18446744073709551615&t=tok%20en%26%3D%3F&o=%E5%BC%80%E6%94%BE&ti=t%2F1%2B2&a=wx123"
                       u"&ty=4000000000&k={KEY}"));
  // A value never makes a placeholder for a later pass.
  Kore::Authorize::GetAuthorizeInfo()->accessToken = "{UIN}";
  CFmtString fmt;
  // Used directly here to look at a single formatting pass, without the other groups of BuildUrl.
  Url::AddLoginParams(&fmt);
  COVStringW once = fmt.DoFormat(u"t={token}");
  EXPECT_EQ(once, COVStringW(u"t=%7BUIN%7D"));
  // The braces of the value became %7B and %7D in the first pass, so the second finds no
  // placeholder and returns the text unchanged.
  EXPECT_EQ(Url::BuildUrl(once, 15), once);
}

// The scheme is compared without regard to case and as a whole, so HTTP passes and httpx does not.
// The logged form is cut at the first question mark, whether or not the address may be opened;
// "?only" therefore leaves nothing.
TEST_F(Urls, WhatMayBeOpenedAndLogged) {
  struct Case {
    const char16_t* url;
    bool openable;
    const char16_t* logged;
  } cases[] = {
      {u"https://h/p?key=SECRET", true, u"https://h/p"},
      {u"HTTP://h/p", true, u"HTTP://h/p"},
      {u"orvane://open?token=x", true, u"orvane://open"},
      {u"ORVANE:cmd", true, u"ORVANE:cmd"},
      {u"file:///etc/passwd", false, u"file:///etc/passwd"},
      {u"javascript:alert(1)", false, u"javascript:alert(1)"},
      {u"smb://host/share", false, u"smb://host/share"},
      {u"/usr/bin/xterm", false, u"/usr/bin/xterm"},
      {u"-e", false, u"-e"},
      {u"httpx://h", false, u"httpx://h"},
      {u"?only", false, u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Url::IsOpenableUrl(c.url), c.openable) << Utf16ToUtf8(c.url);
    EXPECT_EQ(Url::LoggableUrl(c.url), COVStringW(c.logged));
  }
  // Letters, digits and - . _ ~ stay as they are. Everything else is written per UTF-8 byte, so a
  // space is %20 rather than +, and the last character takes three groups.
  EXPECT_EQ(Url::EncodeQueryValue(u"aZ09-._~ /?&=%+中"), COVStringW(u"aZ09-._~%20%2F%3F%26%3D%25%2B%E4%B8%AD"));
}

// Adds a private program folder at the front of PATH and helpers that write desktop entries and
// default lists. With the XDG folders of the base fixture, the associations of the machine running
// the tests stay out of the results.
class Browser : public Urls {
 protected:
  void SetUp() override {
    Urls::SetUp();
    bin_ = root_ + "/bin";
    Dir(bin_);
    oldPath_ = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    // The old PATH is kept behind bin_, because the fake scripts still need the system's own
    // tools.
    setenv("PATH", (bin_ + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override {
    // PATH outlives the fixture, and bin_ is about to be deleted.
    setenv("PATH", oldPath_.c_str(), 1);
    Urls::TearDown();
  }
  void Program(const std::string& path) {
    Write(path, "#!/bin/sh\nexit 0\n");
    // A newly written file has no execute permission, and without it would not count as a program.
    chmod(path.c_str(), 0755);
  }
  // A desktop entry whose main group runs exec; another group's Exec line
  // comes first and must not count.
  void Desktop(const std::string& dir, const std::string& id, const std::string& exec) {
    // The decoy names fakefox, which DefaultBrowserCheck installs. Reading the wrong group would
    // turn its BROWSER_MISSING cases into BROWSER_OK.
    Write(dir + "/applications/" + id, "[Desktop Action new]\nExec=" + bin_ + "/fakefox\n[Desktop Entry]\n"
                                       "Type=Application\nExec=" + exec + "\n");
  }
  // Writes a default list in which ids may hold several entries separated by semicolons. The other
  // lines name other.desktop, which no test creates, so picking up the wrong group or type would
  // give a missing browser.
  void Default(const std::string& list, const std::string& ids) {
    Write(list, "[Added Associations]\nx-scheme-handler/http=other.desktop;\n"
                "[Default Applications]\ntext/html=other.desktop\nx-scheme-handler/http=" + ids + "\n");
  }
  std::string bin_;
  std::string oldPath_;
};

TEST_F(Browser, DefaultBrowserCheck) {
  // The space in the folder name matters: quoted, the path is found whole; unquoted, it would end
  // at "/opt/My", which does not exist.
  std::string spaced = root_ + "/opt/My Browser/browser";
  Program(spaced);
  Program(bin_ + "/fakefox");
  std::string data = root_ + "/data";
  std::string share = root_ + "/share";
  struct Case {
    const char* what;
    std::string configList;  // x-scheme-handler/http of $XDG_CONFIG_HOME/mimeapps.list ("": no file)
    std::string dataList;    // the same in $XDG_DATA_DIRS/applications/mimeapps.list
    std::string exec;        // Exec of browser.desktop in $XDG_DATA_HOME/applications ("": no entry)
    int want;
  } cases[] = {
      {"none named", "", "", "", Url::BROWSER_OK},
      {"quoted path with spaces", "browser.desktop;", "", "\"" + spaced + "\" %u", Url::BROWSER_OK},
      {"quoted path missing", "browser.desktop;", "", "\"" + root_ + "/opt/No Such/browser\" %u",
       Url::BROWSER_MISSING},
      {"unquoted path ends at the first space", "browser.desktop", "", root_ + "/opt/My %u", Url::BROWSER_MISSING},
      {"unquoted path with arguments", "browser.desktop", "", bin_ + "/fakefox\t--new-window %u", Url::BROWSER_OK},
      {"a name found on PATH", "browser.desktop", "", "fakefox %u", Url::BROWSER_OK},
      {"a name not on PATH", "browser.desktop", "", "nosuchbrowser %u", Url::BROWSER_MISSING},
      {"entry missing", "gone.desktop;", "", "", Url::BROWSER_MISSING},
      {"first listed entry missing, second there", "gone.desktop;browser.desktop;", "", "fakefox", Url::BROWSER_OK},
      {"lower-priority list", "", "browser.desktop;", "fakefox %u", Url::BROWSER_OK},
      {"empty Exec", "browser.desktop", "", " ", Url::BROWSER_MISSING},
  };
  for (const auto& c : cases) {
    // All three files go before each case, so an empty field really means that the file is absent.
    unlink((root_ + "/config/mimeapps.list").c_str());
    unlink((share + "/applications/mimeapps.list").c_str());
    unlink((data + "/applications/browser.desktop").c_str());
    if (!c.configList.empty()) Default(root_ + "/config/mimeapps.list", c.configList);
    if (!c.dataList.empty()) Default(share + "/applications/mimeapps.list", c.dataList);
    // The blank Exec case passes " ", which is not empty, so its entry is written with nothing to
    // run. With "" there is no entry at all.
    if (!c.exec.empty()) Desktop(data, "browser.desktop", c.exec);
    EXPECT_EQ(Url::CheckDefaultBrowser(), c.want) << c.what;
  }
}

// Puts a fake xdg-open first on PATH, so an opened address ends up in record_ instead of in a
// browser. Tests wait for that file, since the program may still be running when
// OpenUrlWithDefBrowser returns.
class OpenRoad : public Browser {
 protected:
  void SetUp() override {
    Browser::SetUp();
    // The script fills a .tmp file and then renames it, so once record_ exists it is complete.
    record_ = root_ + "/xdg-open.argv";
    // The fake records its arguments NUL-separated, then answers the code
    // the test sets.
    Write(bin_ + "/xdg-open", "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + record_ + ".tmp\"\nmv \"" + record_ +
                                  ".tmp\" \"" + record_ + "\"\nexit ${FAKE_XDG_OPEN_EXIT:-0}\n");
    chmod((bin_ + "/xdg-open").c_str(), 0755);
    // With the variable unset the fake exits with 0; a test that needs a failing open sets it.
    unsetenv("FAKE_XDG_OPEN_EXIT");
  }
  void TearDown() override {
    unsetenv("FAKE_XDG_OPEN_EXIT");
    Browser::TearDown();
  }
  // Splits the record at its NULs, so arguments with spaces or line breaks stay whole: "a", NUL,
  // "b", NUL gives a and b. The loop relies on the NUL that the script writes after every
  // argument, the last one included.
  std::vector<std::string> Recorded() {
    std::string text = Read(record_);
    std::vector<std::string> args;
    size_t i = 0;
    while (i < text.size()) {
      size_t j = text.find('\0', i);
      args.push_back(text.substr(i, j - i));
      i = j + 1;
    }
    return args;
  }
  std::string record_;
};

TEST_F(OpenRoad, OpensWithAnArgumentVectorNeverAShell) {
  std::string marker = root_ + "/ran";
  // If a shell ever evaluated this text, either touch would create the marker. The pipe,
  // redirection, quotes and line break would also change or split the argument.
  std::string url = "https://www.cirrola.example/p?a=1&b=$(touch " + marker + ");`touch " + marker +
                    "`|x>y 'q' \"z\"\n#f";
  Url::OpenUrlWithDefBrowser(COVStringW(UTF8, url.c_str()));
  ASSERT_TRUE(WaitForFile(record_));
  EXPECT_EQ(Recorded(), std::vector<std::string>{url});
  EXPECT_FALSE(Exists(marker));
  // The product's own scheme, in capitals too.
  unlink(record_.c_str());
  Url::OpenUrlWithDefBrowser(u"ORVANE://open?file=1");
  // The earlier record was removed first; otherwise this wait would end at once on the old one.
  ASSERT_TRUE(WaitForFile(record_));
  EXPECT_EQ(Recorded(), std::vector<std::string>{"ORVANE://open?file=1"});
}

TEST_F(OpenRoad, OtherSchemesAreNeverOpened) {
  // The --help entry has no scheme and would look like an option to xdg-open.
  for (const char16_t* url : {u"file:///etc/passwd", u"javascript:alert(1)", u"--help", u"ftp://h/x"}) {
    Url::OpenUrlWithDefBrowser(url);
  }
  // A good address after them shows the road is idle again; none of the
  // refused ones reached xdg-open.
  Url::OpenUrlWithDefBrowser(u"http://h/after");
  ASSERT_TRUE(WaitForFile(record_));
  EXPECT_EQ(Recorded(), std::vector<std::string>{"http://h/after"});
  std::string log = Log();
  EXPECT_NE(log.find("an address that is not http, https or orvane is not opened"), std::string::npos) << log;
  // The refusal is logged without the address it refused.
  EXPECT_EQ(log.find("passwd"), std::string::npos);
}

TEST_F(OpenRoad, FailingOpenWithoutABrowserIsDroppedAndLogged) {
  // The default browser is named but its program is gone, and xdg-open fails.
  Default(root_ + "/config/mimeapps.list", "browser.desktop");
  // The entry exists but its program does not, the state that CheckDefaultBrowser reports as
  // BROWSER_MISSING.
  Desktop(root_ + "/data", "browser.desktop", root_ + "/gone/browser %u");
  setenv("FAKE_XDG_OPEN_EXIT", "3", 1);
  Url::OpenUrlWithDefBrowser(u"https://h/page?key=SECRET");
  ASSERT_TRUE(WaitForFile(record_));
  std::string log;
  // The failure is known only after xdg-open has exited, which is later than the record appears.
  // Polling allows 500 rounds of 10 ms, about five seconds.
  for (int i = 0; i < 500 && log.find("no browser could open") == std::string::npos; ++i) {
    usleep(10000);
    log = Log();
  }
  EXPECT_NE(log.find("[Url] url.cc(0) Url::OpenUrlWithDefBrowser: no browser could open https://h/page\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("SECRET"), std::string::npos);
}

TEST_F(OpenRoad, LogShowsOnlyThePartBeforeTheQuery) {
  // The settings must be in place before StartLogger. The line looked for below is an L3 line.
  Write(root_ + "/config/Orvane/CirrolaDisk/log.ini", "[LogConfig]\nLogLevel=3\n");
  AppSteps::StartLogger();
  ASSERT_NE(CLog::GetSingletonPtr(), nullptr);
  // Copied now, because the logger object no longer exists after StopLogger.
  std::string file = CLog::GetSingletonPtr()->GetLogFilePath();
  Url::OpenUrlWithDefBrowser(u"https://account.cirrola.example/unlimit?uin=1&key=SECRETKEY");
  ASSERT_TRUE(WaitForFile(record_));
  AppSteps::StopLogger();
  EXPECT_EQ(CLog::GetSingletonPtr(), nullptr);
  std::string log = Read(file);
  EXPECT_NE(log.find(" L3 [Url] url.cc("), std::string::npos) << log;
  EXPECT_NE(log.find("Url::OpenUrlWithDefBrowser: OpenUrlWithDefault strUrl = https://account.cirrola.example/unlimit\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("SECRETKEY"), std::string::npos);
  // Just the log text is shortened; xdg-open still receives the full address with its query.
  EXPECT_EQ(Recorded(), std::vector<std::string>{"https://account.cirrola.example/unlimit?uin=1&key=SECRETKEY"});
}

}  // namespace
