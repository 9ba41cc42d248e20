/*
 * Runs the Windows side of the update for real: HTTPS through WinHTTP, the signer check, the hold
 * on a written file and the launch through the shell. Tests that need the throw-away root or
 * publisher are skipped outside Wine; the hold and launch tests are not. Environment variables
 * name the server's folder and the prepared installers. A test chooses the server's answers by
 * writing or removing files in that folder, and tells whether an installer ran by the ".ran" file
 * it leaves beside itself.
 */
#include <windows.h>
// wincrypt.h needs the types of windows.h first.
#include <wincrypt.h>

#include <objbase.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/quorv-app/update/installer_maj.hpp"
#include "app/quorv-app/update/signature_check.hpp"
#include "app/quorv-app/update/system_effects.hpp"
#include "app/quorv-app/update/test_manifests.hpp"
#include "app/quorv-app/update/test_signer.hpp"
#include "app/quorv-app/update/update_check.hpp"
#include "app/quorv-app/update/winhttp_connection.hpp"
#include "sys/utf.hpp"
#include "tests/support/wait.hpp"

namespace quorv::update {
namespace {

namespace fs = std::filesystem;

// Wine's ntdll exports this function and the one of Windows does not.
bool running_under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// An unset variable gives an empty path, since a path must not be built from a null pointer.
fs::path from_env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? fs::path() : fs::path(value);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, closed at the end of the statement, so the bytes are written out
// before the server or a test opens the file.
void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string installer(const char* name) { return (from_env("QUORV_UPDATE_INSTALLERS") / name).string(); }

// The local HTTPS server of the test run, whose throw-away root the prefix
// trusts while the tests run. Only under Wine: a real machine's trusted roots
// are not the tests' to change.
class LocalUpdateServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The suite's set-up runs even if each test is going to be skipped. Without this return,
    // std::stoi would throw on the empty text of a missing port file.
    if (!running_under_wine()) return;
    const fs::path fixture = from_env("QUORV_UPDATE_FIXTURE");
    root_ = fixture / "www";
    port_ = static_cast<std::uint16_t>(std::stoi(read_file(fixture / "port")));
    signer_ = new testing::TestSigner;
  }
  static void TearDownTestSuite() {
    delete signer_;
    // InstallerOnThisMachine inherits this pair and shares the statics, so the set-up can run
    // again after this; the reset leaves no dangling pointer in between.
    signer_ = nullptr;
  }
  void SetUp() override {
    if (!running_under_wine()) GTEST_SKIP() << "the test root is trusted only in a Wine prefix";
  }

  // Each call makes a new connection, so no test depends on the state an earlier request left
  // behind.
  static std::unique_ptr<HttpsConnection> server() { return winhttp_connection("127.0.0.1", port_); }
  static void publish(const std::string& path, std::string_view bytes) { write_file(root_ / path, bytes); }
  static void withdraw(const std::string& path) { fs::remove(root_ / path); }

  static inline fs::path root_;
  static inline std::uint16_t port_ = 0;
  static inline testing::TestSigner* signer_ = nullptr;
};

TEST_F(LocalUpdateServer, CheckOverHttps) {
  testing::ManifestFields fields;
  fields.notes = "\"Notes\"";
  // The line breaks around the signed text are there to show that they do not change the verdict.
  publish("maj/quorvane.json", "\r\n" + signer_->signed_manifest(testing::manifest_json(fields)) + "\r\n");
  EXPECT_EQ(to_json(check_update(*server(), signer_->public_key())).dump(),
            R"({"etat":"disponible","installee":"1.0.5","proposee":"1.0.6","notes":"Notes","octets":1234,"motif":""})");

  withdraw("maj/quorvane.json");  // the server answers 404 with an HTML page
  EXPECT_EQ(check_update(*server(), signer_->public_key()).etat, "refuse");

  // At the limit the body is still delivered, and refused because it is no signed manifest. One
  // byte more counts as no body at all, hence "injoignable" below.
  publish("maj/quorvane.json", std::string(MANIFEST_LIMIT, 'a'));
  EXPECT_EQ(check_update(*server(), signer_->public_key()).etat, "refuse");
  publish("maj/quorvane.json", std::string(MANIFEST_LIMIT + 1, 'a'));
  EXPECT_EQ(check_update(*server(), signer_->public_key()).etat, "injoignable");
}

TEST_F(LocalUpdateServer, NobodyListening) {
  // Nothing is expected to listen on port 1, so the connection itself fails.
  const auto closed = winhttp_connection("127.0.0.1", 1);
  EXPECT_EQ(check_update(*closed, signer_->public_key()).etat, "injoignable");
}

