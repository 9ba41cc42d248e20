/*
 * Runs the Windows folder dialog and turns the user's choice into a file system path. The calling
 * thread prepares the title and the starting folder, then waits while another thread enters a COM
 * apartment, configures the dialog and shows it. The result comes back through a captured local
 * that is read after the join. Cancelling and failing both end as no path, and leave the
 * remembered folder as it was.
 */
#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include <exception>
#include <thread>

#include "app/quorv-app/exports/folder_picker.hpp"
#include "sys/com_apartment.hpp"
#include "sys/utf.hpp"

namespace quorv::exports {
namespace {

// MinGW's import library lacks these identifiers.
constexpr CLSID kFileOpenDialog = {0xDC1C5A9C, 0xE88A, 0x4DDE, {0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7}};
constexpr IID kIFileOpenDialog = {0xD57C7288, 0xD4AD, 0x4768, {0xBE, 0x02, 0x9D, 0x96, 0x95, 0x32, 0xD9, 0x60}};
constexpr IID kIShellItem = {0x43826D1E, 0xE718, 0x42EE, {0xBC, 0x55, 0xA1, 0xE2, 0x61, 0xC3, 0x7B, 0xFE}};

// Holds one COM reference and releases it on destruction; copying is disabled because two holders
// would release the same reference twice.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (ptr_ != nullptr) ptr_->Release();
  }
  T* operator->() const { return ptr_; }
  T* get() const { return ptr_; }
  // Gives out the raw slot without releasing what it holds, so the holder must still be empty.
  T** out() { return &ptr_; }
  void** out_void() { return reinterpret_cast<void**>(&ptr_); }

 private:
  T* ptr_ = nullptr;
};

std::optional<std::filesystem::path> folder_dialog(const std::string& title,
                                                   const std::optional<std::filesystem::path>& start) {
  const std::wstring wide_title = sys::widen(title);
  // Left when the dialog is done.
  const sys::ComApartment apartment;
  if (!apartment.entered()) return std::nullopt;
  // Declared after the apartment, so released before it is left.
  ComRef<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(kFileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, kIFileOpenDialog, dialog.out_void())))
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  if (FAILED(dialog->GetOptions(&options))) return std::nullopt;
  // Added to the flags already set. FOS_FORCEFILESYSTEM limits the choice to items that have a
  // file system path, which SIGDN_FILESYSPATH asks for below.
  if (FAILED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST)))
    return std::nullopt;
  dialog->SetTitle(wide_title.c_str());
  // A start folder that gives no shell item is not an error: the dialog then opens where the
  // system decides.
  if (start) {
    ComRef<IShellItem> folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(start->c_str(), nullptr, kIShellItem, folder.out_void())))
      dialog->SetFolder(folder.get());
  }
  if (FAILED(dialog->Show(GetForegroundWindow()))) return std::nullopt;
  ComRef<IShellItem> chosen;
  if (FAILED(dialog->GetResult(chosen.out())) || chosen.get() == nullptr) return std::nullopt;
  wchar_t* path = nullptr;
  if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return std::nullopt;
  std::filesystem::path result(path);
  CoTaskMemFree(path);
  return result;
}

std::optional<std::filesystem::path> user_profile() {
  const DWORD needed = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  // The first call counts the terminating null, this one does not: a 12-character value gives
  // needed = 13, then length = 12. A length of needed or more means the variable grew in between.
  const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", value.data(), needed);
  if (length == 0 || length >= needed) return std::nullopt;
  value.resize(length);
  return std::filesystem::path(value);
}

bool is_directory(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::optional<std::filesystem::path> pick_destination_folder(std::string_view titre) {
  const std::string title = dialog_title(titre);
  const std::optional<std::filesystem::path> start = opening_folder(last_chosen_folder(), is_directory, user_profile());
  // The export runs on a pool thread whose apartment is not ours to choose:
  // the dialog gets a thread and a single-threaded apartment of its own.
  std::optional<std::filesystem::path> chosen;
  std::thread dialog_thread([&] {
    // An exception leaving a thread's function would end the process through std::terminate.
    try {
      chosen = folder_dialog(title, start);
    } catch (...) {
      chosen.reset();
    }
  });
  // The thread works on this function's locals by reference, so it must finish before they are
  // read or destroyed.
  dialog_thread.join();
  if (chosen) remember_chosen_folder(*chosen);
  return chosen;
}

}  // namespace quorv::exports
