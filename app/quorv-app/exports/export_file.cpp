/*
 * Creates export folders and hands a failure back as a message instead of an exception.
 */
#include "app/quorv-app/exports/export_file.hpp"

#include <system_error>

#include "sys/utf.hpp"

namespace quorv::exports {

WriteOutcome create_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(error.message());
  return {};
}

WriteOutcome create_plain_folder(const std::filesystem::path& folder) {
  // Checked before creating, because create_directories accepts a link to a directory as a folder
  // that already exists.
  if (is_link(folder)) return std::unexpected("un lien occupe deja " + sys::path_utf8(folder.filename()));
  return create_folder(folder);
}

}  // namespace quorv::exports
