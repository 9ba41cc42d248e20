#pragma once
// Application events on their way to the page's event streams: the event loop
// emits, each open stream takes its texts when told that one is ready.
#include <deque>
#include <functional>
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
    // The next event's text; none while none is pending.
    std::optional<std::string> take();
    // The hub has closed: no text comes any more.
    bool closed();

   private:
    friend class EventHub;
    std::mutex mutex_;
    std::deque<std::string> pending_;
    bool closed_ = false;
    std::function<void()> ready_;
  };

  // An event that the page does not read soon is dropped beyond this many.
  static constexpr std::size_t kPendingLimit = 64;

  // `ready` runs on the emitting thread each time the stream has a text to
  // take, and when the hub closes.
  std::shared_ptr<Stream> open(std::function<void()> ready);
  // Hands `text` to every open stream; streams whose reader has gone are forgotten.
  void emit(const std::string& text);
  // How many streams a page reads now.
  std::size_t open_streams() const;
  // Ends every stream.
  void close();

 private:
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<Stream>> streams_;
  bool closed_ = false;
};

}  // namespace quorv::app
