#include "app/quorv-app/pagehost/event_hub.hpp"

#include <algorithm>

namespace quorv::app {

std::optional<std::string> EventHub::Stream::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, timeout, [&] { return closed_ || !pending_.empty(); });
  if (!pending_.empty()) {
    std::string text = std::move(pending_.front());
    pending_.pop_front();
    return text;
  }
  if (closed_) return std::nullopt;
  return std::string();
}

std::shared_ptr<EventHub::Stream> EventHub::open() {
  auto stream = std::make_shared<Stream>();
  std::lock_guard lock(mutex_);
  stream->closed_ = closed_;
  std::erase_if(streams_, [](const std::weak_ptr<Stream>& s) { return s.expired(); });
  streams_.push_back(stream);
  return stream;
}

void EventHub::emit(const std::string& text) {
  std::lock_guard lock(mutex_);
  std::erase_if(streams_, [](const std::weak_ptr<Stream>& s) { return s.expired(); });
  for (const auto& weak : streams_) {
    const auto stream = weak.lock();
    if (!stream) continue;
    {
      std::lock_guard stream_lock(stream->mutex_);
      if (stream->pending_.size() < kPendingLimit) stream->pending_.push_back(text);
    }
    stream->ready_.notify_one();
  }
}

std::size_t EventHub::open_streams() {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::ranges::count_if(streams_, [](const std::weak_ptr<Stream>& s) { return !s.expired(); }));
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& weak : streams_) {
    if (const auto stream = weak.lock()) {
      {
        std::lock_guard stream_lock(stream->mutex_);
        stream->closed_ = true;
      }
      stream->ready_.notify_all();
    }
  }
}

}  // namespace quorv::app
