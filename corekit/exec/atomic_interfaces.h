// The requests an atomic may support, announced by deriving from these
// interfaces; a command finds them by a down-cast of its current atomic.
// Thread: the loop thread of the atomic.
#pragma once

#include <boost/signals2/signal.hpp>

#include "corekit/corekit_export.h"

namespace Kore {

class CDiskExecutable;

class COREKIT_API CCancelableAtomic {
 public:
  // Sets the cancel flag.
  virtual void Cancel() { m_bCancel = 1; }
  int IsCancel() const { return m_bCancel; }

 protected:
  int m_bCancel = 0;
};

class COREKIT_API CAddSpeedAtomic {
 public:
  virtual int AddSpeed(int /*value*/) { return 0; }
  virtual int IsHighSpeed() { return 0; }
  virtual void SetHighSpeed(int /*value*/) {}
};

class COREKIT_API CPausableAtomic {
 public:
  typedef boost::signals2::signal<void(CDiskExecutable*)> PausedSignal;

  // Sets the paused flag; an atomic that pauses for real emits the paused
  // signal with itself once it has paused.
  virtual void Pause() { m_bPaused = 1; }
  // Clears the paused flag.
  virtual void Resume() { m_bPaused = 0; }
  int IsPausedFlag() const { return m_bPaused; }
  boost::signals2::connection SubscribeOnPaused(const PausedSignal::slot_type& slot) {
    return m_sigPaused.connect(slot);
  }

 protected:
  int m_bPaused = 0;
  PausedSignal m_sigPaused;
};

}  // namespace Kore
