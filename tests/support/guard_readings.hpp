#pragma once
// What end-to-end tests read of a running guard while they load it: its
// journal's files, and its probe asked every quarter second.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "journal/entree_reader.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/probe_ticks.hpp"
#include "tests/support/wait.hpp"

namespace quorv::testing {

// An entry of the journal file with that key whose value ends with `value_end`.
inline bool journal_holds(const std::filesystem::path& journal_file, std::string_view key, std::string_view value_end) {
  std::ifstream in(journal_file, std::ios::binary);
  for (std::string line; std::getline(in, line);)
    if (auto entry = journal::deserialize_entree(line); entry && entry->key == key && entry->value.ends_with(value_end))
      return true;
  return false;
}

// Entries in every file of the journal folder.
inline std::size_t journal_entries(const std::filesystem::path& folder) {
  std::size_t count = 0;
  std::error_code ec;
  for (const auto& file : std::filesystem::directory_iterator(folder, ec)) {
    std::ifstream in(file.path(), std::ios::binary);
    for (std::string line; std::getline(in, line);) count += !line.empty();
  }
  return count;
}

// Probes the guard every quarter second until `done`: the fewest ticks between
// two probes five seconds or more apart, the probes that read no snapshot, and
// the last output that did.
struct ProbeRun {
  long long fewest_in_window = -1;
  int probes = 0;
  int without_snapshot = 0;
  std::string last_reading;
};
template <class Done>
ProbeRun probe_until(const std::string& guard_exe, Done&& done) {
  ProbeRun run;
  TickWindows windows;
  wait_until(
      "the probes' span",
      [&] {
        std::string out = run_program(guard_exe, {"--sonde"}, {{"QUORV_WINE_GUARD_ANY_ACCOUNT", "1"}}).out;
        ++run.probes;
        if (const auto ticks = probe_heartbeats(out)) {
          windows.add(TickWindows::Clock::now(), *ticks);
          run.last_reading = std::move(out);
        } else {
          ++run.without_snapshot;
        }
        return done();
      },
      std::chrono::milliseconds(250));
  run.fewest_in_window = windows.fewest();
  return run;
}

}  // namespace quorv::testing