// The whole command against the local server and the real file system,
// signer check and shell, the console's signer played by a signed copy.
class InstallerOnThisMachine : public LocalUpdateServer {
 protected:
  void SetUp() override {
    LocalUpdateServer::SetUp();
    // GTEST_SKIP in the base returns only from the base's SetUp. Without this check the lines
    // below would still run for a skipped test.
    if (IsSkipped()) return;
    app_data_ = fs::temp_directory_path() / "quorv-update-test";
    fs::remove_all(app_data_);
    // SystemEffects reads this variable from the process environment, so the installer is written
    // below the temporary folder and not in the user's own data.
    SetEnvironmentVariableW(L"LOCALAPPDATA", app_data_.wstring().c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    std::error_code ignored;
    // A started installer may still be running, and its program file cannot be deleted then; a
    // failed removal must not fail the test.
    fs::remove_all(app_data_, ignored);
  }

  // Publishes the file `served` with a manifest that fits it, then runs the command with `console`
  // as the console's program. Digest and size are computed from the real bytes, so the outcome is
  // left to the signer check. The manifest's URL names the public host, but the file is put in the
  // local server's folder under the same path, dl/q.exe.
  InstallerReply offer(const char* served, const std::string& console) {
    const std::string bytes = read_file(installer(served));
    testing::ManifestFields fields;
    fields.url = "\"https://maj.quorvane.com/dl/q.exe\"";
    fields.sha256 = "\"" + sys::to_hex(*sha256(bytes)) + "\"";
    fields.octets = bytes.size();
    publish("maj/quorvane.json", signer_->signed_manifest(testing::manifest_json(fields)));
    publish("dl/q.exe", bytes);
    return installer_maj(*server(), signer_->public_key(), *system_effects(console));
  }

  static fs::path ran_marker(const fs::path& installer_path) { return installer_path.string() + ".ran"; }

  // The started installer leaves its marker.
  static void wait_until_started(const fs::path& installer_path) {
    quorv::testing::wait_until("the installer's marker", [&] { return fs::exists(ran_marker(installer_path)); });
  }

  // The command starts its installer, if at all, before it returns (the
  // shell's call returns once the launch is done): an installer started then
  // still runs or has left its marker.
  static bool left_unstarted(const fs::path& installer_path) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool running = false;
    // The entries carry only the program's file name, without its folder, so that is what is
    // compared, ignoring case.
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !running; more = Process32NextW(snapshot, &entry))
      running = _wcsicmp(entry.szExeFile, installer_path.filename().c_str()) == 0;
    CloseHandle(snapshot);
    // The marker is looked at after the process list. An installer that ends between the two steps
    // has left its marker by then; in the reverse order it could be missed in both.
    return !running && !fs::exists(ran_marker(installer_path));
  }

  // The version in the name is the default of ManifestFields, which offer() leaves unchanged.
  fs::path written() const { return app_data_ / "Quorvane" / "maj" / "Quorvane-1.0.6.exe"; }

  fs::path app_data_;
};

TEST_F(InstallerOnThisMachine, SameSignerIsStarted) {
  const InstallerReply reply = offer("publisher.exe", installer("publisher.exe"));
  EXPECT_TRUE(reply.ok) << reply.motif;
  // Compared as paths, so a different kind of separator in the reply makes no difference.
  EXPECT_EQ(fs::path(reply.fichier), written());
  wait_until_started(written());
}

TEST_F(InstallerOnThisMachine, OtherSignerStaysUnstarted) {
  const InstallerReply reply = offer("other.exe", installer("publisher.exe"));
  EXPECT_EQ(reply, (InstallerReply{false, "update.err.other_signer", ""}));
  // The file is there although the command refused it: the signers are compared after the
  // installer has been written, and only the launch is held back.
  EXPECT_TRUE(fs::exists(written()));
  EXPECT_TRUE(left_unstarted(written()));
}

TEST_F(InstallerOnThisMachine, UnsignedInstallerAndUnsignedConsole) {
  // The manifest and the unsigned installer published here are still being served when the second
  // command below runs.
  EXPECT_EQ(offer("unsigned.exe", installer("publisher.exe")).motif, "update.err.unsigned");
  // This test program carries no signature, as an unsigned console build.
  EXPECT_EQ(installer_maj(*server(), signer_->public_key(), *system_effects()).motif, "update.err.unsigned");
}

