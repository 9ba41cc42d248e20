#include "app/quorv-app/exports/journal_copy.hpp"

#include "journal/file_access.hpp"

namespace quorv::exports {

std::string journal_copy_text(const std::vector<std::filesystem::path>& files) {
  std::string copy;
  for (const std::filesystem::path& file : files) {
    const std::optional<std::string> text = journal::read_file_shared(file);
    if (!text) continue;
    copy += *text;
    // Keeps the last line of one file apart from the first of the next.
    if (copy.empty() || copy.back() != '\n') copy += '\n';
  }
  return copy;
}

}  // namespace quorv::exports
