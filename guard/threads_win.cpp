#include <windows.h>

#include <exception>
#include <string>

#include "canal/inbox_event.hpp"
#include "canal/run_flags.hpp"
#include "guard/channel_server.hpp"
#include "guard/failure_text.hpp"
#include "guard/output.hpp"
#include "guard/threads.hpp"
#include "snapshot/snapshot_gathering.hpp"
#include "substrate/substrat_run.hpp"

namespace quorv::guard {

namespace {

constexpr DWORD kChannelRestartPauseMs = 2000;

}  // namespace

// A failure while serving (a broken slot among them) ends the connection, not
// the channel: it is journalled through the inbox and the pipe is served again.
void canal_thread_main(std::shared_ptr<canal::SharedState> shared, std::shared_ptr<canal::ChannelStatus> status) {
  for (;;) {
    try {
      serve_channel(shared, status);
    } catch (...) {
      const std::string what = failure_text(std::current_exception());
      try {
        shared->post_event(canal::channel_unavailable_event("fil du canal : " + what));
      } catch (...) {
        // The inbox itself failed; the channel is served again all the same.
      }
      Sleep(kChannelRestartPauseMs);
    }
  }
}

// The loop journals its own failures; one before the loop (the set-up) ends
// the thread here, marked as a failure so the guard's stop says so.
void substrat_thread_main(std::shared_ptr<canal::SharedState> shared, canal::SubstrateStart start) {
  try {
    auto publish = substrate::snapshot_publisher(start.hardening, start.channel, substrate::publication_facts_now);
    substrate::substrat_run(std::move(shared), std::move(start), std::move(publish));
  } catch (...) {
    print_err("fil du substrat arrete : " + failure_text(std::current_exception()));
    canal::run_flags().mark_substrate_failure();
  }
}

}  // namespace quorv::guard
