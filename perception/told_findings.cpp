/*
 * Builds the single event that stands for findings counted but not told one by one; the count is
 * written out once and serves as both the message's start and the detail.
 */
#include "perception/told_findings.hpp"

#include <string>

#include "perception/perception_frame.hpp"

namespace quorv::substrate {

canal::InboxEvent more_findings_event(std::size_t count, FindingLevel highest, const MoreFindings& more,
                                      std::uint64_t tick) {
  const std::string number = std::to_string(count);
  return round_event({}, number + " " + std::string(more.message), number, more.owner, more.key, tick, highest.weight,
                     highest.verdict);
}

}  // namespace quorv::substrate
