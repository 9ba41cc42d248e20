#pragma once
#include <optional>
#include <ostream>
#include <string_view>

namespace quorv::journal {

// The guard's dossier verification: a title with the program's version, its
// underline, the folder as given, an empty line and the verdict. A journal
// copy is verified too: the copy's file, or the newest copy in a folder that
// holds no dossier. It speaks the language asked for (one of the seven codes),
// else the dossier's. Gives the exit code: 0 for a valid dossier (an empty
// journal included) or a valid copy (one entry at least), 1 for every other
// verdict.
int run_verify_tool(std::string_view folder_argument, std::optional<std::string_view> asked_language,
                    std::string_view program_version, std::ostream& out);

}  // namespace quorv::journal
