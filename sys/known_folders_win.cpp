/*
 * Maps each enum value to its Windows folder identifier and asks the shell for the path.
 */
#include "sys/known_folders.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace quorv::sys {

std::optional<std::filesystem::path> known_folder(KnownFolder folder) {
  const KNOWNFOLDERID* id = nullptr;
  // A new enumerator needs its own case, since id is dereferenced below.
  switch (folder) {
    case KnownFolder::RoamingAppData: id = &FOLDERID_RoamingAppData; break;
    case KnownFolder::LocalAppData: id = &FOLDERID_LocalAppData; break;
    case KnownFolder::ProgramData: id = &FOLDERID_ProgramData; break;
  }
  wchar_t* raw = nullptr;
  // DONT_VERIFY skips the check that the folder exists, so a returned path does not prove that it
  // does.
  const HRESULT hr = SHGetKnownFolderPath(*id, KF_FLAG_DONT_VERIFY, nullptr, &raw);
  std::optional<std::filesystem::path> out;
  if (SUCCEEDED(hr) && raw != nullptr && raw[0] != L'\0') out = std::filesystem::path(raw);
  // The buffer must be freed whether or not the call succeeded; CoTaskMemFree accepts null.
  CoTaskMemFree(raw);
  return out;
}

}  // namespace quorv::sys
