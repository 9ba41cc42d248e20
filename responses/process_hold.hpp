#pragma once
// Holding a program: its threads suspended, released or ended at the user's
// word. The process stays open for the hold's whole life, so the system cannot
// give its id to another program meanwhile: every later act reaches the
// program that was held, never a newcomer with a reused id.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorv::responses {

class ProcessHold {
 public:
  virtual ~ProcessHold() = default;
  // False once the program has exited.
  virtual bool alive() = 0;
  // Suspends every thread, catching those started meanwhile (up to 8 passes);
  // "aucun fil n'a pu etre suspendu" when no thread could be suspended.
  virtual std::expected<void, std::string> suspend() = 0;
  // Brings every thread's suspend count back to zero (at most 64 resumes a
  // thread); threads that cannot be opened are skipped.
  virtual void resume() = 0;
  // Ends the program with exit code 1 as it stands (a held program never runs
  // again first); returns once it has exited or the wait ran out.
  virtual std::expected<void, std::string> terminate() = 0;
  // The program's image path; none when it cannot be read.
  virtual std::optional<std::string> image_path() = 0;
};

// The running program `pid`, opened for a hold; none when it is gone or
// refuses to be opened. `created` is the creation time (system time, 100 ns)
// of the process the caller saw under that pid, 0 when it did not know it:
// a process created at another time is another program that the system gave
// the pid to since, and is not opened either. Windows build only.
std::unique_ptr<ProcessHold> open_process_hold(std::uint32_t pid, std::uint64_t created);

// The ids of the threads the system lists for `pid`; empty when the list
// cannot be taken. Windows build only.
std::vector<std::uint32_t> thread_ids_of(std::uint32_t pid);

// Resumes the threads of `pid` as ProcessHold::resume does; for programs a
// previous run held, known by id only. Windows build only.
void resume_process(std::uint32_t pid);

}  // namespace quorv::responses
