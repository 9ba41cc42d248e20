/*
 * Checks that the blocking waits of RunFlags end once the matching mark is made from another
 * thread. Each case starts a waiter on fresh flags, marks from the test's own thread, joins, then
 * waits again with the mark already in place.
 */
#include "canal/run_flags.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quorv::canal {
namespace {

// A lost wake-up shows as a wait that never returns (CTest's time-out ends it).
TEST(RunFlags, AWaitReturnsOnceWhatItWaitsForIsMarked) {
  using Mark = void (RunFlags::*)();
  using Wait = void (RunFlags::*)();
  const struct {
    const char* what;
    Mark mark;
    Wait wait;
  } cases[] = {
      {"loop's end", &RunFlags::mark_substrate_end, &RunFlags::wait_for_substrate_end},
      {"loop's failure", &RunFlags::mark_substrate_failure, &RunFlags::wait_for_substrate_end},
      {"service's stop", &RunFlags::request_service_stop, &RunFlags::wait_for_stop_request_or_end},
      {"loop's end before a stop", &RunFlags::mark_substrate_end, &RunFlags::wait_for_stop_request_or_end},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunFlags flags;
    // A plain bool is enough: the waiter writes it and the test reads it after join, which orders
    // the two.
    bool failure_seen = false;
    std::thread waiter([&] {
      (flags.*c.wait)();
      failure_seen = flags.substrate_failed.load();
    });
    (flags.*c.mark)();
    waiter.join();
    EXPECT_EQ(failure_seen, c.mark == &RunFlags::mark_substrate_failure) << "the failure is set before the end";
    (flags.*c.wait)();  // already marked: returns at once
  }
}

}  // namespace
}  // namespace quorv::canal
