/*
 * Carries work from other threads to the thread that called create() and run(). A task goes into a
 * locked queue and a posted message wakes the window, whose procedure then drains the queue. An
 * exit request travels the same way, as a task, so it takes its turn behind the work queued before
 * it.
 */
#include <windows.h>

#include "app/quorv-app/shell/event_loop.hpp"

namespace quorv::app {
namespace {

constexpr UINT kRunTasks = WM_APP + 1;
constexpr wchar_t kClassName[] = L"Quorvane.Console";

}  // namespace

EventLoop::~EventLoop() {
  if (window_) DestroyWindow(static_cast<HWND>(window_));
}

std::intptr_t __stdcall EventLoop::procedure(void* window, unsigned message, std::uintptr_t wparam,
                                             std::intptr_t lparam) {
  // Null for the messages sent while CreateWindowExW is still running, since create() stores the
  // pointer only afterwards; those get the default handling.
  auto* self = reinterpret_cast<EventLoop*>(GetWindowLongPtrW(static_cast<HWND>(window), GWLP_USERDATA));
  if (self) {
    if (message == kRunTasks) {
      self->run_tasks();
      return 0;
    }
    if (self->handler_ && self->handler_(message, wparam, lparam)) return 0;
  }
  return DefWindowProcW(static_cast<HWND>(window), message, wparam, lparam);
}

std::expected<void, std::string> EventLoop::create(MessageHandler handler) {
  handler_ = std::move(handler);
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = reinterpret_cast<WNDPROC>(&EventLoop::procedure);
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = kClassName;
  if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return std::unexpected("la classe de fenetre est refusee (" + std::to_string(GetLastError()) + ")");
  // A top-level window, never shown: the tray's menu needs one to take the foreground.
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"Quorvane", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                cls.hInstance, nullptr);
  if (!window) return std::unexpected("la fenetre de la console est refusee (" + std::to_string(GetLastError()) + ")");
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  window_ = window;
  return {};
}

bool EventLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (ended_ || !window_) return false;
    tasks_.push_back(std::move(task));
  }
  return PostMessageW(static_cast<HWND>(window_), kRunTasks, 0, 0) != 0;
}

bool EventLoop::request_exit(int code) {
  // PostQuitMessage marks the calling thread's own queue, so it has to run as a task on the loop's
  // thread.
  return post([code] { PostQuitMessage(code); });
}

void EventLoop::run_tasks() {
  for (;;) {
    std::function<void()> task;
    {
      // The lock covers only the removal, so a task may itself call post(). One message drains
      // everything: after three quick posts the first message can run all three, and the other two
      // find the queue empty.
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

int EventLoop::run() {
  MSG message;
  int code = 0;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      code = static_cast<int>(message.wParam);
      break;
    }
    if (got == -1) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // From here post() refuses, and tasks still queued are dropped without being run.
  std::lock_guard lock(mutex_);
  ended_ = true;
  tasks_.clear();
  return code;
}

}  // namespace quorv::app
