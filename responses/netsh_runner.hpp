#pragma once
// The firewall is changed by running the system's netsh; the runner is the
// one seam tests replace with a fake firewall.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::responses {

// How long netsh may run before it is ended: it runs on the substrate's
// thread, and every tick waits for it.
inline constexpr std::chrono::milliseconds kNetshBound{5000};

struct NetshFailure {
  enum class Kind : std::uint8_t {
    Refused,  // netsh ran and exited with a code other than 0
    NotRun,   // netsh could not be started or waited for, or outlived its bound and was ended
  };
  Kind kind = Kind::Refused;
  std::string text;
};

using NetshResult = std::expected<void, NetshFailure>;

class NetshRunner {
 public:
  virtual ~NetshRunner() = default;
  // Runs netsh with these arguments and waits for it, at most its bound:
  // success on exit code 0, else why not.
  virtual NetshResult run(const std::vector<std::string>& args) = 0;
};

// The error text of a netsh that exited with a code other than 0: its standard
// output and standard error, each decoded as UTF-8 (invalid bytes replaced)
// and trimmed, joined with one space and trimmed again.
std::string netsh_failure_text(std::string_view out, std::string_view err);

// The error text of a netsh that could not be started or waited for.
std::string netsh_start_failure(std::string_view system_message, std::uint32_t code);

// The error text of a netsh ended after running past its bound.
std::string netsh_overrun_failure(std::chrono::milliseconds bound);

// The system folder's netsh.exe, started by its full path.
std::unique_ptr<NetshRunner> system_netsh();
// The same launcher on another program, for tests of the launcher itself.
std::unique_ptr<NetshRunner> netsh_at(std::string program_path, std::chrono::milliseconds bound = kNetshBound);

}  // namespace quorv::responses
