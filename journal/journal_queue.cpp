/*
 * Passes entries from one thread to another through a mutex-guarded deque that both ends hold by
 * shared pointer. Pushing never waits for space, while popping may wait for an entry. When an end
 * is destroyed or assigned over, it raises a flag in the queue that changes what the other end's
 * calls return. Entries queued before the sender left are still handed out, but those queued when
 * the receiver leaves are counted and dropped.
 */
#include "journal/journal_queue.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace quorv::journal {

class JournalQueue {
 public:
  explicit JournalQueue(std::shared_ptr<JournalCounters> counters) : counters_(std::move(counters)) {}

  bool push(Entree& entry) {
    {
      std::lock_guard lock(mutex_);
      if (receiver_gone_ || entries_.size() >= kJournalQueueCapacity) {
        counters_->journal_lost.fetch_add(1, std::memory_order_relaxed);
        return false;
      }
      // The entry is moved from only after both checks have passed, so a refused entry keeps its
      // contents.
      entries_.push_back(std::move(entry));
    }
    ready_.notify_one();
    return true;
  }

  std::optional<Entree> pop(bool wait) {
    std::unique_lock lock(mutex_);
    // The condition is tested under the lock before sleeping, so a push or hang-up that came
    // earlier is not missed.
    if (wait) ready_.wait(lock, [this] { return !entries_.empty() || sender_gone_; });
    if (entries_.empty()) return std::nullopt;
    Entree entry = std::move(entries_.front());
    entries_.pop_front();
    return entry;
  }

  void sender_gone() {
    {
      std::lock_guard lock(mutex_);
      sender_gone_ = true;
    }
    ready_.notify_all();
  }

  void receiver_gone() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    // Flag, count and clear share one lock, so no push can land between them and stay uncounted.
    counters_->journal_lost.fetch_add(entries_.size(), std::memory_order_relaxed);
    entries_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Entree> entries_;
  const std::shared_ptr<JournalCounters> counters_;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

JournalSender::JournalSender(std::shared_ptr<JournalQueue> queue) : queue_(std::move(queue)) {}

JournalSender& JournalSender::operator=(JournalSender&& other) noexcept {
  if (this != &other) {
    hang_up();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

JournalSender::~JournalSender() { hang_up(); }

void JournalSender::hang_up() {
  if (queue_) queue_->sender_gone();
  // A second hang-up finds null and does nothing, as does a moved-from sender's destructor.
  queue_.reset();
}

// Must not be called on a moved-from sender, whose queue pointer is null.
bool JournalSender::offer(Entree entry) { return queue_->push(entry); }

JournalReceiver::JournalReceiver(std::shared_ptr<JournalQueue> queue) : queue_(std::move(queue)) {}

JournalReceiver& JournalReceiver::operator=(JournalReceiver&& other) noexcept {
  if (this != &other) {
    hang_up();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

JournalReceiver::~JournalReceiver() { hang_up(); }

void JournalReceiver::hang_up() {
  if (queue_) queue_->receiver_gone();
  queue_.reset();
}

std::optional<Entree> JournalReceiver::wait_next() { return queue_ ? queue_->pop(true) : std::nullopt; }

std::optional<Entree> JournalReceiver::try_next() { return queue_ ? queue_->pop(false) : std::nullopt; }

JournalChannel make_journal_channel(std::shared_ptr<JournalCounters> counters) {
  auto queue = std::make_shared<JournalQueue>(std::move(counters));
  return JournalChannel{JournalSender(queue), JournalReceiver(queue)};
}

}  // namespace quorv::journal
