#pragma once
// The substrate's own record: the fixed assemblies' node indices, the settings
// vault, what the loop takes from the console for the round, the marker-backed
// start state and the tables the round and the perception pass fill. Owned by
// the substrate thread; nothing here is locked.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "canal/inbox_event.hpp"
#include "canal/shared_state.hpp"
#include "organs/browser/browser_extension.hpp"
#include "organs/device_use.hpp"
#include "organs/firewall_events.hpp"
#include "organs/hidden_interpreters.hpp"
#include "organs/name_resolution.hpp"
#include "organs/process_clues.hpp"
#include "organs/publisher_checks.hpp"
#include "organs/trace_event.hpp"
#include "organs/trace_session.hpp"
#include "organs/traps.hpp"
#include "responses/grant.hpp"
#include "responses/process_hold.hpp"
#include "state/vault.hpp"
#include "substrate/state/doubt.hpp"
#include "substrate/state/file_tables.hpp"
#include "substrate/state/hold_state.hpp"
#include "substrate/state/paced_organ.hpp"
#include "substrate/state/process_census.hpp"
#include "substrate/state/round_record.hpp"
#include "substrate/state/sensor_memory.hpp"
#include "substrate/state/shadow_copies.hpp"
#include "substrate/state/verrou_state.hpp"

