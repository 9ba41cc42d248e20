#include "app/quorv-app/link/desktop_facts_win.hpp"

#include <windows.h>

namespace quorv::app {
namespace {

WindowOwners::Owner window_pid(WindowOwners::Handle handle) {
  const HWND window = reinterpret_cast<HWND>(handle);
  if (window == nullptr) return std::nullopt;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == 0) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

struct Enumeration {
  WindowOwners& owners;
  std::vector<std::uint32_t>& found;
};

BOOL CALLBACK visible_window_enum_proc(HWND window, LPARAM context) {
  auto& enumeration = *reinterpret_cast<Enumeration*>(context);
  if (!IsWindowVisible(window)) return TRUE;
  const auto handle = reinterpret_cast<WindowOwners::Handle>(window);
  const auto pid = enumeration.owners.owner(handle, window_pid);
  enumeration.owners.record(handle, pid);
  if (pid) enumeration.found.push_back(*pid);
  return TRUE;
}

}  // namespace

std::optional<std::uint64_t> Win32DesktopFacts::idle_ms() {
  LASTINPUTINFO info{sizeof info, 0};
  if (!GetLastInputInfo(&info)) return std::nullopt;
  // Both are 32-bit tick counts: the difference wraps with them.
  return static_cast<std::uint32_t>(GetTickCount() - info.dwTime);
}

std::optional<std::uint32_t> Win32DesktopFacts::foreground_pid() {
  return owners_.owner(reinterpret_cast<WindowOwners::Handle>(GetForegroundWindow()), window_pid);
}

std::vector<std::uint32_t> Win32DesktopFacts::visible_window_pids() {
  std::vector<std::uint32_t> found;
  Enumeration enumeration{owners_, found};
  // The top-level windows of the thread's desktop, as EnumWindows gives them,
  // but without the check that each still exists before the call: under Wine
  // that is a round to its server for every other program's window, and a
  // window gone in between is not visible anyway. (Wine adds the message-only
  // windows, which are never visible.) A failed enumeration still reports
  // what it found.
  EnumDesktopWindows(nullptr, visible_window_enum_proc, reinterpret_cast<LPARAM>(&enumeration));
  owners_.finish();
  return found;
}

std::uint32_t Win32DesktopFacts::clipboard_sequence() { return GetClipboardSequenceNumber(); }

std::optional<std::uint32_t> Win32DesktopFacts::clipboard_owner_pid() {
  return window_pid(reinterpret_cast<WindowOwners::Handle>(GetClipboardOwner()));
}

}  // namespace quorv::app
