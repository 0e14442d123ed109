// The password control with the real secure edit module on a display of the
// test program's own: the module's proof (a signer key made at run time),
// the refusals that leave the plain control with its texts, the secure
// edit's window in the container, typing through the control's key path,
// the digest, placeholders, enabling, visibility, focus and the release.
#include <cairo.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "czlogin/pwdedit/af_pwd_safe_edit.h"
#include "czlogin/pwdedit/mask_text.h"
#include "czlogin/pwdedit/module_format.h"
#include "czlogin/pwdedit/module_signing.h"
#include "gantry/gantry_boot.h"
#include "gantry/gantry_util.h"
#include "gantry/gantry_window.h"
#include "mainstay/OVCore.h"
#include "mainstay/OVFile.h"
#include "mainstay/OVLog.h"
#include "hostile_files.h"
#include "passgate/pg_password.h"
#include "win/utf.h"
#include "xvfb_environment.h"

#include <glib.h>
#include "temp_folder.h"

namespace {

constexpr ULONGLONG kMinimum = 0x0001000000000000ULL;  // 1.0.0.0

// The result of ReadFile is dropped, so a caller that needs the file tests the text for emptiness,
// as SetUp does with the two modules.
std::string ReadAll(const std::string& path) {
  std::string s;
  SafeEditFormat::ReadFile(path, &s);
  return s;
}

// Truncates and rewrites an existing file in place instead of putting a new one under its name.
// TheLoadedModuleIsTheProvenCopy depends on that: a module mapped from the disk file would be
// touched by the change.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The kernel lists each mapping of the process with its path, so a loaded library shows up here.
// This is a substring search: "KSSafeEdit.dat" matches both the disk file and the sealed copy,
// while "/memfd:KSSafeEdit.dat" matches the copy alone.
bool MapsMention(const std::string& text) {
  return ReadAll("/proc/self/maps").find(text) != std::string::npos;
}

// Runs the main loop for the whole time given. Use it before checking that something did not
// happen; for something expected, PumpUntil returns as soon as it is there. The clock counts
// microseconds, hence the factor 1000.
void Pump(int ms) {
  const gint64 end = g_get_monotonic_time() + ms * 1000;
  while (g_get_monotonic_time() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
}

// The condition is tested after the pending events are handled, and once more after the deadline,
// so a change in the last round still counts. It can run many times and should be cheap to repeat.
bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
  const gint64 end = g_get_monotonic_time() + ms * 1000;
  while (g_get_monotonic_time() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    g_usleep(2000);
  }
  return done();
}

// The X server's view of a window, on a connection of the test's own.
class XView {
 public:
  // The display is taken from DISPLAY, so the test display must be running before a fixture is
  // constructed. A separate connection reads the server's state instead of what the framework
  // believes it has sent.
  XView() { m_c = xcb_connect(nullptr, nullptr); }
  ~XView() { xcb_disconnect(m_c); }
  // -1: no such window; else the map state (0 unmapped, 2 viewable).
  int MapState(HWND w) {
    // An unknown window gives an error and thus no reply, which becomes -1; the release test
    // recognises a destroyed window by it. XCB replies are allocated with malloc and belong to the
    // caller.
    auto* r = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, Id(w)), nullptr);
    if (!r) return -1;
    const int s = r->map_state;
    free(r);
    return s;
  }
  uint32_t Parent(HWND w) {
    auto* r = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, Id(w)), nullptr);
    if (!r) return 0;
    const uint32_t p = r->parent;
    free(r);
    return p;
  }
  // The position is relative to the parent window, so for the edit it can be compared with the
  // control's rectangle in the container. Without a reply the outputs are left as they were.
  bool Geometry(HWND w, int* x, int* y, int* width, int* height) {
    auto* r = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, Id(w)), nullptr);
    if (!r) return false;
    *x = r->x;
    *y = r->y;
    *width = r->width;
    *height = r->height;
    free(r);
    return true;
  }
  void Focus(HWND w) {
    xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_PARENT, Id(w), XCB_CURRENT_TIME);
    // The focus request has no reply to wait for, so without the flush it could stay in the
    // connection's buffer and the focus would not move.
    xcb_flush(m_c);
  }
  HWND FocusWindow() {
    auto* r = xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
    // Without a reply the result is null. The server may also name a focus that is no window, so
    // compare the result with a known handle.
    const uint32_t f = r ? r->focus : 0;
    free(r);
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(f));
  }

 private:
  // An HWND carries the 32-bit X window id as its pointer value; the way through uintptr_t avoids
  // a direct narrowing of a pointer.
  static uint32_t Id(HWND w) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w)); }
  xcb_connection_t* m_c;
};

// Records the control's events and its named failure event.
class Listener : public IGantryEventListener {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IGantryEventListener) {
      *ppv = static_cast<IGantryEventListener*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT OnEvent(UINT id, IGantryElement*, IOVData* data) override {
    events.push_back(id);
    int key = 0;
    // Keys are kept for the events that carry one, so positions in keys and events do not
    // correspond.
    if (data && SUCCEEDED(data->GetInt("key", &key))) keys.push_back(key);
    return S_OK;
  }
  HRESULT OnNamedEvent(IGantryElement*, LPCWSTR name, IOVData* data) override {
    if (!name || std::u16string(name) != kSafeEditLoadFailedEvent || !data) return S_OK;
    BSTR t = nullptr, x = nullptr;
    data->GetString("title", &t);
    data->GetString("text", &x);
    failTitle = t ? t : u"";
    failText = x ? x : u"";
    // Counted, not just noted, so that ExpectPlainFallback can insist on one report and the quiet
    // cases on none.
    ++failures;
    SysFreeString(t);
    SysFreeString(x);
    return S_OK;
  }
  int Count(UINT id) const { return static_cast<int>(std::count(events.begin(), events.end(), id)); }
  std::vector<UINT> events;
  std::vector<int> keys;
  std::u16string failTitle, failText;
  int failures = 0;
};

// The framework on the test program's display. Its failures are not fatal
// (a fatal one would have every test skipped instead of failed): each test
// checks g_booted.
bool g_booted = false;