namespace quorv::substrate {

using Instant = std::chrono::steady_clock::time_point;

inline constexpr std::size_t kCredentialsSlot = 1;  // "hyp.credentials" in HYPOTHESES

// The network-cut evidence nodes and their gate; present only when all five
// exist.
struct CutAssembly {
  std::uint32_t gate = 0;
  std::uint32_t conclusion = 0;
  std::uint32_t two_organs = 0;
  std::uint32_t resonance = 0;
  std::uint32_t at_keyboard = 0;
};

// The stop request and its gate; both set or neither.
struct CollapseAssembly {
  std::optional<std::uint32_t> gate;
  std::optional<std::uint32_t> request;
};

// A console clipboard report waiting for the perception pass.
struct PendingClip {
  std::vector<std::uint8_t> codes;
  std::optional<std::uint32_t> owner;
  std::uint32_t writes = 0;
  friend bool operator==(const PendingClip &, const PendingClip &) = default;
};

struct PresenceSeen {
  canal::PresenceReport report;
  Instant at;
};

struct WindowsSeen {
  std::set<std::uint32_t> pids;
  Instant at;
};

// Programs the guard holds suspended, mirrored in "gel.marque" so a later run
// can resume them if this one dies.
struct FrozenPrograms {
  std::filesystem::path marker;
  std::map<std::uint32_t, std::string> programs;
  // The same programs, kept open for as long as they are held.
  std::map<std::uint32_t, std::unique_ptr<responses::ProcessHold>> processes;
};

struct RulePair {
  std::string outbound;
  std::string inbound;
  friend bool operator==(const RulePair &, const RulePair &) = default;
};

enum class IsolationStatus : std::uint8_t { Open = 0, Isolated = 1, Failed = 2 };

// The network cut: the rules in force (mirrored in the marker "isolement.marque"
// so a later run can lift them if this one dies), and how long they stay.
struct IsolationState {
  std::filesystem::path marker;  // "isolement.marque"
  std::vector<RulePair> rules;   // rules in force, written to the marker at each change
  IsolationStatus status = IsolationStatus::Open;
  std::string error;                     // what failed, while `Failed`
  std::optional<Instant> deadline;       // the cut lifts when it passes
  std::optional<Instant> machine_limit;  // a machine-wide cut lifts when it passes, whatever the deadline
  // The last change failed because netsh did not run (a hung one is ended
  // after its bound): no new cut is tried before the deadline, so a hung
  // netsh costs one bound per retry, not one per tick.
  bool netsh_stalled = false;
  bool armed = true;
  bool enforce = true;
  bool machine_wide = false;
  bool unacknowledged = false;  // "isolement.generale" exists: a machine-wide cut the user has not seen
  // The guard's own last firewall change: the firewall watcher does not take it for tampering.
  std::optional<Instant> last_rule_change;
  // Every rule name this run added or found in the marker: the firewall
  // watcher knows the guard's own rules by these exact names.
  std::set<std::string> own_rule_names;
};

// Ticks left before each of the network cut's notices may be given again.
struct CutCooldowns {
  std::uint32_t gate_check = 0;
  std::uint32_t withheld = 0;
  std::uint32_t witness = 0;
  std::uint32_t waking = 0;
  std::uint32_t simulation = 0;
  std::uint32_t unseen_alert = 0;
};

struct CutWatch {
  std::map<std::string_view, Instant> capteurs_en_alerte;  // organ word -> its latest suspect event
  CutCooldowns cooldowns;
};

// The extension check's last inventory, in inventory order, and the risk of
// each non-builtin extension by its key; replaced whole at every check.
struct ExtensionMemory {
  std::vector<organs::BrowserExtension> inventory;
  std::map<std::string, organs::RiskLevel> risk_by_key;
  std::set<std::string> refused_files;  // journalled once each
  std::size_t passed_over = 0;          // extensions the last inventory did not keep
  std::vector<organs::Browser> unread;  // browsers whose files the last inventory did not all read
  HourOfFindings journalled;
  ListedShare listed;
};

// File activity of one process in a burst.
enum class FileActivityClass : std::uint8_t { Quiet = 0, Busy = 1, Encrypting = 2 };
std::string_view file_activity_class_name(FileActivityClass activity);

// Tables of the round and the perception pass, sized by the state inventory.
// Their element types are those of the sections that fill them; a table whose
// section has not landed holds only what the inventory counts.
struct ModuleFlags {
  bool drop_zone = false;
  bool disguised = false;
};
// One load of a drop-zone module, kept 1800 ticks.
struct HookLoad {
  std::string program;
  std::uint64_t tick = 0;
  std::uint32_t pid = 0;
  friend bool operator==(const HookLoad &, const HookLoad &) = default;
};
struct HookedModule {
  std::vector<HookLoad> loads;  // in arrival order
};
// A drop-zone load of a module that its latest reading found Microsoft's,
// held until a reading since the load tells whether the file is still that one.
struct HeldModuleLoad {
  std::string path;  // as reported
  std::uint32_t pid = 0;
  std::optional<std::string> program;  // the loader's name at the load
  std::uint64_t tick = 0;              // mesh tick of the load
  std::uint64_t round = 0;             // publisher round of the load
};
// A suspect process that its signature may excuse, waiting for the reading of
// its file made since it was met.
struct WaitingSuspect {
  SuspectProcess suspect;
  std::string exe;
  std::uint64_t met_in = 0;    // publisher round
  bool process_ended = false;  // judged by name, tagged on no process
};
// A firewall change whose author's file is to be read before the change is
// judged: its signer may excuse it.
struct WaitingFirewallChange {
  organs::FirewallEvent record;
  bool away = false;               // the user was away when it was seen
  bool recent_own_change = false;  // the guard had changed its own rules just before
  std::uint64_t seen_in = 0;       // publisher round
};
// The file of a process that a decision waits for, read since the process
// was met.
struct AwaitedFile {
  std::string exe;
  std::uint64_t met_in = 0;  // publisher round
};
// The file of a process that a decision waits for, with what its signer
// would make of it: a Microsoft signer makes a program in the system folders
// a system program.
struct AwaitedSigner {
  AwaitedFile file;
  bool in_system_folder = false;
};
// A connection of a process whose file is to be read before the flow is
// judged: a signed program's flow is not a newcomer's. Whether its network
// was known, and the flow node, were settled when it was seen.
struct WaitingFlow {
  organs::Connection connection;
  std::string name;  // the process's name when the connection was seen
  AwaitedFile file;
  bool known = false;                 // the network was familiar when the connection was seen
  std::optional<std::uint32_t> node;  // the flow node laid then, if any
  bool process_ended = false;         // judged by name, tagged on no process
  bool listed = true;                 // its entry in the recent flows is its own
};

// The recent-flow table's key of a connection: its process and network.
inline std::array<std::uint32_t, 4> flow_key(const organs::Connection &c) {
  return {c.pid, c.network[0], c.network[1], c.network[2]};
}
// A selective decoy access reported when it was seen, whose question waits
// for the signer: a known program is not asked about.
struct WaitingDecoyQuestion {
  Question question;
  AwaitedSigner signer;
  bool process_ended = false;  // asked by name, about no process
  bool listed = true;          // its process's entry in the reported decoy touches is its own
};
// A file sweep judged when it was seen, but for what its signer decides: the
// publisher's tempering, the closing step, the question and the event.
struct WaitingBurst {
  std::uint32_t pid = 0;
  std::string program;
  std::optional<std::string> exe;
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::optional<std::string> consent_label;
  bool habit = false;
  bool strong = false;
  bool user_away = false;         // when it was seen
  bool shows_encryption = false;  // a sign of its own: its nodes are in the strong sweeps' share
  std::uint64_t corroborations = 0;
  std::vector<canal::TraceStep> steps;  // the steps laid when it was seen
  AwaitedSigner signer;
  bool process_ended = false;  // concluded by name, about no process
  bool listed = true;          // its process's entry in the reported sweeps is its own
};

// Trap hits of one process, kept 120 rounds after its last hit.
struct TrapTouch {
  std::vector<std::uint8_t> decoy_kinds;  // credential decoys, each once, in order of first touch
  std::uint32_t keep_alive = 0;
  bool control_touched = false;  // a canary file, the decoys' control
  bool many_files = false;       // went through a tool's number of files while the record lived
  friend bool operator==(const TrapTouch &, const TrapTouch &) = default;
};

// Shadow copies found gone by the shadow-copy census, and when.
struct ShadowCopyLoss {
  std::uint64_t lost = 0;
  std::uint64_t tick = 0;  // mesh tick
};

struct StateTables {
  std::map<std::uint32_t, std::string> processus_sysinfo;
  std::set<std::uint32_t> pids_connus;
  std::map<std::string, std::uint32_t> unites_programmes;
  std::set<std::string> nouveaux_venus;
  std::map<std::uint32_t, ModuleFlags> drapeaux_modules;
  organs::Soupcons soupcons;
  DoubtBook doubts;                          // doutes, doutes_dits, resonances_dites
  std::vector<std::uint32_t> rafales_dites;  // processes whose burst was judged, while it lasts
  std::map<std::uint32_t, TrapTouch> trap_touches;
  std::vector<std::uint32_t> sondes_dites;  // processes reported for selective decoy access
  std::set<std::uint32_t> accords_dits;     // processes whose consent event was given
  std::set<std::pair<std::string, std::string>> accords_programmes;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> hosts_ouvreurs;
  std::size_t tracage_en_attente = 0;  // length of the round's trace list
  organs::Signatures signatures;       // publisher checks: the pending queue and the cache
  std::map<std::array<std::uint32_t, 4>, std::uint64_t> flux_recents;
  FileBurstTable rafales_processus;
  ZoneTable zones;
  std::optional<std::uint64_t> zone_reported;  // mesh tick of the latest zone report
  std::map<std::string, HookedModule> crochets_modules;
  std::set<std::string> crochets_noms;
  std::map<std::string, std::string> modules_depot;        // drop-zone modules: lower-case path -> path as reported
  std::vector<HeldModuleLoad> chargements_retenus;         // in arrival order
  std::vector<WaitingSuspect> soupcons_en_attente;         // in arrival order
  std::vector<WaitingFirewallChange> pare_feu_en_attente;  // in the log's order
  std::vector<WaitingFlow> flux_en_attente;                // in arrival order
  std::vector<WaitingDecoyQuestion> questions_leurre;      // in arrival order
  std::vector<WaitingBurst> rafales_en_attente;            // in arrival order
  std::optional<std::uint32_t> previous_program_node;      // the busiest programs' last node, chained to the next
};

// The clipboard watch's view of a dedicated clipboard guard program; while one
// runs, the console's findings are left to it.
struct ClipboardWatch {
  std::optional<std::string> guard_name;
  bool guard_present = false;
  std::uint64_t findings = 0;  // findings handled, saturating
};

struct SubstrateState {
  // The round's paced organs at their fixed rates: 2, 4 and 2 pulses a second.
  std::array<PacedOrgan, 3> organs{PacedOrgan{.name = "processus", .pulse_hz = 2},
                                   PacedOrgan{.name = "charge", .pulse_hz = 4},
                                   PacedOrgan{.name = "reseau", .pulse_hz = 2}};
  std::array<std::optional<std::uint32_t>, 3> organ_nodes;  // organe.processus, organe.charge, organe.reseau
  HypothesisSlots hypotheses;
  std::optional<CutAssembly> cut;
  CollapseAssembly collapse;

