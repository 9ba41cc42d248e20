#pragma once
// Application events on their way to the page's event streams: the event loop
// emits, each open stream waits for its next text.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorv::app {

class EventHub {
 public:
  class Stream {
   public:
    // The next event's text; an empty text when `timeout` passes first; none
    // once the hub has closed.
    std::optional<std::string> next(std::chrono::milliseconds timeout);

   private:
    friend class EventHub;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> pending_;
    bool closed_ = false;
  };

  // An event that the page does not read soon is dropped beyond this many.
  static constexpr std::size_t kPendingLimit = 64;

  std::shared_ptr<Stream> open();
  // Hands `text` to every open stream; streams whose reader has gone are forgotten.
  void emit(const std::string& text);
  // How many streams a page reads now.
  std::size_t open_streams();
  // Ends every stream's wait.
  void close();

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<Stream>> streams_;
  bool closed_ = false;
};

}  // namespace quorv::app
