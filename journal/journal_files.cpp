#include "journal/journal_files.hpp"

#include <algorithm>
#include <string>

#include "journal/entree_reader.hpp"
#include "journal/file_access.hpp"
#include "journal/text_lines.hpp"

namespace quorv::journal {

std::filesystem::path rotated_journal_file(const std::filesystem::path& folder, int n) {
  return folder / ("journal." + std::to_string(n) + ".jsonl");
}

std::vector<std::filesystem::path> list_journal_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (int n = kJournalRotatedFiles; n >= 1; --n) {
    std::filesystem::path file = rotated_journal_file(folder, n);
    if (file_length(file)) files.push_back(std::move(file));
  }
  std::filesystem::path live = folder / kLiveJournalFile;
  if (file_length(live)) files.push_back(std::move(live));
  return files;
}

JournalLoad load_journal(const std::filesystem::path& folder) {
  JournalLoad load;
  EntreeReader reader;
  for (const std::filesystem::path& file : list_journal_files(folder)) {
    const std::optional<std::string> bytes = read_file_shared(file);
    if (!bytes) continue;
    // Each line on its own: one damaged byte costs its line, not the file.
    LineSplitter lines(*bytes);
    std::string_view line;
    while (lines.next(line)) {
      if (is_blank(line)) continue;
      if (is_valid_utf8(line) && reader.read(line))
        load.entries.push_back(reader.take_entry());
      else
        ++load.unreadable;
    }
  }
  sort_entries_by_ms(load.entries);
  return load;
}

void sort_entries_by_ms(std::vector<Entree>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const Entree& a, const Entree& b) { return a.ms < b.ms; });
}

}  // namespace quorv::journal
