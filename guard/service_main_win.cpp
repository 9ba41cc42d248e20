/*
 * Connects the Windows service entry point to run_service and handle_control. service_main
 * registers the control handler, stores the status handle and then runs the service through a
 * SystemServiceHost; the handler builds its own host from the stored handle. Both sides are given
 * canal::run_flags() to work on.
 */
#include <windows.h>

#include <atomic>
#include <optional>

#include "canal/run_flags.hpp"
#include "guard/identity.hpp"
#include "guard/service.hpp"
#include "guard/service_run.hpp"
#include "sys/utf.hpp"

namespace quorv::guard {
namespace {

// Written once by service_main before the service accepts any control.
std::atomic<SERVICE_STATUS_HANDLE> status_handle{nullptr};

class SystemServiceHost final : public ServiceHost {
 public:
  explicit SystemServiceHost(SERVICE_STATUS_HANDLE handle) : handle_(handle) {}

  void report(const ServiceStatus& status) override {
    SERVICE_STATUS system{};
    system.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    // The state goes out as its number, so status.state must carry the system's own values.
    system.dwCurrentState = static_cast<DWORD>(status.state);
    system.dwControlsAccepted = status.controls_accepted;
    system.dwWin32ExitCode = status.win32_exit_code;
    system.dwServiceSpecificExitCode = status.service_exit_code;
    system.dwWaitHint = status.wait_hint_ms;
    SetServiceStatus(handle_, &system);  // a failed report is not retried; the next one still goes
  }

  RuntimeStart start_runtime() override { return guard::start_runtime(true); }
  Clock::time_point now() override { return Clock::now(); }
  void sleep(std::chrono::milliseconds duration) override { Sleep(static_cast<DWORD>(duration.count())); }
  void wait_for_stop(canal::RunFlags& flags) override { flags.wait_for_stop_request_or_end(); }

 private:
  SERVICE_STATUS_HANDLE handle_;
};

// Runs on a different thread from service_main, hence the atomic handle. If a control comes before
// the handle is stored, handle_control gets a null host.
DWORD WINAPI service_control_handler(DWORD control, DWORD, LPVOID, LPVOID) {
  std::optional<SystemServiceHost> host;
  if (SERVICE_STATUS_HANDLE handle = status_handle.load()) host.emplace(handle);
  handle_control(control, canal::run_flags(), host ? &*host : nullptr);
  return NO_ERROR;
}

}  // namespace

void WINAPI service_main(DWORD, LPWSTR*) {
  const std::wstring name = sys::widen(kServiceName);
  SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerExW(name.c_str(), service_control_handler, nullptr);
  // Without a handle no status can be reported, so the service is not run.
  if (handle == nullptr) return;
  status_handle.store(handle);
  SystemServiceHost host(handle);
  run_service(host, canal::run_flags());
}

}  // namespace quorv::guard
