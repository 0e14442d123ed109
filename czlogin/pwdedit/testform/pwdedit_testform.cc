// The test form of the secure password control: a window with an account
// box and the control, set up as the login panel sets up its password
// field, and buttons that drive it. GUI tests start it under Xvfb.
//
//   pwdedit_testform [--layout DIR]
//
// The platform package is $CIRROLA_PLATFORM_PACKAGE, else "platform.zpc" in
// the folder above the program's; the form's layout is DIR/PwdEditTestForm.xml
// (default: the source folder's xtml/). The secure edit module is the
// program's own "KSSafeEdit.dat", as for the login program.
//
// Standard output, one JSON object a line (never a password or a digest):
//   {"ready":true,"hwnd":N,"secure":B,"state":S,"editWindow":N,"container":N}
//   {"event":N}               an event of the control (448, 453 with "key", 457, 458)
//   {"loadFailed":{"title":T,"text":T}}   the control's named failure event
//   {"signin":"sent"} / {"signin":"ok","uin":"N"} / {"signin":"failed","errorType":N}
//   {"signin":"nodigest"}     the control handed out no digest
//   {"released":true}         the control was destroyed and released
// Buttons: SignInBtn (a password login with the account box's text and the
// control's digest at the sign-on service of PASSGATE_SERVICE_URL), FillBtn
// (10 placeholder characters), ClearBtn, DisableBtn / EnableBtn (EnableEdit),
// ReleaseBtn. The program ends when its window closes.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "czlogin/pwdedit/af_pwd_safe_edit.h"
#include "gantry/gantry_boot.h"
#include "gantry/gantry_dpi.h"
#include "gantry/gantry_util.h"
#include "gantry/gantry_window.h"
#include "mainstay/OVBoot.h"
#include "mainstay/OVFile.h"
#include "mainstay/OVLog.h"
#include "mainstay/OVUtil.h"
#include "passgate/pg_poster.h"
#include "passgate/pg_ui_ctrl.h"
#include "probe_support.h"
#include "win/utf.h"

#ifndef PWDEDIT_TESTFORM_LAYOUT_DIR
// Applies when the build gives no folder of its own; --layout replaces either value at run time in
// main.
#define PWDEDIT_TESTFORM_LAYOUT_DIR ""
#endif

