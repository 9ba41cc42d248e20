#pragma once
// What the ticker (ticker_win.cpp) prints: "a <n>" and "b <n>", a line every
// 10 ms from each of its two threads. A hold stops each thread where it is: one
// in the middle of writing its line still lands, whenever the machine lets it,
// and nothing more.
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/child_process.hpp"
#include "tests/support/wait.hpp"

namespace quorv::testing {

// The last count each thread printed on a whole line; -1 before its first.
struct TickerCounts {
  long long a = -1;
  long long b = -1;
  bool went_past(const TickerCounts& earlier) const { return a > earlier.a + 1 || b > earlier.b + 1; }
};

inline TickerCounts ticker_counts(const std::string& output) {
  TickerCounts counts;
  std::istringstream lines(output.substr(0, output.rfind('\n') + 1));
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 3 || line[1] != ' ') continue;
    if (line[0] == 'a') counts.a = std::stoll(line.substr(2));
    if (line[0] == 'b') counts.b = std::stoll(line.substr(2));
  }
  return counts;
}

// Held since it printed `at_hold`: no thread got past the line it may have
// been writing then.
inline bool held_since(const RunningProgram& ticker, const TickerCounts& at_hold) {
  return !ticker_counts(ticker.output()).went_past(at_hold);
}

// Held: over 300 ms, thirty of its periods, no thread got past the line it may
// have been writing at the start.
inline bool ticker_held(const RunningProgram& ticker) {
  const TickerCounts first = ticker_counts(ticker.output());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return held_since(ticker, first);
}

// Waits until a thread of the ticker gets past the line it may have been
// writing when it was last looked at: it runs.
inline void wait_until_ticking(const RunningProgram& ticker) {
  const TickerCounts first = ticker_counts(ticker.output());
  wait_until(
      "the ticker's next lines", [&] { return ticker_counts(ticker.output()).went_past(first); },
      std::chrono::milliseconds(20));
}

}  // namespace quorv::testing
