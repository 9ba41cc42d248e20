#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include <cstring>
#include <filesystem>

#include "app/quorv-app/update/system_effects.hpp"
#include "sys/com_apartment.hpp"
#include "sys/handle.hpp"
#include "sys/own_program.hpp"
#include "sys/utf.hpp"

namespace quorv::update {
namespace {

constexpr DWORD kReadPiece = 1u << 20;

class HeldFile : public FileHold {
 public:
  explicit HeldFile(sys::Handle handle) : handle_(std::move(handle)) {}

 private:
  sys::Handle handle_;
};

bool write_whole(const std::wstring& path, std::string_view bytes) {
  const sys::Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Whether the file behind `file`, read from its start, is exactly `bytes`.
bool holds_exactly(HANDLE file, std::string_view bytes) {
  std::string piece(kReadPiece, '\0');
  std::size_t offset = 0;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, piece.data(), kReadPiece, &read, nullptr)) return false;
    if (read == 0) return offset == bytes.size();
    if (offset + read > bytes.size() || std::memcmp(piece.data(), bytes.data() + offset, read) != 0) return false;
    offset += read;
  }
}

std::optional<std::string> module_path() {
  const std::optional<std::filesystem::path> path = sys::own_program_path();
  if (!path) return std::nullopt;
  return sys::narrow(path->wstring());
}

class SystemEffects : public InstallerEffects {
 public:
  explicit SystemEffects(std::optional<std::string> console_path) : console_path_(std::move(console_path)) {}

  std::optional<std::string> local_app_data() override {
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (length == 0) return std::nullopt;
    std::wstring value(length, L'\0');
    const DWORD copied = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), length);
    if (copied == 0 || copied >= length) return std::nullopt;
    value.resize(copied);
    return sys::narrow(value);
  }

  // A handle that denies other writers cannot be opened while the writing
  // handle is still open, so the file is written, closed, opened again with
  // read-only sharing and read back through that handle: whatever another
  // program did in between shows as a difference, and nothing can change it
  // afterwards while the hold lives.
  std::unique_ptr<FileHold> write_and_hold(const std::string& folder, const std::string& path,
                                           std::string_view bytes) override {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(sys::widen(folder)), error);
    if (error) return nullptr;
    const std::wstring wide = sys::widen(path);
    if (!write_whole(wide, bytes)) return nullptr;
    sys::Handle held(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held || !holds_exactly(held.get(), bytes)) return nullptr;
    return std::make_unique<HeldFile>(std::move(held));
  }

  std::optional<std::string> own_program_path() override { return console_path_ ? console_path_ : module_path(); }

  SignerSubject signer_subject(const std::string& path) override { return update::signer_subject(path); }

  bool launch_installer(const std::string& path) override { return update::launch_installer(path); }

 private:
  std::optional<std::string> console_path_;
};

}  // namespace

// The command's thread ends right after the call. The shell may hand the launch
// and its elevation prompt to extensions it reaches through COM, and may finish
// it on another thread after returning: the call runs in an apartment and
// returns once the launch is done. A thread already in the multithreaded
// apartment launches from there, as COM is ready in it too.
bool launch_installer(std::string_view path) {
  const std::wstring file = sys::widen(path);
  const sys::ComApartment apartment;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.lpFile = file.c_str();
  // A failure is reported by the caller: the system shows no error box of its own.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) != FALSE;
}

std::unique_ptr<InstallerEffects> system_effects(std::optional<std::string> console_path) {
  return std::make_unique<SystemEffects>(std::move(console_path));
}

}  // namespace quorv::update
