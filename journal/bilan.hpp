#pragma once
// The guard's journal summary (`--bilan`): what the journal on disk holds, for
// the people who judge the protection's findings.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace quorv::journal {

// One distinct (organ, verdict, key, value) among the window's notice and
// suspect entries; its texts are held by the summary that lists it.
struct BilanFinding {
  std::string_view verdict;
  std::string_view organ;
  std::string_view key;
  std::string_view value;
  std::uint64_t count = 0;
  float magnitude = 0.0f;  // the largest among them
};

// Suspect findings first, then the larger count, then organ, key and value byte-wise.
bool bilan_row_order(const BilanFinding& a, const BilanFinding& b);

// Prints the summary of the journal in `folder` (none: no journal folder) over
// the last `minutes` before `now_ms`, or over the whole journal. True when the
// report, or the line saying the window is empty, was printed; false when
// there is no folder or no readable entry.
bool print_bilan(const std::optional<std::filesystem::path>& folder, std::optional<std::uint64_t> minutes,
                 std::uint64_t now_ms, std::ostream& out);

// `--bilan [minutes]` on the guard's journal folder and the system clock;
// gives the exit code, 0 when print_bilan succeeds, else 1.
int run_bilan_tool(std::optional<std::uint64_t> minutes, std::ostream& out);

}  // namespace quorv::journal
