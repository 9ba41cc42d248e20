#pragma once
// Starting the real programs from Windows tests: Wine runs them as separate
// processes, as the system does.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sys/handle.hpp"

namespace quorv::testing {

// A build path handed to the tests as a Unix path, in Wine's Z: form.
std::string windows_path(const std::string& unix_path);

// Environment variable set by CMake for the test, as a Windows path.
std::string program_from_env(const char* variable);

// Whose token a program runs with: the test's own (an elevated administrator
// under Wine) or a standard user's (see standard_user.hpp).
enum class RunAs : std::uint8_t { Self, StandardUser };

struct ChildResult {
  int exit_code = -1;
  std::string out;  // standard output and standard error together
};

// Runs a program to its end with extra environment variables. No deadline:
// CTest's time-out ends a program that hangs, and the test's job ends it with
// the test.
ChildResult run_program(const std::string& program, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env = {}, RunAs account = RunAs::Self);

// Puts a process started suspended in the job of the test's programs, which
// ends them all when the process that made the job goes, then lets it run.
void join_children_job(void* process, void* thread, const std::string& program);

// A program left running: its output collects in a file, its standard input
// is a pipe the test may close; the process is killed when the object goes.
class RunningProgram {
 public:
  RunningProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {}, RunAs account = RunAs::Self);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Waits until the output holds `text`; false when the program ended without
  // printing it. No deadline: CTest's time-out ends a program that hangs.
  bool wait_for_output(const std::string& text);
  // Waits until the program has ended (no deadline, as above) and gives its
  // exit code.
  std::uint32_t wait_for_exit() const;
  std::string output() const;
  bool running() const;
  std::uint32_t pid() const { return pid_; }
  void* process() const { return process_.get(); }

 private:
  sys::Handle process_;
  sys::Handle stdin_write_;
  std::string output_file_;
  std::uint32_t pid_ = 0;
};

}  // namespace quorv::testing
