/*
 * Makes a link with the Windows call first and judges the outcome by the attributes the link
 * shows, not by what the call returned. When none shows under Wine, a folder link is made by a
 * shell command on the Linux side, while a file link is refused. The destructor splits the same
 * way: a shell command under Wine, the Windows calls elsewhere. Both commands go through one
 * helper, which waits for a result file and turns a status other than 0 into an error text.
 */
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "sys/error_text.hpp"
#include "sys/utf.hpp"
#include "tests/support/symbolic_link.hpp"
#include "tests/support/wait.hpp"

namespace quorv::testing {
namespace {

using UnixFileName = char*(__cdecl*)(const wchar_t*);

// Wine's own export, absent from Windows.
UnixFileName wine_unix_file_name() {
  return reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

// To be asked before unix_path, which calls the export without testing that it is there.
bool under_wine() { return wine_unix_file_name() != nullptr; }

std::string unix_path(const std::filesystem::path& path) {
  // The name is allocated on the process heap for the caller, so it is copied and then given back
  // with HeapFree.
  char* name = wine_unix_file_name()(path.c_str());
  if (name == nullptr) return {};
  std::string out(name);
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

bool shows_as_link(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // The failure value has all its bits set, the reparse bit too, so without the first test a
  // missing path would pass for a link.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::wstring quoted(const std::string& argument) {
  std::string out = "\"";
  // A quote inside the argument gets a backslash, so that a"b is passed as "a\"b" and stays one
  // argument.
  for (char c : argument) out += c == '"' ? std::string("\\\"") : std::string(1, c);
  return sys::widen(out + "\"");
}

// Runs a shell command on the Linux side of Wine, which starts a Linux program
// as itself but gives no handle to wait on: the command's end shows as the
// file it leaves, holding its errors and then its exit status.
std::expected<void, std::string> run_on_linux_side(const std::string& command, const std::vector<std::string>& args) {
  // With the process id, the count gives each run its own result file, so a wait cannot end on the
  // file of another run.
  static std::atomic<int> runs = 0;
  wchar_t temp[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path done =
      std::filesystem::path(std::wstring(temp, n)) /
      ("quorv-linux-side-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(runs++));
  // The shell takes the first word after the script as $0, here the result file, and the next ones
  // as $1 and $2. Errors and status are gathered under a .tmp name and renamed last, so that the
  // wait below never finds a file half written.
  const std::string script = command + " 2>\"$0.tmp\"; echo $? >>\"$0.tmp\"; /bin/mv \"$0.tmp\" \"$0\"";
  std::wstring line = L"/bin/sh -c " + quoted(script) + L" " + quoted(unix_path(done));
  for (const std::string& arg : args) line += L" " + quoted(arg);
  STARTUPINFOW startup{.cb = sizeof(STARTUPINFOW)};
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line it is given, hence the modifiable buffer of
  // line.
  if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return std::unexpected("/bin/sh: " + sys::system_message(sys::last_error()));
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  wait_until(
      "the Linux side's command to end", [&] { return std::filesystem::exists(done); }, std::chrono::milliseconds(10));
  std::ifstream in(done, std::ios::binary);
  std::string said(std::istreambuf_iterator<char>(in), {});
  in.close();
  DeleteFileW(done.c_str());
  while (!said.empty() && said.back() == '\n') said.pop_back();
  // The status is the last line: "ln: failed\n1" gives "1", and a command that said nothing leaves
  // "0" alone, with no line break to find.
  const std::size_t last = said.rfind('\n');
  const std::string status = last == std::string::npos ? said : said.substr(last + 1);
  if (status == "0") return {};
  return std::unexpected(command + ": " + said);
}

}  // namespace

std::expected<SymbolicLink, std::string> SymbolicLink::to_folder(const std::filesystem::path& target,
                                                                 const std::filesystem::path& link, LinkSeen seen) {
  const bool created = CreateSymbolicLinkW(link.c_str(), target.c_str(),
                                           SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // Read at once, since the attribute call in shows_as_link may replace the thread's last error.
  const std::uint32_t error = sys::last_error();
  if (shows_as_link(link)) return SymbolicLink(link, true);
  if (!under_wine())
    return std::unexpected(created ? "the link made does not show as a link" : sys::system_message(error));
  // Wine says it made the link and makes none.
  if (seen == LinkSeen::by_handle_or_tag)
    return std::unexpected(
        "Wine shows a link made on its Linux side by its attributes only, with no reparse tag, "
        "and a handle opened on it opens the folder it points to");
  if (auto made = run_on_linux_side("/bin/ln -s -- \"$1\" \"$2\"", {unix_path(target), unix_path(link)}); !made)
    return std::unexpected(made.error());
  // Owned before the check, so that the early return below also removes a link that does not show.
  // On success the move into the result empties this object, and its destructor leaves the link in
  // place.
  SymbolicLink made(link, true);
  if (!shows_as_link(link)) return std::unexpected("a link made from the Linux side does not show as a link here");
  return made;
}

std::expected<SymbolicLink, std::string> SymbolicLink::to_file(const std::filesystem::path& target,
                                                               const std::filesystem::path& link) {
  const bool created = CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const std::uint32_t error = sys::last_error();
  if (shows_as_link(link)) return SymbolicLink(link, false);
  if (under_wine()) return std::unexpected("Wine shows a link to a file as the file itself");
  return std::unexpected(created ? "the link made does not show as a link" : sys::system_message(error));
}

SymbolicLink::SymbolicLink(SymbolicLink&& other) noexcept
    : link_(std::exchange(other.link_, {})), folder_(other.folder_) {}

SymbolicLink::~SymbolicLink() {
  if (link_.empty()) return;
  if (under_wine()) {
    // Wine's calls do not remove a link made on the Linux side.
    if (auto removed = run_on_linux_side("/bin/rm -f -- \"$1\"", {unix_path(link_)}); !removed)
      std::fprintf(stderr, "could not remove the link %s: %s\n", link_.string().c_str(), removed.error().c_str());
    return;
  }
  // A link to a folder goes by the folder call and a link to a file by the file call; each refuses
  // the other kind, which is why the kind is kept.
  const bool removed = folder_ ? RemoveDirectoryW(link_.c_str()) : DeleteFileW(link_.c_str());
  // A link that is already gone is no error, as the code under test may have removed it.
  if (!removed && GetFileAttributesW(link_.c_str()) != INVALID_FILE_ATTRIBUTES)
    std::fprintf(stderr, "could not remove the link %s: %s\n", link_.string().c_str(),
                 sys::system_message(sys::last_error()).c_str());
}

}  // namespace quorv::testing
