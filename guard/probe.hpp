#pragma once
// The probe (`--sonde`): a hand-run diagnostic that asks the guard over its
// own pipe for its version and state snapshot, prints them with the journal
// files on disk, and checks that the channel refuses its write.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canal/byte_stream.hpp"
#include "canal/channel_error.hpp"

namespace quorv::guard {

// The journal files as the probe reads them.
struct JournalDisk {
  std::function<std::optional<std::filesystem::path>()> folder;
  // The whole file, or the system's error text.
  std::function<std::expected<std::string, std::string>(const std::filesystem::path &)> read;
};

// An open connection to the guard; ending it closes the pipe.
using ProbeConnector = std::function<std::expected<std::unique_ptr<canal::ByteStream>, canal::ChannelError>()>;

struct ProbeResult {
  std::vector<std::string> lines;
  int exit_code = 1;
};

// Waits between the probe's looks at the guard's tick.
using ProbePause = std::function<void(std::chrono::milliseconds)>;

// A snapshot whose tick stands still over the pauses between these looks is
// from a guard whose loop has ended.
inline constexpr int kTickLooks = 7;
inline constexpr std::chrono::milliseconds kTickLookPause{500};

ProbeResult run_probe_with(std::string_view pipe_path, const ProbeConnector &connect, const JournalDisk &disk,
                           const ProbePause &pause);

// The snapshot's sections as text lines.
void print_photographie(std::string_view snapshot, std::vector<std::string> &out);

// The journal folder and each file's size and chain state.
void print_journal_on_disk(const JournalDisk &disk, std::vector<std::string> &out);

// The value at a path of member names: "?" when a step is missing or not an
// object or the value is null, "true"/"false", else compact JSON.
std::string photographie_value_at(const nlohmann::json &root, std::initializer_list<std::string_view> path);

// The probe against the guard's pipe on this machine; the printout goes to
// standard output. Returns the exit code.
int run_probe();

}  // namespace quorv::guard
