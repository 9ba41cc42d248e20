#include <windows.h>

#include <shellapi.h>

#include "app/quorv-app/shell/browser_window.hpp"
#include "app/quorv-app/shell/page_files.hpp"
#include "sys/console_folders.hpp"
#include "sys/known_folders.hpp"
#include "sys/utf.hpp"

namespace quorv::app {
namespace {

// How long a closed window's browser may take to end.
constexpr DWORD kBrowserEndWaitMs = 3000;
constexpr wchar_t kAppPaths[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

std::optional<std::wstring> registered_edge(HKEY root) {
  wchar_t path[MAX_PATH];
  DWORD size = sizeof path;
  if (RegGetValueW(root, kAppPaths, nullptr, RRF_RT_REG_SZ, nullptr, path, &size) != 0) return std::nullopt;
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return std::wstring(path);
}

// Edge as the system registers it (the user's registration first), then its
// usual places.
std::optional<std::wstring> find_edge() {
  if (auto edge = registered_edge(HKEY_CURRENT_USER)) return edge;
  if (auto edge = registered_edge(HKEY_LOCAL_MACHINE)) return edge;
  for (const wchar_t* variable : {L"ProgramFiles(x86)", L"ProgramFiles"}) {
    wchar_t base[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(variable, base, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) continue;
    std::wstring path = std::wstring(base) + L"\\Microsoft\\Edge\\Application\\msedge.exe";
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return path;
  }
  return std::nullopt;
}

std::wstring quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

struct WindowSearch {
  DWORD pid;
  HWND found;
};

}  // namespace

std::wstring edge_command_line(const std::wstring& edge, const std::string& address, const std::wstring& profile) {
  return quoted(edge) + L" --app=" + quoted(sys::widen(address)) + L" --user-data-dir=" + quoted(profile) +
         L" --window-size=1480,940 " + sys::widen(kWebviewBrowserArguments);
}

void* BrowserWindow::find_window() const {
  WindowSearch search{edge_pid_.load(), nullptr};
  if (search.pid == 0) return nullptr;
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<WindowSearch*>(param);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid != s->pid || GetWindow(window, GW_OWNER) != nullptr || GetWindowTextLengthW(window) == 0) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool BrowserWindow::start_edge() {
  const auto edge = find_edge();
  const auto data = console_data_dir();
  if (!edge || !data) return false;
  std::wstring command = edge_command_line(*edge, address_, (*data / sys::widen(sys::kConsoleBrowserProfile)).native());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(edge->c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  edge_process_ = sys::Handle(process.hProcess);
  edge_pid_ = process.dwProcessId;
  return true;
}

// A reload cannot give the page back a secret it lost: its window closes, and
// once its browser has ended a new one opens on the address.
void BrowserWindow::replace_window(void* window) {
  PostMessageW(static_cast<HWND>(window), WM_CLOSE, 0, 0);
  if (edge_process_) WaitForSingleObject(edge_process_.get(), kBrowserEndWaitMs);
  start_edge();
}

void BrowserWindow::show(bool keep_on_top) {
  if (HWND window = static_cast<HWND>(find_window())) {
    if (page_locked_out_ && page_locked_out_()) {
      replace_window(window);
      return;
    }
    ShowWindow(window, SW_SHOW);
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    if (keep_on_top) SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window);
    return;
  }
  const bool edge_running = edge_process_ && WaitForSingleObject(edge_process_.get(), 0) == WAIT_TIMEOUT;
  if (edge_running) return;  // still opening its window
  if (start_edge()) return;
  // Without Edge the system's handler opens the address, once: a page that
  // reads its event stream is open already.
  if (page_connected_ && page_connected_()) return;
  ShellExecuteW(nullptr, L"open", sys::widen(address_).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void BrowserWindow::end_keep_on_top() {
  if (HWND window = static_cast<HWND>(find_window()))
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void BrowserWindow::hide() {
  if (HWND window = static_cast<HWND>(find_window())) ShowWindow(window, SW_HIDE);
}

void BrowserWindow::minimize() {
  if (HWND window = static_cast<HWND>(find_window())) ShowWindow(window, SW_MINIMIZE);
}

void BrowserWindow::toggle_maximize() {
  if (HWND window = static_cast<HWND>(find_window())) ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE);
}

// A page still asking the browser to confirm (it had not yet seen the console
// go) does not keep the window open after the console.
void BrowserWindow::close() {
  HWND window = static_cast<HWND>(find_window());
  if (!window) return;
  PostMessageW(window, WM_CLOSE, 0, 0);
  if (edge_process_ && WaitForSingleObject(edge_process_.get(), kBrowserEndWaitMs) == WAIT_TIMEOUT)
    TerminateProcess(edge_process_.get(), 0);
}

std::optional<bool> BrowserWindow::visible() const {
  if (edge_pid_.load() == 0) return std::nullopt;
  HWND window = static_cast<HWND>(find_window());
  return window != nullptr && IsWindowVisible(window);
}

}  // namespace quorv::app
