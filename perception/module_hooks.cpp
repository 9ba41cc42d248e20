#include "perception/module_hooks.hpp"

#include <algorithm>
#include <optional>

#include "organs/process_clues.hpp"
#include "perception/former_records.hpp"
#include "perception/listed_nodes.hpp"
#include "perception/process_setup.hpp"
#include "sys/unicode_lower.hpp"

namespace quorv::substrate {
namespace {

constexpr std::size_t kExfiltrationSlot = 0;

void record_drop_zone_load(SubstrateState &state, const std::string &path, std::uint32_t pid,
                           const std::optional<std::string> &program, std::uint64_t tick) {
  StateTables &t = state.tables;
  std::string lower = sys::unicode_lower(path);
  if (t.modules_depot.size() >= kDropZoneModulesLimit) t.modules_depot.clear();
  t.modules_depot.insert_or_assign(lower, path);
  if (pid != 0) t.drapeaux_modules[pid].drop_zone = true;
  if (!program || t.crochets_noms.contains(lower)) return;
  t.crochets_modules[std::move(lower)].loads.push_back({*program, tick, pid});
}

// A held load goes once a reading since it is in: a module still Microsoft's
// excuses it; any other finding counts it as the drop-zone load it was. One
// left without a reading for the hook window counts too.
void release_held_loads(SubstrateState &state, std::uint64_t now) {
  std::vector<HeldModuleLoad> &held = state.tables.chargements_retenus;
  std::vector<HeldModuleLoad> released;
  std::erase_if(held, [&](HeldModuleLoad &load) {
    const organs::CheckedSigner *read = organs::read_since(state.tables.signatures, load.path, load.round);
    if (read == nullptr && (load.tick >= now ? 0 : now - load.tick) < kHookWindowTicks) return false;
    if (read == nullptr || !organs::found_microsoft(*read)) released.push_back(std::move(load));
    return true;
  });
  for (const HeldModuleLoad &load : released)
    record_drop_zone_load(state, load.path, load.pid, load.program, load.tick);
}

// The loader's name: a load that may be the process's before under its pid
// is that process's, and its pid names no process to tag (0).
struct Loader {
  std::uint32_t pid = 0;
  std::optional<std::string> program;
};

Loader loader_of(const RoundProcessFacts &facts, std::uint32_t pid) {
  if (const FormerProcess *former = former_of(facts, pid))
    return {0, former->name.empty() ? std::nullopt : std::optional(former->name)};
  const auto name = facts.names.find(pid);
  return {pid, name == facts.names.end() ? std::nullopt : std::optional(name->second)};
}

HookCandidate candidate_of(const std::string &path, const std::vector<HookLoad> &loads) {
  const HookLoad &first = *std::ranges::min_element(loads, {}, &HookLoad::tick);
  std::set<std::string_view> names;
  for (const HookLoad &load : loads) names.insert(load.program);
  return {path, first.program, first.pid, names.size()};
}

// The module's latest reading: the loads counted were made while no reading
// excused them, so a later reading that finds Microsoft's signer does.
bool proven_microsoft(const SubstrateState &state, const std::string &path) {
  const auto stored = state.tables.modules_depot.find(path);
  if (stored == state.tables.modules_depot.end()) return false;
  const auto cached = state.tables.signatures.cache.find(stored->second);
  return cached != state.tables.signatures.cache.end() && organs::found_microsoft(cached->second);
}

// A module never read yet is not judged before its first reading comes, and
// asks for it again each round: a full room may have refused it, and no module
// is taken as unsigned for want of a reading.
bool awaiting_first_reading(SubstrateState &state, const std::string &path) {
  const auto stored = state.tables.modules_depot.find(path);
  if (stored == state.tables.modules_depot.end() || state.tables.signatures.cache.contains(stored->second))
    return false;
  queue_publisher_check(state.tables.signatures, stored->second);
  return true;
}

void link_if(Mesh &mesh, std::uint32_t from, const std::optional<std::uint32_t> &to, LinkKind kind, float weight) {
  if (to) link_nodes(mesh, from, *to, kind, weight);
}

void report_hook(SubstrateState &state, Mesh &mesh, const HookCandidate &hook) {
  // A first loader that has ended is named, and no process is tagged for it.
  if (hook.first_pid != 0)
    organs::tag_process_organe(state.tables.soupcons, hook.first_pid, hook.first_loader, "crochet");
  // Any program can drop modules and load them: the hooks' nodes keep to
  // their share of the mesh, the newest in place of the oldest.
  const std::optional<std::uint32_t> node =
      lay_listed(mesh, state.acted.hooks, true, [&]() -> std::optional<std::uint32_t> {
        const NodeCreation created =
            create_node_from_text(mesh, NodeClass::observation, "crochet " + hook.path, 1.0f, "crochet");
        if (!created.created) return std::nullopt;
        return created.index;
      });
  if (node) {
    link_if(mesh, *node, state.hypotheses[kCredentialsSlot], LinkKind::corroboration, 0.8f);
    link_if(mesh, *node, state.hypotheses[kExfiltrationSlot], LinkKind::corroboration, 0.6f);
    mesh.nodes[*node].flags |= kFlagPerceived | kFlagProtected;
    excite_node(mesh, *node, 0.9f);
    if (const auto organ = state.organ_nodes[0]) link_nodes(mesh, *organ, *node, LinkKind::causality, 0.8f);
    const auto unit = state.tables.unites_programmes.find(hook.first_loader);
    if (unit != state.tables.unites_programmes.end()) link_nodes(mesh, *node, unit->second, LinkKind::causality, 0.6f);
  }
  const std::uint64_t tick = mesh.tick;
  const std::string loaders = std::to_string(hook.loaders);
  std::vector<canal::TraceStep> steps{
      observed_step(hook.path, node, "crochet", "trace.hook_dropzone", tick),
      observed_step(loaders, node, "crochet", "trace.hook_spread", tick),
      inferred_step(
          hook.first_pid == 0 ? hook.first_loader : hook.first_loader + " (PID " + std::to_string(hook.first_pid) + ")",
          node, "substrat", "trace.hook_conclusion", tick, LinkKind::causality)};
  state.round_events.push_back(round_event(std::move(steps),
                                           hook.path + " chargee dans " + loaders + " programmes distincts", hook.path,
                                           "crochet", "event.hook_injection", tick, 0.9f, canal::kSuspect));
}

}  // namespace

void feed_module_load(SubstrateState &state, const RoundProcessFacts &facts, const organs::ModuleLoad &load,
                      std::uint64_t now) {
  organs::Signatures &signatures = state.tables.signatures;
  const Loader loader = loader_of(facts, load.pid);
  bool drop_zone = false;
  if (load.zone == "depot") {
    const organs::CheckedSigner *read = organs::read_since(signatures, load.path, signatures.round);
    if (read == nullptr) queue_publisher_check(signatures, load.path);
    const auto cached = signatures.cache.find(load.path);
    std::vector<HeldModuleLoad> &held = state.tables.chargements_retenus;
    if (read != nullptr) {
      drop_zone = !organs::found_microsoft(*read);
    } else if (cached != signatures.cache.end() && organs::found_microsoft(cached->second) &&
               held.size() < kHeldModuleLoadsLimit) {
      held.push_back({load.path, loader.pid, loader.program, now, signatures.round});
    } else {
      drop_zone = true;
    }
  }
  if (drop_zone)
    record_drop_zone_load(state, load.path, loader.pid, loader.program, now);
  else if (loader.pid != 0)
    state.tables.drapeaux_modules.try_emplace(loader.pid);
  if (load.disguised && loader.pid != 0) state.tables.drapeaux_modules[loader.pid].disguised = true;
}

void age_module_loads(std::map<std::string, HookedModule> &hooks, std::uint64_t now) {
  for (auto entry = hooks.begin(); entry != hooks.end();) {
    std::erase_if(entry->second.loads,
                  [&](const HookLoad &load) { return (load.tick >= now ? 0 : now - load.tick) >= kHookWindowTicks; });
    entry = entry->second.loads.empty() ? hooks.erase(entry) : std::next(entry);
  }
}

void take_module_loads(SubstrateState &state, const RoundProcessFacts &facts,
                       const std::vector<organs::ModuleLoad> &loads, std::uint64_t now) {
  release_held_loads(state, now);
  for (const organs::ModuleLoad &load : loads) feed_module_load(state, facts, load, now);
  age_module_loads(state.tables.crochets_modules, now);
}

std::vector<HookCandidate> hook_candidates(std::map<std::string, HookedModule> &hooks, std::set<std::string> &reported,
                                           const std::function<bool(const std::string &)> &awaiting) {
  // The table keeps its paths in ascending byte order, the candidates' order.
  std::vector<HookCandidate> candidates;
  for (const auto &[path, module] : hooks) {
    if (module.loads.empty() || (awaiting && awaiting(path))) continue;
    HookCandidate candidate = candidate_of(path, module.loads);
    if (candidate.loaders >= kHookLoaders) candidates.push_back(std::move(candidate));
  }
  for (const HookCandidate &candidate : candidates) {
    hooks.erase(candidate.path);
    reported.insert(candidate.path);
  }
  return candidates;
}

void module_hooks(SubstrateState &state, Mesh &mesh) {
  const auto awaiting = [&](const std::string &path) { return awaiting_first_reading(state, path); };
  start_listed_check(state.acted.hooks);
  for (const HookCandidate &hook : hook_candidates(state.tables.crochets_modules, state.tables.crochets_noms, awaiting))
    if (!proven_microsoft(state, hook.path)) report_hook(state, mesh, hook);
}

}  // namespace quorv::substrate
