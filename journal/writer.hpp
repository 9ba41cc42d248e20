#pragma once
// The journal writer: the only writer of the journal files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "journal/entree.hpp"
#include "journal/journal_queue.hpp"

namespace quorv::journal {

// The live file is rotated before a line would take it past this size.
inline constexpr std::uint64_t kJournalRotationBytes = 4'194'304;
inline constexpr std::size_t kJournalBatchEntries = 256;

// Body of the thread "quorv-journal". Recovers the chain head from the live
// file, then chains each received entry to the one before it and appends the
// entries in batches to `journal.jsonl`, rotating the files at 4 MiB. Returns
// once the producer is gone and every queued entry is written.
void journal_writer_thread(std::filesystem::path folder, JournalReceiver receiver,
                           std::shared_ptr<JournalCounters> counters);

// What the writer does to every entry before chaining it: a non-finite
// magnitude becomes finite (NaN 0, an infinity the largest float of its sign)
// and invalid UTF-8 in a text becomes U+FFFD, so that every line written reads
// back and every journal file stays valid UTF-8.
void make_journal_safe(Entree& entry);

}  // namespace quorv::journal
