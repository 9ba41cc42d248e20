#pragma once
// The verbatim copy of the whole journal, as one JSON Lines text.
#include <filesystem>
#include <string>
#include <vector>

namespace quorv::exports {

// The files' contents in the given order, unchanged, a damaged line as it is;
// a file that cannot be read is left out, and a line feed follows every file
// whose text does not end with one.
std::string journal_copy_text(const std::vector<std::filesystem::path>& files);

}  // namespace quorv::exports
