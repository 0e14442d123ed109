// The instance, its synchronous calls and the global context.
#include "cirrolasdk/kx_cirrola_sdk.h"

#include "sdk_core.h"

// Both static members are constant-initialised, so they are usable before the dynamic initialisers
// of other translation units run.
template <>
std::atomic<kxCirrolaSDKRegistry::Registry*> kxCirrolaSDKRegistry::m_ins_map{nullptr};
template <>
std::mutex kxCirrolaSDKRegistry::m_mutex{};

namespace {
std::mutex g_globalLock;
// Callers hold g_globalLock while they use the returned reference. The slot is allocated on first
// use and never deleted, so no static destructor pulls the context away from threads still running
// at exit.
std::shared_ptr<kxCirrolaSDKGlobalContext>& GlobalSlot() {
  static auto* slot = new std::shared_ptr<kxCirrolaSDKGlobalContext>();
  return *slot;
}
}  // namespace

kxCirrolaSDK::kxCirrolaSDK() : m_core(new Core(this)) {}
kxCirrolaSDK::~kxCirrolaSDK() = default;

void kxCirrolaSDK::reset() { m_core->Reset(); }
void kxCirrolaSDK::presetLocalServices() {
  m_core->WithStore([](LocalStore*) {});
}
void kxCirrolaSDK::setCurrentTeam(uint64_t team) { m_core->set_team(team); }
uint64_t kxCirrolaSDK::currentTeam() const { return m_core->team(); }
void kxCirrolaSDK::doorClose() { m_core->set_door_closed(true); }
void kxCirrolaSDK::doorOpen() { m_core->set_door_closed(false); }
bool kxCirrolaSDK::isDoorClose() const { return m_core->door_closed(); }
std::shared_ptr<kxCirrolaSDKContext> kxCirrolaSDK::getContext() const { return m_core->context(); }
void kxCirrolaSDK::registerContext(std::shared_ptr<kxCirrolaSDKContext> context) {
  m_core->set_context(std::move(context));
}

void kxCirrolaSDK::registerGlobalContext(std::shared_ptr<kxCirrolaSDKGlobalContext> context) {
  // Declared before the lock guard, so it is destroyed after the mutex is released. If this was
  // the last reference, the old context's destructor runs unlocked and can call getGlobalContext
  // without deadlock.
  std::shared_ptr<kxCirrolaSDKGlobalContext> old;
  std::lock_guard<std::mutex> hold(g_globalLock);
  old.swap(GlobalSlot());
  GlobalSlot() = std::move(context);
}

// Copies the pointer under the lock, so the caller's share survives a later registration. Null
// until a context is registered.
std::shared_ptr<kxCirrolaSDKGlobalContext> kxCirrolaSDK::getGlobalContext() {
  std::lock_guard<std::mutex> hold(g_globalLock);
  return GlobalSlot();
}

void kxCirrolaSDK::scriptNextAnswer(const std::string& name, kxScriptedAnswer fire) {
  m_core->ScriptNext(name, std::move(fire));
}
