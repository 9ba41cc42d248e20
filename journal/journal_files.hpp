#pragma once
// The journal files of the journal folder and the order in which readers take them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "journal/entree.hpp"

namespace quorv::journal {

inline constexpr std::string_view kLiveJournalFile = "journal.jsonl";
inline constexpr int kJournalRotatedFiles = 5;

// "journal.{n}.jsonl": 1 is the most recently rotated file, 5 the oldest.
std::filesystem::path rotated_journal_file(const std::filesystem::path& folder, int n);

// The journal files that exist, oldest first: journal.5.jsonl down to
// journal.1.jsonl, then journal.jsonl.
std::vector<std::filesystem::path> list_journal_files(const std::filesystem::path& folder);

// Reads one journal file line by line, one block at a time: `entry` receives
// each readable entry in the file's order; a line that is not UTF-8 or does
// not read is counted, and blank lines are passed over. Gives the count of
// such unreadable lines, or none when the file cannot be read to its end (the
// entries already handed over then came from a file that does not count).
std::optional<std::uint64_t> read_journal_file(const std::filesystem::path& file,
                                               const std::function<void(Entree&&)>& entry);

struct JournalLoad {
  std::vector<Entree> entries;   // ordered by `ms`
  std::uint64_t unreadable = 0;  // lines neither blank nor readable
};

// Every readable entry of every journal file of the folder, read line by line:
// a line that is not UTF-8 or does not read is counted unreadable, and the
// rest of its file is still read. A file that cannot be read is skipped and
// counted nowhere.
JournalLoad load_journal(const std::filesystem::path& folder);

// By `ms` ascending; entries of the same `ms` keep their order.
void sort_entries_by_ms(std::vector<Entree>& entries);

}  // namespace quorv::journal
