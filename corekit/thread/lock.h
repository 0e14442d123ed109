// CLock: a critical section (recursive for its holder); CAutoLock holds one
// for a scope. Neither is copied.
#pragma once

#include "corekit/corekit_export.h"
#include "win/sync.h"

class COREKIT_API CLock {
 public:
  CLock();
  ~CLock();
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;

  void Lock();
  void Unlock();

 private:
  CRITICAL_SECTION m_cs;
};

class COREKIT_API CAutoLock {
 public:
  explicit CAutoLock(CLock& lock) : m_lock(lock) { m_lock.Lock(); }
  ~CAutoLock() { m_lock.Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CLock& m_lock;
};