class Boot : public ::testing::Environment {
 public:
  // The roots and the text folder come before the framework starts, and the control's classes
  // after it. The flag is set last, so a start that stopped halfway counts as not booted.
  void SetUp() override {
    FS::MountRoot(u"platformconfig:", PWDEDIT_PACKAGE_DIR "/config");
    FS::MountRoot(u"pwdedittestxtml:", PWDEDIT_LAYOUT_DIR);
    OVSetTextFolder(PWDEDIT_PACKAGE_DIR "/i18n/2052");
    if (!Util::Boot::InitPlatformGantryConfig()) {
      ADD_FAILURE() << "the framework did not start on the test's display";
      return;
    }
    RegisterAFPwdSafeEditClasses();
    g_booted = true;
  }
};

// Each test gets its own module folder, window and listener; the key and the module files are
// shared through statics. PwdRefusal and PwdHostileFile inherit the suite setup, so it runs again
// for each of those suites and replaces the key and the signed file together.
class PwdControl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = SafeEditSigning::GenerateKeyPem();
    point_ = SafeEditSigning::PublicPointOfKey(key_);
    unsigned_ = ReadAll(PWDEDIT_UNSIGNED_MODULE);
    variant_ = ReadAll(PWDEDIT_VARIANT_MODULE);
    // Signed with exactly the minimum version, so each test that loads it also stands on the
    // accepted side of the limit.
    genuine_ = SafeEditSigning::SignModule(key_, unsigned_, kMinimum);
  }

  void SetUp() override {
    ASSERT_TRUE(g_booted) << "the test's display or the framework did not start";
    ASSERT_FALSE(key_.empty());
    ASSERT_FALSE(unsigned_.empty()) << PWDEDIT_UNSIGNED_MODULE;
    ASSERT_FALSE(variant_.empty()) << PWDEDIT_VARIANT_MODULE;
    // If the two modules were equal, their hashes would be too, and the "copied block" case would
    // verify instead of being refused.
    ASSERT_NE(unsigned_, variant_);
    dir_ = cirrola_testing::MakeTempFolder("pwdedit-modules-");
    // These three settings belong to the process, not to a control, and are read when a module
    // loads. They must be in place before MakeControl, and TearDown puts the build's values back
    // for the next test.
    SafeEditBinding::SetModuleFolderForTesting(dir_);
    SafeEditBinding::SetSignerKeyForTesting(point_);
    SafeEditBinding::SetMinimumVersionForTesting(kMinimum);
    // Collects the asserted expressions so tests can compare them. The handler holds this
    // fixture's address, so the old one must be back before the fixture is destroyed.
    m_oldAssert = OVSetAssertHandler([this](const char* e, const char*, int) {
      asserts_.push_back(e);
      return 0;
    });
    ASSERT_EQ(Util::Gantry::RawCreateGantryElementByXtml(u"pwdedittestxtml:PwdEditTestForm.xml|PwdTestWnd", &root_,
                                                         nullptr, nullptr, 0),
              S_OK);
    root_->FindElement(u"PasswordEdit", &frame_);
    ASSERT_TRUE(frame_);
    root_->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window_));
    window_->Prepare();
    // The fixture's window is on screen before a control is made;
    // ControlMadeBeforeTheWindowShowsIsSecure covers the opposite order with a window of its own.
    window_->ShowWindow(SW_SHOWNORMAL, FALSE, nullptr);
    Pump(50);
  }

  // The control leaves before the window it sits in. The pump then lets work still queued run
  // while the listener and the assert handler exist; both checks for null allow for a test that
  // released its control itself.
  void TearDown() override {
    if (control_) {
      control_->Destroy();
      control_.Release();
    }
    if (root_) root_->Unload();
    root_.Release();
    Pump(30);
    OVSetAssertHandler(m_oldAssert);
    SafeEditBinding::SetModuleFolderForTesting("");
    SafeEditBinding::SetSignerKeyForTesting("");
    SafeEditBinding::SetMinimumVersionForTesting(0);
    std::error_code ec;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the test.
    std::filesystem::remove_all(dir_, ec);
  }

  std::string ModulePath() const { return dir_ + "/KSSafeEdit.dat"; }
  void Place(const std::string& bytes) { WriteAll(ModulePath(), bytes); }

  // The control, made and set up as the login panel does.
  void MakeControl(IGantryElement* parent = nullptr) {
    // A test may call this again after Destroy and Release. The listener stays the same then, so
    // its counts go on from the first control. An assertion failing here leaves this helper but
    // not the test that called it.
    ASSERT_EQ(CAFPwdSafeEdit::CreateInstance(IID_IAFPwdSafeEdit, reinterpret_cast<void**>(&control_)), S_OK);
    CComPtr<IGantryEventSupporter> events;
    control_->QueryInterface(IID_IGantryEventSupporter, reinterpret_cast<void**>(&events));
    for (UINT id : {GantryEvent::kTextChanged, GantryEvent::kEditKey, GantryEvent::kFocusGained,
                    GantryEvent::kFocusLost})
      events->AddEventListener(id, &listener_);
    // Attached before Create so that a failure reported from the load is counted.
    events->AddNamedEventListener(kSafeEditLoadFailedEvent, &listener_);
    // Kept instead of asserted: ExpectPlainFallback judges it for a refused module.
    createResult_ = control_->Create(parent ? parent : frame_.get(), nullptr);
    control_->SetSize(200, 20);
    CComPtr<IGantryElement> caps;
    root_->FindElement(u"CapsStatic", &caps);
    control_->SetCapsTipElement(caps);
    control_->SetCapsTipEnable(TRUE);
    Pump(30);
  }

  CAFPwdSafeEdit* Impl() { return static_cast<CAFPwdSafeEdit*>(control_.get()); }

  LONG Length() {
    // The -1 remains when the call writes no length, which sets a failure apart from an empty
    // password.
    LONG n = -1;
    control_->GetPwdLen(&n);
    return n;
  }

  // Keys through the control's key path (the module's translated bytes).
  void Type(const std::string& text) {
    // Keys take effect through the main loop, so the new length is awaited: 2 typed characters
    // plus one more waits for 3. A timeout is not reported here; the caller's own check of the
    // length or digest decides. The cast to BYTE keeps bytes from 0x80 up from turning negative.
    const LONG before = Length();
    for (char c : text) control_->InputKey(static_cast<BYTE>(c));
    PumpUntil([&] { return Length() >= before + static_cast<LONG>(text.size()); }, 3000);
  }

  // Keeps three outcomes apart: "failed" for a refused call, "none" for success without a buffer
  // (an empty password), otherwise two hex digits a byte, so 16 bytes give 32 characters.
  std::string DigestHex() {
    CComPtr<IOVBuffer> d;
    if (control_->GetPwdDigest(&d) != S_OK) return "failed";
    if (!d) return "none";
    std::string s;
    char b[3];
    for (UINT i = 0; i < d->GetSize(); ++i) {
      std::snprintf(b, sizeof b, "%02x", d->GetData()[i]);
      s += b;
    }
    return s;
  }

  static std::string ExpectedDigest(const std::string& password) {
    BYTE out[16];
    // Computed by the sign-on library from the plain text, without the module, so a match shows
    // that the module produces what the sign-on expects.
    PGPasswordDigest(password.data(), password.size(), out);
    std::string s;
    char b[3];
    for (BYTE x : out) {
      std::snprintf(b, sizeof b, "%02x", x);
      s += b;
    }
    return s;
  }

  // The plain control after a refused module: nothing held or mapped, and
  // the user told why.
  void ExpectPlainFallback(const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(createResult_, S_OK) << "Create goes on with the inner control";
    EXPECT_EQ(Impl()->Binding().Module(), nullptr);
    EXPECT_EQ(Impl()->Binding().ModuleHandle(), nullptr);
    // The bare file name is searched so that the sealed copy is covered as well as the file on
    // disk.
    EXPECT_FALSE(MapsMention("KSSafeEdit.dat")) << "the module is unloaded";
    EXPECT_EQ(control_->GetSafeEditState(), 1);
    // The event arrives through the main loop, so it is awaited. The count must be exactly 1 since
    // the fixture began, so a test can use this helper after one reported failure, not after two.
    ASSERT_TRUE(PumpUntil([&] { return listener_.failures == 1; }, 2000)) << "the failure is told";
    EXPECT_EQ(listener_.failTitle, u"安全输入控件加载失败");
    EXPECT_EQ(listener_.failText, u"安全输入控件加载失败，请重新安装客户端后再试");
    BSTR shown = nullptr;
    control_->GetText(&shown);
    EXPECT_EQ(std::u16string(shown ? shown : u""), u"安全输入控件加载失败") << "the field shows the short text";
    SysFreeString(shown);
    HWND edit = nullptr;
    EXPECT_EQ(control_->GetEditHWnd(&edit), E_FAIL);
    CComPtr<IOVBuffer> digest;
    EXPECT_EQ(control_->GetPwdDigest(&digest), E_FAIL) << "no digest: the panel shows its empty-password tip";
    EXPECT_FALSE(digest);
  }

  // Inline statics of the base class: the derived suites share this one set, which is why a test
  // reads key_ when it runs and keeps no earlier copy.
  static inline std::string key_, point_, unsigned_, variant_, genuine_;
  std::string dir_;
  CComPtr<IGantryElement> root_, frame_;
  CComPtr<IGantryWindow> window_;
  CComPtr<IAFPwdSafeEdit> control_;
  HRESULT createResult_ = E_UNEXPECTED;
  Listener listener_;
  std::vector<std::string> asserts_;
  XView x_;

 private:
  OVAssertHandler m_oldAssert;
};

