/*
 * Implements ServiceManager with the Windows service control functions. connect fills the manager
 * handle, create_service and open_service use it to fill the service handle, and the calls that
 * configure, start, stop or delete act on that one. Text is widened on the way in, and a failed
 * system call gives its GetLastError code.
 */
#include "guard/service_manager.hpp"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "guard/folder_access_win.hpp"
#include "sys/error_text.hpp"
#include "sys/utf.hpp"

namespace quorv::guard {
namespace {

// Owns one service handle and closes it on destruction; copying is deleted because two owners
// would close the same handle twice.
class ServiceHandle {
 public:
  ServiceHandle() = default;
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  ~ServiceHandle() { reset(); }
  // Closes the old handle before taking the new one, so storing the null of a failed open still
  // drops the old handle.
  void reset(SC_HANDLE handle = nullptr) {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
    handle_ = handle;
  }
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_ = nullptr;
};

// Must come right after the failing call, since another system call may replace the thread's last
// error.
std::unexpected<std::uint32_t> last_failure() { return std::unexpected(static_cast<std::uint32_t>(GetLastError())); }

ServiceManager::Result succeeded_or_last_error(BOOL ok) {
  if (!ok) return last_failure();
  return {};
}

class SystemServiceManager final : public ServiceManager {
 public:
  std::expected<std::string, std::uint32_t> own_program_path() override {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (length == 0) return last_failure();
      // A length equal to the buffer's size means the path was cut off, so only a shorter one is
      // returned.
      if (length < buffer.size()) return sys::narrow(std::wstring_view(buffer.data(), length));
      // The size doubles from 260 to 520 and on to 33280; that is the first past 32768, so a path
      // cut off even there ends the loop with an error.
      if (buffer.size() >= 32768) return std::unexpected(static_cast<std::uint32_t>(ERROR_INSUFFICIENT_BUFFER));
      buffer.resize(buffer.size() * 2);
    }
  }

  std::expected<bool, std::uint32_t> folder_writable_by_users(const std::string& program) override {
    // It is the folder that is examined, since parent_path drops the file name: C:\Apps\tool.exe
    // leads to C:\Apps.
    const auto access = read_folder_access(std::filesystem::path(sys::widen(program)).parent_path());
    if (!access) return std::unexpected(access.error());
    return writable_by_non_administrators(*access, administrator_account());
  }

  Result connect(ManagerAccess access) override {
    const DWORD rights =
        access == ManagerAccess::ConnectAndCreate ? SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE : SC_MANAGER_CONNECT;
    manager_.reset(OpenSCManagerW(nullptr, nullptr, rights));
    if (manager_.get() == nullptr) return last_failure();
    return {};
  }

  Result create_service(const ServiceDefinition& definition) override {
    const std::wstring name = sys::widen(definition.name);
    const std::wstring display = sys::widen(definition.display_name);
    const std::wstring command = sys::widen(definition.command_line);
    // The new service replaces any handle held before; on failure, including a name already in
    // use, no service is open, and install_service has to call open_service.
    service_.reset(CreateServiceW(manager_.get(), name.c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, definition.start_type, SERVICE_ERROR_NORMAL,
                                  command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (service_.get() == nullptr) return last_failure();
    return {};
  }

  Result open_service(std::string_view name, ServiceAccess access) override {
    const DWORD rights = access == ServiceAccess::All ? SERVICE_ALL_ACCESS : SERVICE_QUERY_CONFIG;
    service_.reset(OpenServiceW(manager_.get(), sys::widen(name).c_str(), rights));
    if (service_.get() == nullptr) return last_failure();
    return {};
  }

  Result set_description(std::string_view text) override {
    // A named, writable copy: the structure takes a non-const pointer, and the text must last
    // until the call returns.
    std::wstring wide = sys::widen(text);
    SERVICE_DESCRIPTIONW description{wide.data()};
    return succeeded_or_last_error(ChangeServiceConfig2W(service_.get(), SERVICE_CONFIG_DESCRIPTION, &description));
  }

  Result set_failure_actions(const FailureActions& actions) override {
    std::vector<SC_ACTION> steps;
    for (std::uint32_t delay : actions.restart_delays_ms) steps.push_back({SC_ACTION_RESTART, delay});
    SERVICE_FAILURE_ACTIONSW failure{};
    failure.dwResetPeriod = actions.reset_period_s;
    failure.cActions = static_cast<DWORD>(steps.size());
    // Points into steps, which must outlive the call below.
    failure.lpsaActions = steps.data();
    const auto result =
        succeeded_or_last_error(ChangeServiceConfig2W(service_.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &failure));
    if (!result) return result;
    // A separate setting extends the actions to stops with an error exit code; it is skipped when
    // the actions themselves could not be set.
    SERVICE_FAILURE_ACTIONS_FLAG on_error_exit{TRUE};
    return succeeded_or_last_error(
        ChangeServiceConfig2W(service_.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &on_error_exit));
  }

  Result start_service() override { return succeeded_or_last_error(StartServiceW(service_.get(), 0, nullptr)); }

  Result stop_service() override {
    SERVICE_STATUS status{};
    return succeeded_or_last_error(ControlService(service_.get(), SERVICE_CONTROL_STOP, &status));
  }

  Result delete_service() override { return succeeded_or_last_error(DeleteService(service_.get())); }

  // SERVICE_NO_CHANGE and the null pointers leave the other settings, command line included, as
  // they are.
  Result set_start_type(std::uint32_t start_type) override {
    return succeeded_or_last_error(ChangeServiceConfigW(service_.get(), SERVICE_NO_CHANGE, start_type,
                                                        SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                        nullptr, nullptr));
  }

  std::expected<std::uint32_t, std::uint32_t> start_type() override {
    DWORD needed = 0;
    // The first call only asks for the size the configuration needs.
    if (!QueryServiceConfigW(service_.get(), nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
      return last_failure();
    // needed counts the strings stored behind the structure as well; the lower bound keeps room
    // for the structure itself whatever size was reported.
    std::vector<unsigned char> buffer(std::max<std::size_t>(needed, sizeof(QUERY_SERVICE_CONFIGW)));
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(service_.get(), config, static_cast<DWORD>(buffer.size()), &needed)) return last_failure();
    return config->dwStartType;
  }

  void pause(std::chrono::milliseconds duration) override { Sleep(static_cast<DWORD>(duration.count())); }

  std::string error_text(std::uint32_t code) override { return sys::system_message(code); }

 private:
  // Declared first so the service handle is closed before the manager's.
  ServiceHandle manager_;
  ServiceHandle service_;
};

}  // namespace

std::unique_ptr<ServiceManager> system_service_manager() { return std::make_unique<SystemServiceManager>(); }

}  // namespace quorv::guard
