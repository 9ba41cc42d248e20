// Test helper registered as the system's Edge: appends its command line as
// one line to the file that QUORV_FAKE_BROWSER_LOG names, then stays a moment
// as a browser would.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
  char log[MAX_PATH];
  if (GetEnvironmentVariableA("QUORV_FAKE_BROWSER_LOG", log, MAX_PATH) == 0) return 2;
  const wchar_t* line = GetCommandLineW();
  const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), size, nullptr, nullptr);
  if (FILE* f = std::fopen(log, "ab")) {
    std::fprintf(f, "%s\n", text.c_str());
    std::fclose(f);
  }
  Sleep(3000);
  return 0;
}
