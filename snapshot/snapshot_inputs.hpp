#pragma once
// Everything the state snapshot is written from, gathered by the substrate
// loop just before a publication. Plain values and views: the writer reads
// them and keeps nothing.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "canal/substrate_start.hpp"
#include "organs/browser/browser_extension.hpp"
#include "organs/device_use.hpp"
#include "state/baseline.hpp"
#include "substrate/mesh/mesh.hpp"
#include "substrate/state/doubt.hpp"
#include "substrate/state/journal_state.hpp"

namespace quorv::substrate {

using Instant = std::chrono::steady_clock::time_point;

inline constexpr std::size_t kSnapshotNodeLimit = 160;
inline constexpr std::size_t kSnapshotLinkLimit = 320;
inline constexpr std::size_t kSnapshotEventLimit = 40;
inline constexpr std::size_t kTopProcessLimit = 12;
// The extensions shown stop once their section holds this much: the texts of
// a few hundred hostile ones could otherwise fill the channel's frame.
inline constexpr std::size_t kExtensionsSectionBytes = 256 * 1024;
// The same for the devices in use: the consent store names each program it
// keeps a key for, and any program of the user can add keys.
inline constexpr std::size_t kDevicesSectionBytes = 64 * 1024;
inline constexpr std::uint64_t kPresenceIdleMs = 120'000;
inline constexpr std::uint64_t kHoldSeconds = 300;

struct TopProcess {
  std::uint32_t pid = 0;
  std::string name;  // lower case
  float cpu = 0.0f;  // percent of the whole machine
  double memory_mb = 0.0;
  bool is_new = false;
};

// The substrate's load reading; top_processes holds at most 12, busiest first.
struct LoadReading {
  float cpu_percent = 0.0f;
  double memory_used_mb = 0.0;
  double memory_total_mb = 0.0;
  double swap_used_mb = 0.0;
  std::uint64_t process_count = 0;
  std::uint64_t new_processes = 0;
  std::uint64_t ended_processes = 0;
  std::uint64_t net_in_bytes = 0;
  std::uint64_t net_out_bytes = 0;
  std::uint64_t net_window_ms = 0;
  std::uint64_t uptime_seconds = 0;  // the machine's
  std::optional<float> self_cpu_percent;
  double self_memory_mb = 0.0;
  std::optional<float> self_cpu_service;
  std::optional<float> self_cpu_console;
  double self_memory_service_mb = 0.0;
  double self_memory_console_mb = 0.0;
  std::vector<TopProcess> top_processes;
};

// One process of the burst tracker.
struct BurstActivity {
  std::uint32_t pid = 0;
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint32_t opens = 0;
  std::uint32_t renames = 0;
};

using organs::BrowserExtension;

struct PlantedDecoy {
  std::filesystem::path path;
  std::uint8_t kind = 0;  // 0 wallet, 1 password vault, 2 browser logins, 3 private key
};

// One held process the user is asked about.
struct HeldQuestion {
  std::uint32_t pid = 0;
  std::string name;
  std::string reason;  // an "ask." key
  std::string detail;
  Instant held_since;
  bool can_remember = false;  // an identity was recorded for the pid when it was held
};

// One consent, already in the snapshot's words.
struct ConsentItem {
  std::string key;  // identity_key
  std::string label;
  std::string_view kind;  // "signed" or "unsigned"
  std::string detail;     // publisher, or executable path
};

struct VerrouInputs {
  bool protege = false;                          // a lock record is in force
  bool en_cours = false;                         // a lock job in flight or queued
  std::optional<std::uint64_t> refuse_until_ms;  // attempts refused before this time
  std::uint64_t issues = 0;
  std::string_view derniere = "ok";
};

struct DistressInputs {
  std::uint32_t modifiers = 7;
  std::uint32_t vk = 0x41;
  std::optional<std::string> error;  // the last failure to arm the shortcut
  std::uint64_t count = 0;
};

struct RecoveryInputs {
  std::uint64_t points = 0;  // restore copies found by the last census
  std::uint64_t reprises = 0;
};

struct ClipboardInputs {
  bool retrait = false;
  std::string gardien;
  std::uint64_t constats = 0;
};

struct IsolationInputs {
  bool armed = true;
  bool enforce = true;
  std::uint8_t state = 0;  // 0 open, 1 isolated, 2 failed
  std::optional<Instant> deadline;
};

struct GuardInputs {
  canal::HardeningReport hardening;  // `console_mode` is the sixth protection:
                                     // left stoppable by choice
  canal::HeartbeatReading::Kind last_stop = canal::HeartbeatReading::Invalid;
  std::optional<std::uint64_t> last_stop_uptime;
  std::uint64_t console_departs = 0;
  bool unknown_caller = false;
  bool service = false;
  bool journal = false;
  std::uint64_t journal_written = 0;
  std::uint64_t journal_lost = 0;
  std::optional<std::string_view> settings_unsaved;  // why the settings file lacks the settings in memory
};

// The sizes of the substrate's tables that the mesh does not give.
struct TableSizes {
  std::uint64_t rafales_processus = 0;
  std::uint64_t rafales_fichiers = 0;
  std::uint64_t rafales_dossiers = 0;
  std::uint64_t familiarite = 0;
  std::uint64_t unites_programme = 0;
  std::uint64_t drapeaux_modules = 0;
  std::uint64_t pids_connus = 0;
  std::uint64_t suspects = 0;
  std::uint64_t nouveaux_venus = 0;
  std::uint64_t tracage_en_attente = 0;
  std::uint64_t ouvreurs_hosts = 0;
};

struct Tally {
  std::uint64_t user = 0;
  std::uint64_t habitual = 0;
  std::uint64_t unusual = 0;
};

struct OrganPulse {
  std::string_view name;  // "processus", "charge", "reseau"
  std::uint32_t pulse_hz = 0;
  std::uint64_t pulses = 0;
  float metabolism = 1.0f;
};

struct SnapshotInputs {
  const Mesh *mesh = nullptr;                                         // required
  std::vector<std::pair<std::string_view, std::uint64_t>> inventory;  // the 26 rows of state_inventory
  LoadReading reading;
  std::array<OrganPulse, 3> organs{OrganPulse{"processus", 2}, OrganPulse{"charge", 4}, OrganPulse{"reseau", 2}};
  const std::deque<RecentEvent> *recent_events = nullptr;  // oldest first; none is no event
  float measured_hz = 0.0f;
  std::uint64_t skipped_ticks = 0;
  Instant run_start;
  Instant now;                             // the monotonic clock at publication
  std::uint64_t now_ms = 0;                // the system clock at publication, ms since 1970
  const state::Baseline *vault = nullptr;  // none without a vault
  std::uint64_t familiar_in_memory = 0;    // the familiar set used without a vault
  std::optional<std::uint64_t> idle_ms;
  bool elevated = false;
  Tally tally;
  VerrouInputs verrou;
  std::optional<std::string_view> coffre;  // the start's vault alarm key
  bool tracing = false;
  std::optional<std::string> tracing_error;
  std::uint64_t traced_events = 0;
  std::uint64_t traced_dropped = 0;
  std::uint64_t traced_files = 0;
  std::uint64_t traced_renames = 0;
  std::span<const BurstActivity> bursts;
  std::span<const std::filesystem::path> canaries;
  std::span<const PlantedDecoy> decoys;
  // The console user's profile folder, else the guard's own USERPROFILE; trap
  // paths under it are shown short.
  std::optional<std::string> profile_folder;
  bool user_profile_resolved = false;
  IsolationInputs isolation;
  RecoveryInputs recovery;
  std::span<const HeldQuestion> questions;
  std::span<const ConsentItem> consents;
  std::span<const organs::DeviceUseItem> devices;
  std::size_t devices_unread = 0;  // consent-store keys the last reading did not read
  DistressInputs distress;
  ClipboardInputs clipboard;
  std::span<const BrowserExtension> extensions;
  std::span<const organs::Browser> extensions_unread;  // browsers whose files were not all read
  std::span<const FullHypothesisReading> hypotheses;
  TableSizes tables;
  std::optional<bool> lsass_protected;
  GuardInputs guard;
  bool surface = false;
};

}  // namespace quorv::substrate
