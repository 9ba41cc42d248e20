#pragma once
// Strict reading of one journal line back into an entry.
#include <expected>
#include <string>
#include <string_view>

#include "journal/entree.hpp"

namespace quorv::journal {

// One line (without its line feed) as an entry: a JSON object of the entry's
// members in any order, unknown members skipped, a known member given twice
// refused; or the twelve values as an array. The failure is a message that
// nobody shows; no partial entry is ever given.
std::expected<Entree, std::string> deserialize_entree(std::string_view line);

// Reads line after line into one entry whose storage is reused, for the long
// walks of chain checks and loads.
class EntreeReader {
 public:
  // False when the line does not read; the entry then holds nothing meaningful.
  [[nodiscard]] bool read(std::string_view line);

  [[nodiscard]] const Entree& entry() const { return entry_; }
  [[nodiscard]] Entree take_entry() { return std::move(entry_); }

  // Whether the line just read is byte for byte the canonical text of its
  // entry, so that the line itself can be hashed.
  [[nodiscard]] bool canonical() const { return canonical_; }

  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  Entree entry_;
  std::string error_;
  std::string scratch_;
  bool canonical_ = false;
};

}  // namespace quorv::journal
