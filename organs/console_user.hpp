#pragma once
// The person at the machine: the user of the active console session, whose
// folders the guard protects while it runs as the system account.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace quorv::organs {

struct ConsoleUser {
  std::string sid;                // standard string form
  std::filesystem::path profile;  // ProfileImagePath, environment variables expanded
  friend bool operator==(const ConsoleUser&, const ConsoleUser&) = default;
};

// One uncached reading: none when nobody is at the console or any step fails.
std::optional<ConsoleUser> read_console_user_profile();

// A reading kept for 60 seconds; a reading of none is kept like any other.
class ConsoleUserCache {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kTtl = std::chrono::seconds(60);

  ConsoleUserCache(std::function<std::optional<ConsoleUser>()> read, std::function<Clock::time_point()> now)
      : read_(std::move(read)), now_(std::move(now)) {}

  std::optional<ConsoleUser> get();

 private:
  std::function<std::optional<ConsoleUser>()> read_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;  // held for the whole reading: two callers never read at once
  bool broken_ = false;
  bool filled_ = false;
  std::optional<ConsoleUser> user_;
  Clock::time_point taken_{};
};

// The process-wide cache over the real reading.
std::optional<ConsoleUser> console_user_cached();

// The console user's roaming / local application-data folder, else the
// APPDATA / LOCALAPPDATA variable; none when neither exists.
std::optional<std::filesystem::path> console_roaming_folder();
std::optional<std::filesystem::path> console_local_folder();

// The folder an environment variable names; none when it is unset or empty.
std::optional<std::filesystem::path> environment_folder(const wchar_t* variable);

}  // namespace quorv::organs
