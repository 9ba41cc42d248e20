/*
 * Builds the text of the start-up diagnostic from values handed in, without reading the system or
 * writing a file, so the same inputs give the same bytes. The wording is in French without
 * accents.
 */
#include "organs/startup_diagnostic.hpp"

#include <cstdio>

namespace quorv::organs {
namespace {

// Labels are padded to 24 columns so the colons line up.
std::string labelled(std::string_view label, std::string_view value) {
  std::string line(label);
  // Also cuts a label longer than 24 characters. The longest now, "Drapeau TokenIsElevated", has
  // 23, which leaves one space before the colon.
  line.resize(24, ' ');
  return line + ": " + std::string(value) + "\n";
}

}  // namespace

// Either sign is enough: an Unknown elevation at level 0x4000 counts as administrator, and so does
// Elevated with no readable level. A level that cannot be read never counts in favour.
bool has_administrator_rights(TokenElevation elevation, std::optional<std::uint32_t> integrity) {
  return elevation == TokenElevation::Elevated || (integrity && *integrity >= 0x3000);
}

// Each bound belongs to the band above it: 0x2fff is "moyen", 0x3000 "eleve". The tests must stay
// in rising order, since each relies on the earlier ones having failed.
std::string_view integrity_label(std::uint32_t level) {
  if (level < 0x1000) return "non fiable";
  if (level < 0x2000) return "bas";
  if (level < 0x3000) return "moyen";
  if (level < 0x4000) return "eleve";
  return "systeme";
}

std::string startup_diagnostic_text(TokenElevation elevation, std::optional<std::uint32_t> integrity,
                                    const std::optional<std::string>& trace_failure,
                                    const std::optional<std::string>& traps_failure) {
  std::string text = "Quorvane - diagnostic de demarrage\n" + std::string(37, '=') + "\n\n";
  const char* elevation_word = elevation == TokenElevation::Standard   ? "Standard"
                               : elevation == TokenElevation::Elevated ? "Elevated"
                                                                       : "Unknown";
  text += labelled("Drapeau TokenIsElevated", elevation_word);
  std::string level = "illisible";
  if (integrity) {
    // Eight hex digits at most, with "(0x", ")" and the terminator, take 13 of the 16 characters.
    char hex[16];
    std::snprintf(hex, sizeof(hex), "(0x%x)", *integrity);
    level = std::string(integrity_label(*integrity)) + " " + hex;
  }
  text += labelled("Niveau d'integrite", level);
  text += labelled("Conclusion",
                   has_administrator_rights(elevation, integrity) ? "administrateur" : "utilisateur standard");
  text += labelled("Tracage systeme", trace_failure ? "inactif (" + *trace_failure + ")" : std::string("actif"));
  // Left out entirely when there is no failure, so a missing line does not prove that traps were
  // planted.
  if (traps_failure) text += labelled("Pieges", "non poses (" + *traps_failure + ")");
  text += "\nCe fichier ne contient aucune donnee personnelle.\n";
  return text;
}

}  // namespace quorv::organs
