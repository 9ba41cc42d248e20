#pragma once
// One journal entry, the record that every journal line holds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorv::journal {

// One reasoning step behind an entry.
struct Etape {
  std::string organ;
  std::string evidence;  // "observe" or "deduit"; any text is kept as it stands
  std::string key;
  std::string value;
  std::optional<std::uint32_t> node;  // the mesh node that carried the step

  friend bool operator==(const Etape&, const Etape&) = default;
};

struct Entree {
  std::string at;        // UTC time, YYYY-MM-DDTHH:MM:SS.mmmZ
  std::uint64_t ms = 0;  // the same instant in milliseconds since 1970; readers order entries by it
  std::string session;
  std::uint64_t tick = 0;
  std::string verdict;  // "normal", "notice" or "suspect"
  std::string organ;
  std::string key;
  std::string value;
  float magnitude = 0.0f;
  std::string priority;  // "a_regarder", "pour_memoire", or empty
  std::vector<Etape> trace;
  std::string prev;  // the chain link, set by the journal writer only

  friend bool operator==(const Entree&, const Entree&) = default;
};

}  // namespace quorv::journal
