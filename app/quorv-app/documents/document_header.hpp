#pragma once
// The lines every document begins with.
#include <string>
#include <string_view>

namespace quorv::documents {

inline constexpr std::string_view kProductLine = "Quorvane 1.0.5";

// "# Quorvane · <title>", a blank line, the product line with its Markdown
// line break, and the date line followed by a blank line.
std::string document_header(std::string_view language, std::string_view title_key, std::string_view generated_at);

// "- <label>: <value>" and a line end, in the language's spacing.
std::string list_line(std::string_view language, std::string_view label_key, std::string_view value);

}  // namespace quorv::documents
