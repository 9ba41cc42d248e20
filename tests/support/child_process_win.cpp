#include "tests/support/child_process.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "sys/utf.hpp"
#include "tests/support/standard_user.hpp"
#include "tests/support/wait.hpp"

namespace quorv::testing {
namespace {

std::wstring quote(const std::string& arg) {
  std::wstring wide = sys::widen(arg);
  if (!wide.empty() && wide.find_first_of(L" \t\"") == std::wstring::npos) return wide;
  std::wstring out = L"\"";
  for (wchar_t c : wide) {
    if (c == L'"') out += L'\\';
    out += c;
  }
  return out + L"\"";
}

std::wstring command_line(const std::string& program, const std::vector<std::string>& args) {
  std::wstring line = quote(program);
  for (const std::string& a : args) line += L" " + quote(a);
  return line;
}

// The current environment with some variables replaced (an empty value removes one).
std::wstring environment_block(const std::map<std::string, std::string>& overrides) {
  std::map<std::wstring, std::wstring> vars;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
    std::wstring entry(p);
    const auto eq = entry.find(L'=', 1);
    if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  FreeEnvironmentStringsW(block);
  for (const auto& [k, v] : overrides) {
    if (v.empty())
      vars.erase(sys::widen(k));
    else
      vars[sys::widen(k)] = sys::widen(v);
  }
  std::wstring out;
  for (const auto& [k, v] : vars) out += k + L"=" + v + L'\0';
  out += L'\0';
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(std::filesystem::path(sys::widen(path)), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Started {
  PROCESS_INFORMATION info{};
};

// Every program a test starts belongs to one job, which ends them all when the
// test's process goes, however it goes: a test killed at its time-out leaves no
// guard behind to hold the single-instance mutex against the tests after it.
HANDLE children_job() {
  static const HANDLE job = [] {
    HANDLE created = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (created == nullptr ||
        !SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits))
      throw std::runtime_error("cannot make the job of the test's programs: " + std::to_string(GetLastError()));
    return created;
  }();
  return job;
}

// Wine answers ERROR_INTERNAL_ERROR when the new process ended before its
// start-up was through, with no exit code of its own: none of the program's
// code has run then. Such a start is Wine's failure, not the program's, and is
// tried again a bounded number of times, each failure said on the test's output.
constexpr int kStartAttempts = 3;

// `output_file` receives the program's standard output and error; a process
// that Wine could not bring up may have said why there.
Started start(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, HANDLE std_in, HANDLE std_out,
              const std::string& output_file, RunAs account) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = std_in;
  startup.hStdOutput = std_out;
  startup.hStdError = std_out;
  const std::wstring environment = environment_block(env);
  constexpr DWORD kFlags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  for (int attempt = 1;; ++attempt) {
    std::wstring line = command_line(program, args);
    std::wstring block = environment;
    Started s;
    const bool started = account == RunAs::StandardUser
                             ? CreateProcessAsUserW(standard_user_token().get(), nullptr, line.data(), nullptr, nullptr,
                                                    TRUE, kFlags, block.data(), nullptr, &startup, &s.info)
                             : CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, kFlags, block.data(),
                                              nullptr, &startup, &s.info);
    if (started) {
      join_children_job(s.info.hProcess, s.info.hThread, program);
      CloseHandle(s.info.hThread);
      return s;
    }
    const DWORD error = GetLastError();
    const std::string said = read_file(output_file);
    const std::string failure = "cannot start " + program + ": " + std::to_string(error) +
                                (said.empty() ? "" : "; the new process wrote: " + said);
    if (error != ERROR_INTERNAL_ERROR || attempt == kStartAttempts) throw std::runtime_error(failure);
    std::fprintf(stderr, "%s (Wine's start-up failure, attempt %d of %d)\n", failure.c_str(), attempt, kStartAttempts);
  }
}

std::string temp_output_file() {
  wchar_t folder[MAX_PATH];
  wchar_t file[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"qv", 0, file);
  return sys::narrow(file);
}

HANDLE inheritable_file(const std::string& path) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  return CreateFileW(sys::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// The program joins the job before any of its code runs, so whatever it starts
// in turn belongs to the job as well.
void join_children_job(void* process, void* thread, const std::string& program) {
  if (!AssignProcessToJobObject(children_job(), process)) {
    const DWORD error = GetLastError();
    TerminateProcess(process, 99);
    CloseHandle(thread);
    CloseHandle(process);
    throw std::runtime_error("cannot put " + program + " in the test's job: " + std::to_string(error));
  }
  ResumeThread(thread);
}

std::string windows_path(const std::string& unix_path) {
  std::string out = "Z:" + unix_path;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string program_from_env(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr) throw std::runtime_error(std::string(variable) + " is not set");
  return windows_path(value);
}

ChildResult run_program(const std::string& program, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env, RunAs account) {
  const std::string output_file = temp_output_file();
  HANDLE out = inheritable_file(output_file);
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  Started s = start(program, args, env, in, out, output_file, account);
  CloseHandle(out);
  CloseHandle(in);
  ChildResult result;
  WaitForSingleObject(s.info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(s.info.hProcess, &code);
  CloseHandle(s.info.hProcess);
  result.exit_code = static_cast<int>(code);
  result.out = read_file(output_file);
  DeleteFileW(sys::widen(output_file).c_str());
  return result;
}

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env, RunAs account)
    : output_file_(temp_output_file()) {
  HANDLE out = inheritable_file(output_file_);
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  CreatePipe(&read_end, &write_end, &sa, 0);
  SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
  Started s = start(program, args, env, read_end, out, output_file_, account);
  CloseHandle(out);
  CloseHandle(read_end);
  stdin_write_.reset(write_end);
  process_.reset(s.info.hProcess);
  pid_ = s.info.dwProcessId;
}

RunningProgram::~RunningProgram() {
  if (running()) {
    TerminateProcess(process_.get(), 99);
    WaitForSingleObject(process_.get(), 5000);
  }
  DeleteFileW(sys::widen(output_file_).c_str());
}

bool RunningProgram::wait_for_output(const std::string& text) {
  bool ended = false;
  wait_until(
      "\"" + text + "\" on the output of process " + std::to_string(pid_),
      [&] {
        ended = !running();  // read before the output, so that nothing printed before the end is missed
        return ended || output().find(text) != std::string::npos;
      },
      std::chrono::milliseconds(50));
  return output().find(text) != std::string::npos;
}

std::uint32_t RunningProgram::wait_for_exit() const {
  WaitForSingleObject(process_.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process_.get(), &code);
  return code;
}

std::string RunningProgram::output() const { return read_file(output_file_); }

bool RunningProgram::running() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

}  // namespace quorv::testing
