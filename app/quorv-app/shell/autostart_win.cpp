/*
 * Reads, writes and deletes one value under the current user's Run key. Both directions start from
 * the running program's own path: writing builds the command line from it, and reading hands it
 * with the stored text to autostart_matches, so the answer concerns this program and not merely
 * whether a value exists.
 */
#include <windows.h>

#include <vector>

#include "app/quorv-app/shell/autostart.hpp"
#include "app/quorv-app/shell/guard_control.hpp"
#include "sys/own_program.hpp"
#include "sys/utf.hpp"

namespace quorv::app {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kValueName[] = L"Quorvane";

class RunKey {
 public:
  explicit RunKey(REGSAM access) { opened_ = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, access, &key_) == 0; }
  ~RunKey() {
    if (opened_) RegCloseKey(key_);
  }
  RunKey(const RunKey&) = delete;
  RunKey& operator=(const RunKey&) = delete;
  [[nodiscard]] bool opened() const { return opened_; }
  [[nodiscard]] HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
  bool opened_ = false;
};

}  // namespace

std::optional<std::string> autostart_command_line() {
  const auto console = sys::own_program_path();
  if (!console) return std::nullopt;
  return autostart_command_line(*console);
}

bool read_console_autostart() {
  std::vector<BYTE> data;
  DWORD size = 0;
  {
    RunKey key(KEY_QUERY_VALUE);
    if (!key.opened()) return false;
    // The first query asks only for the size in bytes. If the value grows before the second query,
    // that one fails and the answer is false.
    if (RegQueryValueExW(key.get(), kValueName, nullptr, nullptr, nullptr, &size) != 0 || size == 0) return false;
    data.assign(size, 0);
    DWORD read = size;
    if (RegQueryValueExW(key.get(), kValueName, nullptr, nullptr, data.data(), &read) != 0) return false;
    size = std::min(size, read);
  }
  const auto console = sys::own_program_path();
  if (!console) return false;
  // The registry counts bytes: 22 bytes give 11 units, and an odd last byte is dropped. A
  // terminator stored with the text stays in units.
  std::u16string units(size / 2, u'\0');
  std::memcpy(units.data(), data.data(), units.size() * 2);
  return autostart_matches(units, *console);
}

std::expected<void, std::string> write_console_autostart(bool actif) {
  RunKey key(KEY_SET_VALUE);
  if (!key.opened()) return std::unexpected(std::string("la cle de demarrage de l'utilisateur est inaccessible"));
  LSTATUS status = 0;
  if (actif) {
    const auto line = autostart_command_line();
    if (!line) return std::unexpected(std::string("l'emplacement du programme est introuvable"));
    const std::wstring wide = sys::widen(*line);
    // The size is in bytes and includes the terminator: a line of 10 characters stores 22.
    status = RegSetValueExW(key.get(), kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                            static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
  } else {
    status = RegDeleteValueW(key.get(), kValueName);
    // Deleting a value that is already gone counts as success.
    if (status == ERROR_FILE_NOT_FOUND) status = 0;
  }
  if (status != 0)
    return std::unexpected("refus du systeme (" + std::to_string(static_cast<unsigned long>(status)) + ")");
  return {};
}

}  // namespace quorv::app
