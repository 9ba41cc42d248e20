#pragma once
// The four exports. Each call moves at once to a thread of its own, which
// reads the arguments, lets the user choose a folder, writes the document and
// answers the page only then; several exports may run together.
#include "app/quorv-app/commands/command_call.hpp"
#include "app/quorv-app/commands/dispatcher.hpp"

namespace quorv::app {

void exporter_mitre(CommandCall& call, RegisteredState& state);
void exporter_rapport(CommandCall& call, RegisteredState& state);
void exporter_journal(CommandCall& call, RegisteredState& state);
void exporter_dossier(CommandCall& call, RegisteredState& state);

}  // namespace quorv::app
