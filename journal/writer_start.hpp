#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>

#include "journal/journal_queue.hpp"
#include "sys/handle.hpp"

namespace quorv::journal {

struct StartedJournalWriter {
  JournalSender sender;  // dropping it lets the writer finish and end
  std::shared_ptr<JournalCounters> counters;
  sys::Handle thread;  // may be dropped at once; nobody has to wait for the writer
};

// Starts the thread "quorv-journal" on the folder with a fresh queue and
// counters; the error is the system's error code.
std::expected<StartedJournalWriter, std::uint32_t> start_journal_writer(std::filesystem::path folder);

}  // namespace quorv::journal
