#pragma once
// Raw figures of a list of journal entries: span, start-ups, known programs,
// verdicts per organ and the distinct findings.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "journal/entree.hpp"

namespace quorv::documents {

struct OrganCounts {
  std::string organe;
  std::uint64_t normal = 0;  // every verdict other than "notice" and "suspect"
  std::uint64_t notice = 0;
  std::uint64_t suspect = 0;

  [[nodiscard]] std::uint64_t total() const { return normal + notice + suspect; }
};

// The entries of one (organ, verdict, key, value) whose verdict is "notice" or "suspect".
struct ReportFinding {
  std::string organe;
  std::string verdict;
  std::string cle;
  std::string valeur;
  std::uint64_t nombre = 0;
  std::string premier;  // `at` of the first entry, in list order
  std::string dernier;  // `at` of the last entry, in list order
};

struct JournalStats {
  std::optional<std::uint64_t> programmes_observes;  // highest count the habits reported
  std::string debut;
  std::string fin;
  std::vector<OrganCounts> organes;     // by organ name, byte order
  std::vector<ReportFinding> constats;  // suspect first, then more frequent, then organ, key, value
  std::uint64_t entrees = 0;
  std::uint64_t duree_secondes = 0;
  std::uint64_t sessions = 0;
};

JournalStats summarize_journal(std::span<const journal::Entree> entries);

// The sum, over the entries of that exact key, of their values read as
// counts: an unsigned decimal (one leading "+" allowed) counts its value,
// anything else, the empty text included, counts 1.
std::uint64_t sum_by_key(std::span<const journal::Entree> entries, std::string_view key);

// Entries of that exact key.
std::uint64_t count_key(std::span<const journal::Entree> entries, std::string_view key);

}  // namespace quorv::documents
