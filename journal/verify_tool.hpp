#pragma once
#include <ostream>
#include <string_view>

namespace quorv::journal {

// The guard's dossier verification: in the dossier's language, a title with
// the program's version, its underline, the folder as given, an empty line
// and the verdict. Gives the exit code: 0 for a valid dossier (an empty
// journal included), 1 for every other verdict.
int run_verify_tool(std::string_view folder_argument, std::string_view program_version, std::ostream& out);

}  // namespace quorv::journal
