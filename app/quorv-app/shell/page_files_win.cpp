/*
 * Keeps the page host's port and address as two small files in the console's data folder, and
 * draws the random secret. Each file operation asks for the folder anew, which also creates it
 * when missing. The address file is built in a chain: the user's SID becomes an access list, then
 * a security descriptor, which is given to the file at its creation. A failure at any link stops
 * the chain before the old file is touched.
 */
#include <windows.h>

#include <bcrypt.h>
#include <sddl.h>

#include <charconv>
#include <fstream>
#include <memory>
#include <vector>

#include "app/quorv-app/shell/page_files.hpp"
#include "sys/console_folders.hpp"
#include "sys/known_folders.hpp"
#include "sys/sha256.hpp"
#include "sys/utf.hpp"

namespace quorv::app {
namespace {

// Lets unique_ptr release what the two security conversions below allocate, which belongs to
// LocalFree and not to delete.
struct LocalFreeDeleter {
  void operator()(void* p) const { LocalFree(p); }
};

}  // namespace

std::optional<std::wstring> user_sid_text() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  DWORD size = 0;
  // Expected to fail: with no buffer it only reports the size needed, and a size still at zero
  // counts as a failed read below.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  const bool read = size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  if (!read) return std::nullopt;
  wchar_t* sid = nullptr;
  // The binary SID lies inside the buffer, so the buffer must live until this conversion is done.
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) return std::nullopt;
  std::unique_ptr<wchar_t, LocalFreeDeleter> owned(sid);
  return std::wstring(sid);
}

std::optional<std::wstring> user_only_sddl() {
  const auto sid = user_sid_text();
  if (!sid) return std::nullopt;
  return L"D:P(A;;FA;;;" + *sid + L")";
}

std::optional<std::filesystem::path> console_data_dir() {
  const auto local = sys::known_folder(sys::KnownFolder::LocalAppData);
  if (!local) return std::nullopt;
  std::filesystem::path folder = *local / sys::widen(sys::kConsoleDataFolder);
  std::error_code error;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(folder, error);
  if (error) return std::nullopt;
  return folder;
}

std::optional<std::uint16_t> read_saved_port() {
  const auto folder = console_data_dir();
  if (!folder) return std::nullopt;
  std::ifstream in(*folder / L"port");
  std::string text;
  std::getline(in, text);
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole line must be a port from 1 to 65535: "8080x" stops before the end, "70000" overflows
  // 16 bits, and a missing file leaves an empty text with no digits. Each gives none.
  if (ec != std::errc() || end != text.data() + text.size() || port == 0) return std::nullopt;
  return port;
}

void save_port(std::uint16_t port) {
  const auto folder = console_data_dir();
  if (!folder) return;
  std::ofstream(*folder / L"port", std::ios::trunc) << port;
}

std::expected<void, std::string> write_address_file(const std::string& address) {
  const auto folder = console_data_dir();
  if (!folder) return std::unexpected(std::string("le dossier local de la console est introuvable"));
  const auto sddl = user_only_sddl();
  if (!sddl) return std::unexpected(std::string("le compte de l'utilisateur est illisible"));
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl->c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return std::unexpected(std::string("le descripteur de securite est refuse"));
  std::unique_ptr<void, LocalFreeDeleter> owned(descriptor);
  // FALSE keeps child programs from inheriting the file's handle.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // A new file takes the access list; an existing one would keep its own.
  const std::wstring path = (*folder / L"adresse").native();
  // The result is not checked: usually there may be nothing to delete, and a file that stays makes
  // CREATE_NEW fail just below.
  DeleteFileW(path.c_str());
  // Share mode 0 keeps others from opening the file until the line is written and the handle
  // closed.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::unexpected("le fichier d'adresse est refuse (" + std::to_string(GetLastError()) + ")");
  const std::string line = address + "\n";
  DWORD written = 0;
  const bool ok =
      WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
  CloseHandle(file);
  if (!ok) return std::unexpected(std::string("le fichier d'adresse est incomplet"));
  return {};
}

void remove_address_file() {
  if (const auto folder = console_data_dir()) DeleteFileW((*folder / L"adresse").c_str());
}

std::expected<std::string, std::string> new_page_secret() {
  std::array<std::uint8_t, 32> bytes{};
  // Without an algorithm handle the call needs the system-preferred flag; 0 is its success status.
  if (BCryptGenRandom(nullptr, bytes.data(), bytes.size(), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
    return std::unexpected(std::string("le hasard du systeme est indisponible"));
  return sys::to_hex(bytes);
}

}  // namespace quorv::app
