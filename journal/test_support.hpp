/*
 * Support code for GoogleTest cases: it prints result values in failure messages, moves file
 * contents in and out as raw bytes, and builds temporary folders and sample entries. The PrintTo
 * overloads sit in the namespace of the types they print because GoogleTest finds them by
 * argument-dependent lookup; in the nested testing namespace they would not be found. The byte and
 * line helpers work together: a test can read a journal, split it, change a line and write it
 * back.
 */
#pragma once
// Helpers shared by the journal's tests.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "journal/chain_check.hpp"
#include "journal/dossier.hpp"
#include "journal/entree.hpp"
#include "tests/support/testdata.hpp"

namespace quorv::journal {

// Readable failure messages for the result variants.
inline void PrintTo(const SealIntact& v, std::ostream* os) { *os << "Intact{" << v.entries << "}"; }
inline void PrintTo(const SealBroken& v, std::ostream* os) { *os << "Broken{" << v.line << ", " << v.entries << "}"; }
inline void PrintTo(const SealEmpty&, std::ostream* os) { *os << "Empty"; }
inline void PrintTo(const DossierOk& v, std::ostream* os) { *os << "Ok{" << v.entries << "}"; }
inline void PrintTo(const DossierBroken& v, std::ostream* os) {
  *os << "Broken{" << v.line << ", " << v.entries << "}";
}
inline void PrintTo(const DossierModified& v, std::ostream* os) {
  *os << "Modified{" << v.expected << ", " << v.actual << "}";
}
inline void PrintTo(const DossierMissing& v, std::ostream* os) { *os << "Missing{" << v.file << "}"; }
inline void PrintTo(const DossierUnreadable&, std::ostream* os) { *os << "Unreadable"; }
inline void PrintTo(const CopyOk& v, std::ostream* os) { *os << "CopyOk{" << v.entries << "}"; }
inline void PrintTo(const CopyEmpty&, std::ostream* os) { *os << "CopyEmpty"; }
inline void PrintTo(const CopyUnreadable& v, std::ostream* os) { *os << "CopyUnreadable{" << v.file << "}"; }

}  // namespace quorv::journal

namespace quorv::journal::testing {

inline std::filesystem::path testdata(const std::string& name) { return quorv::testing::testdata_path(name); }

// Binary mode keeps line endings as they are on disk, which matters where bytes are hashed or
// compared. A file that cannot be opened reads as an empty string.
inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Line feeds are dropped but carriage returns stay. "a\n\nb" gives "a", "" and "b"; "a\n" gives
// only "a", and an empty text gives no line.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Ends every line with a line feed, so "a\nb" split by lines_of and joined again becomes "a\nb\n".
inline std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

// A fresh, empty folder removed with everything in it at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() / ("quorv-journal-" + std::to_string(seed()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Two owners of one path would each remove the folder, the first while the other still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An entry as the substrate makes it: `prev` empty.
inline Entree sample_entry(std::uint64_t n, std::string value = "detail") {
  Entree e;
  e.ms = 1767323045006 + n;
  e.at = "2026-01-02T03:04:05.006Z";
  e.session = "1767322990000";
  e.tick = n;
  e.verdict = n % 3 == 0 ? "suspect" : "normal";
  e.organ = "processus";
  e.key = "event.sample";
  e.value = std::move(value);
  e.magnitude = 0.25f * static_cast<float>(n % 7);
  e.priority = n % 3 == 0 ? "a_regarder" : "pour_memoire";
  if (n % 2 == 0) e.trace = {Etape{"fichiers", "observe", "trace.burst", "n=" + std::to_string(n), 7}};
  return e;
}

}  // namespace quorv::journal::testing
