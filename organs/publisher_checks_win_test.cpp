#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "organs/own_facts.hpp"
#include "organs/publisher_checks.hpp"
#include "organs/registry_key.hpp"
#include "sys/own_program.hpp"

namespace quorv::organs {
namespace {

TEST(PublisherProbeUnderWindows, FileIdentityFollowsTheFileAndAnUnsignedProgramHasNoSigner) {
  const PublisherProbe probe = system_publisher_probe();
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "quorv-identity.exe";
  std::ofstream(file, std::ios::binary) << "first";
  const std::string path = file.string();
  const auto first = probe.file_identity(path);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size, 5u);
  std::ofstream(file, std::ios::binary | std::ios::app) << " and more";
  const auto second = probe.file_identity(path);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*first, *second);

  Signatures signatures;
  EXPECT_FALSE(is_microsoft_signed(signatures, path, probe));
  EXPECT_TRUE(signatures.cache.contains(path));
  EXPECT_FALSE(signatures.cache.at(path).signer.has_value());
  std::filesystem::remove(file);
  EXPECT_FALSE(probe.file_identity(path).has_value());

  const auto self = sys::own_program_path();
  ASSERT_TRUE(self.has_value());
  EXPECT_FALSE(probe.signer(self->string()).has_value()) << "the test program is not signed";
}

TEST(RegistryKeyUnderWindows, OpensExistingKeysOnly) {
  const RegistryKey software = open_registry_key(RegistryRoot::local_machine, "SOFTWARE\\Microsoft");
  EXPECT_TRUE(software.opened());
  EXPECT_TRUE(open_registry_key(software, "Windows NT\\CurrentVersion").opened());
  EXPECT_FALSE(open_registry_key(RegistryRoot::local_machine, "SOFTWARE\\Quorvane\\absent").opened());
  EXPECT_FALSE(open_registry_key(RegistryKey(), "SOFTWARE").opened());
}

}  // namespace
}  // namespace quorv::organs
