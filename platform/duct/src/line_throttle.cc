/*
 * Keeps the count of held-back log lines between writes; the calls that report the count also
 * reset it, so no line is counted twice.
 */
#include "line_throttle.h"

namespace duct {

bool LineThrottle::Allow(Clock::time_point now, uint64_t* held_back) {
  // With a 10 s interval and a line written at 0 s, lines at 3 s and 9 s are held back; one at 10
  // s passes and reports 2.
  if (m_written && now - m_last < m_interval) {
    ++m_held_back;
    return false;
  }
  *held_back = m_held_back;
  m_held_back = 0;
  m_written = true;
  m_last = now;
  return true;
}

bool LineThrottle::TakeCountLine(Clock::time_point now, uint64_t* held_back) {
  if (m_held_back == 0 || now - m_last < m_interval) return false;
  *held_back = m_held_back;
  m_held_back = 0;
  m_last = now;
  return true;
}

bool LineThrottle::TakeRest(uint64_t* held_back) {
  if (m_held_back == 0) return false;
  *held_back = m_held_back;
  m_held_back = 0;
  return true;
}

LineThrottle::Clock::time_point LineThrottle::CountLineDue() const {
  return m_held_back == 0 ? Clock::time_point::max() : m_last + m_interval;
}

}  // namespace duct
