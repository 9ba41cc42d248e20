/*
 * Checks the system's publisher probe on real files in the temporary directory, and the opening of
 * keys on the machine's own registry. The file tests take one reading, change the file, then pass
 * that reading back to read_publisher as the latest one, to see whether a stale digest or signer
 * survives. What writes to a file is closed before the next reading, since the probe's open
 * refuses a file still held for writing.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "organs/own_facts.hpp"
#include "organs/publisher_checks.hpp"
#include "organs/registry_key.hpp"
#include "sys/handle.hpp"
#include "sys/sha256.hpp"

namespace quorv::organs {
namespace {

// Backslashes throughout, also in what QUORV_SIGNING_DIR holds.
std::string signing_probe(const char* name) {
  std::string path = std::string(QUORV_SIGNING_DIR) + "/" + name;
  std::ranges::replace(path, '/', '\\');
  return path;
}

std::string bytes_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PublisherProbeUnderWindows, AReadingFollowsTheFileAndAnUnsignedProgramHasNoSigner) {
  const PublisherProbe probe = system_publisher_probe();
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "quorv-identity.exe";
  // The temporary stream closes at the end of the statement; left open for writing, it would make
  // the probe's open fail.
  std::ofstream(file, std::ios::binary) << "first";
  const std::string path = file.string();
  const CheckedSigner first = read_publisher({path, std::nullopt}, probe);
  ASSERT_TRUE(first.identity && first.digest);
  EXPECT_EQ(first.identity->size, 5u);
  EXPECT_EQ(first.digest, sys::sha256("first"));
  EXPECT_FALSE(first.signer.has_value());
  // Nine more bytes, from 5 to 14: the size alone already changes the identity.
  std::ofstream(file, std::ios::binary | std::ios::app) << " and more";
  const CheckedSigner second = read_publisher({path, first}, probe);
  ASSERT_TRUE(second.identity);
  EXPECT_NE(first.identity, second.identity);
  EXPECT_EQ(second.digest, sys::sha256("first and more"));

  {
    // A program writing the file: it cannot be read while it may change.
    sys::Handle writer(CreateFileW(file.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // The writer shares reading and writing, so the refusal below comes from the probe's open,
    // which does not share writing.
    ASSERT_TRUE(writer);
    EXPECT_EQ(probe.open(path), nullptr);
    EXPECT_EQ(probe.identify(path), second.identity) << "its identity is still read";
  }
  // Only after the writer's block: its handle does not share deletion.
  std::filesystem::remove(file);
  EXPECT_EQ(probe.open(path), nullptr);
  EXPECT_FALSE(probe.identify(path).has_value());
}

// A signed program overwritten in place by unsigned bytes of the same size,
// its times put back: size, last write and file index all stay, and only the
// reading of its content tells it apart.
TEST(PublisherProbeUnderWindows, AProgramOverwrittenWithItsSizeAndTimesKeptIsCheckedAgain) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "quorv-overwritten.exe";
  // A copy left by an earlier run would make copy_file fail.
  std::filesystem::remove(file);
  std::filesystem::copy_file(signing_probe("signed.exe"), file);
  const std::string path = file.string();
  const PublisherProbe probe = system_publisher_probe();
  PublisherRequest request{path, read_publisher({path, std::nullopt}, probe)};
  ASSERT_EQ(request.latest->signer, "Quorvane Test Signer");
  ASSERT_TRUE(request.latest->identity);
  const FileIdentity checked = *request.latest->identity;

  std::string unsigned_bytes = bytes_of(signing_probe("unsigned.exe"));
  // Shorter, so that the padding with zero bytes reaches the signed size without cutting anything
  // off.
  ASSERT_LT(unsigned_bytes.size(), checked.size);
  unsigned_bytes.resize(checked.size, '\0');
  {
    sys::Handle handle(CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(handle);
    FILETIME created{}, accessed{}, written{};
    ASSERT_TRUE(GetFileTime(handle.get(), &created, &accessed, &written));
    DWORD done = 0;
    ASSERT_TRUE(
        WriteFile(handle.get(), unsigned_bytes.data(), static_cast<DWORD>(unsigned_bytes.size()), &done, nullptr));
    ASSERT_EQ(done, unsigned_bytes.size());
    // After the write, which would otherwise move the last write time.
    ASSERT_TRUE(SetFileTime(handle.get(), &created, &accessed, &written));
  }
  {
    const std::unique_ptr<ProgramFile> overwritten = probe.open(path);
    ASSERT_NE(overwritten, nullptr);
    ASSERT_EQ(overwritten->identity(), checked) << "the file looks unchanged but for its content";
  }
  ASSERT_EQ(probe.identify(path), checked);
  // The request still carries the signed reading, with the same identity; had that been enough,
  // its signer would come back here.
  EXPECT_EQ(read_publisher(request, probe).signer, std::nullopt);
  std::filesystem::remove(file);
}

TEST(RegistryKeyUnderWindows, OpensExistingKeysOnly) {
  const RegistryKey software = open_registry_key(RegistryRoot::local_machine, "SOFTWARE\\Microsoft");
  EXPECT_TRUE(software.opened());
  EXPECT_TRUE(open_registry_key(software, "Windows NT\\CurrentVersion").opened());
  EXPECT_FALSE(open_registry_key(RegistryRoot::local_machine, "SOFTWARE\\Quorvane\\absent").opened());
  // A parent that is not open gives no key.
  EXPECT_FALSE(open_registry_key(RegistryKey(), "SOFTWARE").opened());
}

}  // namespace
}  // namespace quorv::organs
