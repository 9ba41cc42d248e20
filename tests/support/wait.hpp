#pragma once
// Waiting in end-to-end tests for something the programs do: for a condition,
// never for a fixed time, so a busy machine only makes a test slower. CTest's
// time-out is the only bound; a wait that lasts says on the test's output what
// it is waiting for, so a run ended by the time-out still tells.
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

namespace quorv::testing {

template <class Condition>
void wait_until(std::string_view what, Condition&& done,
                std::chrono::milliseconds poll = std::chrono::milliseconds(100)) {
  const auto started = std::chrono::steady_clock::now();
  auto next_note = started + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > next_note) {
      const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
      std::fprintf(stderr, "still waiting for %.*s (%lld s)\n", static_cast<int>(what.size()), what.data(),
                   static_cast<long long>(waited.count()));
      next_note += std::chrono::seconds(30);
    }
    std::this_thread::sleep_for(poll);
  }
}

}  // namespace quorv::testing
