#pragma once
// What the console keeps of its page host in the user's local application
// data (folder "com.quorvane.console"): the port, chosen once and reused so the
// page's origin and what the page stores under it survive restarts, and the
// address of this run, which only the user can read (Windows build only).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace quorv::app {

std::optional<std::filesystem::path> console_data_dir();
std::optional<std::uint16_t> read_saved_port();
void save_port(std::uint16_t port);
// The SID of the process's user as text ("S-1-5-21-..."); none when it cannot be read.
std::optional<std::wstring> user_sid_text();
// The address file's access list: "D:P(A;;FA;;;<the user's SID>)", nothing
// inherited, the user alone; none when the user's account cannot be read.
std::optional<std::wstring> user_only_sddl();
// Replaces the address file; its access list names the current user alone.
std::expected<void, std::string> write_address_file(const std::string& address);
// The address dies with the run: removed on every way out.
void remove_address_file();
// 32 random bytes as 64 lower-case hex digits.
std::expected<std::string, std::string> new_page_secret();

}  // namespace quorv::app