  std::optional<state::Vault> vault;
  std::map<std::string, std::uint32_t> familiarite;  // used only without a vault
  std::map<std::uint32_t, std::string> accords;      // processes the user declared his
  std::uint8_t lsa_protection = 2;                   // 0 off, 1 on, 2 unknown
  canal::DistressCombo distress_combo{7, 0x41};
  bool service_mode = false;
  bool administrator = false;                   // elevated, or high integrity or above
  std::optional<std::string_view> vault_event;  // the start's vault event key, for the snapshot

  // Left by the perception pass, read by the loop's chores.
  std::uint64_t running_processes = 0;
  double own_memory_mb = 0.0;
  ProcessCensus census;
  std::vector<std::string> own_programs;  // file names of the guard and its console
  bool console_presence_mode = false;     // presence comes from the console's reports

  // The kernel trace session; dropping it stops the session.
  std::optional<organs::TraceSession> trace;
  std::optional<std::string> trace_failure;
  std::uint64_t traced_files = 0;    // file events the trace intake took
  std::uint64_t traced_renames = 0;  // of which renames and deletions
  organs::DeviceUseSet devices;      // programs using the camera, microphone or screen capture
  DeviceUseWatch device_watch;
  std::optional<RememberedDevices> peripherals;  // none until the first peripheral check
  PersistenceMemory persistence;
  organs::HiddenInterpreterTracker interpreters;
  ExtensionMemory extensions;

