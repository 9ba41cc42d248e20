#include "perception/process_watch.hpp"

#include <algorithm>
#include <functional>

#include "organs/process_table.hpp"
#include "perception/former_records.hpp"
#include "perception/perception_platform.hpp"
#include "perception/waiting_decisions.hpp"
#include "substrate/state/familiar.hpp"

namespace quorv::substrate {
namespace {

constexpr double kMiB = 1.0 / (1024.0 * 1024.0);

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_web_view(std::string_view name) {
  constexpr std::string_view kWebView = "msedgewebview2.exe";
  return std::ranges::equal(name, kWebView, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

bool console_profile(const organs::ProcessFactsMemory &memory, std::uint32_t pid) {
  const organs::ProcessFacts *known = organs::facts_of_pid(memory, pid);
  return known != nullptr && known->console_profile;
}

// How many pids two sets share, in one walk over both.
std::size_t shared_pids(const std::set<std::uint32_t> &a, const std::set<std::uint32_t> &b) {
  std::size_t shared = 0;
  auto x = a.begin();
  auto y = b.begin();
  while (x != a.end() && y != b.end()) {
    if (*x < *y) {
      ++x;
    } else if (*y < *x) {
      ++y;
    } else {
      ++shared;
      ++x;
      ++y;
    }
  }
  return shared;
}

// Web view children of the console: a candidate whose parent, or an ancestor
// up to four levels, is one of the product's own programs.
void add_web_view_children(RoundProcessFacts &facts, const std::vector<std::uint32_t> &by_name,
                           const std::vector<std::pair<std::uint32_t, std::uint32_t>> &candidates) {
  for (const auto &[pid, parent] : candidates) {
    std::uint32_t ancestor = parent;
    for (std::uint32_t level = 0; level < kWebViewAncestors; ++level) {
      if (std::ranges::find(by_name, ancestor) != by_name.end()) {
        facts.own.push_back(pid);
        break;
      }
      const auto up = facts.parents.find(ancestor);
      if (up == facts.parents.end() || up->second == ancestor) break;
      ancestor = up->second;
    }
  }
}

struct BrowserProcess {
  std::uint32_t pid = 0;
  std::uint32_t parent = 0;
  bool console_profile = false;
};

// The console's window: Edge processes that descend, through Edge processes
// only and at most four levels, from one of the product's own programs, and
// whose line up to it names the console's own profile folder. The user's
// Edge windows descend from no own program, and an Edge the console opened
// through the system's handler for web addresses has the user's profile.
void add_console_window(RoundProcessFacts &facts, const std::vector<std::uint32_t> &by_name,
                        std::vector<BrowserProcess> browsers) {
  std::ranges::sort(browsers, {}, &BrowserProcess::pid);
  const auto browser_of = [&](std::uint32_t pid) -> const BrowserProcess * {
    const auto found = std::ranges::lower_bound(browsers, pid, {}, &BrowserProcess::pid);
    return found != browsers.end() && found->pid == pid ? &*found : nullptr;
  };
  for (const BrowserProcess &browser : browsers) {
    const BrowserProcess *at = &browser;
    bool console_profile = false;
    for (std::uint32_t level = 0; level < kWebViewAncestors && at != nullptr; ++level) {
      console_profile = console_profile || at->console_profile;
      if (std::ranges::find(by_name, at->parent) != by_name.end()) {
        if (console_profile) facts.own.push_back(browser.pid);
        break;
      }
      at = at->parent == at->pid ? nullptr : browser_of(at->parent);
    }
  }
}

// A process of the table by its processor share; the census names only the
// busiest few.
struct CensusCandidate {
  float cpu = 0.0f;
  std::uint32_t view = 0;  // its place in the table
  bool is_new = false;
};

// The busiest processes, the table's order kept between equal shares.
std::vector<CensusRecord> busiest_processes(const std::vector<organs::ProcessView> &views,
                                            std::vector<CensusCandidate> candidates) {
  const auto busier = [](const CensusCandidate &a, const CensusCandidate &b) {
    return a.cpu > b.cpu || (a.cpu == b.cpu && a.view < b.view);
  };
  const std::size_t kept = std::min(candidates.size(), kBusiestProcesses);
  std::ranges::partial_sort(candidates, candidates.begin() + static_cast<std::ptrdiff_t>(kept), busier);
  std::vector<CensusRecord> census;
  census.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    const organs::ProcessView &view = views[candidates[i].view];
    census.push_back({view.name, static_cast<double>(view.memory) * kMiB, view.pid, view.cpu, candidates[i].is_new});
  }
  return census;
}

// The process last known under `pid` is not the one the table lists, or the
// table lists none there.
bool ended(const RoundProcessFacts &facts, std::uint32_t pid) {
  return !facts.current.contains(pid) || facts.pids_given_again.contains(pid);
}

void carry_consents(SubstrateState &state, const RoundProcessFacts &facts) {
  // A consent is given to a process: it ends with it, also when its pid now
  // names another process.
  std::erase_if(state.accords, [&](const auto &entry) { return ended(facts, entry.first); });
  std::erase_if(state.tables.accords_dits, [&](std::uint32_t pid) { return ended(facts, pid); });
  for (const auto &[pid, label] : state.accords) {
    const auto exe = facts.executables.find(pid);
    if (exe != facts.executables.end())
      state.tables.accords_programmes.emplace(ascii_lower(label), ascii_lower(exe->second));
  }
}

void measure_own_cost(SubstrateState &state, const RoundProcessFacts &facts, PerceptionPlatform &system) {
  OwnCost &own = state.census.own;
  const std::uint32_t guard = system.own_pid();
  std::map<std::uint32_t, std::uint64_t> times;
  std::uint64_t total = 0;
  std::uint64_t guard_memory = 0;
  for (std::uint32_t pid : facts.own) {
    const std::optional<ProcessCost> cost = system.process_cost(pid);
    if (!cost) continue;
    times[pid] = cost->cpu_time;
    total += cost->memory;
    if (pid == guard) guard_memory += cost->memory;
  }
  own.processes = facts.own.size();
  own.memory_mb = static_cast<double>(total) * kMiB;
  own.guard_memory_mb = static_cast<double>(guard_memory) * kMiB;
  own.console_memory_mb = static_cast<double>(total - guard_memory) * kMiB;
  state.own_memory_mb = own.guard_memory_mb;
  measure_own_cpu(own, std::move(times), system.now(), guard, system.processor_count());
}

void forget_processes(SubstrateState &state, const std::function<bool(std::uint32_t)> &forgotten) {
  StateTables &t = state.tables;
  const auto keyed = [&](const auto &entry) { return forgotten(entry.first); };
  std::erase_if(t.soupcons, keyed);
  std::erase_if(t.drapeaux_modules, keyed);
  std::erase_if(t.rafales_processus, keyed);
  std::erase_if(t.rafales_dites, forgotten);
  std::erase_if(t.trap_touches, keyed);
  std::erase_if(t.sondes_dites, forgotten);
  std::erase_if(t.hosts_ouvreurs, keyed);
  std::erase_if(t.flux_recents, [&](const auto &flow) { return forgotten(flow.first[0]); });
  std::erase_if(state.interpreters.sightings, keyed);
  std::erase_if(state.interpreters.reported, keyed);
  // A module load still counts towards a hook by its loader's name; its pid
  // names no process any more, so the hook tags none for it.
  for (auto &[path, module] : t.crochets_modules)
    for (HookLoad &load : module.loads)
      if (load.pid != 0 && forgotten(load.pid)) load.pid = 0;
  for (HeldModuleLoad &load : t.chargements_retenus)
    if (load.pid != 0 && forgotten(load.pid)) load.pid = 0;
}

}  // namespace

void forget_process(SubstrateState &state, std::uint32_t pid) {
  forget_processes(state, [pid](std::uint32_t other) { return other == pid; });
}

void measure_own_cpu(OwnCost &own, std::map<std::uint32_t, std::uint64_t> times, Instant now, std::uint32_t guard_pid,
                     std::uint32_t processors) {
  if (!own.sampled_at) {
    own.sampled_at = now;
    own.cpu_times = std::move(times);
    return;
  }
  const double elapsed = std::chrono::duration<double>(now - *own.sampled_at).count();
  if (elapsed < kOwnCpuWindowSeconds) return;
  std::uint64_t all = 0;
  std::uint64_t guard = 0;
  for (const auto &[pid, time] : times) {
    const auto before = own.cpu_times.find(pid);
    if (before == own.cpu_times.end()) continue;
    const std::uint64_t delta = time > before->second ? time - before->second : 0;
    all += delta;
    if (pid == guard_pid) guard += delta;
  }
  const auto percent = [&](std::uint64_t delta) {
    const double share = static_cast<double>(delta) / 1e7 * 100.0 / elapsed / std::max<std::uint32_t>(processors, 1);
    return static_cast<float>(std::min(100.0, share));
  };
  own.cpu_percent = percent(all);
  own.guard_cpu_percent = percent(guard);
  own.console_cpu_percent = percent(all - guard);
  own.sampled_at = now;
  own.cpu_times = std::move(times);
}

organs::Regime judge_process(SubstrateState &state, PassContext &pass, const std::string &name, std::uint32_t pid,
                             std::optional<std::uint32_t> parent, const organs::CommandLineFlags &flags,
                             bool familiar) {
  RoundProcessFacts &facts = pass.frame.facts;
  organs::ProcessClueInput input;
  if (parent) {
    const auto parent_name = facts.names.find(*parent);
    if (parent_name != facts.names.end()) input.parent_name = parent_name->second;
  }
  input.name = name;
  input.pid = pid;
  PerceptionPlatform *system = state.round.perception_platform.get();
  input.elevation = system ? system->elevation(pid) : 2;
  input.flags = flags;
  input.familiar = familiar;
  if (const auto modules = state.tables.drapeaux_modules.find(pid); modules != state.tables.drapeaux_modules.end()) {
    input.module_drop_zone = modules->second.drop_zone;
    input.disguised_module = modules->second.disguised;
  }
  organs::ProcessClueResult result = organs::process_clues(input, pass.frame.presence);
  std::uint64_t &counter = state.census.judged[static_cast<std::size_t>(result.regime)];
  if (counter != UINT64_MAX) ++counter;
  const organs::Regime regime = result.regime;
  if (regime == organs::Regime::unusual) facts.suspects.push_back({name, pid, std::move(result)});
  return regime;
}

void process_watch(SubstrateState &state, Mesh &, PassContext &pass) {
  // Without the system's process table nothing was read, and the last census
  // stands.
  PerceptionPlatform *system = state.round.perception_platform.get();
  RoundProcessFacts &facts = pass.frame.facts;
  // Without a reading, the last round's formers stand.
  facts.formers = pass.frame.formers;
  if (system == nullptr) return;
  const std::set<std::uint32_t> &known = state.tables.pids_connus;
  if (!facts.table_read) {
    // The processes last seen are taken as still running: none counts as gone
    // and none is new again when the table reads once more.
    facts.current = known;
    return;
  }
  const bool first_round = pass.frame.first_round;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> web_views;
  std::vector<BrowserProcess> browsers;
  std::vector<CensusCandidate> candidates;
  candidates.reserve(facts.views.size());

  // Ascending, this round's pids join the set at its end without a search.
  std::vector<std::uint32_t> pids;
  pids.reserve(facts.views.size());
  for (const organs::ProcessView &view : facts.views) pids.push_back(view.pid);
  std::ranges::sort(pids);
  facts.current.insert(pids.begin(), pids.end());
  // The trace's records taken later in this pass are of processes that ran
  // before this reading: those of a pid whose process ended, or that names
  // another process since, may be the ended one's.
  ReadingFormers reading = formers_of_reading(facts.formers, known, state.tables.processus_sysinfo, facts);
  facts.formers = std::move(reading.formers);
  // What was found of a process ends with it: once the table no longer lists
  // it, or lists another process under its pid, as the trace may not say that
  // a process started; a former's records go with the former.
  forget_processes(state, [&](std::uint32_t key) {
    return is_former_key(key) ? reading.gone.contains(pid_of_key(key)) : ended(facts, pid_of_key(key));
  });

  std::set<std::uint32_t> still_unnamed;
  for (const organs::ProcessView &view : facts.views) {
    const bool is_new = !first_round && (!known.contains(view.pid) || facts.pids_given_again.contains(view.pid));
    // A process listed without its name is still starting: judged by an empty
    // name it would pass for a stranger, whatever it is, and never be judged
    // again. It is met when its name is listed.
    const bool first_sight = first_round || is_new || pass.frame.unnamed_new.contains(view.pid);
    const bool unnamed = view.name.empty();
    if (first_sight && unnamed && !first_round) still_unnamed.insert(view.pid);
    const bool met_now = first_sight && !unnamed;
    const bool judged_now = met_now && !first_round;
    // The pseudonym behind the familiar test is a hash: only a process met for
    // the first time needs it.
    const bool familiar = met_now && is_familiar_program(state, view.name);
    if (met_now) {
      if (!familiar) state.tables.nouveaux_venus.insert(view.name);
      remember_program(state, view.name);
    }
    if (judged_now) {
      const auto parent = view.has_parent ? std::optional<std::uint32_t>(view.parent) : std::nullopt;
      const organs::Regime regime = judge_process(state, pass, view.name, view.pid, parent, view.flags, familiar);
      if (regime != organs::Regime::unusual && !familiar) facts.first_seen.push_back({view.name, view.pid});
    }
    if (organs::is_own_program(state.own_programs, view.name))
      facts.own.push_back(view.pid);
    else if (is_web_view(view.name) && view.has_parent)
      web_views.emplace_back(view.pid, view.parent);
    else if (organs::is_console_browser(view.name) && view.has_parent)
      browsers.push_back({view.pid, view.parent, console_profile(pass.frame.process_memory, view.pid)});
    candidates.push_back({view.cpu, static_cast<std::uint32_t>(candidates.size()), is_new});
  }

  pass.frame.unnamed_new = std::move(still_unnamed);

  // A pid given again is one process gone and another come.
  const std::size_t given_again = static_cast<std::size_t>(
      std::ranges::count_if(facts.pids_given_again, [&](std::uint32_t pid) { return known.contains(pid); }));
  const std::size_t still_running = shared_pids(known, facts.current) - given_again;
  facts.disappearances = static_cast<std::uint64_t>(known.size() - still_running);
  facts.appearances = first_round ? 0 : static_cast<std::uint64_t>(facts.current.size() - still_running);

  ProcessCensus &record = state.census;
  record.process_count = facts.current.size();
  record.appearances = facts.appearances;
  record.disappearances = facts.disappearances;
  record.busiest = busiest_processes(facts.views, std::move(candidates));
  state.running_processes = record.process_count;

  state.tables.processus_sysinfo = facts.names;  // what the distress reaction names the foreground program by
  const std::vector<std::uint32_t> by_name = facts.own;
  add_web_view_children(facts, by_name, web_views);
  add_console_window(facts, by_name, std::move(browsers));
  carry_consents(state, facts);
  end_waiting_decisions(state, facts);
  measure_own_cost(state, facts, *system);
}

}  // namespace quorv::substrate
