/*
 * Builds journal text and temporary folders for tests. A test makes entries with chosen times,
 * joins them into a chain whose links hold, writes the whole or cut parts of it to disk, and reads
 * exported files back to compare them. Files are opened in binary mode both ways, so carriage
 * returns and invalid UTF-8 arrive byte for byte.
 */
#pragma once
// Journal entries and folders for the documents' tests.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "journal/entree.hpp"
#include "journal/entree_format.hpp"
#include "journal/timestamp.hpp"

namespace quorv::documents::testing {

inline journal::Entree entry(std::uint64_t ms, std::string_view organ, std::string_view verdict = "normal",
                             std::string_view key = "event.x", std::string_view value = "",
                             std::string_view session = "s1") {
  journal::Entree e;
  // Both times come from the same ms, so the text and the number cannot disagree.
  e.at = journal::at_text(ms);
  e.ms = ms;
  e.session = session;
  e.verdict = verdict;
  e.organ = organ;
  e.key = key;
  e.value = value;
  return e;
}

// The entries as the guard writes them: canonical lines, each linked to the one before.
inline std::string chained_text(std::vector<journal::Entree> entries) {
  std::string text, prev;
  for (journal::Entree& e : entries) {
    // The link is set before the line is written and before the hash is taken, so both see the
    // same entry. The first entry gets an empty link.
    e.prev = prev;
    text += journal::serialize_entree(e) + "\n";
    prev = journal::entree_hash(e);
  }
  return text;
}

inline void write_file(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::filesystem::path testdata(const std::string& name) {
  return std::filesystem::path(QUORV_TESTDATA_DIR) / name;
}

// A fresh empty folder for one test, removed at the end.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / ("quorv-documents-" + name)) {
    // Clears what an interrupted run left under this name. Two live objects with one name would
    // share, and delete, one folder.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // With an error code remove_all reports instead of throwing; an exception leaving a destructor
    // would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quorv::documents::testing
