/*
 * Builds the queue around shared counters and hands its receiving end to a new named thread, which
 * runs the writer; the caller gets the sending end, the counters and the thread's handle.
 */
#include "journal/writer.hpp"
#include "journal/writer_start.hpp"
#include "sys/thread.hpp"

namespace quorv::journal {

std::expected<StartedJournalWriter, std::uint32_t> start_journal_writer(std::filesystem::path folder) {
  auto counters = std::make_shared<JournalCounters>();
  JournalChannel channel = make_journal_channel(counters);
  // std::function needs a copyable body; the receiver moves in through a shared box.
  auto receiver = std::make_shared<JournalReceiver>(std::move(channel.receiver));
  std::expected<sys::Handle, std::uint32_t> thread =
      sys::start_named_thread("quorv-journal", 0, [folder = std::move(folder), receiver, counters] {
        journal_writer_thread(folder, std::move(*receiver), counters);
      });
  // When no thread started, the sender goes with the local channel, so no caller can offer entries
  // to it.
  if (!thread) return std::unexpected(thread.error());
  return StartedJournalWriter{std::move(channel.sender), std::move(counters), std::move(*thread)};
}

}  // namespace quorv::journal
