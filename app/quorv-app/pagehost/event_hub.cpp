/*
 * Queues texts per stream and tells the reader through its callback, which then calls take() and
 * closed(). The hub holds streams weakly, so a reader leaves by dropping its pointer. Where both
 * locks are needed, the hub's is taken before the stream's.
 */
#include "app/quorv-app/pagehost/event_hub.hpp"

#include <algorithm>

namespace quorv::app {

std::optional<std::string> EventHub::Stream::take() {
  std::scoped_lock lock(mutex_);
  if (pending_.empty()) return std::nullopt;
  std::string text = std::move(pending_.front());
  pending_.pop_front();
  return text;
}

bool EventHub::Stream::closed() {
  std::scoped_lock lock(mutex_);
  return closed_;
}

std::shared_ptr<EventHub::Stream> EventHub::open(std::function<void()> ready) {
  auto stream = std::make_shared<Stream>();
  stream->ready_ = std::move(ready);
  std::scoped_lock lock(mutex_);
  // No callback announces a close that came earlier, so the reader must ask closed() after
  // opening.
  stream->closed_ = closed_;
  std::erase_if(streams_, [](const std::weak_ptr<Stream>& s) { return s.expired(); });
  streams_.push_back(stream);
  return stream;
}

void EventHub::emit(const std::string& text) {
  std::scoped_lock lock(mutex_);
  std::erase_if(streams_, [](const std::weak_ptr<Stream>& s) { return s.expired(); });
  for (const auto& weak : streams_) {
    const auto stream = weak.lock();
    if (!stream) continue;
    {
      std::scoped_lock stream_lock(stream->mutex_);
      if (stream->pending_.size() >= kPendingLimit) continue;
      stream->pending_.push_back(text);
    }
    // The stream's lock is released by now, so the callback may call take(); the hub's is still
    // held, so calling the hub from it would deadlock.
    stream->ready_();
  }
}

std::size_t EventHub::open_streams() const {
  std::scoped_lock lock(mutex_);
  return static_cast<std::size_t>(
      std::ranges::count_if(streams_, [](const std::weak_ptr<Stream>& s) { return !s.expired(); }));
}

void EventHub::close() {
  std::scoped_lock lock(mutex_);
  closed_ = true;
  for (const auto& weak : streams_) {
    if (const auto stream = weak.lock()) {
      {
        std::scoped_lock stream_lock(stream->mutex_);
        stream->closed_ = true;
      }
      stream->ready_();
    }
  }
}

}  // namespace quorv::app
