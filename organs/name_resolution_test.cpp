#include "organs/name_resolution.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace quorv::organs {
namespace {

TEST(HostsPicture, OnlyMeaningfulLinesCountAndSpacingDoesNotChangeTheDigest) {
  const HostsPicture empty = hosts_picture("");
  EXPECT_EQ(empty.lines, 0u);
  EXPECT_EQ(empty.digest, 0xe3b0c44298fc1c14u);  // SHA-256 of nothing
  EXPECT_EQ(hosts_picture("# localhost name resolution\r\n\r\n   \t\n#127.0.0.1 localhost\n"), empty);

  const HostsPicture one = hosts_picture("127.0.0.1 evil.example\n");
  EXPECT_EQ(one.lines, 1u);
  EXPECT_EQ(hosts_picture("# header\r\n  127.0.0.1   evil.example\t# added\r\n\n"), one);
  EXPECT_EQ(hosts_picture("127.0.0.1 evil.example"), one);

  const HostsPicture two = hosts_picture("127.0.0.1 a\n10.0.0.1 b\n");
  EXPECT_EQ(two.lines, 2u);
  EXPECT_NE(two.digest, hosts_picture("10.0.0.1 b\n127.0.0.1 a\n").digest);  // the order counts
  EXPECT_NE(one.digest, hosts_picture("127.0.0.2 evil.example\n").digest);
  EXPECT_NE(one.digest, hosts_picture("127.0.0.1 evil.example.\n").digest);
}

TEST(HostsPicture, TextThatIsNotUtf8GivesZeroes) {
  const std::string utf16(
      "\xFF\xFE"
      "1\0"
      "2\0"
      "7\0"
      ".\0"
      "0\0"
      " \0"
      "x\0"
      "\n\0",
      18);
  EXPECT_EQ(hosts_picture(utf16), (HostsPicture{0, 0}));
}

// Notepad saves "UTF-8 with BOM" with Windows line ends.
TEST(HostsPicture, AByteOrderMarkIsNoPartOfTheFile) {
  const std::optional<HostsPicture> saved =
      read_hosts_file(std::filesystem::path(QUORV_TESTDATA_DIR) / "hosts_bom_crlf");
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, hosts_picture("10.20.0.15 intranet.corp.example\n10.20.0.16 printers.corp.example\n"));
  EXPECT_EQ(hosts_picture("\xEF\xBB\xBF# only a comment\r\n"), hosts_picture(""));
  EXPECT_EQ(hosts_picture("\xEF\xBB\xBF"
                          "127.0.0.1 a\r\n"),
            hosts_picture("127.0.0.1 a"));
  EXPECT_NE(hosts_picture("127.0.0.1 a\n\xEF\xBB\xBF"
                          "10.0.0.1 b\n"),
            hosts_picture("127.0.0.1 a\n10.0.0.1 b\n"))
      << "a mark inside the text is text";
}

TEST(HostsPicture, AFileThatCannotBeOpenedIsNoPicture) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "quorv-hosts-test";
  std::ofstream(path, std::ios::binary) << "127.0.0.1 a # x\n";
  EXPECT_EQ(read_hosts_file(path), hosts_picture("127.0.0.1 a"));
  std::filesystem::remove(path);
  EXPECT_EQ(read_hosts_file(path), std::nullopt);
}

TEST(DnsServers, SplitAtCommasAndSpacesSortedAsTextEachOnce) {
  std::vector<std::string> servers;
  add_dns_servers(servers, "8.8.8.8,192.168.1.1");
  add_dns_servers(servers, "192.168.1.1 1.1.1.1");
  add_dns_servers(servers, ",, ");
  add_dns_servers(servers, "");
  settle_dns_servers(servers);
  EXPECT_EQ(servers, (std::vector<std::string>{"1.1.1.1", "192.168.1.1", "8.8.8.8"}));
}

}  // namespace
}  // namespace quorv::organs
