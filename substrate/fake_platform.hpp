/*
 * Stands in for the platform with plain public fields: a test sets some as inputs, and the
 * overrides return them or append to lists that the test reads afterwards. Sleeping only advances
 * the clock and a counter, so it costs no real time.
 */
#pragma once
// A platform for tests: a clock that moves only when told or when the loop
// sleeps, and a record of every effect.
#include <map>
#include <string>
#include <vector>

#include "responses/fake_netsh.hpp"
#include "substrate/platform.hpp"
#include "substrate/publication.hpp"

namespace quorv::substrate::testing {

class FakePlatform : public SubstratePlatform {
 public:
  Instant clock{std::chrono::seconds(1000)};
  // Separate from the clock: a sleep leaves it unchanged, so a test that needs Unix time to pass
  // must set it.
  std::uint64_t unix_now = 1'700'000'000;
  bool stop_event = false;
  responses::testing::FakeNetsh firewall;
  std::map<std::uint32_t, std::string> processes;
  std::vector<std::uint32_t> resumed;
  std::vector<std::uint64_t> published_at_tick;  // the mesh tick of each publication
  std::vector<std::uint64_t> vault_saves_at_tick;
  // Shared by two overrides, so a test can tell which of them ran first.
  std::vector<std::string> order;  // "resume", "journal-wait"
  std::uint64_t sleeps = 0;
  // Not owned: the pointed-to tick must outlive its use here. While this is null, vault saves are
  // recorded under tick 0.
  const std::uint64_t* mesh_tick = nullptr;

  Instant now() override { return clock; }
  std::uint64_t unix_seconds() override { return unix_now; }
  std::uint64_t unix_ms() override { return unix_now * 1000; }
  void sleep_for(std::chrono::nanoseconds duration) override {
    ++sleeps;
    clock += duration;
  }
  bool stop_event_signalled() override { return stop_event; }
  void save_vault(state::Vault&) override { vault_saves_at_tick.push_back(mesh_tick ? *mesh_tick : 0); }
  responses::NetshRunner& netsh() override { return firewall; }
  std::optional<std::string> process_image_name(std::uint32_t pid) override {
    const auto it = processes.find(pid);
    if (it == processes.end()) return std::nullopt;
    return it->second;
  }
  void resume_process(std::uint32_t pid) override {
    resumed.push_back(pid);
    order.push_back("resume");
  }
  void publish(const Publication& publication) override { published_at_tick.push_back(publication.mesh.tick); }
  void wait_journal_writer() override { order.push_back("journal-wait"); }
};

}  // namespace quorv::substrate::testing
