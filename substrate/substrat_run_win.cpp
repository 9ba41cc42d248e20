/*
 * Hosts the substrate's loop on Windows: it gathers what the sensors and the system report into
 * the substrate's state and a set of setup facts, prepares the substrate with them, then runs the
 * loop on the calling thread until it ends. The loop reaches the system through one platform
 * object, which forwards to the response, reaction and vault helpers and owns the handles that the
 * end of the run depends on. Order matters: the sensors fill the state before it is prepared, and
 * the stop event is handed over before the loop starts to poll it.
 */
#include <windows.h>

#include <chrono>
#include <string>

#include "canal/inbox_event.hpp"
#include "canal/run_flags.hpp"
#include "canal/stop_event.hpp"
#include "journal/journal_folder.hpp"
#include "journal/timestamp.hpp"
#include "journal/writer_start.hpp"
#include "organs/console_user_rights.hpp"
#include "organs/folder_watch.hpp"
#include "organs/own_facts.hpp"
#include "organs/sensors.hpp"
#include "organs/startup_diagnostic.hpp"
#include "organs/system_figures.hpp"
#include "perception/perception_platform.hpp"
#include "perception/watcher_platform.hpp"
#include "reactions/process_control.hpp"
#include "reactions/restore_files.hpp"
#include "responses/netsh_runner.hpp"
#include "responses/process_hold.hpp"
#include "responses/volumes.hpp"
#include "state/vault.hpp"
#include "substrate/setup.hpp"
#include "substrate/substrat_run.hpp"
#include "substrate/substrate_loop.hpp"
#include "substrate/tick_timer.hpp"
#include "sys/data_dir.hpp"
#include "sys/own_program.hpp"
#include "sys/utf.hpp"

namespace quorv::substrate {
namespace {

// The writer gets this long to write out its queue at a stop; the service
// manager is told the guard stops within 2 s.
constexpr DWORD kJournalDrainWaitMs = 1500;

class WindowsPlatform : public SubstratePlatform {
 public:
  explicit WindowsPlatform(Publisher publish) : publish_(std::move(publish)), netsh_(responses::system_netsh()) {}

  // The handle moves into the member first because the timer gets only its raw value: the member
  // keeps the event open while the loop sleeps on it or polls it.
  void keep_stop_event(sys::Handle event) {
    stop_event_ = std::move(event);
    timer_.watch_stop(stop_event_.get());
  }
  void keep_journal_thread(sys::Handle thread) { journal_thread_ = std::move(thread); }

  // Monotonic, so tick lengths and stalls do not change when the wall clock is set; the Unix times
  // come from the system clock and can jump.
  Instant now() override { return std::chrono::steady_clock::now(); }
  std::uint64_t unix_seconds() override {
    const auto s =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A clock set before 1970 gives a negative count, which the cast alone would turn into a huge
    // one: -5 would become 2^64 - 5. Such a time is reported as 0.
    return s > 0 ? static_cast<std::uint64_t>(s) : 0;
  }
  void sleep_for(std::chrono::nanoseconds duration) override { timer_.sleep_for(duration); }
  bool stop_event_signalled() override { return timer_.stop_signalled(); }
  std::expected<void, std::string> save_vault(state::Vault& vault) override { return state::save_baseline(vault); }
  responses::NetshRunner& netsh() override { return *netsh_; }
  std::optional<std::string> process_image_name(std::uint32_t pid) override { return running_image_name(pid); }
  void resume_process(std::uint32_t pid) override { responses::resume_process(pid); }
  std::unique_ptr<responses::ProcessHold> open_process(std::uint32_t pid, std::uint64_t created) override {
    return responses::open_process_hold(pid, created);
  }
  responses::Identity program_identity(const std::string& path, const std::string& name) override {
    return responses::program_identity(path, name);
  }
  void set_pieges_actifs(organs::TrapSet& traps, state::Baseline* settings, bool on) override {
    organs::set_pieges_actifs(traps, settings, on);
  }
  std::uint64_t unix_ms() override {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
  }
  std::function<bool(std::uint32_t)> shadow_copy_probe() override {
    // Opening a copy that is not there costs as much as one that is: only the
    // numbers the system lists are opened, each number when it lists nothing.
    return [listed = responses::listed_shadow_copies()](std::uint32_t n) {
      // With copies 3 and 7 listed, 4 is refused without being opened, while 3 must still prove
      // present. The list is read once, when the probe is made, so a copy created later needs a
      // new probe.
      return (!listed || listed->contains(n)) && responses::shadow_copy_present(n);
    };
  }
  RestoreTally restore_files(const std::vector<std::string>& paths, const std::vector<std::uint32_t>& copies) override {
    // The drive map is the service's own, read before taking the user's view.
    (void)responses::dos_device_map();
    // A named local, so the user's view lasts until restore_from_copies has returned its tally and
    // ends with this scope.
    const organs::ConsoleUserRights user_rights;
    return restore_from_copies(paths, copies, *system_restore_files());
  }
  void publish(const Publication& publication) override {
    // An empty std::function throws when called, and that exception would end the loop.
    if (publish_) publish_(publication);
  }
  void wait_journal_writer() override {
    // The handle is empty when no writer was started. The result is ignored: after the time limit
    // the stop goes on even if the writer is still busy.
    if (journal_thread_) WaitForSingleObject(journal_thread_.get(), kJournalDrainWaitMs);
  }

