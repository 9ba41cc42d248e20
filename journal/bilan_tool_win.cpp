/*
 * Takes the folder and a single clock reading, so one instant bounds the whole report.
 */
#include "journal/bilan.hpp"
#include "journal/journal_folder.hpp"
#include "journal/timestamp.hpp"

namespace quorv::journal {

int run_bilan_tool(std::optional<std::uint64_t> minutes, std::ostream& out) {
  return print_bilan(journal_dir(), minutes, now_ms(), out) ? 0 : 1;
}

}  // namespace quorv::journal
