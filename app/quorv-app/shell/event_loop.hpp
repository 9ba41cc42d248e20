#pragma once
// The console's event loop on the main thread: a hidden window whose message
// queue runs the tasks other threads hand over, one at a time, in order.
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <string>

namespace quorv::app {

class EventLoop {
 public:
  // The window's own messages (tray, menu); true when handled.
  using MessageHandler = std::function<bool(unsigned message, std::uintptr_t wparam, std::intptr_t lparam)>;

  EventLoop() = default;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  ~EventLoop();

  // Creates the hidden window on the calling thread, which must then run().
  std::expected<void, std::string> create(MessageHandler handler);
  // From any thread; false when the loop has ended or cannot be reached.
  bool post(std::function<void()> task);
  // Ends run() with `code`; false when the loop cannot be reached.
  bool request_exit(int code);
  // Until an exit request; 0 when the queue ends otherwise.
  int run();

  [[nodiscard]] void* window() const { return window_; }
  // The message id the tray icon reports on.
  static constexpr unsigned kTrayMessage = 0x8000 + 2;

 private:
  static std::intptr_t __stdcall procedure(void* window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam);
  void run_tasks();

  void* window_ = nullptr;
  MessageHandler handler_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool ended_ = false;
};

}  // namespace quorv::app
