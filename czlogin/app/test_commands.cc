/*
 * Turns JSON lines from standard input into calls of the sign-on manager. Reader, on a detached
 * thread, splits and parses the input and posts each request to the UI loop; Run carries it out
 * there and prints the answer. Input that is no JSON object is answered by Reader itself. Stop and
 * the posting step share one lock, so no task is posted once Stop has returned; it has to be
 * called before the UI loop is destroyed.
 */
#include "czlogin/app/test_commands.h"

#include <json/json.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corekit/thread/message_loop.h"
#include "czlogin/base/async_execute_task.h"
#include "czlogin/login/disk_login_mgr.h"
#include "czlogin/login/sso_login_mgr.h"
#include "czlogin/base/disk_view_mgr.h"
#include "czlogin/pwdedit/af_pwd_safe_edit.h"
#include "czlogin/views/login_view_panel.h"

namespace TestCommands {
namespace {

// Guards the two flags below and is held across the post in Reader, so Stop cannot slip in between
// the check of g_stopped and PostTask.
std::mutex g_lock;
bool g_stopped = false;
bool g_started = false;

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

// Called from both the reader and the UI thread. The text and its newline go out in one fwrite,
// which locks the stream, so answers do not mix; the flush is needed because a piped stdout is
// buffered.
void Answer(const Json::Value& v) {
  const std::string line = Compact(v) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// "0aff" gives the bytes 10 and 255; "0g" fails because strtol stops at the g. Empty text succeeds
// with no bytes, so the caller checks the size as well. After a failure, out may hold the pairs
// decoded so far.
bool HexToBytes(const std::string& hex, std::vector<unsigned char>* out) {
  if (hex.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    char pair[3] = {hex[i], hex[i + 1], 0};
    char* end = nullptr;
    const long v = std::strtol(pair, &end, 16);
    if (*end) return false;
    out->push_back(static_cast<unsigned char>(v));
  }
  return true;
}

// The volatile pointer keeps the compiler from dropping writes to memory that is about to be
// discarded.
void Wipe(std::vector<unsigned char>* bytes) {
  volatile unsigned char* p = bytes->data();
  for (size_t i = 0; i < bytes->size(); ++i) p[i] = 0;
  bytes->clear();
}

void WipeString(std::string* s) {
  volatile char* p = s->empty() ? nullptr : &(*s)[0];
  for (size_t i = 0; i < s->size(); ++i) p[i] = 0;
  s->clear();
}

Json::Value Accounts(const std::vector<SSOAccountItem>& items, bool flags) {
  Json::Value list(Json::arrayValue);
  for (const auto& a : items) {
    Json::Value one;
    // Sent as text, so a client that keeps JSON numbers as doubles loses no digits.
    one["uin"] = std::to_string(a.dwUin);
    one["account"] = a.strAccount.ToUtf8();
    one["nick"] = a.strNickName.ToUtf8();
    if (flags) {
      one["savedPwd"] = a.bSavedPwd;
      one["autoLogin"] = a.bAutoLogin;
    }
    list.append(one);
  }
  return list;
}

// UI thread.
void Run(const Json::Value& request) {
  CSSOLoginMgr* sso = CSSOLoginMgr::GetSingletonPtr();
  const std::string op = request.get("op", "").asString();
  Json::Value answer;
  answer["op"] = op;
  if (request.isMember("id")) answer["id"] = request["id"];
  if (!sso) {
    answer["error"] = "no sign-on manager";
    Answer(answer);
    return;
  }
  if (op == "passwordLogin") {
    std::string hex = request.get("digest", "").asString();
    std::vector<unsigned char> digest;
    // Anything but 32 hex digits leaves ok false: the login call is still made, with a null
    // digest, and its result is the answer.
    const bool ok = HexToBytes(hex, &digest) && digest.size() == 16;
    WipeString(&hex);
    sso->m_bSavePassword = request.get("remember", 1).asInt() ? 1 : 0;
    sso->m_bAutoLogin = request.get("auto", 0).asInt() ? 1 : 0;
    const std::string account = request.get("account", "").asString();
    answer["result"] = sso->LoginByPassword(COVStringW(UTF8, account.c_str(), static_cast<int>(account.size())),
                                            ok ? digest.data() : nullptr);
    Wipe(&digest);
  } else if (op == "rememberLogin") {
    answer["result"] = sso->LoginByRememberPwd(std::strtoull(request.get("uin", "0").asString().c_str(), nullptr, 10), 0);
  } else if (op == "ticketLogin") {
    const std::string account = request.get("account", "").asString();
    answer["result"] = sso->LoginAccount(COVStringW(UTF8, account.c_str(), static_cast<int>(account.size())));
  } else if (op == "cancelLogin") {
    answer["result"] = sso->CancelLogin() ? 1 : 0;
  } else if (op == "state") {
    answer["rememberUin"] = std::to_string(sso->m_dwRememberUin);
    answer["gotST"] = sso->m_bGotST;
    CDiskLoginMgr* login = CDiskLoginMgr::GetSingletonPtr();
    answer["refresh"] = login ? login->GetRefreshFlag() : 0;
    std::vector<SSOAccountItem> saved, quick;
    sso->GetSavedAccounts(saved);
    sso->GetQuickLoginAccounts(quick);
    answer["saved"] = Accounts(saved, true);
    answer["quick"] = Accounts(quick, false);
  } else if (op == "panel") {
    // The login window's state: its tab, the busy flag and how many
    // characters the password control holds (never what they are).
    Cirrola::CDiskViewMgr* views = Cirrola::CDiskViewMgr::GetSingletonPtr();
    // A missing view manager, a missing view and a view of another type all end as a null panel,
    // answered as "exists" false.
    auto* panel = views ? dynamic_cast<CLoginViewPanel*>(views->FindView(CLoginViewPanel::kViewName).get()) : nullptr;
    answer["exists"] = panel != nullptr;
    if (panel) {
      answer["tab"] = panel->CurrentTab();
      answer["busy"] = panel->IsBusy();
      // Stays -1 when there is no password control, which tells that case from an empty one.
      LONG length = -1;
      if (panel->PasswordControl()) panel->PasswordControl()->GetPwdLen(&length);
      answer["passwordLength"] = static_cast<int>(length);
    }
  } else {
    answer["error"] = "unknown op";
  }
  Answer(answer);
}

void Reader() {
  std::string line;
  char c;
  for (;;) {
    line.clear();
    ssize_t n = 0;
    while ((n = read(0, &c, 1)) == 1 && c != '\n') line += c;
    // A last line that ends without a newline is still handled; the loop then leaves after posting
    // it.
    if (n <= 0 && line.empty()) return;
    Json::Value request;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    std::string errors;
    const bool parsed = reader->parse(line.data(), line.data() + line.size(), &request, &errors);
    WipeString(&line);
    if (!parsed || !request.isObject()) {
      Json::Value answer;
      answer["error"] = "not a JSON object";
      Answer(answer);
      continue;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_stopped) return;
    Kore::CMessageLoop* ui = Kore::CMessageLoop::g_UILoop;
    if (!ui) continue;
    // The task holds its own copy of the request, since this one goes out of scope before the UI
    // thread may get to it.
    Kore::CTask* task = new Kore::AsyncExecuteTask([request] { Run(request); });
    // A task the loop refuses still belongs to this thread and is deleted here.
    if (!ui->PostTask(task, 0)) delete task;
    if (n <= 0) return;
  }
}

}  // namespace

void StartIfEnabled() {
  const char* on = std::getenv("CZLOGIN_TEST_COMMANDS");
  if (!on || std::strcmp(on, "1") != 0) return;
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_started) return;
  g_started = true;
  // Detached because the thread can block in read for as long as the input stays open, so joining
  // it could hang the shutdown.
  std::thread(Reader).detach();
}

void Stop() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_stopped = true;
}

}  // namespace TestCommands
