// Shared pieces of the sign-on tests: private XDG folders, a UI loop the test
// thread pumps, event recorders for the control and the QR notify sink.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "passgate/pg_data.h"
#include "passgate/pg_password.h"
#include "passgate/pg_platform.h"
#include "passgate/pg_ui_ctrl.h"
#include "temp_folder.h"
#include "win/utf.h"

namespace pgtest {

// Each test gets its own data, config (with the sealing key) and runtime
// folders, removed afterwards.
class TempXdg {
 public:
  // Builds the folders and points the XDG variables and HOME at them. This must happen before the
  // code under test looks up its paths, which is why the fixture holds it as a member.
  TempXdg() {
    root_ = cirrola_testing::MakeTempFolder("passgate-test-");
    // Mode 0700 keeps the folders private to the user, which the XDG rules demand of the runtime
    // folder.
    for (const char* d : {"/config", "/data", "/cache", "/run", "/home"}) mkdir((root_ + d).c_str(), 0700);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    setenv("HOME", (root_ + "/home").c_str(), 1);
  }
  ~TempXdg() {
    const std::string cmd = "rm -rf '" + root_ + "'";
    // A destructor cannot return an error, so a failed removal is reported as a non-fatal test
    // failure.
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << root_;
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// The host's UI thread, played by the test thread: posted tasks run only
// inside RunUntil / RunFor.
class UiLoop {
 public:
  UiLoop() : state_(std::make_shared<State>()) {}
  // Posters may outlive the loop, so it marks the shared state closed and drops the tasks that
  // have not run.
  ~UiLoop() {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->closed = true;
    state_->tasks.clear();
  }

  PGEventPoster Poster() {
    // The poster holds the shared state and not the loop itself, so it can still be called after
    // the loop is gone; it then returns false to say the task was not taken.
    auto state = state_;
    return [state](PGTask task) {
      std::lock_guard<std::mutex> hold(state->lock);
      if (state->closed) return false;
      state->tasks.push_back(std::move(task));
      state->cv.notify_all();
      return true;
    };
  }

  // Runs tasks until done() holds (checked after each task) or the time is up.
  bool RunUntil(const std::function<bool()>& done, int timeout_ms = 20000) {
    // One deadline covers the whole run and is not restarted by each task.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The condition is tested before any waiting, so if it already holds, no task is run.
    while (!done()) {
      PGTask task;
      {
        std::unique_lock<std::mutex> hold(state_->lock);
        // The wait gives up only when the time is over and the queue is empty, so tasks already
        // queued still run after the deadline. The condition is asked once more because it may
        // have become true without a task.
        if (!state_->cv.wait_until(hold, deadline, [&] { return !state_->tasks.empty(); })) return done();
        task = std::move(state_->tasks.front());
        state_->tasks.pop_front();
      }
      // Runs outside the lock, since a task may itself post another one and would otherwise block
      // on the same mutex.
      task();
    }
    return true;
  }

  void RunFor(int ms) {
    // The condition never holds, so tasks keep running as they arrive until the time is up; a
    // plain sleep would leave them queued.
    RunUntil([] { return false; }, ms);
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable cv;
    std::deque<PGTask> tasks;
    bool closed = false;
  };
  std::shared_ptr<State> state_;
};

// Reference counting for the test's own COM objects. The count starts at one for the creator, who
// passes it to a smart pointer with Attach. The destructor is protected, so an object goes away
// through its last Release.
template <class I>
class TestObject : public I {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The new count is kept in a local because no member may be read after the object has deleted
    // itself.
    const ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }

 protected:
  virtual ~TestObject() = default;

 private:
  ULONG refs_ = 1;
};

// Records every event of a control as a copy of its bag.
class Recorder final : public TestObject<IPGUICtrlEvents> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IPGUICtrlEvents || riid == IID_IUnknown) {
      *ppv = static_cast<IPGUICtrlEvents*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT OnCtrlEvent(LONG dispId, IUnknown* data) override {
    CComPtr<IPGData> bag;
    if (dispId != PGUI_DISPID_SSOEVENT || !data ||
        FAILED(data->QueryInterface(IID_IPGData, reinterpret_cast<void**>(&bag)))) {
      return E_FAIL;
    }
    CComPtr<IPGData> copy;
    // A copy is stored so that later changes to the sender's bag do not alter the record.
    bag->Clone(&copy);
    events.push_back(copy);
    // The event is recorded first, so the hook already finds it in the list. The hook receives the
    // sender's bag and not the copy.
    if (on_event) on_event(bag);
    return S_OK;
  }

