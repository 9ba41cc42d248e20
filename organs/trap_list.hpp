#pragma once
// The trap list "pieges.txt": one line per planted trap file, its SHA-256 at
// writing time, a tab and its full path in UTF-8.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace quorv::organs {

// Path -> digest (64 lower-case hex digits). Malformed lines are skipped.
std::map<std::string, std::string> parse_trap_list(std::string_view text);

// A path as the list writes it, and back.
std::string path_text(const std::filesystem::path& path);
std::filesystem::path path_from_text(std::string_view text);

// Where the service keeps its list, seen from any account: the system
// account's application data under %SystemRoot%.
std::filesystem::path service_trap_list_path(const std::filesystem::path& system_root);

// Deletes each listed file whose content still has the listed digest, then
// the list itself; returns how many trap files went. An unreadable list
// removes nothing and stays.
std::size_t remove_listed_traps(const std::filesystem::path& list);

}  // namespace quorv::organs
