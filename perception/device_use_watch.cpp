#include "perception/device_use_watch.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "organs/device_lists.hpp"
#include "perception/listed_nodes.hpp"
#include "perception/told_findings.hpp"
#include "perception/watcher_platform.hpp"
#include "perception/wired_clue.hpp"

namespace quorv::substrate {
namespace {

constexpr std::string_view kOrgan = "appareil";
constexpr std::size_t kExfiltrationSlot = 0;
constexpr std::uint64_t kReportEveryTicks = 216000;  // an hour
// Applications and devices whose node and last report are remembered; past
// them the oldest report is forgotten, and with it its node.
constexpr std::size_t kMostRememberedUses = 1024;

constexpr MoreFindings kMoreUses{"autres mises en marche de camera, de micro ou de capture d'ecran", kOrgan,
                                 "event.devices_more"};

// By kind: webcam, microphone, screen; away, then background.
constexpr std::array<std::array<std::string_view, 2>, 3> kEventKeys = {{
    {"event.webcam_absent", "event.webcam_background"},
    {"event.mic_absent", "event.mic_background"},
    {"event.screen_absent", "event.screen_background"},
}};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<std::string> foreground_program(const PerceptionFrame& frame) {
  if (!frame.presence.foreground_pid) return std::nullopt;
  const auto name = frame.facts.names.find(*frame.presence.foreground_pid);
  if (name == frame.facts.names.end()) return std::nullopt;
  return name->second;
}

bool recently_reported(const DeviceUseWatch& watch, const DeviceUseWatch::Key& key, std::uint64_t tick) {
  const auto last = watch.reports.find(key);
  if (last == watch.reports.end() || last->second.epoch != watch.presence_epoch) return false;
  const std::uint64_t age = tick >= last->second.tick ? tick - last->second.tick : 0;
  return age < kReportEveryTicks;
}

// The application's node: the one it had while it still carries its label,
// else a new one when the consent store's share of nodes has room. A use of
// a running program accuses it.
std::optional<std::uint32_t> device_node(SubstrateState& state, Mesh& mesh, const DeviceUseWatch::Key& key,
                                         const std::string& label, float weight, bool running) {
  DeviceUseWatch& watch = state.device_watch;
  if (const auto known = watch.nodes.find(key); known != watch.nodes.end() && known->second < mesh.nodes.size()) {
    MeshNode& node = mesh.nodes[known->second];
    if (mesh.state[known->second] != NodeState::empty && node.label == label) {
      node.weight = std::max(node.weight, weight);
      return known->second;
    }
  }
  const std::optional<std::uint32_t> laid =
      lay_listed(mesh, watch.listed, running, [&]() -> std::optional<std::uint32_t> {
        const NodeCreation created = create_node_from_text(mesh, NodeClass::observation, label, weight, kOrgan);
        if (!created.created) return std::nullopt;
        return created.index;
      });
  if (!laid) return std::nullopt;
  // The slot may have been another key's, whose node the share gave up.
  std::erase_if(watch.nodes, [&](const auto& entry) { return entry.second == *laid; });
  watch.nodes.emplace(key, *laid);
  return laid;
}

// The round's processes by lower-cased name: a check may bring a thousand new
// uses to match against them.
using ProcessesByName = std::multimap<std::string, std::pair<std::uint32_t, std::string_view>>;

ProcessesByName processes_by_name(const PerceptionFrame& frame) {
  ProcessesByName processes;
  for (const auto& [pid, name] : frame.facts.names)
    processes.emplace(ascii_lower(name), std::pair<std::uint32_t, std::string_view>(pid, name));
  return processes;
}

// A use judged whose report limit let an entry through. A use that marks
// running processes accuses them: it is told whatever the journal's bound.
// Keys naming one application give it one entry for each device and presence
// an hour (the report limit), so only as many programs as run can accuse.
struct UseToTell {
  canal::InboxEvent event;
  std::optional<std::string> accused;  // the application, device and presence, when it runs
  bool packaged = false;
};

// Tags the application's processes, lays or raises its node and applies the
// report limit: every new use is judged, whether its entry is told or counted.
std::optional<UseToTell> judge_use(SubstrateState& state, Mesh& mesh, const ProcessesByName& processes,
                                   const organs::DeviceUse& use, bool away) {
  const std::string lower = ascii_lower(use.program);
  const auto [first, end] = processes.equal_range(lower);
  for (auto process = first; process != end; ++process)
    organs::tag_process_organe(state.tables.soupcons, process->second.first, process->second.second, kOrgan);
  const bool running = first != end;

  const DeviceUseWatch::Key key{lower, use.kind};
  const std::optional<std::uint32_t> node =
      device_node(state, mesh, key, "appareil " + use.program, away ? 1.0f : 0.5f, running);
  if (node)
    wire_clue(state, mesh, *node,
              {.hypotheses = {{kExfiltrationSlot, away ? 0.7f : 0.4f}},
               .protect = away,
               .excitation = away ? 0.9f : 0.35f,
               .organ_link = 0.8f});

  const std::uint64_t tick = mesh.tick;
  DeviceUseWatch& watch = state.device_watch;
  if (recently_reported(watch, key, tick)) return std::nullopt;
  watch.reports.insert_or_assign(key, DeviceUseWatch::Report{watch.presence_epoch, tick});

  std::vector<canal::TraceStep> steps{observed_step(use.program, node, kOrgan, organs::device_use_key(use.kind), tick)};
  if (away) {
    steps.push_back(observed_step("", node, kOrgan, "trace.no_user_at_keyboard", tick));
    steps.push_back(inferred_step(use.program, node, "substrat", "trace.device_conclusion", tick, LinkKind::causality));
  }
  const std::string_view event_key = kEventKeys[static_cast<std::size_t>(use.kind)][away ? 0 : 1];
  std::optional<std::string> accused;
  if (running)
    accused = std::to_string(watch.presence_epoch) + " " + std::string(organs::device_use_key(use.kind)) + " " + lower;
  return UseToTell{round_event(std::move(steps), use.program, use.program, kOrgan, event_key, tick,
                               away ? 0.85f : 0.35f, away ? 2 : 1),
                   std::move(accused), use.packaged};
}

// A forgotten report takes its node with it, protected or not: a name
// written for nothing that runs holds no node past its record.
// The oldest go first, and of one tick the first in the table's order: the
// excess is found in one walk of the table, however many go.
void forget_oldest_reports(DeviceUseWatch& watch, Mesh& mesh) {
  if (watch.reports.size() <= kMostRememberedUses) return;
  using Place = decltype(watch.reports)::iterator;
  struct Aged {
    std::uint64_t tick;
    std::size_t order;
    Place place;
  };
  std::vector<Aged> by_age;
  by_age.reserve(watch.reports.size());
  for (Place report = watch.reports.begin(); report != watch.reports.end(); ++report)
    by_age.push_back({report->second.tick, by_age.size(), report});
  const std::size_t excess = watch.reports.size() - kMostRememberedUses;
  const auto older = [](const Aged& a, const Aged& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; };
  std::ranges::partial_sort(by_age, by_age.begin() + static_cast<std::ptrdiff_t>(excess), older);
  for (std::size_t i = 0; i < excess; ++i) {
    const Place oldest = by_age[i].place;
    if (const auto node = watch.nodes.find(oldest->first); node != watch.nodes.end()) {
      forget_listed(mesh, watch.listed, node->second);
      watch.nodes.erase(node);
    }
    watch.reports.erase(oldest);
  }
}

}  // namespace

bool is_foreground_use(const organs::DeviceUse& use, std::string_view foreground) {
  if (use.program.empty() || foreground.empty()) return false;
  const std::string application = ascii_lower(use.program);
  const std::string program = ascii_lower(foreground);
  if (!use.packaged) return application == program;
  return application.find(program) != std::string::npos || program.find(application) != std::string::npos;
}

void devices_in_use_section(SubstrateState& state, Mesh& mesh, const PerceptionFrame& frame, bool reading_due) {
  WatcherPlatform* system = state.round.watchers.get();
  if (system == nullptr) return;
  if (reading_due) system->start_device_reading();
  const std::optional<organs::ConsentReading> reading = system->finished_device_reading();
  if (!reading) return;
  DeviceUseWatch& watch = state.device_watch;
  start_listed_check(watch.listed);
  const std::optional<std::string> foreground = foreground_program(frame);
  const bool away = frame.presence.away();
  if (away != watch.remembered_away) {
    watch.remembered_away = away;
    ++watch.presence_epoch;
  }

  organs::DeviceUseSet current(reading->uses.begin(), reading->uses.end());
  std::vector<organs::DeviceUse> new_uses;
  if (watch.first_check) {
    watch.first_check = false;
  } else {
    organs::NewEntryWalk walk(current, state.devices);
    while (auto use = next_new_entry(walk)) {
      if (frame.presence.present() && foreground && is_foreground_use(*use, *foreground)) continue;
      new_uses.push_back(std::move(*use));
    }
  }
  state.devices = std::move(current);
  watch.unread_keys = reading->unread;

  // The uses of running programs are judged first: they take the share's
  // nodes before the names written for nothing that runs.
  const ProcessesByName processes = processes_by_name(frame);
  std::ranges::stable_partition(
      new_uses, [&](const organs::DeviceUse& use) { return processes.contains(ascii_lower(use.program)); });
  std::vector<UseToTell> entries;
  for (const organs::DeviceUse& use : new_uses)
    if (std::optional<UseToTell> entry = judge_use(state, mesh, processes, use, away))
      entries.push_back(std::move(*entry));
  // The uses of one check share their verdict: a program running now, and one
  // named by its file rather than by a package, come before names a program
  // wrote for nothing that runs.
  std::ranges::stable_sort(entries, std::greater{},
                           [](const UseToTell& e) { return std::pair(e.accused.has_value(), !e.packaged); });
  const auto level = [](const UseToTell& e) { return FindingLevel{e.event.weight, e.event.verdict}; };
  order_gravest_first(entries, level);
  tell_within_hour(
      state.round_events, watch.journalled, std::span<const UseToTell>(entries),
      [](const UseToTell& e) { return e.event; }, level, [](const UseToTell& e) { return e.accused; }, kMoreUses,
      mesh.tick);
  forget_oldest_reports(watch, mesh);
}

}  // namespace quorv::substrate
