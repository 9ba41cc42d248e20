/*
 * Runs the update command end to end against a fake server, a test signing key and a fake system
 * that logs its effects in order. The fixture signs a manifest built from editable fields, serves
 * it beside an installer body and returns the command's reply. Tests compare that reply with the
 * expected catalogue key, then read the log to see what was held, checked and launched before the
 * refusal or the start. The log is shared state: the destructor of the file hold writes to it too,
 * so the moment of release can be asserted.
 */
#include "app/quorv-app/update/installer_maj.hpp"

#include <gtest/gtest.h>

#include <map>

#include "app/quorv-app/update/fake_server.hpp"
#include "app/quorv-app/update/signature_check.hpp"
#include "app/quorv-app/update/test_manifests.hpp"
#include "app/quorv-app/update/test_signer.hpp"

namespace quorv::update {
namespace {

using testing::FakeServer;
using testing::ManifestFields;

const std::string kBody = "MZ installer bytes";
// Must agree with the default app_data of FakeSystem and the version that offering() leaves in
// place; change one without the other and the launch and signer tests fail.
const std::string kPath = R"(C:\users\u\AppData\Local\Quorvane\maj\Quorvane-1.0.6.exe)";
const std::string kConsole = R"(C:\Program Files\Quorvane\Quorvane.exe)";

// Records what the command did to the system, in order.
class FakeSystem : public InstallerEffects {
 public:
  std::optional<std::string> app_data = R"(C:\users\u\AppData\Local)";
  bool write_fails = false;
  // A path missing from this map answers NoSignature, so a test that expects a start must first
  // add the installer's own path with the console's subject.
  std::map<std::string, SignerSubject> subjects{{kConsole, "CN=Quorvane"}};
  bool shell_accepts = true;
  // Written files stay here after their hold is released, which lets tests tell a refused but
  // written installer from one that never reached the disk.
  std::map<std::string, std::string> files;
  std::vector<std::string> events;

  std::optional<std::string> local_app_data() override { return app_data; }
  std::unique_ptr<FileHold> write_and_hold(const std::string& folder, const std::string& path,
                                           std::string_view bytes) override {
    // A failed write leaves neither a file nor an event.
    if (write_fails) return nullptr;
    files[path] = bytes;
    events.push_back("hold " + folder);
    return std::make_unique<Hold>(events);
  }
  std::optional<std::string> own_program_path() override { return kConsole; }
  SignerSubject signer_subject(const std::string& path) override {
    events.push_back("signer " + path);
    const auto found = subjects.find(path);
    return found == subjects.end() ? SignerSubject(std::unexpected(SignerFailure::NoSignature)) : found->second;
  }
  bool launch_installer(const std::string& path) override {
    // Logged before the answer, so a launch the shell turns down still appears in the events.
    events.push_back("launch " + path);
    return shell_accepts;
  }

 private:
  struct Hold : FileHold {
    // Keeps a reference to the system's log, so a hold must not outlive the FakeSystem that made
    // it.
    explicit Hold(std::vector<std::string>& events) : events(events) {}
    ~Hold() override { events.push_back("release"); }
    std::vector<std::string>& events;
  };
};

class InstallerCommand : public ::testing::Test {
 protected:
  // One signer serves the whole suite: manifests from different tests verify against the same
  // public key.
  static void SetUpTestSuite() { signer_ = new testing::TestSigner; }
  static void TearDownTestSuite() { delete signer_; }

  // The manifest offers 1.0.6 at /dl/q.exe with the body's size and digest.
  static ManifestFields offering(const std::string& body) {
    ManifestFields f;
    // Text fields carry their own JSON quotes, which lets a test put raw escapes or another value
    // into the manifest.
    f.url = "\"https://maj.quorvane.com/dl/q.exe\"";
    f.sha256 = "\"" + sys::to_hex(*sha256(body)) + "\"";
    f.octets = body.size();
    return f;
  }

  // Passing a `served` that differs from the body behind `fields` makes the download disagree with
  // the manifest.
  InstallerReply run(const ManifestFields& fields, const std::string& served = kBody) {
    server_.answer(std::string(MANIFEST_PATH), {200, signer_->signed_manifest(testing::manifest_json(fields))});
    server_.answer("/dl/q.exe", {200, served});
    return installer_maj(server_, signer_->public_key(), system_);
  }

