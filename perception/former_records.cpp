#include "perception/former_records.hpp"

namespace quorv::substrate {

std::map<std::uint32_t, FormerProcess> formers_of_reading(const std::map<std::uint32_t, FormerProcess> &last_round,
                                                          const std::set<std::uint32_t> &last_listed,
                                                          const std::map<std::uint32_t, std::string> &last_names,
                                                          const RoundProcessFacts &facts) {
  std::map<std::uint32_t, FormerProcess> formers;
  for (const auto &[pid, former] : last_round) {
    if (last_listed.contains(pid)) continue;  // the process listed then is the pid's own since
    if (facts.current.contains(pid))
      formers.emplace(pid, former);
    else if (former.unlisted_readings + 1 < kFormerUnlistedReadings)
      formers.emplace(pid, FormerProcess{former.name, former.unlisted_readings + 1});
  }
  // Both sets ascending: one walk finds the pids this reading no longer lists.
  auto now = facts.current.begin();
  for (const std::uint32_t pid : last_listed) {
    while (now != facts.current.end() && *now < pid) ++now;
    const bool listed = now != facts.current.end() && *now == pid;
    if (listed && !facts.pids_given_again.contains(pid)) continue;
    const auto name = last_names.find(pid);
    formers.insert_or_assign(pid, FormerProcess{name == last_names.end() ? std::string() : name->second, 0});
  }
  return formers;
}

const FormerProcess *former_of(const RoundProcessFacts &facts, std::uint32_t pid) {
  return facts.formers_started.contains(pid) ? nullptr : former_at_reading(facts, pid);
}

const FormerProcess *former_at_reading(const RoundProcessFacts &facts, std::uint32_t pid) {
  const auto found = facts.formers.find(pid);
  return found == facts.formers.end() ? nullptr : &found->second;
}

std::map<std::uint32_t, FormerProcess> formers_left(RoundProcessFacts &facts) {
  std::map<std::uint32_t, FormerProcess> left = std::move(facts.formers);
  std::erase_if(left, [&](const auto &entry) { return facts.formers_started.contains(entry.first); });
  return left;
}

}  // namespace quorv::substrate
