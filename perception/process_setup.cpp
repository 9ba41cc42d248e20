#include "perception/process_setup.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "perception/perception_platform.hpp"

namespace quorv::substrate {

std::vector<std::uint32_t> places_by_pid(const std::vector<organs::ProcessView> &views) {
  std::vector<std::uint32_t> places(views.size());
  for (std::size_t i = 0; i < places.size(); ++i) places[i] = static_cast<std::uint32_t>(i);
  std::ranges::stable_sort(places, {}, [&](std::uint32_t place) { return views[place].pid; });
  return places;
}

void queue_publisher_check(organs::Signatures &signatures, const std::string &path, organs::Asker asker) {
  organs::ask_for_reading(signatures, path, asker, kPublisherQueueLimit);
}

namespace {

// The process takes its file's signer once a reading made since it was met
// holds one; the cache's entry alone may be older than the file's content.
bool take_checked_signer(organs::ProcessSigner &publisher, const organs::Signatures &signatures,
                         const std::string &exe) {
  if (publisher.checked) return true;
  const organs::CheckedSigner *read = organs::read_since(signatures, exe, publisher.met_in);
  if (read == nullptr) return false;
  publisher.checked = true;
  publisher.signer = read->signer;
  return true;
}

// The files whose findings a running process or a waiting decision may still
// take from the cache.
std::vector<std::string_view> paths_in_use(const SubstrateState &state, const RoundProcessFacts &facts) {
  std::vector<std::string_view> paths;
  for (const auto &[pid, exe] : facts.executables) paths.push_back(exe);
  for (const auto &[lower, path] : state.tables.modules_depot) paths.push_back(path);
  for (const HeldModuleLoad &held : state.tables.chargements_retenus) paths.push_back(held.path);
  for (const WaitingSuspect &waiting : state.tables.soupcons_en_attente) paths.push_back(waiting.exe);
  return paths;
}

}  // namespace

namespace {

// Each lane with the number of files a batch of it reads.
constexpr std::array<std::pair<organs::ReadingLane, std::size_t>, 2> kReadingLanes{
    {{organs::ReadingLane::ordinary, kPublisherChecksPerRound}, {organs::ReadingLane::large, 1}}};

}  // namespace

void take_finished_readings(organs::Signatures &signatures, PerceptionPlatform &system) {
  for (const auto &[lane, count] : kReadingLanes) {
    const std::vector<organs::QueuedPath> &reading =
        lane == organs::ReadingLane::large ? signatures.large_reading : signatures.reading;
    if (reading.empty()) continue;
    organs::store_publisher_results(signatures, system.finished_publisher_reading(lane), lane, kLargeQueueLimit);
  }
}

void start_next_readings(organs::Signatures &signatures, PerceptionPlatform &system) {
  std::exception_ptr failure;
  for (const auto &[lane, count] : kReadingLanes) {
    std::vector<organs::PublisherRequest> batch = organs::start_publisher_batch(signatures, count, lane);
    if (batch.empty()) continue;
    bool started = false;
    try {
      started = system.start_publisher_reading(lane, std::move(batch));
    } catch (...) {
      // No thread could be started: the batch waits in the queue for a later
      // round, and the other lane still starts its own.
      if (!failure) failure = std::current_exception();
    }
    if (!started) organs::put_batch_back(signatures, lane);
  }
  if (failure) std::rethrow_exception(failure);
}

void process_setup(SubstrateState &state, Mesh &, PassContext &pass) {
  PerceptionPlatform *system = state.round.perception_platform.get();
  if (system == nullptr) return;
  RoundProcessFacts &facts = pass.frame.facts;
  const std::uint32_t processors = std::max<std::uint32_t>(system->processor_count(), 1);
  const std::string root = system->system_root();
  organs::ProcessFactsMemory &memory = pass.frame.process_memory;
  organs::Signatures &signatures = state.tables.signatures;
  ++signatures.round;
  organs::start_table_reading(memory, root);
  facts.views.reserve(state.tables.pids_connus.size());
  // The remembered facts of each row, by its place; none for a row that does
  // not say which process it lists, which takes no signer.
  std::vector<organs::ProcessFacts *> known_at;
  known_at.reserve(state.tables.pids_connus.size());
  if (const auto table = system->process_table())
    while (auto entry = table->next()) {
      if (organs::pid_given_again(memory, *entry)) {
        facts.pids_given_again.insert(entry->pid);
        facts.given_again_names.insert_or_assign(entry->pid, organs::identified_name(memory, entry->pid));
      }
      organs::ProcessFacts &known = organs::remembered_facts(memory, *entry);
      if (known.publisher.met_in == 0) known.publisher.met_in = signatures.round;
      known_at.push_back(organs::names_its_process(*entry) ? &known : nullptr);
      facts.views.push_back(organs::process_view(std::move(*entry), processors, known.flags));
    }
  // The system's table always lists its own processes: no row at all is a
  // failed read, not every process ending.
  facts.table_read = !facts.views.empty();
  organs::end_table_reading(memory, facts.table_read);
  // Read after the table, so that every process it listed was made before.
  if (const auto &trace = state.round.trace_channel)
    if (const auto anchor = trace->clock_anchor()) {
      const organs::SystemClocks now = system->system_clocks();
      facts.clocks = ClockSample{organs::trace_time_at(*anchor, now.counter), now.system};
    }

  // The pid-keyed facts grow at their end, in ascending pid order, instead of
  // searching their whole tree for each process. Equal pids keep the table's
  // order, so the last row of a pid wins as it would row by row. Beside the
  // executables, in the same order: the place of the row each one came from.
  std::vector<std::uint32_t> executable_places;
  executable_places.reserve(facts.views.size());
  for (const std::uint32_t place : places_by_pid(facts.views)) {
    const organs::ProcessView &view = facts.views[place];
    facts.names.insert_or_assign(facts.names.end(), view.pid, view.name);
    if (known_at[place] != nullptr)
      facts.system_created.insert_or_assign(facts.system_created.end(), view.pid, view.created);
    if (view.has_parent) facts.parents.insert_or_assign(facts.parents.end(), view.pid, view.parent);
    if (!view.exe) continue;
    const bool pid_seen = !facts.executables.empty() && facts.executables.rbegin()->first == view.pid;
    facts.executables.insert_or_assign(facts.executables.end(), view.pid, *view.exe);
    if (pid_seen)
      executable_places.back() = place;
    else
      executable_places.push_back(place);
  }

  organs::bound_cache(signatures, paths_in_use(state, facts), kSignerCacheLimit);
  // A process still without its signer asks for a reading of its file, those
  // met first before the others: a flood of newer programs cannot keep one
  // out of the queue.
  take_finished_readings(signatures, *system);
  std::vector<std::uint32_t> unread;
  for (std::uint32_t place = 0; place < facts.views.size(); ++place) {
    const organs::ProcessView &view = facts.views[place];
    organs::ProcessFacts *known = known_at[place];
    if (view.exe && known != nullptr && !take_checked_signer(known->publisher, signatures, *view.exe))
      unread.push_back(place);
  }
  std::ranges::stable_sort(unread, {}, [&](std::uint32_t place) { return known_at[place]->publisher.met_in; });
  for (const std::uint32_t place : unread)
    organs::ask_for_reading(signatures, *facts.views[place].exe, organs::Asker::running_process, kPublisherQueueLimit);
  // A reading that cannot start fails the set-up once the round's signed and
  // system programs are built: what was read before still holds.
  std::exception_ptr start_failure;
  try {
    start_next_readings(signatures, *system);
  } catch (...) {
    start_failure = std::current_exception();
  }

  std::size_t next = 0;
  for (const auto &[pid, exe] : facts.executables) {
    organs::ProcessFacts *known = known_at[executable_places[next]];
    ++next;
    if (known == nullptr || !take_checked_signer(known->publisher, signatures, exe) || !known->publisher.signer)
      continue;
    facts.signed_processes.insert(facts.signed_processes.end(), pid);
    if (organs::is_system_program(known->in_system_folder, known->publisher.signer))
      facts.system_programs.insert(facts.system_programs.end(), pid);
  }
  if (start_failure) std::rethrow_exception(start_failure);
}

SignerWait signer_wait(const SubstrateState &state, const RoundProcessFacts &facts, std::uint32_t pid,
                       std::uint64_t bound) {
  const organs::ProcessFacts *known = organs::facts_of_pid(state.round.perception.process_memory, pid);
  if (known == nullptr || known->publisher.checked || !facts.executables.contains(pid)) return SignerWait::settled;
  const std::uint64_t waited = state.tables.signatures.round - known->publisher.met_in;
  return waited < bound ? SignerWait::awaited : SignerWait::unread;
}

std::optional<AwaitedFile> awaited_file(const SubstrateState &state, const RoundProcessFacts &facts, std::uint32_t pid,
                                        std::uint64_t bound) {
  if (signer_wait(state, facts, pid, bound) != SignerWait::awaited) return std::nullopt;
  return AwaitedFile{facts.executables.at(pid),
                     organs::facts_of_pid(state.round.perception.process_memory, pid)->publisher.met_in};
}

std::optional<const organs::CheckedSigner *> settle_awaited(organs::Signatures &signatures, const AwaitedFile &file,
                                                            std::uint64_t bound, organs::Asker asker) {
  const organs::CheckedSigner *read = organs::read_since(signatures, file.exe, file.met_in);
  if (read != nullptr || signatures.round - file.met_in >= bound) return read;
  queue_publisher_check(signatures, file.exe, asker);
  return std::nullopt;
}

std::optional<std::string> checked_publisher(const SubstrateState &state, const RoundProcessFacts &facts,
                                             std::uint32_t pid) {
  if (!facts.signed_processes.contains(pid)) return std::nullopt;
  const organs::ProcessFacts *known = organs::facts_of_pid(state.round.perception.process_memory, pid);
  return known != nullptr ? known->publisher.signer : std::nullopt;
}

}  // namespace quorv::substrate
