#include "state/vault_file.hpp"

#include <gtest/gtest.h>

#include "state/temoin.hpp"

namespace quorv::state {
namespace {

std::string with_header(std::string_view header, std::string_view blob) {
  std::string file;
  const auto n = static_cast<std::uint32_t>(header.size());
  for (int shift = 0; shift < 32; shift += 8) file.push_back(static_cast<char>((n >> shift) & 0xff));
  return file.append(header).append(blob);
}

TEST(VaultFile, LayoutIsLengthHeaderThenBlob) {
  const std::string file = build_vault_file("BLOB");
  EXPECT_EQ(file, std::string("\x0d\x00\x00\x00", 4) + R"({"version":1}BLOB)");
  EXPECT_EQ(vault_blob(file), "BLOB");
}

TEST(VaultFile, RefusesBadLengthsAndHeaders) {
  const struct {
    std::string file;
    bool ok;
  } cases[] = {
      {with_header(R"({"version":1})", ""), true},
      {with_header("{\"version\":1, \"note\":\"x\"} \n", "B"), true},  // unknown member, trailing white space
      {std::string("\x0d\x00\x00", 3), false},
      {std::string("\x0e\x00\x00\x00", 4) + R"({"version":1})", false},  // length beyond the file
      {std::string("\xff\xff\xff\xff", 4) + R"({"version":1})", false},
      {with_header(R"({"version":2})", "B"), false},
      {with_header(R"({"version":65537})", "B"), false},
      {with_header(R"({"version":"1"})", "B"), false},
      {with_header(R"({})", "B"), false},
      {with_header(R"({"version":1,"version":1})", "B"), false},
      {with_header(R"({"version":1}x)", "B"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(vault_blob(c.file).has_value(), c.ok) << c.file;
}

TEST(VaultFile, HeaderVersionIsAnUnsigned16BitNumber) {
  EXPECT_EQ(parse_header(R"({"version":2})")->version, 2);
  EXPECT_EQ(parse_header(R"({"version":65535})")->version, 65535);
  EXPECT_FALSE(parse_header(R"({"version":65536})").has_value());
  EXPECT_FALSE(parse_header(R"({"version":-1})").has_value());
  EXPECT_EQ(parse_header(VAULT_HEADER_JSON)->version, 1);
}

TEST(VaultFile, SealedContentSplitsBackIntoKeySealAndRecord) {
  InstallKey key;
  key.fill(0x42);
  const std::string content = build_sealed_content(key, R"({"x":1})");
  ASSERT_EQ(content.size(), 64u + 7u);
  const auto parts = split_sealed_content(content);
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->install_key, key);
  EXPECT_EQ(parts->seal, compute_seal(key, R"({"x":1})"));
  EXPECT_EQ(parts->record_json, R"({"x":1})");
  EXPECT_TRUE(split_sealed_content(content.substr(0, 64)).has_value());
  EXPECT_FALSE(split_sealed_content(content.substr(0, 63)).has_value());
}

TEST(Temoin, WritesCompactAndReadsStrictly) {
  EXPECT_EQ(serialize_temoin({"ab", 18446744073709551615ull}),
            R"({"identite":"ab","generation":18446744073709551615})");
  EXPECT_EQ(parse_temoin(R"( {"generation":3,"x":null,"identite":"ab"} )"), (Temoin{"ab", 3}));
  for (const char* bad : {R"({"identite":"ab"})", R"({"generation":3})", R"({"identite":"ab","generation":-3})",
                          R"({"identite":1,"generation":3})", R"({"identite":"ab","generation":3,"generation":4})",
                          R"({"identite":"ab","generation":3}])", "", "not json"})
    EXPECT_FALSE(parse_temoin(bad).has_value()) << bad;

  const auto with_extra = [](std::size_t depth) {
    return R"({"identite":"ab","generation":3,"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  EXPECT_TRUE(parse_temoin(with_extra(127)).has_value());
  for (const std::size_t depth : {128u, 500'000u}) EXPECT_FALSE(parse_temoin(with_extra(depth)).has_value()) << depth;
}

}  // namespace
}  // namespace quorv::state
