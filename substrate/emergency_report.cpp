/*
 * Builds the whole report in one string, from top to bottom: an underlined title, a block of
 * aligned label lines, then the devices in use and the frozen programs. The text depends on the
 * arguments alone, so equal inputs give equal bytes. An absent optional or an empty list is
 * replaced by fixed words, so its line or section still appears.
 */
#include "substrate/emergency_report.hpp"

#include <string_view>

namespace quorv::substrate {
namespace {

// Widths are minimums: a longer text pushes the rest of the line right.
std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

void labelled(std::string& out, std::string_view label, std::string_view value) {
  // The longest label passed in below has 27 characters, so the colons all fall in the same
  // column.
  out += padded(label, 28);
  out += ": ";
  out += value;
  out += '\n';
}

}  // namespace

std::string emergency_report_text(const EmergencyFacts& facts, const std::vector<FreezeEntry>& frozen,
                                  const std::optional<std::string>& foreground) {
  constexpr std::string_view kTitle = "Quorvane - diagnostic d'urgence";
  std::string out(kTitle);
  out += '\n';
  out.append(kTitle.size(), '=');
  out += "\n\n";

  labelled(out, "Instant (secondes Unix)", std::to_string(facts.unix_seconds));
  labelled(out, "Procedure numero", std::to_string(facts.procedure));
  labelled(out, "Droits d'administrateur", facts.administrator ? "oui" : "non");
  // A set value holds the reason for the failure, so its presence means inactive.
  labelled(out, "Tracage systeme", facts.trace_failure ? "inactif (" + *facts.trace_failure + ")" : "actif");
  // Whole seconds, rounded down: 1999 ms prints as 1 s. Zero is a known time and prints as 0 s.
  labelled(out, "Derniere entree utilisateur",
           facts.idle_ms ? "il y a " + std::to_string(*facts.idle_ms / 1000) + " s" : "inconnue");
  labelled(out, "Programme au premier plan",
           foreground ? *foreground : "aucun (session verrouillee ou bureau securise)");
  labelled(out, "Processus en cours", std::to_string(facts.running_processes));
  labelled(out, "Programmes connus du poste", std::to_string(facts.familiar_programs));
  labelled(out, "Regimes (util./hab./inhab.)",
           std::to_string(facts.regimes[0]) + " / " + std::to_string(facts.regimes[1]) + " / " +
               std::to_string(facts.regimes[2]));
  labelled(out, "Pieges en place",
           std::to_string(facts.canaries) + " canaris, " + std::to_string(facts.decoys) + " leurres");

  out += "\nAppareils en cours d'utilisation :\n";
  for (const organs::DeviceUseItem& device : facts.devices)
    out += "  " + padded(device.kind, 18) + " " + device.program + "\n";
  if (facts.devices.empty()) out += "  (aucun)\n";

  out += "\nProgrammes geles a la demande de l'utilisateur :\n";
  // The PID 41205678 has eight digits, one over the width, and moves its name one column right.
  for (const FreezeEntry& entry : frozen)
    out += "  PID " + padded(std::to_string(entry.pid), 7) + " " + entry.name + "\n";
  if (frozen.empty()) out += "  (aucun suspect vivant, rien a geler)\n";

  out += "\nCe fichier ne contient aucune donnee personnelle.\n\n";
  return out;
}

}  // namespace quorv::substrate
