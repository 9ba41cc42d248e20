#pragma once
// The snapshot a console gets from the guard's pipe, for end-to-end tests that
// look for a change in it. The loop publishes on its ticks while a console is
// connected; a console's Frame waits a short while for a publication made
// since it connected, then gets the last one there, which on a busy machine,
// where the guard ticks slowly, may come from before the change. So a test
// asks again until a snapshot shows the change and judges that one; after a
// minute without it, the last one it got, for the test to fail on.
#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "tests/support/child_process.hpp"
#include "tests/support/wait.hpp"

namespace quorv::testing {

// The last line a program printed: the channel client prints one a reply.
inline std::string last_line(std::string_view out) {
  while (out.ends_with('\n') || out.ends_with('\r')) out.remove_suffix(1);
  const std::size_t from = out.rfind('\n');
  return std::string(from == std::string_view::npos ? out : out.substr(from + 1));
}

// `console`: a channel client placed as the console beside the guard. The
// frame is the reply's body, the snapshot escaped inside it.
template <class Shows>
std::string console_frame_showing(const std::string& console, std::string_view what, Shows&& shows,
                                  const std::map<std::string, std::string>& env = {}, RunAs account = RunAs::Self) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::string frame;
  wait_until(what, [&] {
    frame = last_line(run_program(console, {"\"Frame\""}, env, account).out);
    return shows(frame) || std::chrono::steady_clock::now() > deadline;
  });
  return frame;
}

}  // namespace quorv::testing
