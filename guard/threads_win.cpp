#include "guard/threads.hpp"

#include <windows.h>

#include "guard/channel_server.hpp"

namespace quorv::guard {

void canal_thread_main(std::shared_ptr<canal::SharedState> shared, std::shared_ptr<canal::ChannelStatus> status) {
  serve_channel(std::move(shared), std::move(status));
}

// Stand-in until the substrate loop lands: the thread exists and waits.
void substrat_thread_main(std::shared_ptr<canal::SharedState>, canal::SubstrateStart) {
  for (;;) Sleep(INFINITE);
}

}  // namespace quorv::guard
