/*
 * Keeps one shared sender behind one lock; readers copy the reference, and writers swap it so the
 * old sender is destroyed after unlocking.
 */
#include "sender_registry.h"

#include <mutex>

namespace cirrola {
namespace {

// Never deleted, so threads still running at process exit find a valid mutex.
std::mutex& RegistryLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

std::shared_ptr<CSenderContext>& Current() {
  static auto* current = new std::shared_ptr<CSenderContext>();
  return *current;
}

}  // namespace

std::shared_ptr<CSenderContext> ProcessSender() {
  std::lock_guard<std::mutex> hold(RegistryLock());
  return Current();
}

std::shared_ptr<CSenderContext> ReplaceProcessSender() {
  auto fresh = std::make_shared<CSenderContext>();
  std::shared_ptr<CSenderContext> old;
  {
    std::lock_guard<std::mutex> hold(RegistryLock());
    old.swap(Current());
    Current() = fresh;
  }
  return fresh;  // |old| is let go here, outside the lock
}

void ReleaseProcessSender() {
  // Declared before the guard, so it is destroyed after the guard has unlocked.
  std::shared_ptr<CSenderContext> old;
  std::lock_guard<std::mutex> hold(RegistryLock());
  old.swap(Current());
}

}  // namespace cirrola
