/*
 * Builds the opening lines and list lines of the generated Markdown documents. Labels come from
 * the text catalogue in the requested language, while values are inserted as given.
 */
#include "app/quorv-app/documents/document_header.hpp"

#include "textes/catalogue.hpp"

namespace quorv::documents {

using textes::lookup_text;

std::string document_header(std::string_view language, std::string_view title_key, std::string_view generated_at) {
  std::string out = "# Quorvane \u00B7 " + lookup_text(language, title_key) + "\n\n";
  // The label is looked up first and then placed with its value by "doc.label_value", so the
  // catalogue decides how the two are joined. The two blanks before the newline are a Markdown
  // line break; without them this line and the next would run together.
  out += lookup_text(language, "doc.label_value", {lookup_text(language, "doc.product"), std::string(kProductLine)}) +
         "  \n";
  out += lookup_text(language, "doc.label_value", {lookup_text(language, "doc.generated"), std::string(generated_at)}) +
         "\n\n";
  return out;
}

std::string list_line(std::string_view language, std::string_view label_key, std::string_view value) {
  return "- " + lookup_text(language, "doc.label_value", {lookup_text(language, label_key), std::string(value)}) + "\n";
}

}  // namespace quorv::documents
