/*
 * Holds the fixed mapping from sensing organs to ATT&CK techniques and renders it as a Markdown
 * table. The rows carry ids, ATT&CK names and a scope; mitre_table_text builds catalogue keys from
 * them and resolves each through lookup_in, with its fallback to English and then to the key.
 * Looked-up row cells pass through escape_table_cell before they are joined, because a stray
 * separator or line break would shift the columns. The overload without a catalogue argument uses
 * the shared one.
 */
#include "textes/mitre_coverage.hpp"

#include <set>

namespace quorv::textes {

using enum MitreScope;

// Array order is the order of the table's rows. One organ may appear with several techniques and
// one technique with several organs, as T1486 does for fichiers, zones and canari, so the pair of
// organ and technique identifies a row and forms its catalogue key. The length is repeated in the
// header's extern declaration and both must change together: too many entries do not compile,
// while missing ones would become empty rows.
const std::array<MitreRow, 25> MITRE_ROWS = {{
    {"peripheriques", "T1200", "Hardware Additions", "TA0001", observed,
     "un clavier d'un modèle jamais vu apparaît sur un poste qui en a déjà un, pendant que personne n'est là"},
    {"peripheriques", "T1091", "Replication Through Removable Media", "TA0008", partial,
     "un stockage amovible jamais vu apparaît ; ce qui s'exécute depuis ce support est vu par les autres organes, pas "
     "par celui-ci"},
    {"fenetres", "T1059", "Command and Scripting Interpreter", "TA0002", partial,
     "qu'un interpréteur tourne, et sous quel parent, jamais ce qu'il exécute : la ligne de commande n'est pas "
     "retenue"},
    {"persistance", "T1543.003", "Create or Modify System Process: Windows Service", "TA0003", observed,
     "l'installation du service, son compte et son mode de démarrage, par le journal du système (événement 7045)"},
    {"persistance", "T1053.005", "Scheduled Task/Job: Scheduled Task", "TA0003", partial,
     "l'apparition de la tâche, par comparaison d'états, le canal du planificateur est éteint par défaut sur Windows, "
     "donc ni l'auteur ni l'instant exact"},
    {"persistance", "T1547.001", "Boot or Logon Autostart Execution: Registry Run Keys / Startup Folder", "TA0003",
     partial,
     "l'apparition de l'entrée, par comparaison d'états, Windows ne journalise pas ces écritures sans audit du "
     "registre"},
    {"persistance", "T1546.003", "Event Triggered Execution: WMI Event Subscription", "TA0003", observed,
     "la création de l'abonnement permanent, son filtre et le type de son consommateur (événement 5861)"},
    {"processus", "T1548", "Abuse Elevation Control Mechanism", "TA0004", partial,
     "qu'un programme tourne élevé alors que personne n'était là pour l'accorder ; le mécanisme du contournement "
     "lui-même n'est pas visible"},
    {"fenetres", "T1564.003", "Hide Artifacts: Hidden Window", "TA0005", observed,
     "un interpréteur qui tourne sans posséder de fenêtre visible"},
    {"crochet", "T1055", "Process Injection", "TA0005", consequence,
     "la dispersion d'une même bibliothèque d'une zone de dépôt dans plusieurs programmes sans lien, l'écriture "
     "mémoire elle-même est invisible sans pilote signé"},
    {"processus", "T1036", "Masquerading", "TA0005", partial,
     "un module chargé depuis une zone de dépôt, ou dont l'extension déguise la nature"},
    {"parefeu", "T1562.004", "Impair Defenses: Disable or Modify System Firewall", "TA0005", observed,
     "l'ajout, la modification ou la suppression d'une règle, avec le nom du programme qui l'a demandée, et la "
     "suppression d'une de NOS règles d'isolement, qui conclut seule"},
    {"leurre", "T1555", "Credentials from Password Stores", "TA0006", consequence,
     "qu'un programme a ouvert les leurres d'identifiants et laissé le témoin posé à côté, c'est le CHOIX qui est "
     "l'observation, aucun nom de programme n'y entre"},
    {"contexte", "T1003.001", "OS Credential Dumping: LSASS Memory", "TA0006", partial,
     "la posture RunAsPPL du poste, posée comme fait faible ; les tentatives d'accès à LSASS restent invisibles sans "
     "pilote"},
    {"utilisateur", "T1056.001", "Input Capture: Keylogging", "TA0006", consequence,
     "la dispersion d'une bibliothèque de crochet ; WH_KEYBOARD_LL est invisible depuis l'espace utilisateur et le "
     "produit ne le promet pas"},
    {"appareil", "T1125", "Video Capture", "TA0009", observed,
     "l'activation de la caméra sans action utilisateur correspondante, par le magasin de consentement, aucun crochet"},
    {"appareil", "T1123", "Audio Capture", "TA0009", observed, "l'activation du micro, même mécanisme"},
    {"appareil", "T1113", "Screen Capture", "TA0009", partial,
     "les deux magasins de capture d'écran ; la duplication de bureau et la capture GDI n'y figurent pas, et c'est "
     "dit"},
    {"utilisateur", "T1115", "Clipboard Data", "TA0009", partial,
     "qu'une écriture a eu lieu sans geste, et par qui, le contenu du presse-papier n'est JAMAIS lu, un test refuse la "
     "compilation si cela changeait"},
    {"reseau", "T1071", "Application Layer Protocol", "TA0011", partial,
     "une destination extérieure inhabituelle pour ce programme, réduite à une empreinte de préfixe, jamais l'adresse"},
    {"resolution", "T1071.004", "Application Layer Protocol: DNS", "TA0011", consequence,
     "un serveur DNS nouveau, ou une empreinte du fichier hosts qui change, et qui l'a ouvert"},
    {"fichiers", "T1486", "Data Encrypted for Impact", "TA0040", observed,
     "l'ampleur, la dispersion, et la substitution convergente vers une extension que le programme n'a jamais lue ; "
     "cinq variantes couvertes et mesurées dans le dossier de bancs"},
    {"zones", "T1486", "Data Encrypted for Impact", "TA0040", observed,
     "par dossier et sur une heure, combien de fichiers ont quitté le vocabulaire du dossier, sans égard à qui agit, "
     "ce qui attrape le travail patient ou réparti"},
    {"canari", "T1486", "Data Encrypted for Impact", "TA0040", observed,
     "qu'un fichier piège, dont le nom et le contenu dérivent du sel de l'installation, a été chiffré, renommé ou "
     "supprimé"},
    {"restauration", "T1490", "Inhibit System Recovery", "TA0040", observed,
     "la disparition de clichés de volume, posée en mémoire, et ne devenant un fait pesé que si une rafale arrive "
     "pendant qu'elle est encore fraîche"},
}};

// No organ listed here has a row in MITRE_ROWS. Giving one a technique means taking it out of this
// list and lowering the length both here and in the header.
const std::array<OrganWithoutTechnique, 7> ORGANS_WITHOUT_TECHNIQUE = {{
    {"substrat", "l'état du maillage lui-même : cadence, unités, régime"},
    {"hypothese", "les unités de calcul du maillage, qui ne perçoivent rien"},
    {"doute", "ce qui tempère une hypothèse trop peu nourrie"},
    {"detresse", "le geste de l'utilisateur, qui n'est pas une attaque"},
    {"habitude", "la mémoire des programmes ordinaires du poste"},
    {"flux", "le recensement des connexions, qui nourrit `reseau`"},
    {"extension", "l'inventaire des extensions de navigateur : un pouvoir, pas une technique"},
}};

std::string_view mitre_scope_key(MitreScope scope) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // new scope missing here.
  switch (scope) {
    case observed: return "mitre.scope_observed";
    case consequence: return "mitre.scope_consequence";
    case partial: return "mitre.scope_partial";
  }
  // Reached only by a value outside the enumerators, which a cast from the underlying byte can
  // produce: 7 would read as partial coverage instead of running off the end of the function.
  return "mitre.scope_partial";
}