// --- the proof ---

TEST_F(PwdControl, GenuineModuleIsProvenAndStarted) {
  Place(genuine_);
  MakeControl();
  ASSERT_EQ(Impl()->Binding().LastStatus(), SafeEditLoadStatus::kLoaded);
  EXPECT_NE(Impl()->Binding().Module(), nullptr);
  // Loaded from its sealed copy, not from the file on disk.
  EXPECT_TRUE(MapsMention("/memfd:KSSafeEdit.dat"));
  EXPECT_FALSE(MapsMention(ModulePath()));
  // A failure event would come with a delay, so the loop runs on before the count is held to be 0.
  Pump(50);
  EXPECT_EQ(listener_.failures, 0);
}

TEST_F(PwdControl, VersionEqualToTheMinimumIsAccepted) {
  Place(SafeEditSigning::SignModule(key_, unsigned_, kMinimum + 0x10000));
  MakeControl();
  EXPECT_EQ(Impl()->Binding().LastStatus(), SafeEditLoadStatus::kLoaded);
  SafeEditBinding::SetMinimumVersionForTesting(kMinimum + 0x10000);
  control_->Destroy();
  control_.Release();
  MakeControl();
  EXPECT_EQ(Impl()->Binding().LastStatus(), SafeEditLoadStatus::kLoaded);
}

// One row of the table. The file is built by a function that receives the key, because the table
// is also evaluated when the tests are registered, before SetUpTestSuite has made a key.
struct Refusal {
  const char* name;
  SafeEditLoadStatus status;
  std::function<std::string(const std::string& key)> file;  // empty: no file
};

class PwdRefusal : public PwdControl, public ::testing::WithParamInterface<int> {};