  static testing::TestSigner* signer_;
  FakeServer server_;
  // Lives for one test but across its run() calls, so files, events and settings carry over from
  // one call to the next.
  FakeSystem system_;
};
testing::TestSigner* InstallerCommand::signer_ = nullptr;

// Holds for a refusal after the write as well: the path is reported just when the checks passed,
// so a failed launch needs its reply spelled out.
InstallerReply refusal(const char* motif) { return {false, motif, ""}; }

}  // namespace

// Stands outside the unnamed namespace so that GoogleTest finds it by argument-dependent lookup
// and prints replies as JSON.
void PrintTo(const InstallerReply& reply, std::ostream* out) { *out << to_json(reply).dump(); }

namespace {

TEST_F(InstallerCommand, ChecksThenStartsTheHeldFile) {
  system_.subjects[kPath] = "CN=Quorvane";
  EXPECT_EQ(run(offering(kBody)), (InstallerReply{true, "", kPath}));
  EXPECT_EQ(system_.files.at(kPath), kBody);
  // The hold comes before both signer queries and the release after the launch, so the file is not
  // let go between its check and its start.
  const std::vector<std::string> order = {R"(hold C:\users\u\AppData\Local\Quorvane\maj)", "signer " + kConsole,
                                          "signer " + kPath, "launch " + kPath, "release"};
  EXPECT_EQ(system_.events, order);
  EXPECT_EQ(to_json(InstallerReply{true, "", kPath}).dump(), R"({"ok":true,"motif":"","fichier":")" +
                                                                 std::string(R"(C:\\users\\u\\AppData\\Local)") +
                                                                 R"(\\Quorvane\\maj\\Quorvane-1.0.6.exe"})");
}

// A longer host that merely begins with the right one fails because the slash after the host
// belongs to the required prefix. An address ending at that slash leaves an empty path, and a
// doubled slash leaves a path starting with "/".
TEST_F(InstallerCommand, AddressesOutsideTheUpdateSiteAreNotDownloaded) {
  const struct {
    const char* url;  // as written in the manifest's JSON
    const char* motif;
  } cases[] = {
      {"https://ailleurs.example/dl/q.exe", "update.err.download"},
      {"https://maj.quorvane.com.evil.example/q.exe", "update.err.download"},
      {"https://maj.quorvane.com/dl/../q.exe", "update.err.download"},
      {"https://maj.quorvane.com/dl/a@b.exe", "update.err.download"},
      {"https://maj.quorvane.com/dl\\\\q.exe", "update.err.download"},
      {"https://maj.quorvane.com/", "update.err.download"},
      {"https://maj.quorvane.com//evil/q.exe", "update.err.download"},
      // The manifest check itself refuses any address that is not HTTPS.
      {"http://maj.quorvane.com/dl/q.exe", "update.err.manifest"},
  };
  for (const auto& c : cases) {
    ManifestFields f = offering(kBody);
    // Goes in as raw JSON: the four backslashes of the C++ literal are two in the manifest and one
    // in the parsed address.
    f.url = std::string("\"") + c.url + "\"";
    // A new server for each case keeps requested() to this case's traffic; the manifest alone in
    // it proves the refusal came before the download.
    FakeServer server;
    server.answer(std::string(MANIFEST_PATH), {200, signer_->signed_manifest(testing::manifest_json(f))});
    EXPECT_EQ(installer_maj(server, signer_->public_key(), system_), refusal(c.motif)) << c.url;
    EXPECT_EQ(server.requested(), std::vector<std::string>{std::string(MANIFEST_PATH)}) << c.url;
  }
}

TEST_F(InstallerCommand, WrongDownloadsLeaveNoFile) {
  // The body has 18 bytes and 19 are served. The digest differs as well, so the size refusal shows
  // that size is compared first.
  EXPECT_EQ(run(offering(kBody), kBody + "x"), refusal("update.err.size"));
  ManifestFields wrong_digest = offering(kBody);
  wrong_digest.sha256 = "\"" + sys::to_hex(*sha256("other")) + "\"";
  EXPECT_EQ(run(wrong_digest), refusal("update.err.hash"));
  EXPECT_TRUE(system_.files.empty());
  EXPECT_TRUE(system_.events.empty());
}

