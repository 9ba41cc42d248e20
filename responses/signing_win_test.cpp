/*
 * Tries the signer check and the identity built on it on signed, unsigned, blank-named, altered
 * and missing programs, and the digest on a file held open. Prepared programs come from
 * QUORV_SIGNING_DIR through probe; the altered copy and the held file are made in the temporary
 * folder and removed at the end.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "responses/file_digest.hpp"
#include "responses/identity.hpp"
#include "responses/signing.hpp"

namespace quorv::responses {
namespace {

namespace fs = std::filesystem;

std::string probe(const char* name) {
  std::string path = std::string(QUORV_SIGNING_DIR) + "/" + name;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Wine's ntdll exports wine_get_version and Windows' own does not, so finding the function tells
// them apart.
bool running_under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(SignerCheck, SignedProgramGivesItsPublisher) {
  // Wine checks the signed digest but not the chain; Windows refuses the
  // throw-away certificate's untrusted root.
  if (!running_under_wine()) GTEST_SKIP() << "the test certificate is trusted only under Wine";
  EXPECT_EQ(authenticode_signer(probe("signed.exe")), "Quorvane Test Signer");
  EXPECT_EQ(program_identity(probe("signed.exe"), "Probe.EXE"), Identity(Signed{"Quorvane Test Signer", "Probe.EXE"}));
}

TEST(SignerCheck, UnsignedProgramGivesPathAndDigest) {
  const std::string path = probe("unsigned.exe");
  EXPECT_EQ(authenticode_signer(path), std::nullopt);
  const Identity identity = program_identity(path, "unsigned.exe");
  ASSERT_TRUE(std::holds_alternative<Unsigned>(identity));
  EXPECT_EQ(std::get<Unsigned>(identity).path, path);
  std::ifstream in(fs::path(path), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  // The expected digest is worked out from the bytes read here, not from file_digest itself.
  EXPECT_EQ(std::get<Unsigned>(identity).digest, short_digest(sys::sha256(bytes)));
}

TEST(SignerCheck, BlankSignerNameCountsAsUnsigned) {
  EXPECT_EQ(authenticode_signer(probe("blank_name.exe")), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<Unsigned>(program_identity(probe("blank_name.exe"), "blank_name.exe")));
}

TEST(SignerCheck, AlteredSignedProgramIsRefused) {
  const fs::path altered = fs::temp_directory_path() / "quorv-altered-signed.exe";
  // copy_file fails on an existing target, so a leftover from an interrupted run goes first.
  fs::remove(altered);
  fs::copy_file(fs::path(probe("signed.exe")), altered);
  {
    std::fstream file(altered, std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(0x400);  // inside the code, covered by the signed digest
    const char byte = static_cast<char>(file.get());
    // Reading moved the position on by one, so it is set back to overwrite the same byte; a stream
    // also needs a seek between reading and writing.
    file.seekp(0x400);
    file.put(static_cast<char>(byte ^ 0x01));
  }
  EXPECT_EQ(authenticode_signer(altered.string()), std::nullopt);
  fs::remove(altered);
}

TEST(SignerCheck, MissingFileIsUnsignedWithQuestionMark) {
  const std::string path = R"(C:\quorv-no-such-folder\X.exe)";
  EXPECT_EQ(program_identity(path, "X.exe"), Identity(Unsigned{path, "?"}));
  EXPECT_EQ(identity_key(program_identity(path, "X.exe")), R"(u:c:\quorv-no-such-folder\x.exe|?)");
}

TEST(FileDigest, ReadsAFileThatAnotherProgramHoldsOpenForWriting) {
  const fs::path path = fs::temp_directory_path() / "quorv-digest-held.bin";
  std::ofstream(path, std::ios::binary) << "abc";
  // This handle lets others read and write, but a reader that does not share writing would be
  // refused while it is open.
  HANDLE held = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The first 16 hex digits of the SHA-256 of "abc".
  EXPECT_EQ(file_digest(path.string()), "ba7816bf8f01cfea");
  CloseHandle(held);
  fs::remove(path);
}

}  // namespace
}  // namespace quorv::responses