std::vector<Refusal> Refusals() {
  auto trailerOf = [](const std::string& signedFile) {
    SafeEditFormat::Trailer t;
    SafeEditFormat::ParseTrailer(signedFile, &t);
    return t;
  };
  return {
      // Another module carrying the genuine module's block and signature.
      {"copied block", SafeEditLoadStatus::kBadSignature,
       [=](const std::string& key) {
         // The block and signature are valid as a pair, but the signature also covers the hash of
         // the module file. The variant's bytes hash differently, so verification fails although
         // nothing in the trailer was altered.
         const std::string genuine = SafeEditSigning::SignModule(key, ReadAll(PWDEDIT_UNSIGNED_MODULE), kMinimum);
         const auto t = trailerOf(genuine);
         return ReadAll(PWDEDIT_VARIANT_MODULE) + SafeEditFormat::BuildTrailer(t.block, t.signature);
       }},
      // One byte of the genuine file changed (in its compiler note, so that
      // it still loads and runs).
      {"changed byte", SafeEditLoadStatus::kBadSignature,
       [](const std::string& key) {
         std::string f = SafeEditSigning::SignModule(key, ReadAll(PWDEDIT_UNSIGNED_MODULE), kMinimum);
         const size_t at = f.find("GCC: (");
         SafeEditFormat::Trailer t;
         SafeEditFormat::ParseTrailer(f, &t);
         // Flips one bit of a letter: two places after the start of "GCC: (" stands the second C,
         // 0x43, which becomes c, 0x63. Without that note the last byte before the trailer is
         // changed, which the hash covers too.
         f[at != std::string::npos ? at + 2 : t.contentLength - 1] ^= 0x20;
         return f;
       }},
      // A signature length of 235: 26 + 235 does not fit the 260-byte block.
      {"signature length 235", SafeEditLoadStatus::kSignatureLength,
       [=](const std::string& key) {
         const auto t = trailerOf(SafeEditSigning::SignModule(key, ReadAll(PWDEDIT_UNSIGNED_MODULE), kMinimum));
         // 26 + 235 is 261, one more than the block holds, while 234 would just fit. The bytes of
         // the signature do not matter, since the length is refused before anything is verified.
         return ReadAll(PWDEDIT_UNSIGNED_MODULE) + SafeEditFormat::BuildTrailer(t.block, std::string(235, '\x30'));
       }},
      {"version below the minimum", SafeEditLoadStatus::kTooOld,
       [](const std::string& key) {
         // Properly signed, so the proof succeeds and the version alone is the reason for the
         // refusal.
         return SafeEditSigning::SignModule(key, ReadAll(PWDEDIT_UNSIGNED_MODULE), kMinimum - 1);
       }},
      {"another signer", SafeEditLoadStatus::kBadSignature,
       [](const std::string&) {
         // The key passed in is ignored and a fresh one signs. The signature is correct in itself
         // but does not match the public point the binding was given.
         return SafeEditSigning::SignModule(SafeEditSigning::GenerateKeyPem(), ReadAll(PWDEDIT_UNSIGNED_MODULE),
                                            kMinimum);
       }},
      {"unsigned", SafeEditLoadStatus::kUnsigned, [](const std::string&) { return ReadAll(PWDEDIT_UNSIGNED_MODULE); }},
      // Genuinely signed, but not a module.
      {"no export", SafeEditLoadStatus::kNoExport,
       [](const std::string& key) { return SafeEditSigning::SignModule(key, ReadAll(PWDEDIT_OTHER_LIBRARY), kMinimum); }},
      {"missing", SafeEditLoadStatus::kNoFile, nullptr},
      {"not a library", SafeEditLoadStatus::kNoFile,
       [](const std::string& key) { return SafeEditSigning::SignModule(key, "MZ not ELF", kMinimum); }},
  };
}

TEST_P(PwdRefusal, IsRefusedReleasedAndLeavesThePlainControl) {
  // The parameter is an index into the table, which is built again for each use. The "missing" row
  // has no function, so the folder stays empty.
  const Refusal r = Refusals()[GetParam()];
  if (r.file) Place(r.file(key_));
  MakeControl();
  EXPECT_EQ(Impl()->Binding().LastStatus(), r.status) << r.name;
  ExpectPlainFallback(r.name);
}

