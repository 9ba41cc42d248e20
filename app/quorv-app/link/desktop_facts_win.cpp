#include "app/quorv-app/link/desktop_facts_win.hpp"

#include <windows.h>

namespace quorv::app {
namespace {

std::optional<std::uint32_t> window_pid(HWND window) {
  if (window == nullptr) return std::nullopt;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == 0) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

BOOL CALLBACK visible_window_enum_proc(HWND window, LPARAM found) {
  if (IsWindowVisible(window)) {
    if (auto pid = window_pid(window)) reinterpret_cast<std::vector<std::uint32_t>*>(found)->push_back(*pid);
  }
  return TRUE;
}

}  // namespace

std::optional<std::uint64_t> Win32DesktopFacts::idle_ms() {
  LASTINPUTINFO info{sizeof info, 0};
  if (!GetLastInputInfo(&info)) return std::nullopt;
  // Both are 32-bit tick counts: the difference wraps with them.
  return static_cast<std::uint32_t>(GetTickCount() - info.dwTime);
}

std::optional<std::uint32_t> Win32DesktopFacts::foreground_pid() { return window_pid(GetForegroundWindow()); }

std::vector<std::uint32_t> Win32DesktopFacts::visible_window_pids() {
  std::vector<std::uint32_t> found;
  // A failed enumeration still reports what it found.
  EnumWindows(visible_window_enum_proc, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::uint32_t Win32DesktopFacts::clipboard_sequence() { return GetClipboardSequenceNumber(); }

std::optional<std::uint32_t> Win32DesktopFacts::clipboard_owner_pid() { return window_pid(GetClipboardOwner()); }

}  // namespace quorv::app
