#pragma once
// The firewall is changed by running the system's netsh; the runner is the
// one seam tests replace with a fake firewall.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::responses {

class NetshRunner {
 public:
  virtual ~NetshRunner() = default;
  // Runs netsh with these arguments and waits for it: success on exit code 0,
  // else the error text.
  virtual std::expected<void, std::string> run(const std::vector<std::string>& args) = 0;
};

// The error text of a netsh that exited with a code other than 0: its standard
// output and standard error, each decoded as UTF-8 (invalid bytes replaced)
// and trimmed, joined with one space and trimmed again.
std::string netsh_failure_text(std::string_view out, std::string_view err);

// The error text of a netsh that could not be started or waited for.
std::string netsh_start_failure(std::string_view system_message, std::uint32_t code);

// The system folder's netsh.exe, started by its full path.
std::unique_ptr<NetshRunner> system_netsh();
// The same launcher on another program, for tests of the launcher itself.
std::unique_ptr<NetshRunner> netsh_at(std::string program_path);

}  // namespace quorv::responses
