#pragma once
// The ransom road for tests: a substrate ticking over a fixture system, fed
// the kernel trace's file records of one program that reads documents and
// renames them to a new extension, as encryption does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "perception/fake_perception.hpp"
#include "reactions/fake_platform.hpp"
#include "substrate/state/fixed_assemblies.hpp"
#include "substrate/substrate_loop.hpp"

namespace quorv::substrate::testing {

// The whole loop over the fixture system; its files go to a folder named `name`.
struct RoadLoop {
  explicit RoadLoop(const std::string& name) {
    folder = std::filesystem::temp_directory_path() / ("quorv-rancon-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    s.state.frozen.marker = folder / "gel.marque";
    build_fixed_assemblies(s.state, s.mesh);
    s.mesh.energy_capacity = s.mesh.energy_available = 360.0f;
    s.state.round.perception_platform = system;
    s.state.round.trace_channel = trace;
    system->local.idle_ms = 10 * 60 * 1000;  // the user is away: a sweep then weighs from two sides
    platform.mesh_tick = &s.mesh.tick;
    s.run_start = s.loop.previous_tick_start = s.loop.rate_window_start = platform.now();
  }
  RoadLoop(const RoadLoop&) = delete;
  RoadLoop& operator=(const RoadLoop&) = delete;
  ~RoadLoop() { std::filesystem::remove_all(folder); }

  // The program runs under `pid`, seen by the process sections and the hold.
  void run_program(std::uint32_t pid, const std::string& name) {
    system->rows.push_back(row(pid, name));
    if (!platform.open_real) platform.running[pid].image = "C:\\Apps\\" + name;
  }

  // `files` documents over three folders: each read, then renamed to ".locked".
  void encrypt(std::uint32_t pid, int files, const std::string& batch = "") {
    for (int i = 0; i < files; ++i) {
      const std::string doc =
          "c:\\users\\u\\documents\\d" + std::to_string(i % 3) + "\\" + batch + "rapport" + std::to_string(i) + ".docx";
      ASSERT_TRUE(trace->try_send(organs::FileEvent{doc, pid, false}));
      ASSERT_TRUE(trace->try_send(organs::FileEvent{doc + ".locked", pid, true}));
    }
  }

  // The perception pass's readings so far.
  std::uint64_t reading() const { return s.state.tables.signatures.round; }

  // Ticks with `tick_once` until the perception pass has read once more.
  template <class Tick>
  void until_next_reading(Tick tick_once) {
    const std::uint64_t until = reading() + 1;
    for (int tick = 0; reading() < until; ++tick) {
      ASSERT_LT(tick, 10000) << "the perception pass stopped";
      tick_once();
    }
  }

  // Sends `record` as soon as the trace channel takes it, ticking with
  // `tick_once` while the channel is full.
  template <class Tick>
  void send_when_taken(const organs::TraceEvent& record, Tick tick_once) {
    for (int tick = 0; !trace->try_send(record); ++tick) {
      ASSERT_LT(tick, 10000) << "the channel is never taken";
      tick_once();
    }
  }

  void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      run_tick(s, shared, channel, platform);
      system->clock += std::chrono::milliseconds(16);
    }
  }

  // Ticks until `done` holds, 20000 ticks at the most; whether it came.
  template <class Condition>
  bool tick_until(Condition done) {
    for (int i = 0; i < 20000 && !done(); ++i) ticks(1);
    return done();
  }

  // A distress press, once the loop reacted to it.
  void press() {
    const std::uint64_t before = s.state.distress_reactions;
    shared.request_distress();
    ASSERT_TRUE(tick_until([&] { return s.state.distress_reactions > before; }));
  }

  // The emergency report the last press wrote in `report_folder`.
  std::string report() const {
    std::ifstream file(*s.state.round.report_folder / "urgence.txt", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::vector<std::string> journalled(std::string_view key) const {
    std::vector<std::string> details;
    for (const RecentEvent& e : s.journal.recent_events)
      if (e.event.key == key) details.push_back(e.event.detail);
    return details;
  }

  std::filesystem::path folder;
  Substrate s;
  canal::SharedState shared;
  canal::ChannelStatus channel;
  FakePlatform platform;
  std::shared_ptr<FakePerception> system = std::make_shared<FakePerception>();
  std::shared_ptr<organs::TraceChannel> trace = std::make_shared<organs::TraceChannel>();
};

class RansomRoad : public ::testing::Test, protected RoadLoop {
 protected:
  RansomRoad() : RoadLoop(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
};

}  // namespace quorv::substrate::testing
