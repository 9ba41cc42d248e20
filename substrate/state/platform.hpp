#pragma once
// What the substrate needs of the system, behind one interface so the loop's
// order of work, its countdowns and its start checks run in tests on a fake
// clock and fake processes.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "organs/traps.hpp"
#include "responses/identity.hpp"
#include "responses/netsh_runner.hpp"
#include "responses/process_hold.hpp"
#include "state/vault.hpp"
#include "substrate/state/shadow_copies.hpp"
#include "substrate/state/substrate_state.hpp"

namespace quorv::substrate {

struct Publication;

class SubstratePlatform {
 public:
  virtual ~SubstratePlatform() = default;

  // The monotonic clock.
  virtual Instant now() = 0;
  // The system clock in whole seconds since 1970; 0 before 1970.
  virtual std::uint64_t unix_seconds() = 0;
  // Returns after at least `duration`.
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
  // The machine-wide stop event, tested without waiting; false when it could not be created.
  virtual bool stop_event_signalled() = 0;

  // Writes the settings vault to disk; the error says why it was not.
  virtual std::expected<void, std::string> save_vault(state::Vault& vault) = 0;
  // Adds and deletes the firewall rules of a network cut.
  virtual responses::NetshRunner& netsh() = 0;
  // The executable name of a running process; none when it is gone or cannot be read.
  virtual std::optional<std::string> process_image_name(std::uint32_t pid) = 0;
  // Resumes every thread of the process; for programs an earlier run held.
  virtual void resume_process(std::uint32_t pid) = 0;
  // Opens a running program to hold it; none when it is gone, or when
  // `created` (0: not known) is not its creation time.
  virtual std::unique_ptr<responses::ProcessHold> open_process(std::uint32_t pid, std::uint64_t created) = 0;
  // The program's identity: its signer, else its path and the digest of its file.
  virtual responses::Identity program_identity(const std::string& path, const std::string& name) = 0;
  // The system clock in milliseconds since 1970; 0 before 1970.
  virtual std::uint64_t unix_ms() = 0;
  // Plants or removes the canaries and decoys in the console user's folders
  // and records the choice in the settings record when there is one.
  virtual void set_pieges_actifs(organs::TrapSet& traps, state::Baseline* settings, bool on) = 0;

  // For one census: whether shadow copy n can be read.
  virtual std::function<bool(std::uint32_t)> shadow_copy_probe() = 0;
  // Restores the paths from the shadow copies numbered `copies`, with the
  // console user's rights where a token exists.
  virtual RestoreTally restore_files(const std::vector<std::string>& paths,
                                     const std::vector<std::uint32_t>& copies) = 0;

  // The state snapshot handed to the channel.
  virtual void publish(const Publication& publication) = 0;
  // Called once the journal queue is closed: returns when the writer has
  // written what was queued, or after a bounded wait.
  virtual void wait_journal_writer() = 0;
};

}  // namespace quorv::substrate
