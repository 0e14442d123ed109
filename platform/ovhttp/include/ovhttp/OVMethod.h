// Lifetime tokens and the method objects that OVHttp calls back through.
//
// LifetimeChecker gives an object a lifetime token: a shared 32-bit counter
// whose bit 0 is set while the object lives; every holder of the token adds
// 2 to it. The object's destructor clears bit 0; the counter is freed by
// whoever drops it to 0 (the object, or the last holder after it). Changes
// are atomic.
//
// MethodDetail::MethodObjectMemberFnVsChecker<T> is an OVHttp callback that
// calls a member function of an object while the object's token says it
// lives, and drops the call otherwise. The check and the call are one step
// only on the thread that destroys the object: give such a callback to a
// download whose completion is posted to that thread (the UI thread).
#pragma once

#include <atomic>
#include <cstdint>

#include "ovhttp/OVHttp.h"

class LifetimeChecker {
 public:
  typedef std::atomic<int32_t> Token;

  LifetimeChecker() : m_token(new Token(1)) {}
  // A copy is another object with a lifetime of its own.
  LifetimeChecker(const LifetimeChecker&) : LifetimeChecker() {}
  LifetimeChecker& operator=(const LifetimeChecker&) { return *this; }
  virtual ~LifetimeChecker() {
    if (m_token->fetch_and(~1) == 1) delete m_token;
  }

  // The token with one more holder; give it back with ReleaseLifetimeToken.
  Token* AcquireLifetimeToken() const {
    m_token->fetch_add(2);
    return m_token;
  }
  static void ReleaseLifetimeToken(Token* token) {
    if (token && token->fetch_sub(2) == 2) delete token;
  }
  static bool IsAlive(const Token* token) { return token && (token->load() & 1) != 0; }
  // The counter as it stands (bit 0: alive; the rest: twice the holders).
  int32_t LifetimeTokenValue() const { return m_token->load(); }

 private:
  Token* m_token;
};

namespace MethodDetail {

// Calls object->*fn(id, response) while the object lives.
template <class T>
class MethodObjectMemberFnVsChecker final : public IOVHttpCallback {
 public:
  typedef void (T::*Fn)(UINT downloadId, OVHTTPRESPONSE response);

  MethodObjectMemberFnVsChecker(T* object, Fn fn)
      : m_object(object), m_fn(fn), m_token(object->AcquireLifetimeToken()) {}

  void Invoke(UINT downloadId, OVHTTPRESPONSE response) override {
    if (LifetimeChecker::IsAlive(m_token)) (m_object->*m_fn)(downloadId, response);
  }
  void Destroy() override { delete this; }

 private:
  ~MethodObjectMemberFnVsChecker() { LifetimeChecker::ReleaseLifetimeToken(m_token); }

  T* m_object;
  Fn m_fn;
  LifetimeChecker::Token* m_token;
};

template <class T>
IOVHttpCallback* MakeCheckedMethod(T* object, void (T::*fn)(UINT, OVHTTPRESPONSE)) {
  return new MethodObjectMemberFnVsChecker<T>(object, fn);
}

}  // namespace MethodDetail