TEST_F(InstallerCommand, UpperCaseDigestAndVersionWithLetters) {
  ManifestFields f = offering(kBody);
  // Turns hex a-f into A-F and leaves the quotes alone; the unsigned char cast keeps toupper
  // within its defined range.
  for (char& c : f.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  f.version = "\"1.2.3-rc1\"";
  // Dropping "-rc" joins the last 1 to the 3, so "1.2.3-rc1" becomes 1.2.31 in the file name.
  const std::string path = R"(C:\users\u\AppData\Local\Quorvane\maj\Quorvane-1.2.31.exe)";
  system_.subjects[path] = "CN=Quorvane";
  EXPECT_EQ(run(f), (InstallerReply{true, "", path}));
}

TEST_F(InstallerCommand, RefusalsBeforeTheDownload) {
  // With no answers set, the fake server counts as unreachable.
  FakeServer offline;
  EXPECT_EQ(installer_maj(offline, signer_->public_key(), system_), refusal("update.err.offline"));
  ManifestFields current = offering(kBody);
  current.version = "\"1.0.5\"";
  EXPECT_EQ(run(current), refusal("update.err.nothing"));
  FakeServer altered;
  // 342 unpadded base64 characters carry 2052 bits, which is 256 bytes and 4 spare bits, so the
  // signature is not refused for its length.
  altered.answer(std::string(MANIFEST_PATH), {200, "aGk." + std::string(342, 'A')});
  EXPECT_EQ(installer_maj(altered, signer_->public_key(), system_), refusal("update.err.manifest"));
  EXPECT_TRUE(system_.events.empty());
}

TEST_F(InstallerCommand, SignerRefusalsKeepTheFileUnstarted) {
  const struct {
    const char* name;
    std::optional<SignerSubject> console;  // none: the console is signed as usual
    // Set in all cases, since the loop dereferences it without a test.
    std::optional<SignerSubject> installer;
    const char* motif;
  } cases[] = {
      {"unsigned installer", std::nullopt, std::unexpected(SignerFailure::NoSignature), "update.err.unsigned"},
      {"unsigned console", std::unexpected(SignerFailure::NoSignature), SignerSubject("CN=Quorvane"),
       "update.err.unsigned"},
      {"untrusted installer", std::nullopt, std::unexpected(SignerFailure::NotTrusted), "update.err.bad_signature"},
      {"unreadable console", std::unexpected(SignerFailure::Unreadable), SignerSubject("CN=Quorvane"),
       "update.err.bad_signature"},
      {"other signer", std::nullopt, SignerSubject("CN=Quorvane, O=Autre"), "update.err.other_signer"},
  };
  for (const auto& c : cases) {
    // Fresh per case, so the file count and last event below cannot come from an earlier one.
    FakeSystem system;
    if (c.console) system.subjects[kConsole] = *c.console;
    system.subjects[kPath] = *c.installer;
    server_.answer(std::string(MANIFEST_PATH),
                   {200, signer_->signed_manifest(testing::manifest_json(offering(kBody)))});
    server_.answer("/dl/q.exe", {200, kBody});
    EXPECT_EQ(installer_maj(server_, signer_->public_key(), system), refusal(c.motif)) << c.name;
    // The signer is read from the written file, so these refusals leave it on disk, released and
    // not launched.
    EXPECT_EQ(system.files.count(kPath), 1u) << c.name;
    EXPECT_EQ(system.events.back(), "release") << c.name;
    for (const auto& event : system.events) EXPECT_FALSE(event.starts_with("launch")) << c.name;
  }
}

TEST_F(InstallerCommand, WriteFailuresAndShellRefusal) {
  system_.app_data.reset();
  EXPECT_EQ(run(offering(kBody)), refusal("update.err.write"));
  system_.app_data = "C:\\x";
  ManifestFields lettered = offering(kBody);
  lettered.version = "\"2.0.0-beta\"";  // keeps "2.0.0"
  system_.write_fails = true;
  EXPECT_EQ(run(lettered), refusal("update.err.write"));
  system_.write_fails = false;
  system_.subjects[R"(C:\x\Quorvane\maj\Quorvane-2.0.0.exe)"] = "CN=Quorvane";
  system_.shell_accepts = false;
  // The checks had passed by the time the shell refused, so this failed reply still names the
  // file.
  EXPECT_EQ(run(lettered), (InstallerReply{false, "update.err.launch", R"(C:\x\Quorvane\maj\Quorvane-2.0.0.exe)"}));
}

TEST(InstallerFileName, VersionKeepsDigitsAndDotsUpTo24) {
  EXPECT_EQ(sanitise_version("1.2.3-rc1"), "1.2.31");
  EXPECT_EQ(sanitise_version("v..\\x"), "..");
  EXPECT_EQ(sanitise_version("beta"), "");
  // Two groups of ten digits and two dots make 22 characters, which leaves room for two more
  // digits.
  EXPECT_EQ(sanitise_version("1234567890.1234567890.1234567890"), "1234567890.1234567890.12");
}

}  // namespace
}  // namespace quorv::update
