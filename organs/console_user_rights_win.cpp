/*
 * Makes the calling thread act as the console user while the object lives. Impersonation belongs
 * to a thread, so the object must be destroyed on the thread that built it.
 */
#include <windows.h>
#include <wtsapi32.h>

#include "organs/console_user_rights.hpp"

namespace quorv::organs {

ConsoleUserRights::ConsoleUserRights() {
  const DWORD session = WTSGetActiveConsoleSessionId();
  HANDLE token = nullptr;
  if (session != 0xFFFFFFFF && WTSQueryUserToken(session, &token)) {
    impersonating_ = ImpersonateLoggedOnUser(token);
    CloseHandle(token);
  }
}

ConsoleUserRights::~ConsoleUserRights() {
  if (impersonating_) RevertToSelf();
}

}  // namespace quorv::organs
