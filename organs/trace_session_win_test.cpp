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
      EXPECT_NE(started->receiver, nullptr);
      continue;
    }
    const std::string &text = started.error();
    EXPECT_TRUE(text == "le tracage exige les droits d'administrateur" || text.starts_with("tracage indisponible : "))
        << text;
  }
}

}  // namespace
}  // namespace quorv::organs
