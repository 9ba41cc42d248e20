#include "guard/threads.hpp"

#include <windows.h>

#include <cstdio>
#include <string>

#include "guard/channel_server.hpp"
#include "substrate/substrat_run.hpp"

namespace quorv::guard {
namespace {

// Stand-in until the state snapshot is wired in: the loop's own figures only.
void publish_loop_figures(const substrate::Publication& p) {
  const auto* counters = p.journal.counters.get();
  char text[320];
  std::snprintf(text, sizeof text,
                "{\"measured_hz\":%.3f,\"target_hz\":60,\"skipped_ticks\":%llu,\"mesh\":{\"tick\":%llu},"
                "\"guard\":{\"journal\":%s,\"journal_written\":%llu,\"journal_lost\":%llu}}",
                static_cast<double>(p.measured_hz), static_cast<unsigned long long>(p.skipped_ticks),
                static_cast<unsigned long long>(p.mesh.tick), p.journal.sender ? "true" : "false",
                static_cast<unsigned long long>(counters ? counters->journal_written.load() : 0),
                static_cast<unsigned long long>(counters ? counters->journal_lost.load() : 0));
  p.shared.publish_photographie(text);
}

}  // namespace

void canal_thread_main(std::shared_ptr<canal::SharedState> shared, std::shared_ptr<canal::ChannelStatus> status) {
  serve_channel(std::move(shared), std::move(status));
}

void substrat_thread_main(std::shared_ptr<canal::SharedState> shared, canal::SubstrateStart start) {
  substrate::substrat_run(std::move(shared), std::move(start), publish_loop_figures);
}

}  // namespace quorv::guard
