/*
 * Checks a dossier or a journal copy and prints a five-part report whose last part is the verdict.
 * Whether journal_copy_at finds a copy decides both the check that runs and the label shown, while
 * the verdict alone decides the exit code.
 */
#include "journal/verify_tool.hpp"

#include <algorithm>
#include <filesystem>
#include <string>

#include "journal/dossier.hpp"
#include "textes/catalogue.hpp"

namespace quorv::journal {
namespace {

// Counts the bytes that are not UTF-8 continuations, so the underline fits an accented title.
std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

int run_verify_tool(std::string_view folder_argument, std::optional<std::string_view> asked_language,
                    std::string_view program_version, std::ostream& out) {
  // The argument is UTF-8 text; the path must not go through the local code page.
  const std::filesystem::path folder(std::u8string(folder_argument.begin(), folder_argument.end()));
  // Only a code that normalization leaves unchanged is accepted; "EN" or an unknown name falls
  // back to the dossier's language.
  const bool asked = asked_language && textes::normalize_language(*asked_language) == *asked_language;
  const std::string language = asked ? std::string(*asked_language) : dossier_language(folder);
  const std::optional<std::filesystem::path> copy = journal_copy_at(folder);
  const DossierVerdict verdict = copy ? verify_journal_copy(*copy) : verify_dossier(folder);

  const std::string title = textes::lookup_text(language, "doc.v_title", {program_version});
  out << title << '\n';
  out << std::string(std::max<std::size_t>(20, character_count(title)), '-') << '\n';
  // A copy found in the folder is named, so the reader knows which was checked.
  std::string shown(folder_argument);
  // When the argument is itself the copy, it is shown exactly as typed.
  if (copy && *copy != folder) {
    const std::u8string text = copy->u8string();
    shown.assign(text.begin(), text.end());
  }
  const std::string label = textes::lookup_text(language, copy ? "doc.v_file" : "doc.v_folder");
  out << textes::lookup_text(language, "doc.label_value", {label, shown}) << '\n';
  out << '\n';
  out << render_dossier_verdict(verdict, language) << '\n';
  out.flush();
  return is_valid_verdict(verdict) ? 0 : 1;
}

}  // namespace quorv::journal
