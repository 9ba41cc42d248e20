/*
 * Runs the service commands against an in-memory ServiceManager and checks the outcome, the
 * recorded calls and the state left behind. The fake keeps whether the service exists and runs,
 * its start type and the last rights asked for; a test sets up the state and may force an error by
 * call name before running the command. Tables of forced errors then check how each one reads as
 * an outcome.
 */
#include "guard/service_control.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorv::guard {
namespace {

using Kind = ServiceOutcome::Kind;

// A service manager holding at most our one service; any call can be made to fail.
class FakeServiceManager final : public ServiceManager {
 public:
  bool exists = false;
  bool running = false;
  std::uint32_t type = kStartAutomatic;
  std::string description;
  std::optional<ServiceDefinition> created;
  std::optional<FailureActions> actions;
  // The rights last asked for, recorded even when the call is made to fail.
  std::optional<ManagerAccess> manager_access;
  std::optional<ServiceAccess> service_access;
  std::map<std::string, std::uint32_t> failures;  // call name -> the error it gives
  std::vector<std::string> calls;

  std::expected<std::string, std::uint32_t> own_program_path() override {
    if (auto r = call("own_program_path"); !r) return std::unexpected(r.error());
    return std::string("C:\\Program Files\\Quorvane\\quorv-guard.exe");
  }
  bool folder_writable = false;
  std::expected<bool, std::uint32_t> folder_writable_by_users(const std::string&) override {
    if (auto r = call("folder_writable_by_users"); !r) return std::unexpected(r.error());
    return folder_writable;
  }
  Result connect(ManagerAccess access) override {
    manager_access = access;
    return call("connect");
  }
  // A forced error comes before the check for an existing service, so a case can give
  // create_service any code; otherwise an existing service yields 1073, which sends
  // install_service to open_service.
  Result create_service(const ServiceDefinition& definition) override {
    if (auto r = call("create_service"); !r) return r;
    if (exists) return std::unexpected(kErrorServiceExists);
    exists = true;
    created = definition;
    type = definition.start_type;
    return {};
  }
  // The name is spelled out here, so a changed kServiceName makes the service look absent and the
  // tests fail.
  Result open_service(std::string_view name, ServiceAccess access) override {
    service_access = access;
    if (auto r = call("open_service"); !r) return r;
    if (!exists || name != "QuorvaneCore") return std::unexpected(kErrorServiceDoesNotExist);
    return {};
  }
  Result set_description(std::string_view text) override {
    if (auto r = call("set_description"); !r) return r;
    description = text;
    return {};
  }
  Result set_failure_actions(const FailureActions& a) override {
    if (auto r = call("set_failure_actions"); !r) return r;
    actions = a;
    return {};
  }
  Result start_service() override {
    if (auto r = call("start_service"); !r) return r;
    if (running) return std::unexpected(kErrorServiceAlreadyRunning);
    running = true;
    return {};
  }
  Result stop_service() override {
    if (auto r = call("stop_service"); !r) return r;
    if (!running) return std::unexpected(kErrorServiceNotActive);
    running = false;
    return {};
  }
  Result delete_service() override {
    if (auto r = call("delete_service"); !r) return r;
    exists = false;
    return {};
  }
  Result set_start_type(std::uint32_t start_type) override {
    if (auto r = call("set_start_type"); !r) return r;
    type = start_type;
    return {};
  }
  std::expected<std::uint32_t, std::uint32_t> start_type() override {
    if (auto r = call("start_type"); !r) return std::unexpected(r.error());
    return type;
  }
  // Logs the length in milliseconds instead of waiting, so kStopGrace of 3 s appears as "pause
  // 3000".
  void pause(std::chrono::milliseconds duration) override {
    calls.push_back("pause " + std::to_string(duration.count()));
  }
  // Puts the code in the text, so an expected "erreur 1053" shows which error reached the outcome.
  std::string error_text(std::uint32_t code) override { return "erreur " + std::to_string(code); }

