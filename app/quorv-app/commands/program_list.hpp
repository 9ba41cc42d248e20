#pragma once
// The running programs from which the page lets the user pick one to except.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quorv::app {

struct ProgramEntry {
  std::uint32_t pid = 0;
  std::string nom;  // the executable's file name, UTF-8
  friend bool operator==(const ProgramEntry&, const ProgramEntry&) = default;
};

// Drops the idle and system processes (pids below 5), nameless ones and the
// product's own programs (the guard and the console), sorts
// by the lower-cased name then the pid, and keeps one entry per name where
// neighbours differ only in the case of ASCII letters (the lowest pid).
std::vector<ProgramEntry> arrange_programs(std::vector<ProgramEntry> entries);

// [{"pid":…,"nom":…}, …]
nlohmann::ordered_json programs_json(const std::vector<ProgramEntry>& entries);

}  // namespace quorv::app
