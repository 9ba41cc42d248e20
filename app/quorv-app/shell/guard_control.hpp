#pragma once
// The console's side of steering the guard's service: the guard's program
// beside the console, started elevated with one option, and the outcome the
// page reads.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/quorv-app/commands/command_call.hpp"

namespace quorv::app {

enum class ElevatedRunResult : std::uint8_t {
  Succeeded,  // the guard ended with exit code 0
  Failed,     // with any other exit code
  Refused,    // the user declined the elevation prompt
  Error,      // no start, no process handle, or no exit code
  Untrusted,  // a guard signed by another signer than the console: never started, no prompt shown
};

enum class GuardOperation : std::uint8_t { Install, Pause, Resume };

struct CommandOutcome {
  bool ok = false;
  std::string key;
  std::string detail;
};

// "--installe", "--suspend" or "--reprend".
std::string_view guard_option(GuardOperation operation);

// The page's outcome of one operation: none for the run when no guard program
// was found beside the console.
CommandOutcome guard_outcome(GuardOperation operation, std::optional<ElevatedRunResult> run);

// {"ok":…,"key":…,"detail":…}, members in that order.
nlohmann::ordered_json outcome_json(const CommandOutcome& outcome);
void respond_outcome(CommandCall& call, const CommandOutcome& outcome);

// The five XML special characters as entities, each replaced once.
std::string escape_toast_xml(std::string_view text);

// "\"<path>\" --en-icone": how the Run value starts the console hidden.
std::string autostart_command_line(const std::filesystem::path& console);

// Whether the Run value's data (UTF-16 units as stored, any number of NUL
// units at the end) is exactly this console's start command line.
bool autostart_matches(std::u16string_view stored, const std::filesystem::path& console);

#ifdef _WIN32
// "quorv-guard.exe" in the running console's folder, when that file exists.
std::optional<std::filesystem::path> guard_exe_path();
// Starts the guard elevated with one option, hidden, and waits for its end.
// A signed console starts only a guard signed by the same signer (Untrusted
// otherwise, before any prompt); an unsigned development build skips that.
ElevatedRunResult run_guard_elevated(const std::filesystem::path& guard, std::string_view option);
// The guard run as an ordinary child with one option, its standard output
// once it has ended; none when it could not be started or waited for.
std::optional<std::string> run_guard_for_output(const std::filesystem::path& guard, std::string_view option);
// The whole command: find the guard, run it, give the outcome.
CommandOutcome run_guard_operation(GuardOperation operation);
#endif

}  // namespace quorv::app
