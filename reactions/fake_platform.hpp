/*
 * Replaces the operating system with fields a test fills in beforehand and vectors it reads
 * afterwards. The code under test calls the overrides, which answer from those fields and append
 * what was asked of them. A hold keeps just a pid and a reference to the platform, so it reads and
 * changes the same entry of running that the test sees. Effects whose sequence matters go into the
 * shared order list.
 */
#pragma once
// A platform for tests: a clock that moves only when told or when the loop
// sleeps, and a record of every effect.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "reactions/fake_restore_files.hpp"
#include "responses/fake_netsh.hpp"
#include "substrate/state/platform.hpp"
#include "substrate/state/publication.hpp"

namespace quorv::substrate::testing {

// A program the fake system runs.
struct FakeProgram {
  std::optional<std::string> image;
  std::uint64_t created = 1;  // as the fixture's process table lists a program unless told
  bool alive = true;
  bool suspended = false;
  bool suspend_fails = false;
  bool terminate_fails = false;
  bool terminated = false;
  bool ran_after_hold = false;  // resumed at some point after being suspended
};

// Declared early because a hold stores a reference to it; the hold's methods are defined at the
// end, where the platform's members are known.
class FakePlatform;

// A hold on one pid that looks its program up again on each call, so a test can change the entry
// while the hold is open. It must not outlive the platform it refers to.
class FakeHold : public responses::ProcessHold {
 public:
  FakeHold(FakePlatform& platform, std::uint32_t pid) : platform_(platform), pid_(pid) {}
  bool alive() override;
  std::expected<void, std::string> suspend() override;
  void resume() override;
  std::expected<void, std::string> terminate() override;
  std::optional<std::string> image_path() override;

 private:
  FakePlatform& platform_;
  std::uint32_t pid_;
};

class FakePlatform : public SubstratePlatform {
 public:
  Instant clock{std::chrono::seconds(1000)};
  // Independent of clock: sleep_for leaves it alone, so a test that needs wall time to pass must
  // change it itself.
  std::uint64_t unix_now = 1'700'000'000;
  bool stop_event = false;
  responses::testing::FakeNetsh firewall;
  std::map<std::uint32_t, std::string> processes;
  std::vector<std::uint32_t> resumed;
  std::map<std::uint32_t, FakeProgram> running;
  std::vector<bool> trap_switches;
  std::map<std::string, responses::Identity> identities;  // by path; others are unsigned with digest "0"
  // When set, programs are opened on the real system instead.
  std::function<std::unique_ptr<responses::ProcessHold>(std::uint32_t, std::uint64_t)> open_real;
  std::vector<std::uint64_t> published_at_tick;  // the mesh tick of each publication
  std::vector<bool> published_surface;           // and its distress surface flag
  std::vector<std::uint64_t> vault_saves_at_tick;
  std::vector<std::optional<std::string>> saved_consents;  // the consents text of each save that succeeded
  std::optional<std::string> vault_save_failure;           // set: every save fails with it
  // Terminating through a hold adds "terminate", and restore_files adds "restore", to the same
  // sequence.
  std::vector<std::string> order;                          // "resume", "journal-wait"
  std::set<std::uint32_t> shadow_copies;
  FakeRestoreFiles files;
  std::uint64_t sleeps = 0;
  // Points at the tick of the mesh under test, which must live as long as it is used; while null,
  // saves are recorded at tick 0.
  const std::uint64_t* mesh_tick = nullptr;

