#include "journal/verify_tool.hpp"

#include <algorithm>
#include <filesystem>
#include <string>

#include "journal/dossier.hpp"
#include "textes/catalogue.hpp"

namespace quorv::journal {
namespace {

std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

int run_verify_tool(std::string_view folder_argument, std::string_view program_version, std::ostream& out) {
  // The argument is UTF-8 text; the path must not go through the local code page.
  const std::filesystem::path folder(std::u8string(folder_argument.begin(), folder_argument.end()));
  const std::string language = dossier_language(folder);
  const DossierVerdict verdict = verify_dossier(folder);

  const std::string title = textes::lookup_text(language, "doc.v_title", {program_version});
  out << title << '\n';
  out << std::string(std::max<std::size_t>(20, character_count(title)), '-') << '\n';
  out << textes::lookup_text(language, "doc.label_value",
                             {textes::lookup_text(language, "doc.v_folder"), folder_argument})
      << '\n';
  out << '\n';
  out << render_dossier_verdict(verdict, language) << '\n';
  out.flush();
  return std::holds_alternative<DossierOk>(verdict) ? 0 : 1;
}

}  // namespace quorv::journal