INSTANTIATE_TEST_SUITE_P(Table, PwdRefusal, ::testing::Range(0, static_cast<int>(Refusals().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Test names may hold letters, digits and underscores, so other
                           // characters are replaced: "copied block" becomes "copied_block". Two
                           // rows must not end up with the same name.
                           std::string n = Refusals()[info.param].name;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Where the module belongs, something that is no module file at all (read
// by the program's own user: see the format tests for a file only others may
// read): the same refusal, with the plain control, never a crash or a hang.
std::vector<pwdtest::HostileFile> OwnUsersHostileFiles() {
  std::vector<pwdtest::HostileFile> kinds;
  // Kinds that have to be read as another user are left out; the parameters below index this
  // shorter list, not the full one.
  for (const auto& k : pwdtest::HostileFiles())
    if (!k.asUser) kinds.push_back(k);
  return kinds;
}

class PwdHostileFile : public PwdControl, public ::testing::WithParamInterface<int> {};

TEST_P(PwdHostileFile, IsRefusedAndLeavesThePlainControl) {
  const pwdtest::HostileFile kind = OwnUsersHostileFiles()[GetParam()];
  ASSERT_TRUE(kind.make(ModulePath()));
  // The control is made inside the check because opening a FIFO for reading can block until a
  // writer appears. A hang is then reported as a failure of this test.
  const bool hung = pwdtest::HungOnFifo(ModulePath(), [&] { MakeControl(); });
  EXPECT_FALSE(hung) << "the control waited for a writer";
  // A kind that can be read gets as far as the search for a trailer and counts as unsigned; one
  // that cannot is treated like a missing file.
  EXPECT_EQ(Impl()->Binding().LastStatus(),
            kind.readable ? SafeEditLoadStatus::kUnsigned : SafeEditLoadStatus::kNoFile);
  ExpectPlainFallback(kind.name);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PwdHostileFile,
                         ::testing::Range(0, static_cast<int>(OwnUsersHostileFiles().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string n = OwnUsersHostileFiles()[info.param].name;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// A refused file is never loaded: none of its code runs, not even its
// constructors. The library's constructor marks the environment; a signed
// copy shows the mark works.
TEST_F(PwdControl, NoCodeOfAnUnprovenFileRuns) {
  const std::string library = ReadAll(PWDEDIT_OTHER_LIBRARY);
  SafeEditFormat::Trailer genuine;
  ASSERT_TRUE(SafeEditFormat::ParseTrailer(genuine_, &genuine));
  // The first three cases stop at the proof, each at a different point. The last one passes it and
  // is loaded, so its constructor runs, and fails later for lack of the export. Without it, a
  // constructor that never sets the mark would make the other cases pass for nothing.
  const struct {
    const char* name;
    std::string file;
    SafeEditLoadStatus status;
    bool ran;
  } cases[] = {
      {"unsigned", library, SafeEditLoadStatus::kUnsigned, false},
      {"copied block", library + SafeEditFormat::BuildTrailer(genuine.block, genuine.signature),
       SafeEditLoadStatus::kBadSignature, false},
      {"too old", SafeEditSigning::SignModule(key_, library, kMinimum - 1), SafeEditLoadStatus::kTooOld, false},
      {"signed", SafeEditSigning::SignModule(key_, library, kMinimum), SafeEditLoadStatus::kNoExport, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The environment outlives a case, so a mark left by an earlier one would be taken for this
    // one's.
    unsetenv("PWDEDIT_TEST_LIBRARY_RAN");
    Place(c.file);
    CSafeEditModuleBinding binding;
    // A null parent window is enough: none of the cases has the module's export, so the load ends
    // before an edit object is created with it.
    EXPECT_EQ(binding.LoadSafeEditModule(nullptr), E_FAIL);
    EXPECT_EQ(binding.LastStatus(), c.status);
    EXPECT_EQ(getenv("PWDEDIT_TEST_LIBRARY_RAN") != nullptr, c.ran);
    EXPECT_EQ(binding.ModuleHandle(), nullptr);
  }
  unsetenv("PWDEDIT_TEST_LIBRARY_RAN");
}

// What runs is what was proven: the file replaced on disk after the proof
// changes nothing for the loaded module, whose information still matches.
TEST_F(PwdControl, TheLoadedModuleIsTheProvenCopy) {
  Place(genuine_);
  MakeControl();
  ASSERT_EQ(Impl()->Binding().LastStatus(), SafeEditLoadStatus::kLoaded);
  // The disk file now holds eight bytes without a trailer. A module that went back to it for its
  // information could not return the original block below.
  WriteAll(ModulePath(), "replaced");
  BYTE info[kKSInfoBufferSize];
  UINT size = sizeof info;
  ASSERT_EQ(Impl()->Binding().Module()->GetInfo(info, &size), S_OK);
  SafeEditFormat::Trailer genuine;
  ASSERT_TRUE(SafeEditFormat::ParseTrailer(genuine_, &genuine));
  EXPECT_EQ(std::memcmp(info, genuine.block.data(), SafeEditFormat::kBlockSize), 0);
}

TEST_F(PwdControl, AModuleOnlyElsewhereIsNotFound) {
  // The genuine file is put in a subfolder and under a name that differs in the case of one
  // letter. Both must be missed: the binding neither searches below its folder nor ignores case.
  std::filesystem::create_directories(dir_ + "/elsewhere");
  WriteAll(dir_ + "/elsewhere/KSSafeEdit.dat", genuine_);
  WriteAll(dir_ + "/ksSafeEdit.dat", genuine_);
  MakeControl();
  EXPECT_EQ(Impl()->Binding().LastStatus(), SafeEditLoadStatus::kNoFile);
  ExpectPlainFallback("elsewhere");
}

TEST_F(PwdControl, WithoutTestFolderTheProgramsOwnFolderIsTheOnlyPlace) {
  SafeEditBinding::SetModuleFolderForTesting("");
  const std::string path = CSafeEditModuleBinding::ModulePath();
  char self[4096];
  // readlink does not end the text with a zero, so one byte of the buffer is held back for it.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  EXPECT_EQ(path, std::filesystem::path(self).parent_path().string() + "/KSSafeEdit.dat");
  SafeEditBinding::SetModuleFolderForTesting(dir_);
}

// A refused load while the one-shot flag is set: state 0 and nothing told;
// the flag reads 0 at the next creation, which tells the failure again.
TEST_F(PwdControl, FailedLoadWithTheFlagSetClearsTheState) {
  // The flag lives in the platform's registry, in a subkey of the same name as the value. It is
  // set before the control is made because the load reads and clears it.
  CComPtr<IOVCore> core;
  ASSERT_EQ(Util::Core::GetPlatformCore(&core), S_OK);
  CComPtr<IOVRegistry> reg;
  ASSERT_EQ(core->GetService(SID_OVRegistry, IID_IOVRegistry, reinterpret_cast<void**>(&reg)), S_OK);
  CComPtr<IOVRegistryDomain> domain;
  ASSERT_EQ(reg->OpenDomain(u"LoginPanel", 0, TRUE, &domain), S_OK);
  CComPtr<IOVRegistryKey> root, child;
  ASSERT_EQ(domain->OpenKey("LoginPanel", &root), S_OK);
  ASSERT_EQ(root->CreateSubKey("SetLoginPanelLoadPwdFlag", &child), S_OK);
  ASSERT_EQ(child->SetDWORD(u"SetLoginPanelLoadPwdFlag", 1), S_OK);

  MakeControl();  // no module in the folder
  EXPECT_EQ(control_->GetSafeEditState(), 0);
  Pump(100);
  EXPECT_EQ(listener_.failures, 0) << "the flag keeps the failure quiet";
  // Starts at a value that is neither 0 nor 1, so reading 0 shows that the call filled it and that
  // the flag was cleared.
  DWORD flag = 7;
  EXPECT_EQ(child->GetDWORD(u"SetLoginPanelLoadPwdFlag", &flag), S_OK);
  EXPECT_EQ(flag, 0u);

  // The second control finds the flag used up. The listener's count is still 0 from the quiet
  // load, so the one failure that ExpectPlainFallback looks for is this one's.
  control_->Destroy();
  control_.Release();
  MakeControl();
  EXPECT_EQ(control_->GetSafeEditState(), 1);
  ExpectPlainFallback("after the flag");
}

TEST_F(PwdControl, InvalidParentLoadsNothing) {
  Place(genuine_);
  ASSERT_EQ(CAFPwdSafeEdit::CreateInstance(IID_IAFPwdSafeEdit, reinterpret_cast<void**>(&control_)), S_OK);
  EXPECT_EQ(control_->Create(nullptr, nullptr), E_FAIL);
  CComPtr<IGantryElement> gone;
  // A control that exists but has been destroyed: the pointer is valid, yet it can no longer be a
  // parent and must be refused like a null one.
  ASSERT_EQ(Util::Gantry::CreateObject(IID_IGantryControl, IID_IGantryElement, reinterpret_cast<void**>(&gone)), S_OK);
  gone->Destroy();
  EXPECT_EQ(control_->Create(gone, nullptr), E_FAIL);
  EXPECT_EQ(Impl()->Binding().ModuleHandle(), nullptr);
  // The folder's path would show a mapping of the file on disk. The sealed copy does not carry
  // that path, so the handle above answers for it.
  EXPECT_FALSE(MapsMention(dir_));
  ASSERT_FALSE(asserts_.empty());
  EXPECT_EQ(asserts_.back(), "!\"CGantryPwdEdit::Create| 无效参数\"");
}

// --- the secure edit at work ---

TEST_F(PwdControl, EditWindowSitsInTheContainerAtTheControlsPlace) {
  Place(genuine_);
  MakeControl();
  HWND edit = nullptr, container = nullptr;
  ASSERT_EQ(control_->GetEditHWnd(&edit), S_OK);
  ASSERT_NE(edit, nullptr);
  CComPtr<IGantryFrame> frame;
  frame_->QueryInterface(IID_IGantryFrame, reinterpret_cast<void**>(&frame));
  frame->GetContainerWindow(&container);
  EXPECT_EQ(x_.Parent(edit), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(container)));
  HWND controlWindow = nullptr;
  EXPECT_EQ(control_->GetControlWindow(&controlWindow), S_OK);
  // With a module loaded, the control names the edit's window as its own.
  EXPECT_EQ(controlWindow, edit);
  ASSERT_TRUE(PumpUntil([&] { return x_.MapState(edit) == XCB_MAP_STATE_VIEWABLE; })) << "the edit shows";
  RECT r;
  control_->GetRect(&r);
  int x = 0, y = 0, w = 0, h = 0;
  // The size reaches the X window by way of the main loop, so the width set in MakeControl is
  // awaited before the position is compared.
  ASSERT_TRUE(PumpUntil([&] { return x_.Geometry(edit, &x, &y, &w, &h) && w == 200; }));
  EXPECT_EQ(x, r.left);
  EXPECT_EQ(y, r.top);
  EXPECT_EQ(h, 20);
  // The frame moves down: the edit follows the control's new place.
  const RECT margin{0, 40, 0, 0};
  frame_->SetMargin(&margin);
  // Both rectangles are read again in each round, because the layout moves the control first and
  // the edit follows. Asking for a top above 40 keeps the old position, where both also agree,
  // from ending the wait too early.
  ASSERT_TRUE(PumpUntil([&] {
    control_->GetRect(&r);
    return x_.Geometry(edit, &x, &y, &w, &h) && y == r.top && r.top > 40;
  })) << "moved to " << y << ", the control at " << r.top;
  EXPECT_EQ(x, r.left);
}

// The login panel makes its password field before its window first shows:
// the edit goes into the window's surface all the same and shows with it.
TEST_F(PwdControl, ControlMadeBeforeTheWindowShowsIsSecure) {
  Place(genuine_);
  // The fixture's own window is already on screen, so a second one is built from the same layout
  // and left unshown until the control exists.
  CComPtr<IGantryElement> root, frame;
  ASSERT_EQ(Util::Gantry::RawCreateGantryElementByXtml(u"pwdedittestxtml:PwdEditTestForm.xml|PwdTestWnd", &root,
                                                       nullptr, nullptr, 0),
            S_OK);
  root->FindElement(u"PasswordEdit", &frame);
  MakeControl(frame);
  ASSERT_EQ(Impl()->Binding().LastStatus(), SafeEditLoadStatus::kLoaded);
  HWND edit = nullptr;
  ASSERT_EQ(control_->GetEditHWnd(&edit), S_OK);
  Pump(50);
  // Not viewable is the claim, whichever of the other two map states the server reports.
  EXPECT_NE(x_.MapState(edit), XCB_MAP_STATE_VIEWABLE) << "not shown before its window";
  CComPtr<IGantryWindow> window;
  root->QueryInterface(IID_IGantryWindow, reinterpret_cast<void**>(&window));
  window->Prepare();
  window->ShowWindow(SW_SHOWNORMAL, FALSE, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return x_.MapState(edit) == XCB_MAP_STATE_VIEWABLE; })) << "shown with it";
  Type("abc");
  EXPECT_EQ(DigestHex(), ExpectedDigest("abc"));
  // TearDown unloads the fixture's window but knows nothing of this one, so the control and its
  // root are taken down here, in that order.
  control_->Destroy();
  control_.Release();
  root->Unload();
}

TEST_F(PwdControl, TypedKeysGiveTheSignOnDigestAndNothingElse) {
  Place(genuine_);
  MakeControl();
  EXPECT_EQ(DigestHex(), "none") << "an empty password gives no buffer";
  Type("Pa5$ w");
  ASSERT_EQ(Length(), 6);
  EXPECT_EQ(DigestHex(), ExpectedDigest("Pa5$ w"));
  // At least one change event for each of the six keys; the module may send more.
  EXPECT_GE(listener_.Count(GantryEvent::kTextChanged), 6);
  control_->InputKey(8);  // Backspace
  ASSERT_TRUE(PumpUntil([&] { return Length() == 5; }));
  EXPECT_EQ(DigestHex(), ExpectedDigest("Pa5$ "));
  control_->InputKey(20);  // Caps Lock: only the tip is refreshed
  control_->InputKey(7);   // no character: nothing typed
  // Neither key should change the length, so there is nothing to wait for and a fixed time is
  // given before the check.
  Pump(80);
  EXPECT_EQ(Length(), 5);
  EXPECT_EQ(control_->Clear(), S_OK);
  // Read without running the loop: Clear takes effect before it returns, unlike the keys.
  EXPECT_EQ(Length(), 0);
  EXPECT_EQ(DigestHex(), "none");
}

TEST_F(PwdControl, PlaceholdersAreNoPasswordAndTypingReplacesThem) {
  Place(genuine_);
  MakeControl();
  Type("abc");
  EXPECT_EQ(control_->SetRememberPwdChar(10), S_OK);
  EXPECT_EQ(Length(), 10) << "what was typed is gone, ten placeholders show";
  // Placeholders give a failure and not "none", so a caller can tell a remembered password from an
  // empty field.
  EXPECT_EQ(DigestHex(), "failed");
  // The length drops from 10 to 1 and does not reach the 11 that Type waits for, so Type uses up
  // its 3 seconds and the two checks below judge the result.
  Type("z");
  EXPECT_EQ(Length(), 1);
  EXPECT_EQ(DigestHex(), ExpectedDigest("z"));
  control_->SetRememberPwdChar(10);
  control_->InputKey(8);
  ASSERT_TRUE(PumpUntil([&] { return Length() == 0; })) << "Backspace removes every placeholder";
}

TEST_F(PwdControl, LimitLengthFromTheAttributes) {
  Place(genuine_);
  MakeControl();
  EXPECT_EQ(control_->SetAttributes(nullptr), S_FALSE);
  CComPtr<IOVData> attrs;
  Util::Data::CreateOVData(&attrs);
  attrs->SetInt("limitLength", 4);
  EXPECT_EQ(control_->SetAttributes(attrs), S_OK);
  // The keys are sent directly because Type would wait for a length of 6. With a limit of 4 the
  // last two are dropped.
  for (char c : std::string("123456")) control_->InputKey(static_cast<BYTE>(c));
  Pump(200);
  EXPECT_EQ(Length(), 4);
}

TEST_F(PwdControl, EnableEditStopsAndRestoresInput) {
  Place(genuine_);
  MakeControl();
  Type("ab");
  EXPECT_EQ(control_->EnableEdit(FALSE), S_OK);
  // Sent without Type, which would wait for a third character that must not come.
  control_->InputKey('c');
  Pump(200);
  EXPECT_EQ(Length(), 2) << "a disabled edit takes no key";
  EXPECT_EQ(control_->EnableEdit(TRUE), S_OK);
  Type("c");
  EXPECT_EQ(Length(), 3);
  EXPECT_EQ(DigestHex(), ExpectedDigest("abc"));
}

TEST_F(PwdControl, EditWindowShowsOnlyWhileTheControlIsShownAndEnabled) {
  Place(genuine_);
  MakeControl();
  HWND edit = nullptr;
  control_->GetEditHWnd(&edit);
  ASSERT_TRUE(PumpUntil([&] { return x_.MapState(edit) == XCB_MAP_STATE_VIEWABLE; }));
  control_->SetHidden(TRUE);
  EXPECT_TRUE(PumpUntil([&] { return x_.MapState(edit) == XCB_MAP_STATE_UNMAPPED; })) << "hidden";
  control_->SetHidden(FALSE);
  EXPECT_TRUE(PumpUntil([&] { return x_.MapState(edit) == XCB_MAP_STATE_VIEWABLE; }));
  // SetEnabled on the control takes the edit's window off the screen as well as stopping its
  // input, so the keyboard cannot reach it while the control is disabled.
  control_->SetEnabled(FALSE);
  EXPECT_TRUE(PumpUntil([&] { return x_.MapState(edit) == XCB_MAP_STATE_UNMAPPED; })) << "disabled";
  control_->InputKey('x');
  Pump(100);
  EXPECT_EQ(Length(), 0) << "a disabled control's edit takes no key";
  control_->SetEnabled(TRUE);
  EXPECT_TRUE(PumpUntil([&] { return x_.MapState(edit) == XCB_MAP_STATE_VIEWABLE; }));
  Type("x");
  EXPECT_EQ(Length(), 1);
  window_->ShowWindow(SW_HIDE, FALSE, nullptr);
  // Hiding an ancestor leaves a mapped child in the state "unviewable", not "unmapped", so the
  // test asks for anything but viewable.
  EXPECT_TRUE(PumpUntil([&] { return x_.MapState(edit) != XCB_MAP_STATE_VIEWABLE; })) << "its window hidden";
}

TEST_F(PwdControl, FocusComesAndGoesWithTheKeyboardFocus) {
  Place(genuine_);
  MakeControl();
  HWND edit = nullptr;
  control_->GetEditHWnd(&edit);
  // The X server refuses the input focus to a window that is not viewable, so the edit must be on
  // screen before SetFocus.
  ASSERT_TRUE(PumpUntil([&] { return x_.MapState(edit) == XCB_MAP_STATE_VIEWABLE; }));
  EXPECT_EQ(control_->SetFocus(), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return x_.FocusWindow() == edit; })) << "the keyboard goes to the edit";
  // 457 comes twice: from the framework's focus and from the module's.
  ASSERT_TRUE(PumpUntil([&] { return listener_.Count(GantryEvent::kFocusGained) >= 2; })) << "457";
  BSTR state = nullptr;
  frame_->GetState(&state);
  EXPECT_EQ(std::u16string(state ? state : u""), u"SyncFrameFocusBorder");
  SysFreeString(state);
  HWND host = nullptr;
  window_->GetHWND(&host);
  // The focus is moved on the test's own connection, as a window manager would do it, so 458 must
  // come from the server's notice and not from a call into the control.
  x_.Focus(host);  // the keyboard focus goes back to the window itself
  ASSERT_TRUE(PumpUntil([&] { return listener_.Count(GantryEvent::kFocusLost) > 0; })) << "458";
}

TEST_F(PwdControl, ReleaseLeavesNoWindowAndNoLibrary) {
  Place(genuine_);
  MakeControl();
  HWND edit = nullptr;
  control_->GetEditHWnd(&edit);
  ASSERT_TRUE(PumpUntil([&] { return x_.MapState(edit) == XCB_MAP_STATE_VIEWABLE; }));
  ASSERT_TRUE(MapsMention("/memfd:KSSafeEdit.dat"));
  EXPECT_EQ(control_->Destroy(), S_OK);
  // The control object outlives Destroy because control_ still holds it, so its binding can be
  // examined before the Release below.
  EXPECT_EQ(Impl()->Binding().Module(), nullptr);
  EXPECT_EQ(Impl()->Binding().ModuleHandle(), nullptr);
  // The server handles the destruction in its own time, so the window's disappearance is awaited.
  EXPECT_TRUE(PumpUntil([&] { return x_.MapState(edit) == -1; })) << "the edit window is gone";
  EXPECT_FALSE(MapsMention("KSSafeEdit.dat")) << "the module is unloaded";
  control_.Release();
  // A new control loads it again.
  MakeControl();
  EXPECT_EQ(Impl()->Binding().LastStatus(), SafeEditLoadStatus::kLoaded);
  Type("ok");
  EXPECT_EQ(DigestHex(), ExpectedDigest("ok"));
}

// What each operation answers without a module.
TEST_F(PwdControl, OperationsOfThePlainControl) {
  MakeControl();  // no module
  asserts_.clear();
  HWND w = nullptr;
  LONG n = 0;
  // Calls, results and assertion texts of a control without a module. GetPwdDigest with a null
  // pointer gives E_INVALIDARG and not E_FAIL: the argument is tested before the missing module.
  struct Op {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT expected;
    const char* assertion;  // null: none
  } ops[] = {
      {"SetSel", [&] { return control_->SetSel(0, 1); }, E_NOTIMPL, "!\"CAFPwdSafeEdit::SetSel | E_NOTIMPL\""},
      {"Clear", [&] { return control_->Clear(); }, E_FAIL, "!\"CAFPwdSafeEdit::Clear | m_pISafeEdit is null\""},
      {"SetParent", [&] { return control_->SetParent(nullptr); }, E_NOTIMPL,
       "!\"CAFPwdSafeEdit::SetParent | E_NOTIMPL\""},
      {"4", [&] { return control_->Reserved4(0); }, S_OK, nullptr},
      {"GetEditHWnd", [&] { return control_->GetEditHWnd(&w); }, E_FAIL,
       "!\"CAFPwdSafeEdit::GetEditHWnd | m_pISafeEdit is null\""},
      {"GetPwdDigest(null)", [&] { return control_->GetPwdDigest(nullptr); }, E_INVALIDARG, "FALSE"},
      {"7", [&] { return control_->Reserved7(0); }, E_NOTIMPL, nullptr},
      {"InputKey", [&] { return control_->InputKey('a'); }, S_OK, nullptr},
      {"SetInputTime", [&] { return control_->SetInputTime(1); }, E_NOTIMPL,
       "!\"CAFPwdSafeEdit::SetInputTime | E_NOTIMPL\""},
      {"SetRememberPwdChar", [&] { return control_->SetRememberPwdChar(10); }, E_FAIL,
       "!\"CAFPwdSafeEdit::SetRememberPwdChar | m_pISafeEdit is null\""},
      {"11", [&] { return control_->Reserved11(0); }, E_NOTIMPL, nullptr},
      {"12", [&] { return control_->Reserved12(0); }, E_NOTIMPL, nullptr},
      {"GetPwdLen", [&] { return control_->GetPwdLen(&n); }, E_FAIL,
       "!\"CAFPwdSafeEdit::GetPwdLen | m_pISafeEdit is null\""},
      {"SetCapsTipEnable", [&] { return control_->SetCapsTipEnable(FALSE); }, S_OK, nullptr},
      {"SetCueText", [&] { return control_->SetCueText(u"密码"); }, S_OK, nullptr},
      {"EnableEdit", [&] { return control_->EnableEdit(FALSE); }, S_OK, nullptr},
      {"SetMaskFont(null)", [&] { return control_->SetMaskFont(nullptr); }, S_OK, nullptr},
      {"SetFocus", [&] { return control_->SetFocus(); }, E_FAIL, "!\"CAFPwdSafeEdit::SetFocus | m_pISafeEdit is null\""},
      {"limitLength", [&] { return Impl()->put_limitLength(4); }, E_FAIL,
       "!\"CAFPwdSafeEdit::put_limitLength | m_pISafeEdit is null\""},
  };
  for (const Op& op : ops) {
    // Cleared for each call, so an assertion can be laid at the door of one operation. Where a
    // text is expected it must be the sole one.
    asserts_.clear();
    EXPECT_EQ(op.call(), op.expected) << op.name;
    if (op.assertion) {
      ASSERT_EQ(asserts_.size(), 1u) << op.name;
      EXPECT_EQ(asserts_[0], op.assertion) << op.name;
    } else {
      EXPECT_TRUE(asserts_.empty()) << op.name;
    }
  }
  EXPECT_EQ(control_->GetSafeEditState(), 1);
}

TEST_F(PwdControl, AnswersItsInterfacesButNotTheSink) {
  MakeControl();
  for (const IID* iid : {&IID_IAFPwdSafeEdit, &IID_IGantryControl, &IID_IGantryFrame, &IID_IGantryElement,
                         &IID_IUnknown, &IID_IGantryMessageSupporter, &IID_IGantryMessageHandler,
                         &IID_IGantryCalcSizeSupporter, &IID_IGantryEventSupporter}) {
    CComPtr<IUnknown> p;
    EXPECT_EQ(control_->QueryInterface(*iid, reinterpret_cast<void**>(&p)), S_OK);
  }
  CComPtr<IGantryFrame> a;
  CComPtr<IGantryElement> b;
  control_->QueryInterface(IID_IGantryFrame, reinterpret_cast<void**>(&a));
  control_->QueryInterface(IID_IGantryElement, reinterpret_cast<void**>(&b));
  // Both pointers are converted to IUnknown without a query, so they are equal just when the two
  // interfaces share one address. That lets them be compared and converted without QueryInterface.
  EXPECT_EQ(static_cast<IUnknown*>(a.get()), static_cast<IUnknown*>(b.get())) << "one primary interface";
  // A layout can host the class by its id.
  CComPtr<IAFPwdSafeEdit> made;
  // Goes through the framework's class table, which knows the id because Boot registered the
  // control's classes.
  EXPECT_EQ(Util::Gantry::CreateObject(CLSID_AFPwdSafeEdit, IID_IAFPwdSafeEdit, reinterpret_cast<void**>(&made)),
            S_OK);
}

TEST(MaskText, DrawsItsTextInsideTheRectangleOnly) {
  // The class must be registered before the core can create it by id. The test draws into memory
  // and needs neither the fixture nor a window.
  ASSERT_TRUE(EnsurePwdMaskTextClass());
  CComPtr<IOVCore> core;
  Util::Core::GetPlatformCore(&core);
  CComPtr<IPwdMaskText> text;
  ASSERT_EQ(core->CreateObject(CLSID_PwdMaskText, IID_IPwdMaskText, reinterpret_cast<void**>(&text)), S_OK);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 120, 40);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  text->SetText(u"111111");
  const RECT r{10, 10, 110, 30};
  EXPECT_EQ(text->Draw(cr, &r), S_OK);
  // Pending drawing has to reach the memory before the pixels are read directly.
  cairo_surface_flush(s);
  const unsigned char* px = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  int inside = 0, outside = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      // Each pixel takes four bytes and a row takes stride bytes, which may exceed 120 * 4. One
      // colour byte is enough: the white ground reads 255, and below 128 counts as drawn.
      const bool dark = px[y * stride + x * 4 + 1] < 128;
      // The right and bottom edges lie outside, so the rectangle covers x from 10 to 109 and y
      // from 10 to 29. A dark pixel at x = 110 would count as outside and fail the test.
      const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
      (in ? inside : outside) += dark ? 1 : 0;
    }
  EXPECT_GT(inside, 10);
  EXPECT_EQ(outside, 0);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

}  // namespace

// The program's display first, then the framework on it (set up in this
// order, torn down in the reverse).
::testing::Environment* const g_display = ::testing::AddGlobalTestEnvironment(new pwdtest::XvfbEnvironment());
::testing::Environment* const g_framework = ::testing::AddGlobalTestEnvironment(new Boot());
