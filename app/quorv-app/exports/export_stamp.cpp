/*
 * Keeps the first 14 digits of the time text: 2026-03-04T05:06:07.089Z gives 20260304050607,
 * without separators or milliseconds.
 */
#include "app/quorv-app/exports/export_stamp.hpp"

#include "journal/timestamp.hpp"

namespace quorv::exports {

std::string export_stamp(std::uint64_t ms) {
  std::string stamp;
  for (const char c : journal::at_text(ms)) {
    if (c >= '0' && c <= '9') stamp += c;
    if (stamp.size() == 14) break;
  }
  return stamp;
}

}  // namespace quorv::exports