  organs::TrapSet traps;  // the canaries and decoys planted, with the install
                          // key that names them

  // Taken from the console by the loop for the round.
  std::uint64_t distress_presses = 0;
  std::uint64_t distress_reactions = 0;  // presses the cooldown let through
  std::vector<PendingClip> pending_clips;
  std::optional<PresenceSeen> presence;
  std::optional<WindowsSeen> windows;
  ClipboardWatch clipboard;

  std::vector<canal::InboxEvent> round_events;  // filled by the round, journalled by the loop
  RoundRecord round;                            // the round driver's own record
  std::uint32_t settings_save_countdown = 3600;
  std::optional<std::string> settings_unsaved;  // why the last save failed, until one succeeds

  FrozenPrograms frozen;
  HoldState holding;
  std::vector<responses::Grant> grants;  // the consents, in the order given
  VerrouState verrou;
  // Set by the file-burst tracking once files were lost; never cleared.
  bool loss_seen = false;
  std::optional<ShadowCopyLoss> shadow_loss;  // the census's latest
  IsolationState isolation;
  std::optional<std::uint64_t> firewall_last_record;  // the newest firewall change read; none until one is
  ListedShare firewall_nodes;                         // the nodes of the rules' changes
  ActedNodes acted;                                   // the nodes of what programs do at will
  HourOfFindings firewall_accusations;                // serious changes: named, or waiting
  std::optional<organs::Resolution> resolution;       // the name-resolution picture of the previous check
  std::uint32_t hosts_failed_reads = 0;               // checks in a row that could not read the hosts file
  CutWatch cut_watch;
  ShadowCensus shadows;
  std::uint64_t restored_total = 0;  // files restored from shadow copies since start
  StateTables tables;
};

}  // namespace quorv::substrate
