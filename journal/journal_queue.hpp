#pragma once
// The bounded queue between the substrate thread (which offers entries and
// never waits) and the journal writer thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "journal/entree.hpp"

namespace quorv::journal {

// Shared by the producer and the writer; the counts only grow and are read without a lock.
struct JournalCounters {
  std::atomic<std::uint64_t> journal_written{0};  // entries appended to the journal file
  std::atomic<std::uint64_t> journal_lost{0};     // entries refused by the queue or lost in a failed write
};

inline constexpr std::size_t kJournalQueueCapacity = 1024;

class JournalQueue;

// The producer's end. Dropping it tells the writer to finish and end.
class JournalSender {
 public:
  explicit JournalSender(std::shared_ptr<JournalQueue> queue);
  JournalSender(JournalSender&&) noexcept = default;
  JournalSender& operator=(JournalSender&&) noexcept;
  ~JournalSender();

  // Queues the entry without waiting; when the queue is full or the writer has
  // ended the entry is dropped, counted in `journal_lost`, and false returned.
  bool offer(Entree entry);

 private:
  void hang_up();
  std::shared_ptr<JournalQueue> queue_;
};

// The writer's end. Dropping it makes every later offer fail; entries still
// waiting then are counted lost.
class JournalReceiver {
 public:
  explicit JournalReceiver(std::shared_ptr<JournalQueue> queue);
  JournalReceiver(JournalReceiver&&) noexcept = default;
  JournalReceiver& operator=(JournalReceiver&&) noexcept;
  ~JournalReceiver();

  // The next entry, waiting as long as it takes; none once the queue is empty
  // and the producer is gone.
  std::optional<Entree> wait_next();
  // The next entry if one is waiting.
  std::optional<Entree> try_next();

 private:
  void hang_up();
  std::shared_ptr<JournalQueue> queue_;
};

struct JournalChannel {
  JournalSender sender;
  JournalReceiver receiver;
};

// A queue of `kJournalQueueCapacity` entries that counts its refusals in `counters`.
JournalChannel make_journal_channel(std::shared_ptr<JournalCounters> counters);

}  // namespace quorv::journal