namespace {

constexpr DWORD kServiceId = 549000910;

using probe::ElementName;
using probe::Json;
using probe::Print;

// Looks a named element up below root and asks it for the interface I. A missing element and a
// missing interface both give an empty pointer, so the caller tests the result, as Build does in
// its if. The iid must belong to I: the pointer is filled through a void** cast and nothing checks
// that the two match.
template <class I>
CComPtr<I> Find(IGantryElement* root, LPCWSTR name, REFIID iid) {
  CComPtr<IGantryElement> e;
  CComPtr<I> out;
  if (root->FindElement(name, &e) == S_OK && e) e->QueryInterface(iid, reinterpret_cast<void**>(&out));
  return out;
}

class Form : public IGantryEventListener, public IPGUICtrlEvents {
 public:
  // --- IUnknown (the form lives as long as the program) ---
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // Two interface bases mean two addresses for one object, so the cast decides which one goes
    // out. IUnknown is answered through the listener base each time, which keeps one COM identity
    // for the form.
    if (riid == IID_IUnknown || riid == IID_IGantryEventListener) {
      *ppv = static_cast<IGantryEventListener*>(this);
      return S_OK;
    }
    if (riid == IID_IPGUICtrlEvents) {
      *ppv = static_cast<IPGUICtrlEvents*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // No counting: the form is a local variable of main, so a count that reached zero must not
  // delete it. Close detaches the sign-on sink and lets go of the control and the window before
  // main returns.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  // Builds the window from the layout, then attaches the listeners, then makes the control, which
  // needs a frame of the finished tree. A button missing from the layout is passed over; a layout
  // that does not load or has no PasswordEdit gives false, and main ends with 5.
  bool Build(const std::u16string& layout) {
    if (FAILED(Util::Gantry::RawCreateGantryElementByXtml(layout.c_str(), &m_root, nullptr, nullptr, 0)) || !m_root)
      return false;
    for (LPCWSTR name : {u"SignInBtn", u"FillBtn", u"ClearBtn", u"DisableBtn", u"EnableBtn", u"ReleaseBtn"}) {
      if (auto s = Find<IGantryEventSupporter>(m_root, name, IID_IGantryEventSupporter))
        s->AddEventListener(GantryEvent::kClick, this);
    }
    CComPtr<IGantryEventSupporter> rootEvents;
    m_root->QueryInterface(IID_IGantryEventSupporter, reinterpret_cast<void**>(&rootEvents));
    // This event leads to QuitLoop in OnEvent, so closing the window ends the program through it.
    if (rootEvents) rootEvents->AddEventListener(GantryEvent::kWindowClosed, this);
    return SetUpPasswordControl();
  }

  // As the login panel sets up its password field.
  bool SetUpPasswordControl() {
    CComPtr<IGantryElement> frame;
    if (m_root->FindElement(u"PasswordEdit", &frame) != S_OK || !frame) return false;
    if (FAILED(CAFPwdSafeEdit::CreateInstance(IID_IAFPwdSafeEdit, reinterpret_cast<void**>(&m_pwd))) || !m_pwd)
      return false;
    CComPtr<IGantryEventSupporter> events;
    m_pwd->QueryInterface(IID_IGantryEventSupporter, reinterpret_cast<void**>(&events));
    for (UINT id : {GantryEvent::kTextChanged, GantryEvent::kEditKey, GantryEvent::kFocusGained,
                    GantryEvent::kFocusLost})
      events->AddEventListener(id, this);
    // All listeners are in place before Create, because the module is loaded from there and a
    // failure must find someone to tell.
    events->AddNamedEventListener(kSafeEditLoadFailedEvent, this);
    // The result is not tested here: with a refused module Create still leaves a usable plain
    // control, and Show reports which of the two came up.
    m_pwd->Create(frame, nullptr);
    m_pwd->SetSize(200, 20);
    CComPtr<IGantryElement> caps;
    m_root->FindElement(u"CapsStatic", &caps);
    m_pwd->SetCapsTipElement(caps);
    // The cue is set at 96 DPI, the unscaled size; at 120, for instance, the field stays without
    // one.
    if (Util::Gantry::DPI::GetDPIX() == 96) m_pwd->SetCueText(u"密码");
    m_pwd->SetCapsTipEnable(TRUE);
    m_pwd->SetHidden(FALSE);
    return true;
  }

  void Show() {
    HWND hwnd = nullptr, edit = nullptr, container = nullptr;
    probe::ShowWindow(m_root, &hwnd);
    // Decides "secure". With state 0 the query is skipped and edit keeps its null; with another
    // state a failing query sets it back to null. A plain control in state 1 whose GetEditHWnd
    // gives E_FAIL is therefore reported with "secure":false.
    if (m_pwd->GetSafeEditState() && m_pwd->GetEditHWnd(&edit) != S_OK) edit = nullptr;
    m_pwd->GetContainerWindow(&container);
    const bool secure = edit != nullptr;
    Print("{\"ready\":true,\"hwnd\":" + std::to_string(HWndToXid(hwnd)) + ",\"secure\":" +
          (secure ? "true" : "false") + ",\"state\":" + std::to_string(m_pwd->GetSafeEditState()) +
          ",\"editWindow\":" + std::to_string(HWndToXid(edit)) + ",\"container\":" +
          std::to_string(HWndToXid(container)) + "}");
  }

  // The control goes first, since it was created inside a frame of the window that Unload takes
  // down. Unadvise comes before the sign-on object is released, while the cookie still has an
  // owner. After ReleaseBtn m_pwd is empty already, and a form that never signed in has no m_ctrl,
  // hence the tests.
  void Close() {
    if (m_pwd) ReleaseControl(false);
    if (m_ctrl) m_ctrl->Unadvise(m_cookie);
    m_ctrl.Release();
    if (m_root) m_root->Unload();
    m_root.Release();
  }

  // --- IGantryEventListener ---
  HRESULT OnEvent(UINT id, IGantryElement* source, IOVData* data) override {
    if (id == GantryEvent::kWindowClosed) {
      probe::QuitLoop();
      return S_OK;
    }
    // Whatever is not a click or the window's end came from the control and is printed with its
    // number. The "key" part is added when the event's data carries one.
    if (id != GantryEvent::kClick) {
      std::string line = "{\"event\":" + std::to_string(id);
      int key = 0;
      if (data && SUCCEEDED(data->GetInt("key", &key))) line += ",\"key\":" + std::to_string(key);
      Print(line + "}");
      return S_OK;
    }
    const std::string name = ElementName(source);
    // SignIn makes its own test for a released control and answers with "nodigest". The other
    // branches test m_pwd here, so clicks after ReleaseBtn do nothing.
    if (name == "SignInBtn") SignIn();
    else if (name == "FillBtn" && m_pwd) m_pwd->SetRememberPwdChar(10);
    else if (name == "ClearBtn" && m_pwd) m_pwd->Clear();
    else if (name == "DisableBtn" && m_pwd) m_pwd->EnableEdit(FALSE);
    else if (name == "EnableBtn" && m_pwd) m_pwd->EnableEdit(TRUE);
    else if (name == "ReleaseBtn" && m_pwd) ReleaseControl(true);
    return S_OK;
  }

  HRESULT OnNamedEvent(IGantryElement*, LPCWSTR name, IOVData* data) override {
    if (!name || std::u16string(name) != kSafeEditLoadFailedEvent || !data) return S_OK;
    BSTR title = nullptr, text = nullptr;
    data->GetString("title", &title);
    data->GetString("text", &text);
    // The texts are converted to copies before the BSTRs are freed; GetString hands them over to
    // the caller to free.
    const std::string t = Utf16ToUtf8(title), x = Utf16ToUtf8(text);
    SysFreeString(title);
    SysFreeString(text);
    SetText(u"NoticeText", Utf8ToUtf16(t + "\n" + x));
    Print("{\"loadFailed\":{\"title\":" + Json(t) + ",\"text\":" + Json(x) + "}}");
    return S_OK;
  }

  // --- IPGUICtrlEvents ---
  HRESULT OnCtrlEvent(LONG, IUnknown* eventData) override {
    CComPtr<IPGData> bag;
    if (!eventData || FAILED(eventData->QueryInterface(IID_IPGData, reinterpret_cast<void**>(&bag))) || !bag)
      return S_OK;
    LONG code = 0;
    bag->GetInt("nPGUI_EventSink_nEVENTCode", &code);
    if (code == PGUI_EVENT_SENT) {
      Print("{\"signin\":\"sent\"}");
    } else if (code == PGUI_EVENT_SUCCESS) {
      ULONGLONG uin = 0;
      bag->GetQWord("dwSSO_Account_dwAccountUin", &uin);
      SetText(u"ResultText", u"登录成功");
      Print("{\"signin\":\"ok\",\"uin\":\"" + std::to_string(uin) + "\"}");
    } else if (code == PGUI_EVENT_NOTICE) {
      // The error type is kept because the line that prints it belongs to a later event: a notice
      // with type 3 followed by a failure prints "errorType":3. SignIn sets it back to 0, so an
      // earlier attempt does not show through.
      bag->GetInt("nSSO_Result_nErrorType", &m_errorType);
      // The answer to the notice goes back in the event's own bag. Init asked for these notices
      // with bNeedUIPopupNotify.
      bag->PutBool("bPGUI_Event_UIPopup_Return_bDontPopup", 1);
    } else if (code == PGUI_EVENT_FAILED || code == PGUI_EVENT_ERROR || code == PGUI_EVENT_TIMEOUT ||
               code == PGUI_EVENT_INITFAILED) {
      SetText(u"ResultText", u"登录失败");
      Print("{\"signin\":\"failed\",\"code\":" + std::to_string(code) + ",\"errorType\":" +
            std::to_string(m_errorType) + "}");
    }
    OVLog::FlushLog();
    return S_OK;
  }

 private:
  void SetText(LPCWSTR name, const std::u16string& text) {
    CComPtr<IGantryElement> e;
    if (m_root && m_root->FindElement(name, &e) == S_OK && e) e->SetText(text.c_str());
  }

  // Makes the sign-on object at the first click and keeps it for later ones. The sink is attached
  // before Init, so events during Init reach the form. After a failed Init the pointer is emptied,
  // otherwise the first line would report success at the next click with an object that never
  // initialised.
  bool EnsureSignOn() {
    if (m_ctrl) return true;
    if (FAILED(PGCreateUICtrl(&m_ctrl)) || !m_ctrl) return false;
    m_ctrl->Advise(static_cast<IPGUICtrlEvents*>(this), &m_cookie);
    CComPtr<IPGData> init;
    m_ctrl->CreateData(&init);
    init->PutString("strPGUICtrl_Init_strAppName", u"CirrolaDisk");
    init->PutDWord("dwPGUICtrl_Init_dwServiceID", kServiceId);
    init->PutBool("bPGUICtrl_DoOpt_bNeedUIPopupNotify", 1);
    if (FAILED(m_ctrl->Init(0, init))) {
      m_ctrl.Release();
      return false;
    }
    return true;
  }

  void SignIn() {
    m_errorType = 0;
    CComPtr<IOVBuffer> digest;
    // The tests run from left to right and each guards the next. An empty password is a success
    // without a buffer, and placeholders make the call fail, so both end here; a digest must be
    // exactly 16 bytes because that many are read below.
    if (!m_pwd || FAILED(m_pwd->GetPwdDigest(&digest)) || !digest || digest->GetSize() != 16) {
      SetText(u"ResultText", u"密码为空");
      Print("{\"signin\":\"nodigest\"}");
      return;
    }
    if (!EnsureSignOn()) {
      Print("{\"signin\":\"failed\",\"code\":-1,\"errorType\":0}");
      return;
    }
    CComPtr<IGantryElement> account;
    BSTR text = nullptr;
    if (m_root->FindElement(u"AccountEdit", &account) == S_OK && account) account->GetText(&text);
    CComPtr<IPGBuffer> credential;
    m_ctrl->CreateBuffer(&credential);
    credential->SetData(digest->GetData(), 16);
    // Starts the login and returns; the outcome arrives later in OnCtrlEvent. A null account text
    // is replaced by an empty one, and the BSTR is freed after the call has used it.
    m_ctrl->Login(text ? text : u"", PGUI_LOGIN_PASSWORD, credential, nullptr);
    SysFreeString(text);
  }

  // Needs a control, which both callers check. Swap empties m_pwd before Destroy, so an event or
  // click handled meanwhile already sees the control as gone. The "released" line follows the
  // form's last reference.
  void ReleaseControl(bool report) {
    CComPtr<IAFPwdSafeEdit> pwd;
    pwd.Swap(m_pwd);
    pwd->Destroy();
    pwd.Release();
    if (report) Print("{\"released\":true}");
  }

  CComPtr<IGantryElement> m_root;
  CComPtr<IAFPwdSafeEdit> m_pwd;
  CComPtr<IPGUICtrl> m_ctrl;
  DWORD m_cookie = 0;
  LONG m_errorType = 0;
};

// Gives the path of the package file itself, not of a folder. The environment's value is taken
// whole; otherwise a program in /opt/app/bin yields /opt/app/platform.zpc. The name is appended
// without a separator, so the parent folder's text has to end with one.
std::string PackageFolder() {
  if (const char* env = std::getenv("CIRROLA_PLATFORM_PACKAGE")) return env;
  const std::string exeDir = Utf16ToUtf8(Util::Sys::GetExeDir().GetString());
  return Utf16ToUtf8(Util::FS::GetParentDir(Utf8ToUtf16(exeDir)).GetString()) + "platform.zpc";
}

}  // namespace

int main(int argc, char** argv) {
  std::string layoutDir = PWDEDIT_TESTFORM_LAYOUT_DIR;
  // The value is skipped by the inner increment. A later --layout replaces an earlier one, and one
  // without a value is ignored, as are unknown arguments.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--layout") && i + 1 < argc) layoutDir = argv[++i];
  }
  const std::u16string package = Utf8ToUtf16(PackageFolder());
  // Each failing stage has its own exit code (3, 4 and 5), so a GUI test can tell where the start
  // stopped.
  if (!Util::CoreCenter::InitPlatform(package.c_str()) || !Util::Boot::InitPlatformFileSystem()) {
    std::fprintf(stderr, "pwdedit_testform: no platform package at %s\n", PackageFolder().c_str());
    return 3;
  }
  Util::Boot::InitPlatformI18NConfig();
  // Must come before Build, which reads its layout from this root.
  FS::MountRoot(u"pwdedittestxtml:", layoutDir);
  if (!Util::Boot::InitPlatformGantryConfig()) {
    std::fprintf(stderr, "pwdedit_testform: the framework's configuration failed\n");
    return 4;
  }
  // Sends sign-on tasks to the thread that runs the main loop, where the form and its window live.
  // GLib takes a raw pointer, so the task moves to the heap. It runs once, and the destroy
  // callback deletes it even when the source is removed before it ran.
  PGSetDefaultEventPoster([](PGTask task) {
    auto* held = new PGTask(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<PGTask*>(p))();
          return G_SOURCE_REMOVE;
        },
        held, [](gpointer p) { delete static_cast<PGTask*>(p); });
    return true;
  });
  RegisterAFPwdSafeEditClasses();
  Form form;
  if (!form.Build(u"pwdedittestxtml:PwdEditTestForm.xml|PwdTestWnd")) {
    std::fprintf(stderr, "pwdedit_testform: the form cannot be built\n");
    return 5;
  }
  form.Show();
  probe::RunLoop();
  form.Close();
  OVLog::FlushLog();
  return 0;
}
