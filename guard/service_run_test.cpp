/*
 * Runs the service's life and its control handler against a fake host with a simulated clock, so
 * the two second wait takes no real time. A test plans a stop, an end or a failure for an instant
 * and calls run_service; the fake fires the plan from within its own wait and sleep, on the same
 * thread. The reports are kept with their instants and checked afterwards, with the marker file
 * where it matters.
 */
#include "guard/service_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

namespace quorv::guard {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A status and the simulated time since the start at which it was reported.
struct Report {
  milliseconds at;
  ServiceStatus status;
};

// Time passes only when the service sleeps or waits; things planned for an
// instant happen as the sleep crosses it, and a wait for a stop lasts until
// the planned thing that brings it.
class FakeServiceHost final : public ServiceHost {
 public:
  RuntimeStart runtime;
  std::vector<Report> reports;
  // Ordered by instant; things planned for the same instant run in the order they were added.
  std::multimap<milliseconds, std::function<void()>> planned;

  void report(const ServiceStatus& status) override { reports.push_back({elapsed_, status}); }
  RuntimeStart start_runtime() override { return runtime; }
  Clock::time_point now() override { return Clock::time_point(elapsed_); }
  void sleep(milliseconds duration) override {
    // Fixed before anything runs, since run_next moves the time: a 20 ms sleep begun at 620 ms
    // runs what is planned up to and including 640 ms, then ends at 640 ms.
    const milliseconds until = elapsed_ + duration;
    while (!planned.empty() && planned.begin()->first <= until) run_next();
    elapsed_ = until;
  }
  void wait_for_stop(canal::RunFlags& flags) override {
    while (!flags.service_stop_requested.load() && !flags.substrate_stopped.load()) {
      // With nothing planned the loop could not end, so the test fails here. The assertion leaves
      // only this method; run_service goes on after it.
      ASSERT_FALSE(planned.empty()) << "nothing planned would ever stop the service";
      run_next();
    }
  }

  std::vector<ServiceState> states() const {
    std::vector<ServiceState> out;
    for (const Report& r : reports) out.push_back(r.status.state);
    return out;
  }

 private:
  void run_next() {
    // A thing whose instant has already passed runs at the current time, so the clock does not go
    // back.
    elapsed_ = std::max(elapsed_, planned.begin()->first);
    // Moved out and erased before it runs, so the action may plan further things without
    // disturbing its own entry.
    auto action = std::move(planned.begin()->second);
    planned.erase(planned.begin());
    action();
  }

  milliseconds elapsed_{0};
};

class ServiceRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the file name, so two different tests do not share a marker.
    marker_ = std::filesystem::temp_directory_path() /
              ("quorv-service-run-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the run starts.
    std::ofstream(marker_) << "1700000000";
    host_.runtime = {RuntimeStart::Outcome::Started, std::make_shared<const std::filesystem::path>(marker_)};
  }
  void TearDown() override { std::filesystem::remove(marker_); }

  void manager_stops_at(milliseconds at) {
    host_.planned.emplace(at, [this] { handle_control(kControlStop, flags_, &host_); });
  }
  void substrate_ends_at(milliseconds at) {
    host_.planned.emplace(at, [this] { flags_.mark_substrate_end(); });
  }

  std::filesystem::path marker_;
  FakeServiceHost host_;
  canal::RunFlags flags_;
};

TEST_F(ServiceRunTest, AStopFromTheManagerIsPendingAtOnceAndEndsWithTheMarkerRemoved) {
  // The request ends the wait at 600 ms. Two sleeps of 20 ms then reach 640 ms, where the planned
  // end runs, and the loop stops without a third.
  manager_stops_at(600ms);
  substrate_ends_at(640ms);
  run_service(host_, flags_);

  ASSERT_EQ(host_.reports.size(), 4u);
  // Fields left out are zero, so the comparison also checks that no exit code is set.
  EXPECT_EQ(host_.reports[0].status, (ServiceStatus{ServiceState::StartPending, 0, 10000}));
  EXPECT_EQ(host_.reports[1].status, (ServiceStatus{ServiceState::Running, kAcceptStop | kAcceptShutdown, 0}));
  EXPECT_EQ(host_.reports[2].status, (ServiceStatus{ServiceState::StopPending, 0, 3000}));
  EXPECT_EQ(host_.reports[2].at, 600ms) << "the handler reports it, not the next poll";
  EXPECT_EQ(host_.reports[3].status, (ServiceStatus{ServiceState::Stopped, 0, 0}));
  EXPECT_EQ(host_.reports[3].at, 640ms) << "as soon as the substrate has finished";
  EXPECT_FALSE(std::filesystem::exists(marker_));
}