 private:
  // Logs the name before looking for a forced error, so failed calls appear in calls too. The
  // overrides go through it before they change exists, running or type, so a forced failure leaves
  // those as they were.
  Result call(const std::string& name) {
    calls.push_back(name);
    if (auto it = failures.find(name); it != failures.end()) return std::unexpected(it->second);
    return {};
  }
};

TEST(InstallService, CreatesAnAutomaticServiceOfThisProgramAndStartsIt) {
  FakeServiceManager scm;
  EXPECT_EQ(install_service(scm), (ServiceOutcome{Kind::Installed, {}}));
  EXPECT_EQ(scm.manager_access, ManagerAccess::ConnectAndCreate);
  ASSERT_TRUE(scm.created.has_value());
  EXPECT_EQ(scm.created->name, "QuorvaneCore");
  EXPECT_EQ(scm.created->display_name, "Quorvane - substrat de protection");
  EXPECT_EQ(scm.created->command_line, "\"C:\\Program Files\\Quorvane\\quorv-guard.exe\"");
  EXPECT_EQ(scm.created->start_type, kStartAutomatic);
  // Pins the description by its length in bytes; the text itself is not repeated.
  EXPECT_EQ(scm.description.size(), 149u);
  ASSERT_TRUE(scm.actions.has_value());
  EXPECT_EQ(scm.actions->reset_period_s, 3600u);
  EXPECT_EQ(scm.actions->restart_delays_ms, (std::vector<std::uint32_t>{5000, 5000, 5000}));
  EXPECT_TRUE(scm.running);
}

// create_service gives 1073, so the service is opened instead and its on-demand type survives. The
// first start succeeds and reports AlreadyInstalled through existed; the second run gets 1056 from
// start_service and reaches the same outcome by the other branch.
TEST(InstallService, ASecondInstallReappliesDescriptionAndActionsAndStartsTheStoppedService) {
  FakeServiceManager scm;
  scm.exists = true;
  scm.type = kStartOnDemand;
  scm.description = "ancienne";
  EXPECT_EQ(install_service(scm), (ServiceOutcome{Kind::AlreadyInstalled, {}}));
  EXPECT_EQ(scm.service_access, ServiceAccess::All);
  EXPECT_EQ(scm.type, kStartOnDemand) << "the existing configuration stays";
  EXPECT_EQ(scm.description.size(), 149u);
  EXPECT_TRUE(scm.actions.has_value());
  EXPECT_TRUE(scm.running);

  // Already running: the start's refusal is the expected one.
  EXPECT_EQ(install_service(scm), (ServiceOutcome{Kind::AlreadyInstalled, {}}));
}

// The call list ends at the folder check, which proves that neither connect nor create_service was
// reached.
TEST(InstallService, AFolderUsersMayChangeIsRefusedBeforeTheManagerIsAsked) {
  FakeServiceManager scm;
  scm.folder_writable = true;
  EXPECT_EQ(install_service(scm), (ServiceOutcome{Kind::UnprotectedFolder, {}}));
  EXPECT_FALSE(scm.exists);
  EXPECT_EQ(scm.calls, (std::vector<std::string>{"own_program_path", "folder_writable_by_users"}));
}

// Code 5 reads differently by step: AdminRequired from connect or create_service, but Refused from
// the folder check, open_service and start_service, which go through refused. Failures to set the
// description or the failure actions are ignored, so those rows still end in Installed.
TEST(InstallService, FailuresGiveOneOutcome) {
  const struct {
    const char* call;
    std::uint32_t error;
    ServiceOutcome expected;
    // The open_service row needs this: install_service opens only after create_service reports
    // 1073.
    bool service_exists = false;
  } cases[] = {
      {"own_program_path", 8, {Kind::Refused, "erreur 8"}},
      {"folder_writable_by_users", 5, {Kind::Refused, "erreur 5"}},
      {"connect", 5, {Kind::AdminRequired, {}}},
      {"connect", 1722, {Kind::Refused, "erreur 1722"}},
      {"create_service", 5, {Kind::AdminRequired, {}}},
      {"create_service", 1072, {Kind::Refused, "erreur 1072"}},
      {"open_service", 5, {Kind::Refused, "erreur 5"}, true},
      {"start_service", 1053, {Kind::Refused, "erreur 1053"}},
      {"start_service", 5, {Kind::Refused, "erreur 5"}},
      {"set_description", 5, {Kind::Installed, {}}},
      {"set_failure_actions", 124, {Kind::Installed, {}}},
  };
  for (const auto& c : cases) {
    FakeServiceManager scm;
    scm.exists = c.service_exists;
    scm.failures[c.call] = c.error;
    EXPECT_EQ(install_service(scm), c.expected) << c.call << " " << c.error;
  }
}

// The exact list fixes the order: deletion comes last, after the stop and the 3 s wait.
TEST(RemoveService, StopsWaitsThenDeletes) {
  FakeServiceManager scm;
  scm.exists = true;
  scm.running = true;
  EXPECT_EQ(remove_service(scm), (ServiceOutcome{Kind::Removed, {}}));
  EXPECT_EQ(scm.calls,
            (std::vector<std::string>{"connect", "open_service", "stop_service", "pause 3000", "delete_service"}));
  EXPECT_EQ(scm.manager_access, ManagerAccess::Connect);
  EXPECT_FALSE(scm.exists);
}

// A failed stop still ends in Removed, because only failures to connect, open or delete change the
// outcome of remove_service.
TEST(RemoveService, FailuresGiveOneOutcome) {
  const struct {
    const char* call;
    std::uint32_t error;
    ServiceOutcome expected;
  } cases[] = {
      {"", 0, {Kind::NotInstalled, {}}},  // no service at all
      {"connect", 5, {Kind::AdminRequired, {}}},
      {"connect", 1722, {Kind::Refused, "erreur 1722"}},
      {"open_service", 5, {Kind::AdminRequired, {}}},
      {"open_service", 1072, {Kind::Refused, "erreur 1072"}},
      {"stop_service", 1061, {Kind::Removed, {}}},
      {"delete_service", 5, {Kind::AdminRequired, {}}},
      {"delete_service", 1072, {Kind::Refused, "erreur 1072"}},
  };
  for (const auto& c : cases) {
    FakeServiceManager scm;
    // An empty call name means a fake without the service, so open_service gives 1060 and the
    // outcome is NotInstalled.
    scm.exists = std::string(c.call) != "";
    scm.running = scm.exists;
    if (scm.exists) scm.failures[c.call] = c.error;
    EXPECT_EQ(remove_service(scm), c.expected) << c.call << " " << c.error;
  }
}

// Repeating each command meets the error for a state already reached, 1062 on suspending and 1056
// on resuming, and both count as success.
TEST(SetServiceStart, SuspendingStartsOnDemandAndStopsResumingStartsWithWindowsAndStarts) {
  FakeServiceManager scm;
  scm.exists = true;
  scm.running = true;
  EXPECT_EQ(set_service_start(scm, false), (ServiceOutcome{Kind::Suspended, {}}));
  EXPECT_EQ(scm.type, kStartOnDemand);
  EXPECT_FALSE(scm.running);
  EXPECT_EQ(scm.calls.back(), "pause 3000");

  EXPECT_EQ(set_service_start(scm, false), (ServiceOutcome{Kind::Suspended, {}})) << "already stopped";

  EXPECT_EQ(set_service_start(scm, true), (ServiceOutcome{Kind::Resumed, {}}));
  EXPECT_EQ(scm.type, kStartAutomatic);
  EXPECT_TRUE(scm.running);
  EXPECT_EQ(set_service_start(scm, true), (ServiceOutcome{Kind::Resumed, {}})) << "already running";
}

// Stop error 1061 is Refused here, whereas remove_service ignores it: suspending accepts only 1062
// as already stopped.
TEST(SetServiceStart, FailuresGiveOneOutcome) {
  const struct {
    bool resume;
    const char* call;
    std::uint32_t error;
    ServiceOutcome expected;
  } cases[] = {
      {false, "", 0, {Kind::NotInstalled, {}}},
      {true, "", 0, {Kind::NotInstalled, {}}},
      {true, "connect", 5, {Kind::AdminRequired, {}}},
      {false, "open_service", 5, {Kind::AdminRequired, {}}},
      {false, "set_start_type", 5, {Kind::AdminRequired, {}}},
      {true, "set_start_type", 1072, {Kind::Refused, "erreur 1072"}},
      {true, "start_service", 5, {Kind::AdminRequired, {}}},
      {true, "start_service", 1053, {Kind::Refused, "erreur 1053"}},
      {false, "stop_service", 5, {Kind::AdminRequired, {}}},
      {false, "stop_service", 1061, {Kind::Refused, "erreur 1061"}},
  };
  for (const auto& c : cases) {
    FakeServiceManager scm;
    scm.exists = std::string(c.call) != "";
    // Begins in the opposite state to the one asked for, so the forced error is the only one the
    // start or stop can meet.
    scm.running = !c.resume;
    if (scm.exists) scm.failures[c.call] = c.error;
    EXPECT_EQ(set_service_start(scm, c.resume), c.expected) << c.resume << " " << c.call << " " << c.error;
  }
}

// Absent needs 1060 from open_service, which the fake gives while exists is false. Error 5 from
// any of the three calls reads as Unknown instead, so a refused query is not mistaken for a
// missing service.
TEST(QueryStartMode, ReadsTheConfiguredStartTypeWithQueryRightsOnly) {
  FakeServiceManager scm;
  EXPECT_EQ(query_start_mode(scm), StartMode::Absent);
  scm.exists = true;
  scm.type = kStartOnDemand;
  EXPECT_EQ(query_start_mode(scm), StartMode::OnDemand);
  EXPECT_EQ(scm.manager_access, ManagerAccess::Connect);
  EXPECT_EQ(scm.service_access, ServiceAccess::QueryConfig);

  for (const char* call : {"connect", "open_service", "start_type"}) {
    FakeServiceManager failing;
    failing.exists = true;
    failing.failures[call] = 5;
    EXPECT_EQ(query_start_mode(failing), StartMode::Unknown) << call;
  }
}

}  // namespace
}  // namespace quorv::guard
