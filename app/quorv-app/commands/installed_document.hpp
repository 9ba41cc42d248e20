#pragma once
// The legal texts installed beside the console program, as the about page
// reads them.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::app {

// The text of one of the four installed documents, found in the folder of
// `program`; the error is the page's rejection text. Any name other than the
// four exact file names is refused before the disk is touched.
std::expected<std::string, std::string> read_installed_document(std::string_view name,
                                                                const std::optional<std::filesystem::path>& program);

}  // namespace quorv::app
