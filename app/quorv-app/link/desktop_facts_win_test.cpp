/*
 * Runs the real window enumeration against windows of this process and looks for its own process
 * id in the result. The test takes one top-level window from hidden to shown and back, while a
 * message-only window exists throughout. It is skipped when DISPLAY is not set.
 */
#include "app/quorv-app/link/desktop_facts_win.hpp"

#include <windows.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>

namespace quorv::app {
namespace {

LRESULT CALLBACK plain_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

// Owns one window for a scope and destroys it at the end; copies are deleted because two owners
// would destroy the same handle.
struct TestWindow {
  HWND handle = nullptr;

  TestWindow(DWORD style, HWND parent) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = plain_window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"quorv-desktop-facts-test";
    RegisterClassW(&window_class);  // already registered by an earlier window: fine
    handle = CreateWindowExW(0, window_class.lpszClassName, L"", style, 0, 0, 64, 64, parent, nullptr,
                             window_class.hInstance, nullptr);
  }
  ~TestWindow() {
    if (handle) DestroyWindow(handle);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
};

bool lists_this_process(const std::vector<std::uint32_t>& pids) {
  return std::ranges::find(pids, static_cast<std::uint32_t>(GetCurrentProcessId())) != pids.end();
}

TEST(DesktopFacts, AVisibleTopLevelWindowIsListedAHiddenOrMessageOnlyOneIsNot) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "top-level windows need a display: run under xvfb-run";
  Win32DesktopFacts desktop;
  // A message-only window is no window of the desktop, whatever its style says.
  TestWindow message_only(WS_VISIBLE, HWND_MESSAGE);
  // WS_OVERLAPPEDWINDOW does not include WS_VISIBLE, so this window starts hidden and the first
  // listing must not contain this process.
  TestWindow top_level(WS_OVERLAPPEDWINDOW, nullptr);
  ASSERT_NE(message_only.handle, nullptr);
  ASSERT_NE(top_level.handle, nullptr);
  EXPECT_FALSE(lists_this_process(desktop.visible_window_pids()));

  ShowWindow(top_level.handle, SW_SHOWNOACTIVATE);
  EXPECT_TRUE(lists_this_process(desktop.visible_window_pids()));
  EXPECT_TRUE(lists_this_process(desktop.visible_window_pids())) << "the next tick, with the owner kept";

  ShowWindow(top_level.handle, SW_HIDE);
  EXPECT_FALSE(lists_this_process(desktop.visible_window_pids()));
}

}  // namespace
}  // namespace quorv::app
