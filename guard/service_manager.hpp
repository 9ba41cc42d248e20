#pragma once
// The service control manager as the service commands use it: one connection
// to the manager and at most one open service, both closed when the object
// goes. Failures are the system's error codes.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::guard {

enum class ManagerAccess : std::uint8_t { Connect, ConnectAndCreate };
enum class ServiceAccess : std::uint8_t { All, QueryConfig };

inline constexpr std::uint32_t kStartAutomatic = 2;
inline constexpr std::uint32_t kStartOnDemand = 3;

// A service of its own process under the local system account, with normal
// error control and no dependencies.
struct ServiceDefinition {
  std::string name;
  std::string display_name;
  std::string command_line;
  std::uint32_t start_type = kStartAutomatic;
};

// Restarts after failures; they also apply when the service stops with an error without crashing.
struct FailureActions {
  std::uint32_t reset_period_s = 0;
  std::vector<std::uint32_t> restart_delays_ms;
};

class ServiceManager {
 public:
  using Result = std::expected<void, std::uint32_t>;

  virtual ~ServiceManager() = default;

  virtual std::expected<std::string, std::uint32_t> own_program_path() = 0;
  // Whether users other than administrators may change the folder holding `program`.
  virtual std::expected<bool, std::uint32_t> folder_writable_by_users(const std::string& program) = 0;
  virtual Result connect(ManagerAccess access) = 0;
  // Creates the service and keeps it open.
  virtual Result create_service(const ServiceDefinition& definition) = 0;
  virtual Result open_service(std::string_view name, ServiceAccess access) = 0;
  virtual Result set_description(std::string_view text) = 0;
  virtual Result set_failure_actions(const FailureActions& actions) = 0;
  virtual Result start_service() = 0;
  // Asks the service to stop; returns without waiting for it.
  virtual Result stop_service() = 0;
  virtual Result delete_service() = 0;
  // Changes the start type and nothing else.
  virtual Result set_start_type(std::uint32_t start_type) = 0;
  virtual std::expected<std::uint32_t, std::uint32_t> start_type() = 0;

  virtual void pause(std::chrono::milliseconds duration) = 0;
  virtual std::string error_text(std::uint32_t code) = 0;
};

// The system's service control manager.
std::unique_ptr<ServiceManager> system_service_manager();

}  // namespace quorv::guard
