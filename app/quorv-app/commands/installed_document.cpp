/*
 * Reads one of four fixed documents from the program's own folder and returns its text without
 * leading byte order marks. The name is checked first, then the program's location, then the file.
 * A file that is missing, unreadable or not UTF-8 gives one and the same error text.
 */
#include "app/quorv-app/commands/installed_document.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include "sys/utf.hpp"

namespace quorv::app {
namespace {

constexpr std::array<std::string_view, 4> kDocuments = {"LICENCE.txt", "CONFIDENTIALITE.txt", "LICENCES-TIERCES.txt",
                                                        "CONDITIONS-DE-VENTE.txt"};
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Valid UTF-8 survives the round trip through UTF-16 unchanged; anything
// malformed comes back with U+FFFD in its place.
bool is_utf8(const std::string& bytes) { return sys::utf16_to_utf8(sys::utf8_to_utf16(bytes)) == bytes; }

}  // namespace

std::expected<std::string, std::string> read_installed_document(std::string_view name,
                                                                const std::optional<std::filesystem::path>& program) {
  // Names must match exactly, so a path is built only from the four listed here.
  if (std::ranges::find(kDocuments, name) == kDocuments.end()) return std::unexpected(std::string("document inconnu"));
  if (!program || !program->has_parent_path())
    return std::unexpected(std::string("emplacement du programme introuvable"));

  const std::string absent = "document absent de cette installation";
  // The u8string makes the path read the name as UTF-8, whatever the system's code page.
  std::ifstream file(program->parent_path() / std::filesystem::path(std::u8string(name.begin(), name.end())),
                     std::ios::binary);
  if (!file) return std::unexpected(absent);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  // An empty file sets the fail bit on `bytes`, not the bad bit on `file`, so it does not count as
  // absent here.
  if (file.bad()) return std::unexpected(absent);
  std::string text = std::move(bytes).str();
  if (!is_utf8(text)) return std::unexpected(absent);

  // Counts repeated marks before one single erase: two of them give 6 bytes.
  std::size_t marks = 0;
  while (text.compare(marks, kByteOrderMark.size(), kByteOrderMark) == 0) marks += kByteOrderMark.size();
  text.erase(0, marks);
  return text;
}

}  // namespace quorv::app
