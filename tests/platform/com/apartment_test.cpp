// Work queued for a thread's apartment runs in that thread's message-loop pump.
#include <gtest/gtest.h>

#include "platform/com/runtime.h"
#include "platform/thread/message_loop.h"

namespace {

namespace detail = plat::com::detail;

TEST(Apartment, WorkLeftByADestroyedLoopRunsInTheNextOne) {
  int ran = 0;
  {
    plat::MessageLoop first;
    detail::PostToApartment(first.ThreadId(), [&ran] { ++ran; });
  }  // ends before pumping: its drain task is dropped with it
  plat::MessageLoop second;
  detail::PostToApartment(second.ThreadId(), [&ran] { ran += 10; });
  second.PumpPending();
  EXPECT_EQ(ran, 11);
}

}  // namespace
