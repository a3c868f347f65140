// NSPR's interval: a 32-bit tick count that wraps. It converts to and from ticks, so arithmetic and
// comparison are those of the unsigned ticks: differences of two readings stay right across the
// wrap. The two reserved values mean "do not wait" and "wait without end".
#pragma once

#include <prinrval.h>

class RCInterval {
public:
  enum RCReservedInterval { NoWait, NoTimeout };

  RCInterval() = default;
  // Implicit both ways, so an interval goes wherever NSPR takes ticks.
  RCInterval(PRIntervalTime ticks) : m_ticks(ticks) {}
  RCInterval(RCReservedInterval reserved)
      : m_ticks(reserved == NoWait ? PR_INTERVAL_NO_WAIT : PR_INTERVAL_NO_TIMEOUT) {}

  static RCInterval Now() { return PR_IntervalNow(); }
  static RCInterval FromSeconds(PRUint32 seconds) { return PR_SecondsToInterval(seconds); }
  static RCInterval FromMilliseconds(PRUint32 ms) { return PR_MillisecondsToInterval(ms); }
  static RCInterval FromMicroseconds(PRUint32 us) { return PR_MicrosecondsToInterval(us); }

  PRUint32 ToSeconds() const { return PR_IntervalToSeconds(m_ticks); }
  PRUint32 ToMilliseconds() const { return PR_IntervalToMilliseconds(m_ticks); }
  PRUint32 ToMicroseconds() const { return PR_IntervalToMicroseconds(m_ticks); }
  operator PRIntervalTime() const { return m_ticks; }

private:
  PRIntervalTime m_ticks = 0;
};
