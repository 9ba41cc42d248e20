#pragma once
// --mitre: the guard's coverage of ATT&CK techniques as a Markdown table in
// one of the catalogue's languages, the summary, and the organs without a
// technique.
#include <string>
#include <string_view>

#include "textes/catalogue.hpp"

namespace quorv::guard {

// The whole printout: table, summary, organs without a technique.
std::string mitre_printout(const textes::TextCatalogue& catalogue, std::string_view language, std::string_view version);

}  // namespace quorv::guard