TEST_F(ServiceRunTest, ASubstrateEndingByItselfGetsItsOwnStopPending) {
  // No control arrives, so the stop request stays unset and run_service itself has to send the
  // third report.
  substrate_ends_at(1100ms);
  run_service(host_, flags_);
  EXPECT_EQ(host_.states(), (std::vector<ServiceState>{ServiceState::StartPending, ServiceState::Running,
                                                       ServiceState::StopPending, ServiceState::Stopped}));
  EXPECT_EQ(host_.reports[2].at, 1100ms) << "noticed at once";
  EXPECT_EQ(host_.reports[2].status.wait_hint_ms, 3000u);
  EXPECT_EQ(host_.reports[3].at, 1100ms);
  EXPECT_FALSE(std::filesystem::exists(marker_));
}

TEST_F(ServiceRunTest, ASubstrateThatDoesNotFinishIsGivenTwoSecondsThenTheStopGoesOn) {
  // Nothing marks an end, so the loop takes its full 100 sleeps of 20 ms, from 600 ms to 2600 ms.
  manager_stops_at(600ms);
  run_service(host_, flags_);
  ASSERT_EQ(host_.states().back(), ServiceState::Stopped);
  EXPECT_EQ(host_.reports.back().at, 600ms + 2000ms);
  EXPECT_FALSE(std::filesystem::exists(marker_)) << "removed all the same";
}

TEST_F(ServiceRunTest, AFailedSubstrateReportsTheServiceSpecificCodeAndLeavesTheMarker) {
  // By itself, and while a stop from the manager was being carried out: a
  // failure is never reported as a clean stop.
  for (const bool manager_stopped_first : {false, true}) {
    SCOPED_TRACE(manager_stopped_first);
    // Each pass has its own host and flags, as flags left raised would end the second wait at
    // once. The marker is shared because neither pass may remove it.
    FakeServiceHost host;
    host.runtime = host_.runtime;
    canal::RunFlags flags;
    if (manager_stopped_first) host.planned.emplace(300ms, [&] { handle_control(kControlStop, flags, &host); });
    // After a stop at 300 ms the failure comes 800 ms later, well inside the 2000 ms wait.
    host.planned.emplace(1100ms, [&] { flags.mark_substrate_failure(); });
    run_service(host, flags);

    ASSERT_EQ(host.reports.size(), 4u);
    EXPECT_EQ(host.reports[2].status.state, ServiceState::StopPending);
    EXPECT_EQ(host.reports[3].status, (ServiceStatus{ServiceState::Stopped, 0, 0, 1066, canal::kSubstrateFailureCode}));
    EXPECT_NE(canal::kSubstrateFailureCode, 0u);
    EXPECT_TRUE(std::filesystem::exists(marker_)) << "the next start reads the stop as interrupted";
  }
}

TEST_F(ServiceRunTest, AnotherGuardOnTheMachineStopsTheServiceCleanlyAndLeavesTheMarker) {
  // Nothing is planned, so a run that went on to wait for a stop would fail in the fake.
  host_.runtime = {RuntimeStart::Outcome::AlreadyRunning, nullptr};
  run_service(host_, flags_);
  ASSERT_EQ(host_.reports.size(), 2u);
  EXPECT_EQ(host_.reports[0].status.state, ServiceState::StartPending);
  EXPECT_EQ(host_.reports[1].status, (ServiceStatus{ServiceState::Stopped, 0, 0, 0, 0}));
  EXPECT_TRUE(std::filesystem::exists(marker_));
}

TEST_F(ServiceRunTest, NoMarkerFolderStillStops) {
  // The pointer is set but the path it holds is empty, a case apart from the null pointer.
  host_.runtime.marker_path = std::make_shared<const std::filesystem::path>();
  substrate_ends_at(100ms);
  run_service(host_, flags_);
  EXPECT_EQ(host_.states().back(), ServiceState::Stopped);
}

TEST(ServiceControlHandler, OnlyStopAndShutdownAskTheGuardToStop) {
  const struct {
    std::uint32_t control;
    bool with_status;
    bool stops;
    std::size_t reports;
  } cases[] = {
      {kControlStop, true, true, 1},         {kControlShutdown, true, true, 1}, {kControlStop, false, true, 0},
      {4 /* interrogate */, true, false, 0}, {2 /* pause */, true, false, 0},
  };
  for (const auto& c : cases) {
    canal::RunFlags flags;
    FakeServiceHost host;
    // Without a status the handler gets a null host: the request must still be raised, and nothing
    // is reported.
    handle_control(c.control, flags, c.with_status ? &host : nullptr);
    EXPECT_EQ(flags.service_stop_requested.load(), c.stops) << c.control;
    ASSERT_EQ(host.reports.size(), c.reports) << c.control;
    if (c.reports == 1) {
      EXPECT_EQ(host.reports[0].status, (ServiceStatus{ServiceState::StopPending, 0, 3000}));
    }
  }
}

}  // namespace
}  // namespace quorv::guard
