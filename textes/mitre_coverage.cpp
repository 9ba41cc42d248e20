#include "textes/mitre_coverage.hpp"

#include <set>

namespace quorv::textes {

using enum MitreScope;

const std::array<MitreRow, 25> MITRE_ROWS = {{
    {"peripheriques", "T1200", "Hardware Additions", "TA0001", observed},
    {"peripheriques", "T1091", "Replication Through Removable Media", "TA0008", partial},
    {"fenetres", "T1059", "Command and Scripting Interpreter", "TA0002", partial},
    {"persistance", "T1543.003", "Create or Modify System Process: Windows Service", "TA0003", observed},
    {"persistance", "T1053.005", "Scheduled Task/Job: Scheduled Task", "TA0003", partial},
    {"persistance", "T1547.001", "Boot or Logon Autostart Execution: Registry Run Keys / Startup Folder", "TA0003",
     partial},
    {"persistance", "T1546.003", "Event Triggered Execution: WMI Event Subscription", "TA0003", observed},
    {"processus", "T1548", "Abuse Elevation Control Mechanism", "TA0004", partial},
    {"fenetres", "T1564.003", "Hide Artifacts: Hidden Window", "TA0005", observed},
    {"crochet", "T1055", "Process Injection", "TA0005", consequence},
    {"processus", "T1036", "Masquerading", "TA0005", partial},
    {"parefeu", "T1562.004", "Impair Defenses: Disable or Modify System Firewall", "TA0005", observed},
    {"leurre", "T1555", "Credentials from Password Stores", "TA0006", consequence},
    {"contexte", "T1003.001", "OS Credential Dumping: LSASS Memory", "TA0006", partial},
    {"utilisateur", "T1056.001", "Input Capture: Keylogging", "TA0006", consequence},
    {"appareil", "T1125", "Video Capture", "TA0009", observed},
    {"appareil", "T1123", "Audio Capture", "TA0009", observed},
    {"appareil", "T1113", "Screen Capture", "TA0009", partial},
    {"utilisateur", "T1115", "Clipboard Data", "TA0009", partial},
    {"reseau", "T1071", "Application Layer Protocol", "TA0011", partial},
    {"resolution", "T1071.004", "Application Layer Protocol: DNS", "TA0011", consequence},
    {"fichiers", "T1486", "Data Encrypted for Impact", "TA0040", observed},
    {"zones", "T1486", "Data Encrypted for Impact", "TA0040", observed},
    {"canari", "T1486", "Data Encrypted for Impact", "TA0040", observed},
    {"restauration", "T1490", "Inhibit System Recovery", "TA0040", observed},
}};

const std::array<std::string_view, 7> ORGANS_WITHOUT_TECHNIQUE = {"substrat", "hypothese", "doute",    "detresse",
                                                                  "habitude", "flux",      "extension"};

std::string_view mitre_scope_key(MitreScope scope) {
  switch (scope) {
    case observed:
      return "mitre.scope_observed";
    case consequence:
      return "mitre.scope_consequence";
    case partial:
      return "mitre.scope_partial";
  }
  return "mitre.scope_partial";
}

std::size_t distinct_technique_count() {
  std::set<std::string_view> techniques;
  for (const MitreRow& row : MITRE_ROWS) techniques.insert(row.technique);
  return techniques.size();
}

}  // namespace quorv::textes
