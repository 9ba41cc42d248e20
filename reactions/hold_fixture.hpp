#pragma once
// A substrate with a fake system for the hold and gesture tests: questions are
// put to it as the round would, and the journalled events are read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "reactions/fake_platform.hpp"
#include "reactions/gestures.hpp"
#include "reactions/holds.hpp"
#include "substrate/state/substrate.hpp"

namespace quorv::substrate::testing {

class HoldFixture : public ::testing::Test {
 protected:
  HoldFixture() {
    folder = std::filesystem::temp_directory_path() /
             ("quorv-holds-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    s.state.frozen.marker = folder / "gel.marque";
    s.state.holding.folders = {R"(C:\Windows\System32)", R"(C:\Windows)", R"(C:\Program Files\Quorvane)"};
    s.state.holding.waking.may_hold = true;
    s.state.holding.waking.distress_seen = true;  // awake unless a test says otherwise
  }
  ~HoldFixture() override { std::filesystem::remove_all(folder); }

  // A running program at `image`, asked about this tick.
  void ask(std::uint32_t pid, std::string name, std::string_view reason = "ask.encryption_burst",
           std::optional<std::string> exe = std::nullopt) {
    if (!platform.running.contains(pid)) platform.running[pid].image = exe ? *exe : R"(C:\Users\u\)" + name;
    s.state.round.round_questions.push_back({std::move(name), "12", std::move(exe), reason, pid});
  }

  void decide(float elapsed_s = 1.0f / 60) {
    decide_holds(s, platform, elapsed_s);
    s.state.round.round_questions.clear();
  }

  void gestures() { apply_console_gestures(s, shared, platform); }

  // "key detail" of every event journalled so far, oldest first.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const RecentEvent& e : s.journal.recent_events) out.push_back(std::string(e.event.key) + " " + e.event.detail);
    return out;
  }
  void forget_events() { s.journal.recent_events.clear(); }

  std::filesystem::path folder;
  Substrate s;
  canal::SharedState shared;
  FakePlatform platform;
};

}  // namespace quorv::substrate::testing
