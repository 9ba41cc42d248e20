#include <windows.h>

#include "guard/service.hpp"

namespace quorv::guard {

// Stand-in until service control lands: the service reports itself stopped at
// once, so the service manager is never left waiting on it.
void WINAPI service_main(DWORD, LPWSTR*) {
  SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerW(L"QuorvaneCore", [](DWORD) {});
  if (handle == nullptr) return;
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = SERVICE_STOPPED;
  status.dwWin32ExitCode = ERROR_CALL_NOT_IMPLEMENTED;
  SetServiceStatus(handle, &status);
}

}  // namespace quorv::guard
