/*
 * Implements the watcher interface on the running system by handing each request to the organs'
 * readers. Device uses are the exception to reading on the spot: one call starts the reading as a
 * task and a later call takes its result.
 */
#include "organs/console_user.hpp"
#include "organs/device_lists.hpp"
#include "organs/off_loop_task.hpp"
#include "organs/run_keys.hpp"
#include "organs/task_folder.hpp"
#include "perception/watcher_platform.hpp"

namespace quorv::substrate {
namespace {

class SystemWatchers final : public WatcherPlatform {
 public:
  std::vector<std::string> enum_devices(std::string_view path) override { return organs::list_enum_devices(path); }
  void start_device_reading() override {
    device_reading_.start([this] { return organs::devices_in_use(consent_reader_); });
  }
  std::optional<organs::ConsentReading> finished_device_reading() override { return device_reading_.take(); }
  std::vector<std::string> run_key_values() override {
    // With no console user there is no SID to pass, and the reader is given none.
    const std::optional<organs::ConsoleUser> user = organs::console_user_cached();
    return organs::run_key_values(user ? std::optional<std::string>(user->sid) : std::nullopt);
  }
  organs::EventLogQuery& event_log() override { return *event_log_; }
  std::vector<std::string> scheduled_tasks() override { return organs::list_scheduled_tasks(); }

 private:
  // Held for the object's whole life, since event_log() hands out a plain reference to it.
  std::shared_ptr<organs::EventLogQuery> event_log_ = organs::system_event_log();
  // The user's consent store may hold thousands of keys. The reader is used
  // only by the reading under way.
  organs::ConsentStoreReader consent_reader_;
  // Declared after consent_reader_ and so destroyed before it: the task's work uses that reader
  // through this object.
  organs::OffLoopTask<organs::ConsentReading> device_reading_{"quorv-appareils"};
};

}  // namespace

std::shared_ptr<WatcherPlatform> system_watcher_platform() { return std::make_shared<SystemWatchers>(); }

}  // namespace quorv::substrate
