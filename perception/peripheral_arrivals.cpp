/*
 * Reports devices that have appeared since the previous run, by comparing the input and USB
 * storage names listed now with the remembered ones. A new name gathers clues and is reported from
 * two clues on, as a node in the mesh and as a round event. The first run has nothing to compare
 * with and only remembers.
 */
#include "perception/peripheral_arrivals.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "organs/device_lists.hpp"
#include "perception/perception_frame.hpp"
#include "perception/watcher_platform.hpp"
#include "perception/wired_clue.hpp"
#include "substrate/state/familiar.hpp"

namespace quorv::substrate {
namespace {

constexpr std::string_view kOrgan = "peripheriques";
constexpr std::size_t kPersistenceSlot = 4;

enum class DeviceClass : std::uint8_t { hid = 0, storage = 1 };
enum class DeviceClue : std::uint8_t { absent = 0, extra_keyboard = 1, unknown_model = 2 };

struct ClueRow {
  std::string_view key;
  float weight;
};
// Indexed by the value of DeviceClue, so rows and enumerators must keep the same order.
constexpr std::array<ClueRow, 3> kClues = {
    {{"clue.device_absent", 0.45f}, {"clue.device_extra_keyboard", 0.45f}, {"clue.device_unknown_model", 0.35f}}};

struct Finding {
  std::string name;
  DeviceClass device_class;
  std::vector<DeviceClue> clues;
};

std::set<std::string> device_set(WatcherPlatform& system, std::string_view path) {
  const std::vector<std::string> names = system.enum_devices(path);
  return {names.begin(), names.end()};
}

void report(SubstrateState& state, Mesh& mesh, const Finding& finding) {
  const bool hid = finding.device_class == DeviceClass::hid;
  // Three clues means all of them, and storage never gets the extra keyboard clue, so only an
  // input device can count as planted.
  const bool planted =
      finding.clues.size() >= 3 && std::ranges::find(finding.clues, DeviceClue::absent) != finding.clues.end();
  float weight = 0.0f;
  for (const DeviceClue clue : finding.clues) weight += kClues[static_cast<std::size_t>(clue)].weight;
  // All three clues add up to 0.45 + 0.45 + 0.35 = 1.25 and are cut to 1; absence with an unknown
  // model gives 0.80.
  weight = std::min(weight, 1.0f);

  const ClueWiring wiring{
      .hypotheses = {{kPersistenceSlot, planted ? 0.7f : 0.35f}, {kCredentialsSlot, hid ? 0.4f : 0.2f}},
      .protect = planted,
      .excitation = weight,
      .organ_link = 0.7f};
  // May be empty when the mesh refuses the node; the steps and the event are made all the same.
  const std::optional<std::uint32_t> node =
      lay_wired_clue(state, mesh, "peripherique " + finding.name, weight, kOrgan, wiring);

  const std::uint64_t tick = mesh.tick;
  std::vector<canal::TraceStep> steps;
  for (const DeviceClue clue : finding.clues)
    steps.push_back(observed_step(finding.name, node, kOrgan, kClues[static_cast<std::size_t>(clue)].key, tick));
  steps.push_back(
      observed_step(finding.name, node, kOrgan, hid ? "device.keyboard_added" : "device.storage_added", tick));
  state.round_events.push_back(round_event(
      std::move(steps), "peripherique apparu (" + std::string(hid ? "T1200" : "T1091") + ") : " + finding.name,
      finding.name, kOrgan, planted ? "event.device_planted" : "event.device_new", tick, weight, planted ? 2 : 1));
}

}  // namespace

void peripheral_arrivals(SubstrateState& state, Mesh& mesh, const organs::PresenceRecord& presence) {
  WatcherPlatform* system = state.round.watchers.get();
  if (system == nullptr) return;
  // Taken out before the lists are read: if a listing throws, nothing is remembered and the next
  // run only sets a new starting point.
  const std::optional<RememberedDevices> remembered = std::exchange(state.peripherals, std::nullopt);
  const bool away = presence.away();
  RememberedDevices current{device_set(*system, organs::kHidDevicesKey), device_set(*system, organs::kUsbStorageKey)};

  std::vector<Finding> findings;
  if (remembered) {
    // With no input device remembered, a new one is a first and not an extra.
    const bool had_keyboards = !remembered->hid.empty();
    const auto judge = [&](const std::set<std::string>& now, const std::set<std::string>& before, DeviceClass cls) {
      for (const std::string& name : now) {
        if (before.contains(name)) continue;
        std::vector<DeviceClue> clues;
        if (away) clues.push_back(DeviceClue::absent);
        if (cls == DeviceClass::hid && had_keyboards) clues.push_back(DeviceClue::extra_keyboard);
        if (!is_familiar_program(state, name)) clues.push_back(DeviceClue::unknown_model);
        // One clue alone is too common: an unknown storage device plugged in while the user is
        // present stays silent, but the same arrival during an absence is reported.
        if (clues.size() >= 2) findings.push_back({name, cls, std::move(clues)});
      }
    };
    judge(current.hid, remembered->hid, DeviceClass::hid);
    judge(current.storage, remembered->storage, DeviceClass::storage);
  }
  // Stored before the reports, so a failure while reporting does not make the same devices look
  // new at the next run.
  state.peripherals = std::move(current);

  for (const Finding& finding : findings) report(state, mesh, finding);
}

}  // namespace quorv::substrate
