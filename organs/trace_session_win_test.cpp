#include <gtest/gtest.h>

#include "organs/trace_session.hpp"

namespace quorv::organs {
namespace {

// Where the system delivers no trace (Wine, a guard without rights), the start
// ends in one of its two texts and leaves nothing behind that blocks the next.
TEST(SystemTraceSession, AStartEndsInASessionOrItsFailureTextTwice) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto control = system_trace_control();
    auto started = start_kernel_trace(*control, std::make_shared<const TraceWatchList>());
    if (started) {
      ASSERT_NE(started->receiver, nullptr);
      EXPECT_TRUE(started->receiver->clock_anchor()) << "the session's clock counts from its start";
      continue;
    }
    const std::string &text = started.error();
    EXPECT_TRUE(text == "le tracage exige les droits d'administrateur" || text.starts_with("tracage indisponible : "))
        << text;
  }
}

// Read twice, the two clocks move on together, whatever time passes between:
// the trace's clock, counted from the first reading, stands where the system
// clock does at the second.
TEST(SystemClocks, TheCounterCountsOnFromTheSystemTime) {
  const SystemClocks first = read_system_clocks();
  const SystemClocks second = read_system_clocks();
  ASSERT_GT(first.frequency, 0);
  EXPECT_EQ(second.frequency, first.frequency);
  EXPECT_GE(second.counter, first.counter);
  const std::int64_t apart =
      static_cast<std::int64_t>(trace_time_at(first, second.counter)) - static_cast<std::int64_t>(second.system);
  EXPECT_LT(apart < 0 ? -apart : apart, 10'000'000) << "a second";
}

}  // namespace
}  // namespace quorv::organs
