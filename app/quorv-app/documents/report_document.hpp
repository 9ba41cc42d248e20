#pragma once
// The period report as a Markdown document in one of the catalogue's languages.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/quorv-app/documents/report.hpp"

namespace quorv::documents {

// "1 d 1 h" from a day on, "1 h 1 min" from an hour on, else "0 min" and up.
std::string duration_text(std::uint64_t seconds, std::string_view language);

std::string report_document(const Report& report, std::string_view language, std::string_view generated_at);
// Dated now.
std::string report_document(const Report& report, std::string_view language);

}  // namespace quorv::documents
