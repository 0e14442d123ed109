// Decides which of a stream of like log lines are written: at most one per
// interval. The lines held back are counted; their count goes with the next
// line written or, when no line comes, into a count line of its own one
// interval after the last line. Used by one thread; the caller passes the
// time, so the decisions depend on nothing else.
#pragma once

#include <chrono>
#include <cstdint>

namespace duct {

class LineThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LineThrottle(Clock::duration interval) : m_interval(interval) {}

  // A line is due at now. True: write it, and with it the count *held_back
  // of the lines held back since the last one written (0: none). False:
  // the line is held back and counted.
  bool Allow(Clock::time_point now, uint64_t* held_back);

  // True when lines are held back and the interval since the last line has
  // passed: write a count line of *held_back lines now.
  bool TakeCountLine(Clock::time_point now, uint64_t* held_back);

  // At the end: true when lines are held back, with their count, whether or
  // not the interval has passed.
  bool TakeRest(uint64_t* held_back);

  // When the next count line is due, or Clock::time_point::max() when no
  // line is held back.
  Clock::time_point CountLineDue() const;

 private:
  const Clock::duration m_interval;
  bool m_written = false;  // a line has been written (m_last is set)
  Clock::time_point m_last;
  uint64_t m_held_back = 0;
};

}  // namespace duct