std::size_t distinct_technique_count() {
  std::set<std::string_view> techniques;
  // The set compares characters, not pointers, so the three T1486 rows collapse into one and the
  // 25 rows give 23. A sub-technique id is a string of its own: T1071 and T1071.004 count as two.
  for (const MitreRow& row : MITRE_ROWS) techniques.insert(row.technique);
  return techniques.size();
}

std::string escape_table_cell(std::string_view text) {
  std::string out;
  // A lower bound: each "|" adds one byte, other characters keep the length.
  out.reserve(text.size());
  for (const char c : text) {
    // Plain char may be signed, and the UTF-8 bytes of an accented letter are then negative:
    // without the cast, 0xC3 from "é" would compare below 0x20 and turn into a space.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '|')
      out += "\\|";
    else if (byte < 0x20 || byte == 0x7F)
      out += ' ';
    else
      out += c;
  }
  return out;
}

std::string mitre_table_text(const TextCatalogue& catalogue, std::string_view language) {
  // Passes no arguments, so a placeholder in a text would stay as written. The fallback works key
  // by key, so a table can mix the chosen language with English where a translation is missing.
  const auto text = [&](std::string_view key) { return lookup_in(catalogue, language, key, {}); };
  std::string out = "|";
  // Six titles, which must agree in number and order with the cells appended for each row, and in
  // number with the dashes of the separator line; a new column needs all three changed.
  for (const char* column : {"doc.col_technique", "doc.col_attack_name", "doc.col_tactic", "doc.col_sensor",
                             "doc.col_scope", "doc.col_sees"})
    out += " " + text(column) + " |";
  out += "\n|---|---|---|---|---|---|\n";
  for (const MitreRow& row : MITRE_ROWS) {
    const std::string organ(row.organ);
    const std::string technique(row.technique);
    // For the first row the keys are "organ.peripheriques" and "mitre.see.peripheriques.T1200".
    // The organ is part of the second because a technique can need a different sentence for each
    // organ that sees it. Id, name and tactic come straight from the constant rows, where they
    // hold no "|" or control character, so they are joined as they stand.
    out += "| `" + technique + "` | " + std::string(row.technique_name) + " | `" + std::string(row.tactic) + "` | " +
           escape_table_cell(text("organ." + organ)) + " | " + escape_table_cell(text(mitre_scope_key(row.scope))) +
           " | " + escape_table_cell(text("mitre.see." + organ + "." + technique)) + " |\n";
  }
  return out;
}

std::string mitre_table_text(std::string_view language) { return mitre_table_text(text_catalogue(), language); }

}  // namespace quorv::textes