  std::vector<int> Codes() const {
    std::vector<int> out;
    for (const auto& e : events) {
      LONG c = 0;
      e->GetInt("nPGUI_EventSink_nEVENTCode", &c);
      out.push_back(c);
    }
    return out;
  }
  bool Has(int code) const {
    for (int c : Codes()) {
      if (c == code) return true;
    }
    return false;
  }
  // The last event of code (null when none).
  CComPtr<IPGData> Last(int code) const {
    // Walks backwards with an unsigned index: for three events it visits 2, 1 and 0, and for none
    // the body does not run.
    for (size_t i = events.size(); i-- > 0;) {
      LONG c = 0;
      events[i]->GetInt("nPGUI_EventSink_nEVENTCode", &c);
      if (c == code) return events[i];
    }
    return CComPtr<IPGData>();
  }
  // True once an event that ends a login arrived.
  bool Ended() const {
    for (int c : Codes()) {
      // Sent and notice events are not in this list, so a login that has only reported those still
      // counts as running.
      if (c == PGUI_EVENT_SUCCESS || c == PGUI_EVENT_FAILED || c == PGUI_EVENT_ERROR || c == PGUI_EVENT_TIMEOUT ||
          c == PGUI_EVENT_INITFAILED) {
        return true;
      }
    }
    return false;
  }
  void Clear() { events.clear(); }

  std::vector<CComPtr<IPGData>> events;
  std::function<void(IPGData*)> on_event;
};

// Records QR events, their bags read back from the bytes that came.
class QrRecorder final : public TestObject<IPGQRNotify> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IPGQRNotify || riid == IID_IUnknown) {
      *ppv = static_cast<IPGQRNotify*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT OnQREvent(DWORD code, const BYTE* data, DWORD size) override {
    CComPtr<IPGData> bag;
    PGCreateData(&bag);
    const HRESULT hr = bag->LoadFromBytes(size, data);
    // Bytes that cannot be read are reported as a test failure, yet the event is still recorded,
    // so the counts match what arrived.
    EXPECT_EQ(hr, S_OK) << "QR event " << code << " carried bytes that are not a bag";
    events.emplace_back(code, bag);
    return S_OK;
  }
  std::vector<DWORD> Codes() const {
    std::vector<DWORD> out;
    for (const auto& e : events) out.push_back(e.first);
    return out;
  }
  CComPtr<IPGData> Last(DWORD code) const {
    for (size_t i = events.size(); i-- > 0;) {
      if (events[i].first == code) return events[i].second;
    }
    return CComPtr<IPGData>();
  }
  size_t Count(DWORD code) const {
    size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& e : events) n += e.first == code;
    return n;
  }

  std::vector<std::pair<DWORD, CComPtr<IPGData>>> events;
};

// Wraps the 16-byte digest of a password in a buffer, the form in which a password login takes its
// credential.
inline CComPtr<IPGBuffer> Digest(const std::string& password) {
  BYTE d[16];
  PGPasswordDigest(password.data(), password.size(), d);
  CComPtr<IPGBuffer> b;
  PGCreateBuffer(&b);
  b->SetData(d, 16);
  return b;
}

// Reads a string as UTF-8. A null bag, a failed read and an empty value all give the empty string,
// so callers cannot tell them apart.
inline std::string Text(IPGData* bag, const char* key) {
  BSTR s = nullptr;
  if (!bag || FAILED(bag->GetString(key, &s))) return "";
  std::string out = Utf16ToUtf8(s);
  // The string belongs to the caller once GetString succeeds, so it is freed after the conversion.
  SysFreeString(s);
  return out;
}

inline std::string Bytes(IPGData* bag, const char* key) {
  CComPtr<IPGBuffer> b;
  if (!bag || FAILED(bag->GetBuffer(key, &b)) || !b->GetSize()) return "";
  // The length is passed explicitly, so zero bytes inside binary data such as a picture do not cut
  // it short.
  return std::string(reinterpret_cast<const char*>(b->GetData()), b->GetSize());
}

inline std::string Hex(const std::string& bytes, bool upper) {
  const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a byte from 0x80 up could be negative as a plain char and index
  // outside the digits. 0xAF splits into 10 and 15, giving AF or af.
  for (unsigned char c : bytes) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

inline std::string Unhex(const std::string& hex) {
  std::string out;
  // Takes two digits at a time, so "0aff" gives the bytes 0x0A and 0xFF. A single digit left at
  // the end is ignored, and a pair that does not begin with a hex digit makes std::stoi throw.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace pgtest
