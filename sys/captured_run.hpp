#pragma once
// Running a program for what it prints. The run ends when the program ends:
// a program it started in turn that keeps the output pipes open (under Wine,
// the desktop's process takes the standard error of whichever program first
// needs a window) does not hold the caller.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace quorv::sys {

struct CapturedRun {
  std::uint32_t exit_code = 0;
  std::string output;
  std::string errors;
};

struct CapturedRunFailure {
  enum class Kind : std::uint8_t {
    NotStarted,  // the program could not be started; `code` says why
    WaitFailed,  // waiting for it failed; `code` says why, and the program was ended
    Overran,     // it ran past its bound and was ended
  };
  Kind kind = Kind::NotStarted;
  std::uint32_t code = 0;
};

// Starts `application` (a full path: nothing is searched for, no shell) with
// `command_line`, an empty input and both outputs captured, and waits for it,
// at most `bound` when one is given.
std::expected<CapturedRun, CapturedRunFailure> run_captured(const std::wstring& application, std::wstring command_line,
                                                            std::uint32_t creation_flags,
                                                            std::optional<std::chrono::milliseconds> bound);

}  // namespace quorv::sys