 private:
  Publisher publish_;
  std::unique_ptr<responses::NetshRunner> netsh_;
  TickTimer timer_;
  sys::Handle stop_event_;
  sys::Handle journal_thread_;
};

// The sensors' start-up: vault, traps, sweeps, start-up diagnostic file,
// distress shortcut and LSA protection; the substrate keeps what it reads.
void start_sensors(SubstrateState& state, const std::optional<std::filesystem::path>& journal_folder) {
  // The larger parts are moved out of this local result, so the state owns them afterwards and
  // they must not be read from here again.
  organs::Organes organes = organs::demarrer_organes(journal_folder);
  state.vault = std::move(organes.vault);
  state.traps = {organes.install_key,
                 {std::move(organes.canaries), {}},
                 std::move(organes.decoys),
                 std::move(organes.linked_trap_names)};
  state.distress_combo = {organes.distress.modifiers, organes.distress.vk};
  state.lsa_protection = static_cast<std::uint8_t>(organes.lsa);
  state.trace_failure = std::move(organes.trace_failure);
  if (organes.trace) {
    // The receiver is read before the next line moves the trace away; in the other order this
    // would go through a moved-from object.
    state.round.trace_channel = organes.trace->receiver;
    state.trace = std::move(organes.trace);
  }
  state.round.own_pid = GetCurrentProcessId();
  if (auto folder = sys::data_dir()) state.round.report_folder = std::move(*folder);
}

std::string system_folder(UINT(WINAPI* query)(LPWSTR, UINT)) {
  wchar_t folder[MAX_PATH];
  const UINT length = query(folder, MAX_PATH);
  // On success the length leaves out the terminating null; a buffer that is too small gives the
  // size needed instead, so a value of MAX_PATH or more means the buffer holds no usable path.
  // Both failures give an empty string.
  if (length == 0 || length >= MAX_PATH) return {};
  return sys::narrow(std::wstring_view(folder, length));
}

}  // namespace

void substrat_run(std::shared_ptr<canal::SharedState> shared, canal::SubstrateStart start, Publisher publish) {
  auto substrate = std::make_unique<Substrate>();
  start_sensors(substrate->state, journal::journal_dir());
  substrate->state.round.figures = organs::system_figures();
  substrate->state.round.perception_platform = system_perception_platform();
  substrate->state.round.watchers = system_watcher_platform();
  substrate->state.round.canary_folders = organs::system_folder_watch();

  WindowsPlatform platform(std::move(publish));
  SetupFacts facts;
  // When the program's own path cannot be read, its program list and its own protected folder stay
  // at their defaults and the start goes on.
  if (const auto exe = sys::own_program_path()) {
    facts.own_programs = organs::own_program_paths(*exe);
    facts.protected_folders.own = sys::narrow(exe->parent_path().wstring());
  }
  facts.protected_folders.system = system_folder(GetSystemDirectoryW);
  facts.protected_folders.windows = system_folder(GetWindowsDirectoryW);
  if (auto folder = sys::marker_dir()) facts.marker_folder = std::move(*folder);
  facts.administrator =
      organs::has_administrator_rights(organs::token_elevation(GetCurrentProcess()), organs::integrity_level());
  facts.session = std::to_string(journal::now_ms());
  // Without a folder or a writer, the sender and counters keep their defaults, no thread is kept,
  // and the substrate still runs.
  if (const auto folder = journal::journal_dir()) {
    if (auto writer = journal::start_journal_writer(*folder)) {
      facts.journal_sender = std::move(writer->sender);
      facts.journal_counters = std::move(writer->counters);
      platform.keep_journal_thread(std::move(writer->thread));
    }
  }
  // The facts are moved in here, so anything added to them must be set above this call.
  prepare_substrate(*substrate, std::move(facts), start, platform);
  canal::OpenedControlObject stop = canal::create_stop_event();
  // Refused, the guard stops only through the service manager (or its console's stop).
  if (stop.outcome == canal::ControlObjectOutcome::Refused)
    shared->post_event(canal::refused_control_object_event(stop.refused));
  platform.keep_stop_event(std::move(stop.handle));

  // run_loop takes the channel by reference, so a start without one gets a private status that
  // lives until this function returns.
  std::shared_ptr<canal::ChannelStatus> channel =
      start.channel ? start.channel : std::make_shared<canal::ChannelStatus>();
  run_loop(*substrate, *shared, *channel, canal::run_flags(), platform);
}

}  // namespace quorv::substrate