TEST(SignerSubject, ReadsTheSigningCertificatesSubject) {
  if (!running_under_wine()) GTEST_SKIP() << "the throw-away publisher is accepted only under Wine";
  EXPECT_EQ(signer_subject(installer("publisher.exe")), "CN=Quorvane Test Publisher, O=Quorvane Tests");
  EXPECT_EQ(signer_subject(installer("unsigned.exe")), std::unexpected(SignerFailure::NoSignature));

  const fs::path altered = fs::temp_directory_path() / "quorv-update-altered.exe";
  // Overwriting lets the test pass over a copy left by a run that was broken off.
  fs::copy_file(installer("publisher.exe"), altered, fs::copy_options::overwrite_existing);
  {
    std::fstream file(altered, std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(0x400);  // inside the code, covered by the signed digest
    const char byte = static_cast<char>(file.get());
    // Reading moved the position on by one byte, and a file stream needs a seek between reading
    // and writing. The flipped bit makes the byte differ whatever its value, and the inner block
    // closes the file before it is checked.
    file.seekp(0x400);
    file.put(static_cast<char>(byte ^ 0x01));
  }
  // The signature is still present but no longer matches the content, so the failure is NotTrusted
  // and not NoSignature.
  EXPECT_EQ(signer_subject(altered.string()), std::unexpected(SignerFailure::NotTrusted));
  fs::remove(altered);
}

TEST(HeldInstaller, NobodyElseCanChangeItWhileHeld) {
  const fs::path folder = fs::temp_directory_path() / "quorv-update-held";
  const fs::path path = folder / "Quorvane-1.0.6.exe";
  const fs::path moved = folder / "moved.exe";
  auto effects = system_effects();
  {
    const auto hold = effects->write_and_hold(folder.string(), path.string(), "MZ checked");
    ASSERT_NE(hold, nullptr);
    // This open shares both reading and writing, so it does not itself conflict with the hold's
    // read access. The refusal can only come from the hold, which shares reading alone.
    const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    // Deleting and renaming both need delete access, which the hold does not share either.
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_FALSE(MoveFileExW(path.c_str(), moved.c_str(), 0));
    EXPECT_EQ(read_file(path), "MZ checked");  // readers are welcome
  }
  // The hold ended with the block. The same rename now succeeds, which shows that the hold was
  // what prevented it.
  EXPECT_TRUE(MoveFileExW(path.c_str(), moved.c_str(), 0));
  fs::remove_all(folder);
}

TEST(HeldInstaller, FolderBelowAFileFails) {
  const fs::path file = fs::temp_directory_path() / "quorv-update-not-a-folder";
  write_file(file, "x");
  const fs::path folder = file / "maj";
  // A folder cannot be created below a plain file, so write_and_hold gives null before it writes
  // anything.
  EXPECT_EQ(system_effects()->write_and_hold(folder.string(), (folder / "Quorvane-1.exe").string(), "MZ"), nullptr);
  fs::remove(file);
}

TEST(ShellLaunch, MissingProgramIsRefused) {
  // The failure must come back as false without a message box, which would stop an unattended run.
  EXPECT_FALSE(launch_installer((fs::temp_directory_path() / "quorv-no-such-installer.exe").string()));
}

// The command's thread ends right after the launch: the installer still
// starts, and the thread is left in the apartment it was in, none or the
// multithreaded one.
TEST(ShellLaunch, FromAThreadThatEndsAtOnceTheInstallerStartsAndTheThreadKeepsItsApartment) {
  // The process id keeps runs at the same time apart; the removal below clears what an earlier
  // process with the same id may have left.
  const fs::path folder = fs::temp_directory_path() / ("quorv-launch-" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const bool in_multithreaded : {false, true}) {
    SCOPED_TRACE(in_multithreaded ? "multithreaded apartment" : "no apartment");
    // Each round starts a copy of its own, so the marker of the first round cannot pass for that
    // of the second.
    const fs::path copy = folder / (in_multithreaded ? "mta.exe" : "none.exe");
    fs::copy_file(installer("unsigned.exe"), copy);
    bool launched = false;
    // Starts as a failure, so the comparison below cannot succeed unless the thread has set it.
    HRESULT entered_after = E_FAIL;
    // The thread ends right after the launch, as the command's does. Joining it at once keeps the
    // captured locals alive and makes the results readable here.
    std::thread([&] {
      if (in_multithreaded) (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      launched = launch_installer(copy.string());
      // S_OK: the thread was in no apartment; S_FALSE: still in the multithreaded one.
      entered_after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      // Each successful CoInitializeEx needs its own CoUninitialize, S_FALSE included. The next
      // line balances the call made before the launch.
      if (SUCCEEDED(entered_after)) CoUninitialize();
      if (in_multithreaded) CoUninitialize();
    }).join();
    EXPECT_TRUE(launched);
    // Had the launch left the thread in a single-threaded apartment, the call would have failed
    // with RPC_E_CHANGED_MODE instead.
    EXPECT_EQ(entered_after, in_multithreaded ? S_FALSE : S_OK);
    quorv::testing::wait_until("the installer's marker", [&] { return fs::exists(copy.string() + ".ran"); });
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace quorv::update
