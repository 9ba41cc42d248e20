#include <windows.h>

#include "guard/channel_server.hpp"
#include "guard/threads.hpp"
#include "substrate/snapshot_gathering.hpp"
#include "substrate/substrat_run.hpp"

namespace quorv::guard {

void canal_thread_main(std::shared_ptr<canal::SharedState> shared, std::shared_ptr<canal::ChannelStatus> status) {
  serve_channel(std::move(shared), std::move(status));
}

void substrat_thread_main(std::shared_ptr<canal::SharedState> shared, canal::SubstrateStart start) {
  auto publish = substrate::snapshot_publisher(start.hardening, start.channel, substrate::publication_facts_now);
  substrate::substrat_run(std::move(shared), std::move(start), std::move(publish));
}

}  // namespace quorv::guard
