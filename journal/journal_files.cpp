/*
 * Finds the journal files of a folder and turns them into entries in memory. Loading walks the
 * files from oldest to newest, and each file flows block by block, then line by line, through a
 * UTF-8 check and the entry reader to a callback. Entries are gathered in that order first and
 * sorted by time only once the last file is done.
 */
#include "journal/journal_files.hpp"

#include <algorithm>
#include <string>

#include "journal/entree_reader.hpp"
#include "journal/file_access.hpp"
#include "journal/line_blocks.hpp"
#include "journal/text_lines.hpp"

namespace quorv::journal {

std::filesystem::path rotated_journal_file(const std::filesystem::path& folder, int n) {
  return folder / ("journal." + std::to_string(n) + ".jsonl");
}

std::vector<std::filesystem::path> list_journal_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (int n = kJournalRotatedFiles; n >= 1; --n) {
    std::filesystem::path file = rotated_journal_file(folder, n);
    // Tests that a length was obtained, not that it is above zero, so an empty file is listed too.
    // Gaps in the numbering are passed over.
    if (file_length(file)) files.push_back(std::move(file));
  }
  std::filesystem::path live = folder / kLiveJournalFile;
  if (file_length(live)) files.push_back(std::move(live));
  return files;
}

std::optional<std::uint64_t> read_journal_file(const std::filesystem::path& file,
                                               const std::function<void(Entree&&)>& entry) {
  std::optional<ReadOnlyFile> opened = ReadOnlyFile::open(file);
  if (!opened) return std::nullopt;
  LineBlocks blocks(std::move(*opened));
  EntreeReader reader;
  std::uint64_t unreadable = 0;
  std::string_view block;
  while (blocks.next(block)) {
    // Each line on its own: one damaged byte costs its line, not the file.
    LineSplitter lines(block);
    std::string_view line;
    while (lines.next(line)) {
      if (is_blank(line)) continue;
      // The UTF-8 check comes first, so the reader never sees invalid bytes. An entry is taken
      // only after a successful read.
      if (is_valid_utf8(line) && reader.read(line))
        entry(reader.take_entry());
      else
        ++unreadable;
    }
  }
  // The loop ends both at the end of the file and on a read error; only this check tells them
  // apart.
  if (blocks.failed()) return std::nullopt;
  return unreadable;
}

JournalLoad load_journal(const std::filesystem::path& folder) {
  JournalLoad load;
  for (const std::filesystem::path& file : list_journal_files(folder)) {
    // Marks where this file's entries start. If 120 are loaded and the file fails after handing
    // over 30 more, the resize below cuts back to 120.
    const std::size_t before = load.entries.size();
    const std::optional<std::uint64_t> unreadable =
        read_journal_file(file, [&](Entree&& entry) { load.entries.push_back(std::move(entry)); });
    if (unreadable)
      load.unreadable += *unreadable;
    else
      load.entries.resize(before);
  }
  sort_entries_by_ms(load.entries);
  return load;
}

void sort_entries_by_ms(std::vector<Entree>& entries) {
  // Stability matters: with equal `ms`, entries stay in file order, oldest file first.
  std::stable_sort(entries.begin(), entries.end(), [](const Entree& a, const Entree& b) { return a.ms < b.ms; });
}

}  // namespace quorv::journal
