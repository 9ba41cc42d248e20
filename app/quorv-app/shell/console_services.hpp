#pragma once
// What the console's own commands need of the system, the window and the
// guard's program; the shell provides it, tests a fake. Called on the event
// loop's thread, except the guard's runs, the journal's readings and the update
// server's two commands, which run off the loop, several at once when the page
// asks for several: those keep no state between calls. The journal's readings
// take turns (journal_readings).
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/quorv-app/commands/program_list.hpp"
#include "app/quorv-app/shell/bounded_runs.hpp"
#include "app/quorv-app/shell/guard_control.hpp"

namespace quorv::app {

// A reading of the whole journal holds its lines in memory while it runs:
// two run at once (the page sends one of each kind at a time), eight more
// wait their turn in order, and one past those is refused at once with this.
inline constexpr std::size_t kJournalReadingsAtOnce = 2;
inline constexpr std::size_t kJournalReadingsWaiting = 8;
inline constexpr std::string_view kJournalReadingsBusy = "trop de lectures du journal en attente";

class ConsoleServices {
 public:
  virtual ~ConsoleServices() = default;

  // The process snapshot as taken, unsorted; empty when it cannot be taken.
  virtual std::vector<ProgramEntry> running_programs() = 0;
  // Ends the application with exit code 0.
  virtual void quit() = 0;
  virtual bool read_autostart() = 0;
  virtual std::expected<void, std::string> write_autostart(bool actif) = 0;
  // The running console program; none when unknown.
  virtual std::optional<std::filesystem::path> program_path() = 0;
  // The guard program's standard output after one ordinary run with `option`;
  // none when there is no guard beside the console or it could not run.
  virtual std::optional<std::string> guard_output(std::string_view option) = 0;
  // The guard run elevated with `option`; none when there is no guard.
  virtual std::optional<ElevatedRunResult> guard_elevated(std::string_view option) = 0;
  // Hides the page's window; the error when it cannot be found.
  virtual std::expected<void, std::string> hide_window() = 0;
  virtual void show_window() = 0;
  // A system notification whose click shows the window; false when none could be shown.
  virtual bool notify(const std::string& title, const std::string& body) = 0;
  virtual void name_tray_items(std::array<std::string, 3> texts) = 0;
  // The document tabs' and the update page's replies; a reading of the
  // journal that fails gives its reason instead.
  virtual nlohmann::ordered_json mitre() = 0;
  virtual std::expected<nlohmann::ordered_json, std::string> evidence() = 0;
  virtual std::expected<nlohmann::ordered_json, std::string> report(std::uint64_t jours) = 0;
  virtual nlohmann::ordered_json update_check() = 0;
  virtual nlohmann::ordered_json install_update() = 0;
  // Runs `work` away from the event loop, so that a wait on a child program
  // (an elevation prompt can stay open), on the disk or on the network holds
  // neither the link nor the page.
  virtual void run_off_loop(std::function<void()> work) = 0;

  // Where the journal's readings take their turns, each off the loop.
  BoundedRuns& journal_readings() { return *journal_readings_; }

 private:
  std::shared_ptr<BoundedRuns> journal_readings_ = BoundedRuns::create(
      [this](BoundedRuns::Job job) { run_off_loop(std::move(job)); }, kJournalReadingsAtOnce, kJournalReadingsWaiting);
};

}  // namespace quorv::app
