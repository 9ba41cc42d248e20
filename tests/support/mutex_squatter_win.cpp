// Test helper: takes the named mutex given on its command line first, as a
// foreign program would, prints "ready" and holds it until its standard input
// closes. It answers nothing. With "event" after the name it makes an event of
// that name instead, which a mutex of the same name can then not be. With
// "link" after a "Local\" name it makes a link of that name in the session's
// namespace to a folder that does not exist, so that no object can be made
// there.
#include <windows.h>

#include <winternl.h>

#include <cstdio>
#include <string>

extern "C" NTSTATUS NTAPI NtCreateSymbolicLinkObject(PHANDLE link, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                                     PUNICODE_STRING target);

namespace {

constexpr ACCESS_MASK kLinkAllAccess = 0xF0001;

HANDLE link_to_nowhere(const std::string& name) {
  const std::string local = "Local\\";
  if (name.rfind(local, 0) != 0) return nullptr;
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return nullptr;
  const std::string rest = name.substr(local.size());
  const std::wstring path =
      L"\\Sessions\\" + std::to_wstring(session) + L"\\BaseNamedObjects\\" + std::wstring(rest.begin(), rest.end());
  const std::wstring nowhere = L"\\Quorvane.Nowhere\\Nothing";
  UNICODE_STRING path_string;
  UNICODE_STRING target;
  RtlInitUnicodeString(&path_string, path.c_str());
  RtlInitUnicodeString(&target, nowhere.c_str());
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &path_string, 0, nullptr, nullptr);
  HANDLE link = nullptr;
  if (NtCreateSymbolicLinkObject(&link, kLinkAllAccess, &attributes, &target) != 0) return nullptr;
  return link;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc == 3 ? argv[2] : "mutex";
  if (argc < 2 || argc > 3 || (kind != "mutex" && kind != "event" && kind != "link")) return 2;
  const std::string name = argv[1];
  SetLastError(0);
  const HANDLE object = kind == "event"  ? CreateEventA(nullptr, TRUE, FALSE, name.c_str())
                        : kind == "link" ? link_to_nowhere(name)
                                         : CreateMutexA(nullptr, TRUE, name.c_str());
  if (object == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  char c;
  while (std::fread(&c, 1, 1, stdin) == 1) {
  }
  CloseHandle(object);
  return 0;
}
