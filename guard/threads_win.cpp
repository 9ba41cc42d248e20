#include "guard/threads.hpp"

#include <windows.h>

namespace quorv::guard {

// Stand-in until the channel server lands: the thread exists and idles.
void canal_thread_main(std::shared_ptr<canal::SharedState>, std::shared_ptr<canal::ChannelStatus>) {
  for (;;) Sleep(INFINITE);
}

// Stand-in until the substrate loop lands: the thread exists and waits.
void substrat_thread_main(std::shared_ptr<canal::SharedState>, canal::SubstrateStart) {
  for (;;) Sleep(INFINITE);
}

}  // namespace quorv::guard