  Instant now() override { return clock; }
  std::uint64_t unix_seconds() override { return unix_now; }
  std::uint64_t unix_ms() override { return unix_now * 1000; }
  // Plants one canary when switched on, as the real switch plants several.
  void set_pieges_actifs(organs::TrapSet& traps, state::Baseline* settings, bool on) override {
    // Clearing first makes the switch repeatable: turning it on twice still leaves one canary, not
    // two.
    traps.canaries.canaries.clear();
    traps.decoys.clear();
    if (on) traps.canaries.canaries.resize(1);
    // The record stores the opposite sense, traps withdrawn, so on is written as false.
    if (settings) settings->pieges_retires = !on;
    trap_switches.push_back(on);
  }
  std::unique_ptr<responses::ProcessHold> open_process(std::uint32_t pid, std::uint64_t created) override {
    if (open_real) return open_real(pid, created);
    const auto it = running.find(pid);
    if (it == running.end() || !it->second.alive) return nullptr;
    // A creation time of 0 accepts any program with this pid. Otherwise it must match: asking for
    // pid 40 created at 5 when running lists 1 gives null, as for a reused pid.
    if (created != 0 && it->second.created != created) return nullptr;
    return std::make_unique<FakeHold>(*this, pid);
  }
  responses::Identity program_identity(const std::string& path, const std::string&) override {
    const auto it = identities.find(path);
    return it == identities.end() ? responses::Identity(responses::Unsigned{path, "0"}) : it->second;
  }
  void sleep_for(std::chrono::nanoseconds duration) override {
    ++sleeps;
    // The clock jumps at once, so a loop that waits for a deadline gets there without real
    // waiting.
    clock += duration;
  }
  bool stop_event_signalled() override { return stop_event; }
  std::expected<void, std::string> save_vault(state::Vault& vault) override {
    // Recorded before the failure check, so this counts attempts while saved_consents counts
    // successes: one failed and one good save leave two ticks and one text.
    vault_saves_at_tick.push_back(mesh_tick ? *mesh_tick : 0);
    if (vault_save_failure) return std::unexpected(*vault_save_failure);
    saved_consents.push_back(vault.baseline.consents);
    return {};
  }
  responses::NetshRunner& netsh() override { return firewall; }
  std::optional<std::string> process_image_name(std::uint32_t pid) override {
    // Reads processes, not running; a test that uses both this lookup and open_process has to fill
    // both maps.
    const auto it = processes.find(pid);
    if (it == processes.end()) return std::nullopt;
    return it->second;
  }
  void resume_process(std::uint32_t pid) override {
    // Only records the call; unlike a hold's resume, it leaves the suspended flag in running as it
    // was.
    resumed.push_back(pid);
    order.push_back("resume");
  }
  std::function<bool(std::uint32_t)> shadow_copy_probe() override {
    // Captures the platform, not a copy of the set, so copies added later are seen; the probe must
    // not outlive the platform.
    return [this](std::uint32_t n) { return shadow_copies.contains(n); };
  }
  RestoreTally restore_files(const std::vector<std::string>& paths, const std::vector<std::uint32_t>& copies) override {
    order.push_back("restore");
    return restore_from_copies(paths, copies, files);
  }
  void publish(const Publication& publication) override {
    published_at_tick.push_back(publication.mesh.tick);
    published_surface.push_back(publication.surface);
  }
  void wait_journal_writer() override { order.push_back("journal-wait"); }
};

// Indexing creates a missing entry, and a new entry is alive. To simulate an exit, set alive to
// false rather than erasing the pid.
inline bool FakeHold::alive() { return platform_.running[pid_].alive; }
inline std::expected<void, std::string> FakeHold::suspend() {
  FakeProgram& p = platform_.running[pid_];
  if (p.suspend_fails || !p.alive) return std::unexpected(std::string("aucun fil n'a pu etre suspendu"));
  p.suspended = true;
  return {};
}
inline void FakeHold::resume() {
  FakeProgram& p = platform_.running[pid_];
  // Tested before the flag is cleared; a resume without an earlier suspension is recorded but does
  // not set ran_after_hold.
  if (p.suspended) p.ran_after_hold = true;
  p.suspended = false;
  platform_.resumed.push_back(pid_);
  platform_.order.push_back("resume");
}
inline std::expected<void, std::string> FakeHold::terminate() {
  FakeProgram& p = platform_.running[pid_];
  // A refusal returns before anything changes, so the program stays alive and order gains no
  // entry.
  if (p.terminate_fails) return std::unexpected(std::string("terminaison refusee : acces refuse"));
  p.terminated = true;
  p.alive = false;
  platform_.order.push_back("terminate");
  return {};
}
inline std::optional<std::string> FakeHold::image_path() { return platform_.running[pid_].image; }

}  // namespace quorv::substrate::testing
