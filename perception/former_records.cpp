/*
 * Works out which process a record belongs to when its pid may have passed from one process to
 * another. Each reading, formers_of_reading carries over or replaces the processes that lost their
 * pid; the key functions then weigh a record's time against creation times, noted starts and those
 * formers. The answer is a key: the plain pid for the listed process, a marked one for another.
 * note_start changes the facts the keys rest on, so a record keyed before it can get another key
 * than one keyed after.
 */
#include "perception/former_records.hpp"

namespace quorv::substrate {
namespace {

// A record without a time is the former's while the pid names no process, or
// names its first process since, for ten readings.
bool takes_untimed(const FormerProcess &former) {
  return former.readings < kFormerUntimedReadings && !former.newcomer_listed;
}

const FormerProcess *find_former(const RoundProcessFacts &facts, std::uint32_t pid) {
  const auto found = facts.formers.find(pid);
  return found == facts.formers.end() ? nullptr : &found->second;
}

}  // namespace

ReadingFormers formers_of_reading(const std::map<std::uint32_t, FormerProcess> &last_round,
                                  const std::set<std::uint32_t> &last_listed,
                                  const std::map<std::uint32_t, std::string> &last_names,
                                  const RoundProcessFacts &facts) {
  ReadingFormers reading;
  for (const auto &[pid, former] : last_round) {
    // A former that comes in with 19 readings is kept with 20; at the next reading it is let go
    // and its pid goes to gone.
    if (former.readings >= kFormerReadings) {
      reading.gone.insert(pid);
      continue;
    }
    FormerProcess kept = former;
    ++kept.readings;
    // Looks at the last reading's list, not this one's, so in the reading that first lists a
    // newcomer untimed records can still be the former's.
    kept.newcomer_listed = kept.newcomer_listed || last_listed.contains(pid);
    reading.formers.emplace(pid, std::move(kept));
  }
  // Both sets ascending: one walk finds the pids this reading no longer lists.
  auto now = facts.current.begin();
  for (const std::uint32_t pid : last_listed) {
    while (now != facts.current.end() && *now < pid) ++now;
    const bool listed = now != facts.current.end() && *now == pid;
    // Still listed and not given again means the same process, which makes no former.
    if (listed && !facts.pids_given_again.contains(pid)) continue;
    // The process the pid named before is the one the table's memory knew by
    // its creation time; a row of a starting process may have named it since.
    const auto known = facts.given_again_names.find(pid);
    const auto last = last_names.find(pid);
    std::string name = known != facts.given_again_names.end() ? known->second
                       : last != last_names.end()             ? last->second
                                                              : std::string();
    // Asked before the replacement below, which would hide that an older former was there. If A is
    // pid 40's former and B, listed there since, ends too, 40 goes to gone so that A's records are
    // not taken for B's.
    if (reading.formers.contains(pid)) reading.gone.insert(pid);
    reading.formers.insert_or_assign(pid, FormerProcess{std::move(name)});
  }
  return reading;
}

bool time_decides(const RoundProcessFacts &facts, std::uint32_t pid, std::uint64_t time) {
  return time != 0 && facts.created.contains(pid);
}

std::uint32_t start_key(const RoundProcessFacts &facts, std::uint32_t pid, std::uint64_t time) {
  const auto created = facts.created.find(pid);
  // With a creation time of 500, a start at 500 or later is the listed process's and one at 450 an
  // older process's. Without a time or a creation time the pid itself is the answer.
  if (time == 0 || created == facts.created.end() || created->second <= time) return pid;
  return facts.formers.contains(pid) ? former_key(pid) : unknown_key(pid);
}

std::uint32_t record_key(const RoundProcessFacts &facts, std::uint32_t pid, std::uint64_t time) {
  const FormerProcess *former = find_former(facts, pid);
  const std::uint32_t before = former != nullptr ? former_key(pid) : unknown_key(pid);
  // The evidence is tried from strongest to weakest: the creation time, then a noted start, then
  // whether the pid is listed. With no creation time and a start at 300, a record at 300 goes to
  // the pid and one at 299 to the process before. A listed pid with neither falls through to the
  // untimed rule.
  if (time != 0) {
    if (const auto created = facts.created.find(pid); created != facts.created.end())
      return created->second <= time ? pid : before;
    if (const auto started = facts.started_at.find(pid); started != facts.started_at.end())
      return started->second <= time ? pid : before;
    if (!facts.current.contains(pid)) return former != nullptr ? former_key(pid) : pid;
  }
  return former != nullptr && takes_untimed(*former) && !former->started ? former_key(pid) : pid;
}

// A timed start leaves the former's flag alone, so untimed records are judged as before. An
// untimed start of a pid without a former changes nothing.
void note_start(RoundProcessFacts &facts, std::uint32_t pid, std::uint64_t time) {
  if (time != 0) {
    facts.started_at.insert_or_assign(pid, time);
  } else if (const auto former = facts.formers.find(pid); former != facts.formers.end()) {
    former->second.started = true;
  }
}

const FormerProcess *former_of(const RoundProcessFacts &facts, std::uint32_t key) {
  // Static, so the returned pointer outlives the call. It also stands in for a former no longer
  // kept, because null is reserved for a pid's own key.
  static const FormerProcess kNeverKnown;
  if (is_former_key(key)) {
    const FormerProcess *former = find_former(facts, pid_of_key(key));
    return former != nullptr ? former : &kNeverKnown;
  }
  return is_unknown_key(key) ? &kNeverKnown : nullptr;
}

const FormerProcess *former_at_reading(const RoundProcessFacts &facts, std::uint32_t pid) {
  const FormerProcess *former = find_former(facts, pid);
  // Unlike record_key, this does not look at the started flag.
  return former != nullptr && takes_untimed(*former) ? former : nullptr;
}

}  // namespace quorv::substrate
