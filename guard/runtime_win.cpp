/*
 * Claims the guard's place on the machine, prepares what its threads share, then starts them. The
 * mutex comes first, because finding a running guard must end the start before the marker or any
 * state is touched. Events found during preparation wait in the SharedState, which both threads
 * then hold. The ChannelStatus goes to the channel thread directly and to the substrate thread
 * inside its SubstrateStart.
 */
#include "guard/runtime.hpp"

#include <windows.h>

#include <chrono>

#include "canal/inbox_event.hpp"
#include "canal/object_security_win.hpp"
#include "canal/pipe.hpp"
#include "canal/pipe_name.hpp"
#include "guard/hardening.hpp"
#include "guard/heartbeat.hpp"
#include "guard/output.hpp"
#include "guard/threads.hpp"
#include "sys/data_dir.hpp"
#include "sys/error_text.hpp"
#include "sys/thread.hpp"

namespace quorv::guard {
namespace {

constexpr std::size_t kThreadStack = 2 * 1024 * 1024;
// The Global prefix makes the name common to all sessions, so a guard run as a service and one in
// a user's console meet on the same object.
constexpr std::string_view kSingleInstanceName = "Global\\Quorvane.Substrat.Unique";

// A clock set before 1970 gives a negative count; it becomes 0 instead of wrapping to a huge
// unsigned number.
std::uint64_t unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// ExitProcess ends every thread, so a channel thread already running does not stay behind when the
// substrate thread fails to start.
[[noreturn]] void thread_failed(const char* what, std::uint32_t error) {
  print_err(std::string(what) + " : " + sys::system_message(error));
  ExitProcess(1);
}

}  // namespace

PreparedRuntime prepare_runtime(bool service_mode) {
  PreparedRuntime prepared;
  canal::OpenedControlObject single =
      canal::create_control_object(canal::ControlObjectKind::SingleInstanceMutex, kSingleInstanceName);
  switch (single.outcome) {
    case canal::ControlObjectOutcome::Created: prepared.single_instance = std::move(single.handle); break;
    case canal::ControlObjectOutcome::Existing:
      print_out("Quorvane : un substrat veille deja sur ce poste.");
      print_out("Pour l'arreter : le bouton de la console, ou `quorv-guard --arrete`.");
      prepared.result.outcome = RuntimeStart::Outcome::AlreadyRunning;
      // Here shared, status and marker_path are still null, so a caller must look at the outcome
      // before using them.
      return prepared;
    case canal::ControlObjectOutcome::Refused:
      // Whoever made it would otherwise keep every guard from starting.
      print_out("Quorvane : l'objet d'instance unique a ete cree par un autre programme ; il est ignore.");
      break;
    case canal::ControlObjectOutcome::Failed:
      print_out("Quorvane : place non verifiee (l'objet global n'a pas pu etre cree).");
      break;
  }

  canal::SubstrateStart& start = prepared.start;
  start.service_mode = service_mode;
  start.hardening = harden_process(service_mode);

  const auto folder = sys::marker_dir();
  // Without a folder the pointer is still set but the path is empty.
  auto marker = std::make_shared<const std::filesystem::path>(folder ? *folder / std::string(kHeartbeatFileName)
                                                                     : std::filesystem::path());
  start.heartbeat = check_heartbeat_in(folder ? std::optional(*folder) : std::nullopt, unix_seconds_now());
  start.marker_path = marker;

  prepared.shared = std::make_shared<canal::SharedState>();
  // Posted here and not in the switch because the shared state did not exist yet.
  if (single.outcome == canal::ControlObjectOutcome::Refused)
    prepared.shared->post_event(canal::refused_control_object_event(single.refused));
  prepared.status = std::make_shared<canal::ChannelStatus>();
  start.channel = prepared.status;

  // Our own server does not exist yet: whoever answers on our pipe name is a squatter.
  if (auto squatter = canal::connect_pipe_client(canal::pipe_name())) {
    // Only a connection that opened counts. A missing or busy pipe gives an error and no event.
    canal::close_pipe(std::move(*squatter));
    prepared.shared->post_event(canal::unknown_caller_event());
  }
  prepared.result = {RuntimeStart::Outcome::Started, marker};
  return prepared;
}

RuntimeStart start_runtime(bool service_mode) {
  PreparedRuntime prepared = prepare_runtime(service_mode);
  if (prepared.result.outcome == RuntimeStart::Outcome::AlreadyRunning) return prepared.result;
  // Kept open for the life of the process: its existence is the guarantee.
  (void)prepared.single_instance.release();

  auto shared = prepared.shared;
  auto status = prepared.status;
  // The lambda holds its own shared_ptr copies, so the objects outlive this function.
  auto canal_thread = sys::start_named_thread("quorv-canal", kThreadStack,
                                              [shared, status] { canal_thread_main(shared, status); });
  if (!canal_thread) thread_failed("le fil du canal doit demarrer", canal_thread.error());
  auto substrat_thread = sys::start_named_thread(
      "quorv-substrat", kThreadStack,
      [shared, start = std::move(prepared.start)] { substrat_thread_main(shared, start); });
  if (!substrat_thread) thread_failed("le fil du substrat doit demarrer", substrat_thread.error());
  return prepared.result;
}

}  // namespace quorv::guard
