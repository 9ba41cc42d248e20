/*
 * Drives start_kernel_trace with a scripted control in place of the system's, and checks the
 * sequence of stops and starts along with the outcome. A separate test lets a sink outlive its
 * TraceSession and looks at what happens to a later post.
 */
#include "organs/trace_session.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace quorv::organs {
namespace {

// Answers the start procedure's calls from a script and records them.
class ScriptedControl final : public TraceControl {
 public:
  // Answers for successive stops; once they run out, stop_session returns false.
  std::deque<bool> stops;
  std::deque<std::uint32_t> starts;  // 0 starts a session
  std::string calls;

  bool stop_session() override {
    calls += "stop ";
    const bool stopped = !stops.empty() && stops.front();
    if (!stops.empty()) stops.pop_front();
    return stopped;
  }
  std::expected<TraceSession, TraceStartFailure> start_session(std::shared_ptr<const TraceWatchList>) override {
    calls += "start ";
    // There must be a code left for each start: unlike the stops, an empty script has no default
    // here.
    const std::uint32_t code = starts.front();
    starts.pop_front();
    // Going through trace_start_failure gives code 5 its AccessDenied kind, while 183 keeps the
    // text "erreur 183".
    if (code != 0) return std::unexpected(trace_start_failure(code, "erreur " + std::to_string(code)));
    TraceSession session;
    session.receiver = std::make_shared<TraceChannel>();
    return session;
  }
};

TEST(StartKernelTrace, StopsFirstAndRetriesOnceAfterAnExistingSession) {
  struct Case {
    std::deque<bool> stops;
    std::deque<std::uint32_t> starts;
    std::string calls;
    std::optional<std::string> failure;
  };
  // A case lists one code per start it expects. With stops {false, false} and code 183, the second
  // stop fails, so no second start follows and one code is enough.
  const Case cases[] = {
      {{false}, {0}, "stop start ", std::nullopt},
      {{true, true}, {183, 0}, "stop start stop start ", std::nullopt},
      {{true, true}, {183, 183}, "stop start stop start ", "tracage indisponible : erreur 183"},
      {{false, false}, {183}, "stop start stop ", "tracage indisponible : erreur 183"},
      {{false}, {5}, "stop start ", "le tracage exige les droits d'administrateur"},
      {{true, true}, {183, 5}, "stop start stop start ", "le tracage exige les droits d'administrateur"},
      {{false}, {1450}, "stop start ", "tracage indisponible : erreur 1450"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.calls);
    ScriptedControl control;
    control.stops = c.stops;
    control.starts = c.starts;
    const auto result = start_kernel_trace(control, std::make_shared<TraceWatchList>());
    EXPECT_EQ(control.calls, c.calls);
    if (c.failure)
      EXPECT_EQ(result.error(), *c.failure);
    else
      EXPECT_TRUE(result.has_value());
  }
}

TEST(TraceSession, EndingTheSessionClosesTheChannelToLaterPosts) {
  auto sink = std::make_shared<TraceSink>();
  {
    TraceSession session;
    session.receiver = std::make_shared<TraceChannel>();
    // The sink shares the channel with the session and outlives the block, as a callback's sink
    // might.
    sink->sender = session.receiver;
    session.sink = sink;
    post_trace_event(*sink, WatchedFileTouched{1, 4});
    EXPECT_EQ(sink->dropped.read(), 0u);
  }
  // The session's destructor has closed the channel. The sender pointer is still set, but try_send
  // now refuses, so the record is counted as dropped.
  post_trace_event(*sink, WatchedFileTouched{1, 4});
  EXPECT_EQ(sink->dropped.read(), 1u);
}

}  // namespace
}  // namespace quorv::organs
