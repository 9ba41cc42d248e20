#pragma once
// The line parser of the catalogue text. It reads the page's script i18n.js without
// running it: language lines open a block, key lines add a text, every other line
// (comments, braces, the page's own code) is ignored and never stops the parse.
#include <string_view>

#include "textes/catalogue.hpp"

namespace quorv::textes {

TextCatalogue parse_catalogue_text(std::string_view text);

}  // namespace quorv::textes
